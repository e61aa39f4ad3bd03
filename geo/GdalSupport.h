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

// Registers GDAL's drivers once for the process, and makes GDAL's messages from threads without
// a CaughtMessages of their own (GDAL's worker threads among them) go to one handler that
// keeps the last failure rather than printing it: nothing of GDAL's ever reaches the terminal
// as a raw "ERROR 1:" line.
void start();

// While alive, GDAL's messages on this thread are kept rather than printed, and the last
// failure is there to explain an error in our own words: this thread's own, or else the last
// one GDAL's worker threads reported since.
class CaughtMessages {
public:
    CaughtMessages();
    ~CaughtMessages();
    CaughtMessages(const CaughtMessages&) = delete;
    CaughtMessages& operator=(const CaughtMessages&) = delete;

    // The last failure GDAL reported, without a final full stop; `fallback` when there was none.
    std::string lastFailure(const std::string& fallback) const;
    bool failed() const;
    void clear();

private:
    static void CPL_STDCALL handle(CPLErr level, CPLErrorNum number, const char* message);
    std::string failure_;
    // How many failures other threads had reported when this one began listening.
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
