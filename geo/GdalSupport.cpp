#include "geo/GdalSupport.h"

#include <mutex>

namespace morvelin::gdal {

void start() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

CaughtMessages::CaughtMessages() {
    CPLPushErrorHandlerEx(&CaughtMessages::handle, this);
    CPLErrorReset();
}

CaughtMessages::~CaughtMessages() {
    CPLPopErrorHandler();
}

void CPL_STDCALL CaughtMessages::handle(CPLErr level, CPLErrorNum, const char* message) {
    if (level >= CE_Failure && message != nullptr) {
        auto* self = static_cast<CaughtMessages*>(CPLGetErrorHandlerUserData());
        self->failure_ = message;
    }
}

std::string CaughtMessages::lastFailure(const std::string& fallback) const {
    std::string text = failure_.empty() ? fallback : failure_;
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
        return FALSE;
    }
    return TRUE;
}

} // namespace morvelin::gdal
