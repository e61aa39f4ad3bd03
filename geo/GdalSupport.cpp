#include "geo/GdalSupport.h"

#include "base/Text.h"

#include <cpl_conv.h>
#include <cpl_http.h>
#include <cpl_vsi_virtual.h>
#include <ogr_srs_api.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace morvelin::gdal {

const char* const OfflineReason = "Morvelin reads nothing over the network";

namespace {

// Nothing Morvelin reads or writes lies on the network, and a name on the command line or in
// a file (a VRT's sources, a CRS file) must never make it connect anywhere. GDAL reaches the
// network in four ways, and each is closed where GDAL starts:
// - its network file systems (/vsicurl/, /vsis3/ and the like), which any path can name,
//   nested in an archive or a VRT too: each is replaced by one that finds no file;
// - its HTTP requests, which the web-service drivers and the cloud file systems' look-ups of
//   credentials make: every request fails at once;
// - drivers whose every dataset lies on a server (web services, databases): they are taken
//   out;
// - drivers that hand a name to a library of their own, which may fetch a URL itself (netCDF
//   over OPeNDAP, FITS): they are given no name that holds "://".

// The prefixes of GDAL's network file systems. Those GDAL adds later say so through IsLocal().
const char* const NetworkPrefixes[] = {
    "/vsicurl/",
    "/vsicurl_streaming/",
    "/vsis3/",
    "/vsis3_streaming/",
    "/vsigs/",
    "/vsigs_streaming/",
    "/vsiaz/",
    "/vsiaz_streaming/",
    "/vsiadls/",
    "/vsioss/",
    "/vsioss_streaming/",
    "/vsiswift/",
    "/vsiswift_streaming/",
    "/vsiwebhdfs/",
    "/vsihdfs/",
};

const char* const ServerDrivers[] = {"HTTP",   "WMS",   "WMTS",          "WCS",
                                     "EEDA",   "EEDAI", "PLMOSAIC",      "DAAS",
                                     "OGCAPI", "NGW",   "PostGISRaster", "Rasdaman"};

// Drivers that open a name through a library of their own rather than through GDAL's files.
const char* const LibraryDrivers[] = {"netCDF",    "FITS", "HDF5", "HDF5Image", "HDF4",
                                      "HDF4Image", "PDF",  "HEIF", "PCRaster"};
constexpr std::size_t LibrarySlots = sizeof LibraryDrivers / sizeof LibraryDrivers[0];
using OpenFunction = GDALDataset* (*)(GDALOpenInfo*);
OpenFunction libraryOpen[LibrarySlots] = {};

class OfflineFileSystem final : public VSIFilesystemHandler {
public:
    VSIVirtualHandle* Open(const char* path, const char*, bool setError, CSLConstList) override {
        if (setError) {
            CPLError(CE_Failure, CPLE_FileIO, "%s: %s", path, OfflineReason);
        }
        errno = EACCES;
        return nullptr;
    }
    int Stat(const char*, VSIStatBufL*, int) override {
        errno = EACCES;
        return -1;
    }
    bool IsLocal(const char*) override { return false; }
    bool SupportsRead(const char*) override { return false; }
};

template <std::size_t Slot> GDALDataset* openWithoutUrl(GDALOpenInfo* info) {
    if (info->pszFilename != nullptr && std::strstr(info->pszFilename, "://") != nullptr) {
        CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", info->pszFilename, OfflineReason);
        return nullptr;
    }
    return libraryOpen[Slot](info);
}

template <std::size_t... Slot> void guardLibraryDrivers(std::index_sequence<Slot...>) {
    GDALDriverManager* drivers = GetGDALDriverManager();
    const auto guard = [&](std::size_t slot, OpenFunction guarded) {
        GDALDriver* driver = drivers->GetDriverByName(LibraryDrivers[slot]);
        if (driver != nullptr && driver->pfnOpen != nullptr) {
            libraryOpen[slot] = driver->pfnOpen;
            driver->pfnOpen = guarded;
        }
    };
    (guard(Slot, &openWithoutUrl<Slot>), ...);
}

CPLHTTPResult* refuseRequest(const char*, CSLConstList, GDALProgressFunc, void*,
                             CPLHTTPFetchWriteFunc, void*, void*) {
    auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
    // curl's number for "Couldn't connect to server", with our reason.
    result->nStatus = 7;
    result->pszErrBuf = CPLStrdup(OfflineReason);
    return result;
}

void closeTheNetwork() {
    OSRSetPROJEnableNetwork(FALSE);
    CPLHTTPSetFetchCallback(refuseRequest, nullptr);
    // GDAL owns the handlers it holds and deletes each once when it cleans up; the ones replaced
    // here are no longer its own, so they are kept, unused, for the rest of the process (in a
    // list never destroyed, so that a leak checker at exit still finds them).
    static auto& replaced = *new std::vector<VSIFilesystemHandler*>;
    auto* offline = new OfflineFileSystem;
    const auto replace = [&](const std::string& prefix) {
        VSIFilesystemHandler* handler = VSIFileManager::GetHandler(prefix.c_str());
        if (handler != offline) {
            replaced.push_back(handler);
            VSIFileManager::InstallHandler(prefix, offline);
        }
    };
    for (const char* prefix : NetworkPrefixes) {
        replace(prefix);
    }
    char** prefixes = VSIGetFileSystemsPrefixes();
    for (char** p = prefixes; p != nullptr && *p != nullptr; ++p) {
        VSIFilesystemHandler* handler = VSIFileManager::GetHandler(*p);
        if (handler != nullptr && !handler->IsLocal(*p)) {
            replace(*p);
        }
    }
    CSLDestroy(prefixes);
}

} // namespace

bool namesTheNetwork(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* prefix : NetworkPrefixes) {
        if (lower.find(prefix) != std::string::npos) {
            return true;
        }
    }
    for (const char* scheme : {"http://", "https://", "ftp://", "ftps://", "s3://"}) {
        if (lower.find(scheme) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace {

// The failures of threads that listen for none themselves.
struct OthersFailures {
    std::mutex mutex;
    std::string last;
    std::uint64_t count = 0;
};

OthersFailures& othersFailures() {
    static OthersFailures failures;
    return failures;
}

void CPL_STDCALL handleOthers(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure && message != nullptr) {
        OthersFailures& failures = othersFailures();
        const std::lock_guard<std::mutex> lock(failures.mutex);
        failures.last = message;
        ++failures.count;
    }
}

} // namespace

void start() {
    static std::once_flag once;
    std::call_once(once, [] {
        closeTheNetwork();
        GDALAllRegister();
        GDALDriverManager* drivers = GetGDALDriverManager();
        for (const char* name : ServerDrivers) {
            if (GDALDriver* driver = drivers->GetDriverByName(name)) {
                drivers->DeregisterDriver(driver);
                delete driver;
            }
        }
        guardLibraryDrivers(std::make_index_sequence<LibrarySlots>());
        // GDAL's own threads (compression, overviews) have no handler of ours, and GDAL's
        // default prints their messages raw; they are kept for the thread that waits for them.
        CPLSetErrorHandler(&handleOthers);
    });
}

CaughtMessages::CaughtMessages() {
    CPLPushErrorHandlerEx(&CaughtMessages::handle, this);
    CPLErrorReset();
    OthersFailures& failures = othersFailures();
    const std::lock_guard<std::mutex> lock(failures.mutex);
    othersBefore_ = failures.count;
}

CaughtMessages::~CaughtMessages() {
    CPLPopErrorHandler();
}

namespace {

// The system's reason in a message of GDAL's or libtiff's, which name the function first
// ("_tiffWriteProc:File too large"); empty when the message gives none.
std::string systemReasonIn(const std::string& message) {
    static const std::vector<std::string> reasons = [] {
        std::vector<std::string> texts;
        for (const int error : {ENOSPC, EFBIG, EDQUOT, EIO, EROFS}) {
            texts.emplace_back(std::strerror(error));
        }
        return texts;
    }();
    const std::size_t colon = message.find(':');
    const std::string rest = colon == std::string::npos ? message : message.substr(colon + 1);
    for (const std::string& reason : reasons) {
        if (message == reason || rest == reason) {
            return reason;
        }
    }
    return {};
}

} // namespace

void CPL_STDCALL CaughtMessages::handle(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure && message != nullptr) {
        auto* self = static_cast<CaughtMessages*>(CPLGetErrorHandlerUserData());
        self->failure_ = message;
        // The system's reason comes first, and what libtiff says after it ("IO error writing
        // tag data") only follows from it.
        if (self->systemReason_.empty()) {
            self->systemReason_ = systemReasonIn(message);
        }
    }
}

bool CaughtMessages::failed() const {
    if (!failure_.empty()) {
        return true;
    }
    OthersFailures& failures = othersFailures();
    const std::lock_guard<std::mutex> lock(failures.mutex);
    return failures.count != othersBefore_;
}

void CaughtMessages::clear() {
    failure_.clear();
    systemReason_.clear();
    OthersFailures& failures = othersFailures();
    const std::lock_guard<std::mutex> lock(failures.mutex);
    othersBefore_ = failures.count;
}

std::string CaughtMessages::lastFailure(const std::string& fallback) const {
    std::string text = !systemReason_.empty() ? systemReason_ : failure_;
    if (text.empty()) {
        OthersFailures& failures = othersFailures();
        const std::lock_guard<std::mutex> lock(failures.mutex);
        if (failures.count != othersBefore_) {
            text = systemReasonIn(failures.last);
            if (text.empty()) {
                text = failures.last;
            }
        } else {
            text = fallback;
        }
    }
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    // GDAL's messages quote names and values as given, control characters and all, and at any
    // length.
    constexpr std::size_t Longest = 400;
    if (text.size() > Longest) {
        text = text.substr(0, Longest) + "...";
    }
    return displayPath(text);
}

int CPL_STDCALL relayProgress(double complete, const char*, void* relay) {
    const auto* r = static_cast<const ProgressRelay*>(relay);
    if (r->progress != nullptr && *r->progress) {
        (*r->progress)(r->start + r->share * complete);
    }
    if (r->cancelled != nullptr && *r->cancelled && (*r->cancelled)()) {
        return FALSE;
    }
    return TRUE;
}

} // namespace morvelin::gdal
