#pragma once

// GDAL in the test's own process with the DAT driver loaded as GIS programs load it: the plugin
// gdal_MORVELIN.so built in this tree, or, where this tree builds none, one that the
// environment's GDAL_DRIVER_PATH names.

#include <cpl_conv.h>
#include <gdal.h>

#include <memory>
#include <string>

namespace morvelin::test {

// Empty when GDAL has the MORVELIN driver; otherwise why a test that needs it is skipped.
inline std::string gdalWithoutDriver() {
    static const std::string reason = []() -> std::string {
#if defined(MORVELIN_SANITIZED)
        return "under the sanitizers the plugin is not loaded into the test: it carries its own "
               "instrumented copy of the core beside the test's";
#else
#if defined(MORVELIN_GDAL_PLUGIN_DIR)
        CPLSetConfigOption("GDAL_DRIVER_PATH", MORVELIN_GDAL_PLUGIN_DIR);
#endif
        GDALAllRegister();
        if (GDALGetDriverByName("MORVELIN") != nullptr) {
            return "";
        }
        return "GDAL has no MORVELIN driver: the plugin target gdal_MORVELIN is not in this "
               "build tree, and GDAL_DRIVER_PATH names no folder holding gdal_MORVELIN.so";
#endif
    }();
    return reason;
}

// A dataset opened read-only, closed at the end of the scope.
class GdalDataset {
public:
    explicit GdalDataset(const std::string& path) : dataset_(GDALOpen(path.c_str(), GA_ReadOnly)) {}
    ~GdalDataset() {
        if (dataset_ != nullptr) {
            GDALClose(dataset_);
        }
    }
    GdalDataset(const GdalDataset&) = delete;
    GdalDataset& operator=(const GdalDataset&) = delete;
    explicit operator bool() const { return dataset_ != nullptr; }
    GDALDatasetH get() const { return dataset_; }

private:
    GDALDatasetH dataset_;
};

} // namespace morvelin::test
