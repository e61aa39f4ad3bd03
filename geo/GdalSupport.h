#pragma once

// Shared by the files of this folder only: the one place where GDAL is started, where its
// messages are caught, and where its progress reports are passed on.

#include "geo/Geo.h"

#include <cpl_error.h>
#include <cpl_progress.h>
#include <gdal_priv.h>

#include <cstdint>
#include <memory>
#include <string>

namespace morvelin::gdal {

// Registers GDAL's drivers once for the process, with every way of theirs to the network
// closed: nothing is fetched, whatever a name, a VRT or a CRS file says.
void start();

// Whether a name GDAL would take points to the network: a URL, or one of GDAL's network file
// systems, also inside another name (/vsizip/{/vsicurl/...}).
bool namesTheNetwork(const std::string& name);

// The reason given for a name that does.
extern const char* const OfflineReason;

// While alive, GDAL's messages on this thread are kept rather than printed, and the last
// failure is there to explain an error in our own words.
class CaughtMessages {
public:
    CaughtMessages();
    ~CaughtMessages();
    CaughtMessages(const CaughtMessages&) = delete;
    CaughtMessages& operator=(const CaughtMessages&) = delete;

    // The system's reason when a failure gave one ("No space left on device"), else the last
    // failure GDAL reported, without a final full stop; `fallback` when there was none.
    std::string lastFailure(const std::string& fallback) const;
    bool failed() const;
    void clear();

private:
    static void CPL_STDCALL handle(CPLErr level, CPLErrorNum number, const char* message);
    std::string failure_;
    std::string systemReason_;
    // How many failures GDAL's own threads had reported when this one began listening.
    std::uint64_t othersBefore_ = 0;
};

// GDAL's progress callback, passing the fraction done on to `progress` (which may be empty)
// and stopping GDAL's work once `cancelled` (which may be null or empty) says so.
struct ProgressRelay {
    const Progress* progress;
    double start = 0;
    double share = 1;
    const Cancelled* cancelled = nullptr;
};
int CPL_STDCALL relayProgress(double complete, const char* message, void* relay);

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

} // namespace morvelin::gdal
