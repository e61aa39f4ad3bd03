// gdal_translate -of MORVELIN: a raster of 2048 x 2048 pixels becomes a tile, band 1 in layer 1,
// exactly as `morvelin-cli import` writes it (the same conversion, the same encoder, the same
// bytes).

#include "base/Error.h"
#include "base/OutputFile.h"
#include "base/Text.h"
#include "dat/RasterHeights.h"
#include "gdal/TileDataset.h"

#include <cpl_error.h>

#include <cstring>
#include <memory>

namespace morvelin::driver {

namespace {

constexpr int Size = CellGrid::Size;

// The narrowest type that holds a band's values exactly, as the import reads them: Int16 for
// bytes and Int16, Int32 for UInt16 and Int32, doubles for the rest.
GDALDataType readingType(GDALDataType type) {
    switch (type) {
    case GDT_Byte:
    case GDT_Int16:
        return GDT_Int16;
    case GDT_UInt16:
    case GDT_Int32:
        return GDT_Int32;
    default:
        return GDT_Float64;
    }
}

// The size in bytes of one value of the type. It serves as the pixel spacing of a read and decides
// which of two reading types is wider.
int widthOf(GDALDataType type) {
    return GDALGetDataTypeSizeBytes(type);
}

// A band's no-data value counts only when GDAL reports that one is set. The flag and the value go
// on together to the general missingOf.
template <typename T> Missing<T> missingOf(GDALRasterBand* band) {
    int has = FALSE;
    const double noData = band->GetNoDataValue(&has);
    return morvelin::missingOf<T>(has != 0, noData);
}

// Maps one read's own progress, from 0 to 1, onto the span from start to start + share of the
// caller's progress.
struct Scaled {
    GDALProgressFunc progress;
    void* data;
    double start;
    double share;
};

int CPL_STDCALL scaledProgress(double done, const char* message, void* data) {
    const auto* scaled = static_cast<const Scaled*>(data);
    return scaled->progress(scaled->start + scaled->share * done, message, scaled->data);
}

template <typename T>
void readBand(GDALRasterBand* band, std::unique_ptr<T[]>& values, GDALDataType type,
              Scaled& progress, const std::string& source) {
    // The whole 2048 x 2048 band is read in one call. Its values are packed row after row: the
    // pixel spacing is one value and the line spacing is Size values.
    values.reset(new T[CellGrid::CellCount]);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = scaledProgress;
    extra.pProgressData = &progress;
    if (band->RasterIO(GF_Read, 0, 0, Size, Size, values.get(), Size, Size, type, widthOf(type),
                       GSpacing{widthOf(type)} * Size, &extra) != CE_None) {
        // GDAL's own message is used when it left one; otherwise a plain reason takes its place.
        const std::string reason = CPLGetLastErrorMsg();
        throw Error("Cannot read " + quotedPath(source) + ": " +
                    (reason.empty() ? "GDAL could not read its values" : reason) + ".");
    }
}

// The tile's bytes and the import's warnings.
template <typename T>
EncodedTile encode(GDALRasterBand* first, GDALRasterBand* tenth, GDALDataType type,
                   GDALProgressFunc progress, void* progressData, const std::string& source,
                   std::vector<std::string>& warnings) {
    std::unique_ptr<T[]> firstValues;
    std::unique_ptr<T[]> tenthValues;
    // The reads together take progress up to 0.9. One band takes it from 0 to 0.9; two bands take
    // 0 to 0.45 and 0.45 to 0.9. The caller reports 0.95 before writing and 1.0 after.
    const double share = tenth != nullptr ? 0.45 : 0.9;
    Scaled scaled{progress, progressData, 0, share};
    readBand(first, firstValues, type, scaled, source);
    if (tenth != nullptr) {
        scaled.start = share;
        readBand(tenth, tenthValues, type, scaled, source);
    }
    TileHeights heights;
    // Converts the full window. Without a tenth band, its values are null and its missing value is
    // a default one. The count it returns, clamped, feeds the warnings.
    const std::int64_t clamped = toHeights(
        CellWindow{0, Size, 0, Size}, firstValues.get(), missingOf<T>(first), tenthValues.get(),
        tenth != nullptr ? missingOf<T>(tenth) : Missing<T>{}, heights);
    // The raw values are freed before encoding, so they are not held alongside the encoder's
    // buffers.
    firstValues.reset();
    tenthValues.reset();
    EncodedTile encoded = encodeTile(heights);
    warnings = importWarnings(false, clamped, encoded.layer1Filled);
    return encoded;
}

// Under a temporary name beside the target, renamed into place when whole, as every output is.
// GDAL's in-memory files rename too; its other virtual file systems are written directly.
void writeTile(const std::string& target, const std::vector<std::uint8_t>& bytes) {
    // Any path starting with /vsi goes through GDAL's file layer. Every other path is written
    // through writeFileAtomically.
    const bool virtualFile = target.rfind("/vsi", 0) == 0;
    if (!virtualFile) {
        writeFileAtomically(target, bytes);
        return;
    }
    // Only /vsimem/ targets are written under a .part name and then renamed. Other virtual files
    // are written to the target itself.
    const bool renames = target.rfind("/vsimem/", 0) == 0;
    const std::string written = renames ? target + ".part" : target;
    VSILFILE* file = VSIFOpenL(written.c_str(), "wb");
    if (file == nullptr) {
        throw cannot("write", target, "GDAL cannot create it");
    }
    bool whole = VSIFWriteL(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write. It counts as whole only when both the write and
    // the close succeeded.
    whole = VSIFCloseL(file) == 0 && whole;
    if (whole && renames) {
        whole = VSIRename(written.c_str(), target.c_str()) == 0;
    }
    if (!whole) {
        // On any failure, the file just written is removed, whether it is the .part file or the
        // target.
        VSIUnlink(written.c_str());
        throw cannot("write", target, "GDAL could not write all of it");
    }
}

} // namespace

GDALDataset* createCopy(const char* path, GDALDataset* source, int, char** options,
                        GDALProgressFunc progress, void* progressData) {
    const std::string target = path;
    // A null callback becomes GDAL's dummy one, so later calls need no check.
    if (progress == nullptr) {
        progress = GDALDummyProgress;
    }
    try {
        const std::string shown = source->GetDescription();
        const int width = source->GetRasterXSize();
        const int height = source->GetRasterYSize();
        if (width != Size || height != Size) {
            throw Error("Cannot write " + quotedPath(target) +
                        ": a tile is 2048 x 2048 cells and " + quotedPath(shown) + " is " +
                        decimal(width) + " x " + decimal(height) +
                        " pixels; `morvelin-cli import --offset COL ROW` takes a part of any "
                        "raster, `--fit` resamples a whole one.");
        }
        const int bands = source->GetRasterCount();
        if (bands < 1) {
            throw Error("Cannot write " + quotedPath(target) + ": " + quotedPath(shown) +
                        " has no band for layer 1.");
        }
        GDALRasterBand* first = source->GetRasterBand(1);
        GDALRasterBand* tenth = nullptr;
        // Text that does not parse becomes 0. It then fails the range check, and the message
        // quotes the text as given. The band may be band 1 itself.
        if (const char* text = CSLFetchNameValue(options, "LAYER10_BAND")) {
            int band = 0;
            try {
                band = parseInteger(text);
            } catch (const Error&) {
                band = 0;
            }
            if (band < 1 || band > bands) {
                throw Error(std::string("LAYER10_BAND takes a band number from 1 to ") +
                            decimal(bands) + ", not \"" + text + "\".");
            }
            tenth = source->GetRasterBand(band);
        }

        // The wider of the two reading types is also one that holds both exactly. For example, a
        // Byte band 1 with a UInt16 band 10 reads both as Int32.
        GDALDataType type = readingType(first->GetRasterDataType());
        if (tenth != nullptr) {
            const GDALDataType other = readingType(tenth->GetRasterDataType());
            type = widthOf(other) > widthOf(type) ? other : type;
        }
        std::vector<std::string> warnings;
        EncodedTile encoded;
        switch (type) {
        case GDT_Int16:
            encoded =
                encode<std::int16_t>(first, tenth, type, progress, progressData, shown, warnings);
            break;
        case GDT_Int32:
            encoded =
                encode<std::int32_t>(first, tenth, type, progress, progressData, shown, warnings);
            break;
        default:
            encoded = encode<double>(first, tenth, type, progress, progressData, shown, warnings);
            break;
        }
        // The leading "Warning: " is dropped, as CE_Warning already marks the message.
        for (const std::string& warning : warnings) {
            const std::string start = "Warning: ";
            const std::string text =
                warning.rfind(start, 0) == 0 ? warning.substr(start.size()) : warning;
            CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", displayPath(target).c_str(),
                     text.c_str());
        }
        // A cancel here, before anything is written, ends the copy with an error. The answer at
        // 1.0 is ignored because the tile is already in place.
        if (!progress(0.95, nullptr, progressData)) {
            throw Error("The copy to " + quotedPath(target) + " was cancelled.");
        }
        writeTile(target, encoded.bytes);
        progress(1.0, nullptr, progressData);

        // The tile just written, whatever its name ends in.
        GDALOpenInfo info((std::string(Prefix) + target).c_str(), GA_ReadOnly);
        GDALDataset* written = TileDataset::Open(&info);
        if (written != nullptr) {
            written->SetDescription(target.c_str());
        }
        return written;
    } catch (const std::exception& error) {
        CPLError(CE_Failure, CPLE_AppDefined, "%s", error.what());
        return nullptr;
    }
}

} // namespace morvelin::driver
