#pragma once

// A DAT tile as a GDAL dataset: 2048 x 2048 pixels, one Int16 band per layer, three overview
// levels computed on demand. The tile is a stream of blocks of varying length, so no pixel can
// be found without reading what comes before it: the first read of a cell decodes the whole file,
// through the one reader in dat/, into a grid that the dataset owns and keeps until it is closed.
// A dataset asked only for overviews keeps no grid: it decodes into a grid of one strip lent for
// that one decode (gdal/ScratchGrids.h), averages each strip as the decode finishes it, keeps
// the overview levels and gives the grid back. Each dataset holds its own grid and levels, the lent
// grids are shared under a lock, so several threads may each read a tile through a dataset of their
// own, the same file included.

#include "dat/DatReader.h"
#include "gdal/CellWindows.h"
#include "grid/CellGrid.h"
#include "reports/Statistics.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_pam.h>
#include <ogr_spatialref.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvelin::driver {

constexpr const char* DriverName = "MORVELIN";
// A name that starts with this opens any file as a tile, damaged ones included.
constexpr const char* Prefix = "MORVELIN:";
// The overview levels: pixels of 2 x 2, 4 x 4 and 8 x 8 cells, 1024, 512 and 256 pixels square.
constexpr std::array<int, 3> OverviewFactors{2, 4, 8};
constexpr int BlockSide = 256;
// Overview blocks are averaged as they are asked for: small ones, so that a read of a few
// pixels averages few cells.
constexpr int OverviewBlockSide = 64;

class TileOverview;

class TileDataset final : public GDALPamDataset {
public:
    TileDataset(VSILFILE* file, std::string path, std::uint64_t size, const TDatHeader& header);
    ~TileDataset() override;

    static int Identify(GDALOpenInfo* info);
    static GDALDataset* Open(GDALOpenInfo* info);

    CPLErr GetGeoTransform(double* transform) override;
    const OGRSpatialReference* GetSpatialRef() const override;
    char** GetMetadataDomainList() override;
    char** GetMetadata(const char* domain = "") override;
    const char* GetMetadataItem(const char* name, const char* domain = "") override;

    // The decoded tile, decoding it at the first call; null when it cannot be decoded, which
    // has then been reported.
    const CellGrid* cells();
    // The grid the dataset owns, without decoding; null before the first read of a cell.
    const CellGrid* ownGrid() const { return grid_.get(); }
    TileOverview* overview(int level);

    // The pixels of overview level `level` (0 to 2), all 15 layers, layer after layer, each
    // column after column, as averageLevels gives them. When the dataset owns no grid, the first
    // call decodes the tile into a lent grid and averages that level and the smaller ones strip
    // by strip as the decode writes them. Null when the dataset owns a grid and the level was not
    // averaged before (its blocks are then averaged from that grid as they are asked for), or when
    // the tile cannot be decoded, which has then been reported.
    const std::int16_t* overviewPixels(int level);

    // The statistics of all 15 layers, from one pass over the decoded tile made at the first
    // call: the numbers of `morvelin-cli stats`. Null when the tile cannot be decoded, or when
    // its blocks stop before the end of the tile (GDAL's own pass over the blocks counts those).
    const LayerStatistics* statistics(int layer);

    // Serves a read of several layers at once when it asks for the cells 1:1, straight from the
    // grid; false when it asks for something else (a resampled read, which GDAL serves from
    // the overviews).
    bool readDirect(int x, int y, int width, int height, void* data, int bufWidth, int bufHeight,
                    GDALDataType type, LayerList layers, GSpacing pixelSpace, GSpacing lineSpace,
                    GSpacing bandSpace, CPLErr& result);

protected:
    CPLErr IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data, int bufWidth,
                     int bufHeight, GDALDataType type, int bandCount, int* bands,
                     GSpacing pixelSpace, GSpacing lineSpace, GSpacing bandSpace,
                     GDALRasterIOExtraArg* extra) override;

private:
    bool applyOpenOptions(char** options);
    // The counts and warnings of a load, from the decode when there was one, else from a pass
    // that reads the file without storing anything.
    void learnCounts();
    void setCounts(const LoadCounts& counts, const std::vector<std::string>& warnings);
    // Opens reader_ on the file from its start.
    void openSource();
    // Decodes the tile into `grid`, learning the counts on the way; false when it cannot, which
    // has then been reported.
    // `stripDone`, when given, is called with each strip of blocks as soon as it is whole.
    bool decodeInto(CellGrid& grid, const std::function<void(int)>* stripDone = nullptr);

    VSILFILE* file_;
    std::string path_;
    std::uint64_t size_;
    TDatHeader header_;
    std::array<double, 6> transform_{};
    std::optional<OGRSpatialReference> crs_;

    // The reader of both passes, set aside once; dropped with the file after the decode.
    std::unique_ptr<DatFile> reader_;
    std::unique_ptr<CellGrid> grid_;
    bool decodeFailed_ = false;
    std::optional<std::array<LayerStatistics, CellGrid::Layers>> statistics_;
    bool counted_ = false;
    CPLStringList metadata_;
    CPLStringList mergedMetadata_;
    std::array<std::unique_ptr<TileOverview>, OverviewFactors.size()> overviews_;
    // The overview levels averaged out of a lent grid; empty until then.
    std::array<std::vector<std::int16_t>, OverviewFactors.size()> levels_;
};

// One layer of the tile. Reads of whole pixels are copied from the grid straight into the
// caller's buffer, so GDAL's block cache never holds a second copy of the values.
class TileBand final : public GDALPamRasterBand {
public:
    // `forceCaching`: GDAL_FORCE_CACHING as the dataset found it when it opened, looked up
    // once for all 15 bands.
    TileBand(TileDataset* dataset, int layer, bool forceCaching);

    double GetNoDataValue(int* success = nullptr) override;
    int GetOverviewCount() override;
    GDALRasterBand* GetOverview(int level) override;
    // One pass over the grid for all layers instead of one pass over the blocks for each band.
    CPLErr ComputeStatistics(int approximate, double* min, double* max, double* mean,
                             double* stddev, GDALProgressFunc progress,
                             void* progressData) override;
    CPLErr ComputeRasterMinMax(int approximate, double* minMax) override;

protected:
    CPLErr IReadBlock(int blockX, int blockY, void* data) override;
    CPLErr IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data, int bufWidth,
                     int bufHeight, GDALDataType type, GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override;

private:
    TileDataset* tile_;
    int layer_;
};

// An overview level: a dataset of its own, as GDAL reads the overviews of several bands at once
// through the dataset that owns them. Its blocks are copied from the levels the tile averaged
// out of a lent grid, or, once the tile owns a grid, averaged from it as they are asked for;
// GDAL's block cache keeps them like any format's blocks, so a program that draws the same part
// of a world again (QGIS at every pan and zoom) does not average it again. A read of whole
// pixels one for one from a tile that owns its grid is averaged straight into the caller's
// buffer instead. All three levels of all 15 layers come to 41 MB a tile; the cache holds what it
// has room for.
class TileOverview final : public GDALDataset {
public:
    TileOverview(TileDataset* tile, int level);

    TileDataset* tile() const { return tile_; }
    int level() const { return level_; }
    int factor() const { return OverviewFactors[static_cast<std::size_t>(level_)]; }

private:
    TileDataset* tile_;
    int level_;
};

class TileOverviewBand final : public GDALRasterBand {
public:
    TileOverviewBand(TileOverview* overview, int layer, bool forceCaching);

    double GetNoDataValue(int* success = nullptr) override;

protected:
    CPLErr IReadBlock(int blockX, int blockY, void* data) override;
    CPLErr IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data, int bufWidth,
                     int bufHeight, GDALDataType type, GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override;

private:
    TileOverview* overview_;
    int layer_;
};

// CreateCopy: layer 1 (and layer 10 with LAYER10_BAND) from a 2048 x 2048 raster, as
// `morvelin-cli import` writes it.
GDALDataset* createCopy(const char* path, GDALDataset* source, int strict, char** options,
                        GDALProgressFunc progress, void* progressData);

} // namespace morvelin::driver
