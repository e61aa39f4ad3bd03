/*
 * Sends GDAL's error messages either to a CaughtMessages on the current thread, which pushes
 * itself as handler user data, or to one process-wide handler for threads that push none. The
 * global handler counts failures under a mutex. Each CaughtMessages notes that count when it
 * starts or clears, so a later change means another thread failed in between. relayProgress maps
 * GDAL's progress onto a share of a larger task and turns a cancel request into GDAL's stop
 * signal.
 */
#include "geo/GdalSupport.h"

#include <mutex>

namespace morvelin::gdal {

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
        CPLSetErrorHandler(&handleOthers);
        GDALAllRegister();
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

void CPL_STDCALL CaughtMessages::handle(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure && message != nullptr) {
        // The user data is the this pointer that the constructor passed to CPLPushErrorHandlerEx.
        auto* self = static_cast<CaughtMessages*>(CPLGetErrorHandlerUserData());
        self->failure_ = message;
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
    OthersFailures& failures = othersFailures();
    const std::lock_guard<std::mutex> lock(failures.mutex);
    othersBefore_ = failures.count;
}

std::string CaughtMessages::lastFailure(const std::string& fallback) const {
    std::string text = failure_;
    if (text.empty()) {
        OthersFailures& failures = othersFailures();
        const std::lock_guard<std::mutex> lock(failures.mutex);
        text = failures.count != othersBefore_ ? failures.last : fallback;
    }
    // Trailing full stops, spaces and newlines are trimmed so callers can add their own
    // punctuation: "No such file.\n" becomes "No such file".
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

int CPL_STDCALL relayProgress(double complete, const char*, void* relay) {
    const auto* r = static_cast<const ProgressRelay*>(relay);
    if (r->progress != nullptr && *r->progress) {
        (*r->progress)(r->start + r->share * complete);
    }
    if (r->cancelled != nullptr && *r->cancelled && (*r->cancelled)()) {
        // Returning FALSE makes GDAL abandon the operation.
        return FALSE;
    }
    return TRUE;
}

} // namespace morvelin::gdal
