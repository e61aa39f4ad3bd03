#include "base/Error.h"
#include "base/Text.h"
#include "dat/TilePlacement.h"
#include "geo/GdalSupport.h"
#include "grid/Coordinates.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>

namespace morvelin {

namespace {

constexpr int Size = CellGrid::Size;

// The CRS as GDAL reads it; files are allowed (a WKT file), the network is not, so that a name
// on the command line never makes the export fetch anything.
OGRSpatialReference spatialReference(const std::string& crs) {
    OGRSpatialReference reference;
    const char* const rules[] = {"ALLOW_NETWORK_ACCESS=NO", nullptr};
    gdal::CaughtMessages messages;
    if (reference.SetFromUserInput(crs.c_str(), rules) != OGRERR_NONE) {
        throw Error("The CRS " + quotedPath(crs) + " is not one GDAL knows: " +
                    messages.lastFailure("it reads as no coordinate reference system") + ".");
    }
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return reference;
}

CPLStringList creationOptions(GeoFormat format) {
    CPLStringList options;
    options.SetNameValue("COMPRESS", "DEFLATE");
    options.SetNameValue("NUM_THREADS", "ALL_CPUS");
    if (format == GeoFormat::Cog) {
        options.SetNameValue("PREDICTOR", "2");
        options.SetNameValue("OVERVIEWS", "AUTO");
    } else {
        options.SetNameValue("TILED", "YES");
    }
    return options;
}

} // namespace

std::string crsWkt(const std::string& crs) {
    gdal::start();
    const OGRSpatialReference reference = spatialReference(crs);
    char* text = nullptr;
    const gdal::CaughtMessages quiet;
    if (reference.exportToWkt(&text) != OGRERR_NONE) {
        CPLFree(text);
        text = nullptr;
        const char* const wkt2[] = {"FORMAT=WKT2_2018", nullptr};
        if (reference.exportToWkt(&text, wkt2) != OGRERR_NONE) {
            CPLFree(text);
            throw Error("The CRS \"" + crs + "\" cannot be written as WKT.");
        }
    }
    std::string wkt = text;
    CPLFree(text);
    return wkt;
}

void checkExportOptions(const ExportOptions& options) {
    if (options.layers.empty()) {
        throw Error("No layer to export: choose layers from 1 to 15.");
    }
    bool seen[CellGrid::Layers + 1] = {};
    for (int layer : options.layers) {
        checkLayerNumber(layer);
        if (seen[layer]) {
            throw Error("Layer " + decimal(layer) + " is chosen twice.");
        }
        seen[layer] = true;
    }
    if (!std::isfinite(options.originX) || !std::isfinite(options.originY)) {
        throw Error("The origin must be a finite number on both axes.");
    }
    if (!(options.cellSize > 0) || !std::isfinite(options.cellSize)) {
        throw Error("The cell size must be a number greater than 0.");
    }
    if (!options.crs.empty()) {
        gdal::start();
        spatialReference(options.crs);
    }
}

ExportOptions optionsForTile(const ExportOptions& options, const TDatHeader& header) {
    ExportOptions placed = options;
    if (options.originByMapName) {
        const Placement placement = placeByMapName(header, options.cellSize);
        placed.originX = placement.west;
        placed.originY = placement.north;
    }
    return placed;
}

// The grid's values go to GDAL where they lie, through an in-memory dataset whose bands point
// into the grid: pixel (x, y) of the band for layer L is element (x * 2048 + y) * 15 + L - 1,
// so a pixel is 2048 * 15 values from its neighbour in the row and a row 15 values from the
// next. Nothing is copied before the writer reads it.
void exportGrid(const CellGrid& grid, const std::string& path, const std::string& shownPath,
                const ExportOptions& options, const Progress& progress,
                const Cancelled& cancelled) {
    checkExportOptions(options);
    gdal::start();
    gdal::CaughtMessages messages;
    const auto fail = [&](const std::string& fallback) {
        throw cannot("write", shownPath, messages.lastFailure(fallback));
    };

    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* writer =
        GetGDALDriverManager()->GetDriverByName(options.format == GeoFormat::Cog ? "COG" : "GTiff");
    if (memory == nullptr || writer == nullptr) {
        fail("this GDAL has no GeoTIFF driver");
    }
    gdal::Dataset source(memory->Create("", Size, Size, 0, GDT_Int16, nullptr));
    if (!source) {
        fail("GDAL could not set up the tile's bands");
    }
    const std::string pixelStride = decimal(std::int64_t{Size} * CellGrid::Layers * 2);
    const std::string rowStride = decimal(CellGrid::Layers * 2);
    for (int layer : options.layers) {
        // The writer only reads from these bands.
        auto* values = const_cast<std::int16_t*>(grid.cell(0, 0)) + (layer - 1);
        char pointer[64];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(values));
        CPLStringList band;
        band.SetNameValue("DATAPOINTER", pointer);
        band.SetNameValue("PIXELOFFSET", pixelStride.c_str());
        band.SetNameValue("LINEOFFSET", rowStride.c_str());
        if (source->AddBand(GDT_Int16, band.List()) != CE_None) {
            fail("GDAL could not set up the tile's bands");
        }
        GDALRasterBand* added = source->GetRasterBand(source->GetRasterCount());
        added->SetDescription(("layer " + decimal(layer)).c_str());
        added->SetNoDataValue(CellGrid::NoDataValue);
    }
    double transform[6] = {options.originX,  options.cellSize, 0, options.originY, 0,
                           -options.cellSize};
    source->SetGeoTransform(transform);
    if (!options.crs.empty()) {
        const OGRSpatialReference reference = spatialReference(options.crs);
        source->SetSpatialRef(&reference);
    }

    messages.clear();
    gdal::ProgressRelay relay{&progress, 0, 1, &cancelled};
    const CPLStringList create = creationOptions(options.format);
    gdal::Dataset written(writer->CreateCopy(path.c_str(), source.get(), FALSE, create.List(),
                                             gdal::relayProgress, &relay));
    if (!written) {
        if (cancelled && cancelled()) {
            throw Error("The export to " + quotedPath(shownPath) + " was cancelled.");
        }
        fail("GDAL could not create the file");
    }
    written.reset();
    // Closing writes what is still buffered, and a failure there leaves a broken file.
    if (messages.failed()) {
        fail("GDAL could not finish the file");
    }
}

} // namespace morvelin
