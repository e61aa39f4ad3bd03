#include "bench/Baselines.h"

#include "base/Error.h"
#include "base/Text.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <memory>

namespace morvelin::baseline {

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

// GDAL as its own tools start it, quiet: its last message explains an error in our words.
void start() {
    static const bool registered = [] {
        GDALAllRegister();
        CPLSetErrorHandler(CPLQuietErrorHandler);
        return true;
    }();
    (void)registered;
    CPLErrorReset();
}

std::string lastFailure(const char* fallback) {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? message : fallback;
}

} // namespace

void gdalTranslate(const std::string& source, const std::string& target,
                   const std::vector<std::string>& arguments) {
    start();
    Dataset input(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    CPLStringList argv;
    for (const std::string& argument : arguments) {
        argv.AddString(argument.c_str());
    }
    GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.List(), nullptr);
    int usageError = FALSE;
    GDALDatasetH output = input && options != nullptr
                              ? GDALTranslate(target.c_str(), GDALDataset::ToHandle(input.get()),
                                              options, &usageError)
                              : nullptr;
    GDALTranslateOptionsFree(options);
    if (output == nullptr) {
        throw Error("gdal_translate failed: " + lastFailure("no reason given") + ".");
    }
    GDALClose(output);
}

std::vector<std::int16_t> gdalReadBand(const std::string& path, int band) {
    start();
    Dataset input(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    GDALRasterBand* raster = input ? input->GetRasterBand(band) : nullptr;
    if (raster == nullptr) {
        throw Error("Cannot read \"" + displayPath(path) + "\": " + lastFailure("no such band") +
                    ".");
    }
    const int width = raster->GetXSize();
    const int height = raster->GetYSize();
    std::vector<std::int16_t> values(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    if (raster->RasterIO(GF_Read, 0, 0, width, height, values.data(), width, height, GDT_Int16, 0,
                         0, nullptr) != CE_None) {
        throw Error("Cannot read \"" + displayPath(path) + "\": " + lastFailure("no reason given") +
                    ".");
    }
    return values;
}

} // namespace morvelin::baseline
