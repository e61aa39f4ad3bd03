/*
 * Presents a Byte band whose bytes are signed 8-bit samples as the one Int16 band of a small
 * dataset, reading the source only when asked. Whole-block reads and same-size RasterIO reads both
 * go through read(), which fetches one row of bytes at a time, reinterprets each byte as int8 and
 * copies the widened values out in the caller's type and spacing. Other requests fall to GDAL's
 * own IRasterIO, which comes back through IReadBlock. The NoData value is the source's, unchanged.
 */
#include "geo/SignedBytes.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace morvelin::gdal {

namespace {

class SignedBand : public GDALRasterBand {
public:
    SignedBand(GDALDataset* dataset, GDALRasterBand* source) : source_(source) {
        poDS = dataset;
        nBand = 1;
        eDataType = GDT_Int16;
        nRasterXSize = source->GetXSize();
        nRasterYSize = source->GetYSize();
        source->GetBlockSize(&nBlockXSize, &nBlockYSize);
    }

    double GetNoDataValue(int* has) override { return source_->GetNoDataValue(has); }

protected:
    CPLErr IReadBlock(int blockX, int blockY, void* data) override {
        const int x = blockX * nBlockXSize;
        const int y = blockY * nBlockYSize;
        // Edge blocks are clipped: with a raster 1000 wide and blocks 256 wide, block 3 starts at
        // 768 and reads min(256, 232) = 232 columns.
        const int width = std::min(nBlockXSize, nRasterXSize - x);
        const int height = std::min(nBlockYSize, nRasterYSize - y);
        // Zeroes the whole block so the part past the raster's edge holds 0, not whatever was in
        // the buffer.
        std::memset(data, 0,
                    sizeof(std::int16_t) * static_cast<std::size_t>(nBlockXSize) *
                        static_cast<std::size_t>(nBlockYSize));
        // Rows are spaced by the full block width, so a clipped row still starts where the block
        // layout expects it.
        return read(x, y, width, height, data, GDT_Int16, sizeof(std::int16_t),
                    static_cast<GSpacing>(sizeof(std::int16_t)) * nBlockXSize);
    }

    CPLErr IRasterIO(GDALRWFlag direction, int x, int y, int width, int height, void* data,
                     int bufferWidth, int bufferHeight, GDALDataType bufferType,
                     GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override {
        // Resampling reads through here again, in pieces of the raster's own size.
        if (direction != GF_Read || bufferWidth != width || bufferHeight != height ||
            pixelSpace > INT_MAX || pixelSpace < 0) {
            return GDALRasterBand::IRasterIO(direction, x, y, width, height, data, bufferWidth,
                                             bufferHeight, bufferType, pixelSpace, lineSpace,
                                             extra);
        }
        return read(x, y, width, height, data, bufferType, pixelSpace, lineSpace);
    }

private:
    // Reads the source's bytes row by row and gives them as the signed values they are.
    CPLErr read(int x, int y, int width, int height, void* data, GDALDataType bufferType,
                GSpacing pixelSpace, GSpacing lineSpace) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width));
        std::vector<std::int16_t> values(static_cast<std::size_t>(width));
        for (int row = 0; row < height; ++row) {
            if (source_->RasterIO(GF_Read, x, y + row, width, 1, bytes.data(), width, 1, GDT_Byte,
                                  1, width, nullptr) != CE_None) {
                return CE_Failure;
            }
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // The cast gives the signed value: byte 255 becomes -1, 128 becomes -128, 127
                // stays 127.
                values[i] = static_cast<std::int8_t>(bytes[i]);
            }
            GDALCopyWords64(values.data(), GDT_Int16, sizeof(std::int16_t),
                            static_cast<std::uint8_t*>(data) + row * lineSpace, bufferType,
                            static_cast<int>(pixelSpace), width);
        }
        return CE_None;
    }

    GDALRasterBand* source_;
};

class SignedBytes : public GDALDataset {
public:
    explicit SignedBytes(GDALRasterBand* source) {
        nRasterXSize = source->GetXSize();
        nRasterYSize = source->GetYSize();
        // The dataset owns the band, as GDAL datasets own the bands given to SetBand.
        SetBand(1, new SignedBand(this, source));
    }
};

} // namespace

bool holdsSignedBytes(GDALRasterBand* band) {
    const char* type = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    // The null check comes first because strcmp needs a string.
    return band->GetRasterDataType() == GDT_Byte && type != nullptr &&
           std::strcmp(type, "SIGNEDBYTE") == 0;
}

Dataset signedBytesOf(GDALRasterBand* band) {
    return Dataset(new SignedBytes(band));
}

} // namespace morvelin::gdal
