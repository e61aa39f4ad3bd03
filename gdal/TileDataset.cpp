#include "gdal/TileDataset.h"

#include "base/Error.h"
#include "base/Text.h"
#include "dat/TilePlacement.h"
#include "gdal/CellWindows.h"
#include "gdal/ScratchGrids.h"

#include <cpl_conv.h>
#include <cpl_error.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>

namespace morvelin::driver {

namespace {

constexpr int Size = CellGrid::Size;
constexpr int LayerCount = CellGrid::Layers;
constexpr const char* WarningStart = "Warning: ";

// GDAL_FORCE_CACHING, which a band's default constructor looks up for itself: a dataset looks
// it up once for its 15 bands.
bool forceCaching() {
    return CPLTestBool(CPLGetConfigOption("GDAL_FORCE_CACHING", "NO"));
}

bool namedLikeATile(const char* name) {
    const std::size_t length = std::strlen(name);
    return length >= 4 && EQUAL(name + length - 4, ".dat");
}

std::uint64_t sizeOf(VSILFILE* file) {
    const vsi_l_offset at = VSIFTellL(file);
    VSIFSeekL(file, 0, SEEK_END);
    const vsi_l_offset size = VSIFTellL(file);
    VSIFSeekL(file, at, SEEK_SET);
    return size;
}

// An error GDAL shows and keeps as its last one: the open or the read fails with it.
void fail(CPLErrorNum number, const std::string& message) {
    CPLError(CE_Failure, number, "%s", message.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dataset

TileDataset::TileDataset(VSILFILE* file, std::string path, std::uint64_t size,
                         const TDatHeader& header)
    : file_(file), path_(std::move(path)), size_(size), header_(header) {
    nRasterXSize = Size;
    nRasterYSize = Size;
    eAccess = GA_ReadOnly;
    transform_ = placeByMapName(header_).geoTransform();
    // The last band first: GDAL then sets aside its list of bands once, not once a band.
    const bool caching = forceCaching();
    for (int layer = LayerCount; layer >= 1; --layer) {
        SetBand(layer, new TileBand(this, layer, caching));
    }
    scratch::datasetOpened();
    // The grid keeps the layers of a cell together; GDAL reads several bands at once then.
    GDALDataset::SetMetadataItem("INTERLEAVE", "PIXEL", "IMAGE_STRUCTURE");
}

TileDataset::~TileDataset() {
    GDALPamDataset::FlushCache(true);
    if (file_ != nullptr) {
        VSIFCloseL(file_);
    }
    scratch::datasetClosed(std::move(grid_));
}

int TileDataset::Identify(GDALOpenInfo* info) {
    if (STARTS_WITH_CI(info->pszFilename, Prefix)) {
        return TRUE;
    }
    // Asked of every file any GDAL program opens: the name first, then the header's counts,
    // and only then the size, which may cost a seek.
    if (info->fpL == nullptr || info->nHeaderBytes < static_cast<int>(dat::HeaderSize) ||
        !namedLikeATile(info->pszFilename)) {
        return FALSE;
    }
    const TDatHeader header = headerFromBytes(info->pabyHeader);
    if (!wholeTileSize(header)) {
        return FALSE;
    }
    return sizeMatchesHeader(header, sizeOf(info->fpL)) ? TRUE : FALSE;
}

GDALDataset* TileDataset::Open(GDALOpenInfo* info) {
    if (!Identify(info)) {
        return nullptr;
    }
    const bool prefixed = STARTS_WITH_CI(info->pszFilename, Prefix);
    const std::string path = prefixed ? info->pszFilename + std::strlen(Prefix) : info->pszFilename;
    if (info->eAccess == GA_Update) {
        fail(CPLE_NotSupported, "Cannot write " + quotedPath(path) +
                                    ": the MORVELIN driver opens tiles read-only; gdal_translate "
                                    "-of MORVELIN writes a new one.");
        return nullptr;
    }
    try {
        VSILFILE* file = nullptr;
        if (prefixed) {
            VSIStatBufL stat{};
            errno = 0;
            if (VSIStatL(path.c_str(), &stat) != 0) {
                fail(CPLE_OpenFailed,
                     "Cannot read " + quotedPath(path) + ": " +
                         (errno != 0 ? std::strerror(errno) : "No such file or directory") + ".");
                return nullptr;
            }
            // A FIFO would hold the open until a writer came, and a device may never end.
            if (!VSI_ISREG(stat.st_mode)) {
                fail(CPLE_OpenFailed, cannot("read", path, "it is not a regular file").what());
                return nullptr;
            }
            errno = 0;
            file = VSIFOpenL(path.c_str(), "rb");
            if (file == nullptr) {
                fail(CPLE_OpenFailed,
                     "Cannot read " + quotedPath(path) + ": " +
                         (errno != 0 ? std::strerror(errno) : "GDAL cannot open it") + ".");
                return nullptr;
            }
        } else {
            file = info->fpL;
            info->fpL = nullptr;
        }
        // Bytes that a short file lacks read as 0, as in a load.
        std::uint8_t bytes[dat::HeaderSize] = {};
        VSIFSeekL(file, 0, SEEK_SET);
        VSIFReadL(bytes, 1, sizeof bytes, file);
        const std::uint64_t size = sizeOf(file);
        auto dataset = std::make_unique<TileDataset>(file, path, size, headerFromBytes(bytes));
        if (!dataset->applyOpenOptions(info->papszOpenOptions)) {
            return nullptr;
        }
        dataset->SetDescription(info->pszFilename);
        // With GDAL's side files turned off there is none to look for; GDAL would still set up
        // its record of one for the dataset and each of its 15 bands.
        if (CPLTestBool(CPLGetConfigOption("GDAL_PAM_ENABLED", "YES"))) {
            if (prefixed) {
                // The side file of GDAL's own (.aux.xml) lies beside the tile, whichever name
                // opened it.
                dataset->SetPhysicalFilename(path.c_str());
            }
            dataset->TryLoadXML(prefixed ? nullptr : info->GetSiblingFiles());
        }
        return dataset.release();
    } catch (const std::exception& error) {
        fail(CPLE_AppDefined, cannot("read", path, error.what()).what());
        return nullptr;
    }
}

bool TileDataset::applyOpenOptions(char** options) {
    Placement placement = placeByMapName(header_);
    if (const char* text = CSLFetchNameValue(options, "CELL_SIZE")) {
        const std::optional<double> size = decimalNumber(text);
        if (!size || !(*size > 0)) {
            fail(CPLE_IllegalArg,
                 std::string("CELL_SIZE takes a number greater than 0, not \"") + text + "\".");
            return false;
        }
        placement = placeByMapName(header_, *size);
    }
    if (const char* text = CSLFetchNameValue(options, "ORIGIN")) {
        const std::string origin = text;
        const std::size_t comma = origin.find(',');
        const std::optional<double> x =
            comma == std::string::npos ? std::nullopt : decimalNumber(origin.substr(0, comma));
        const std::optional<double> y =
            comma == std::string::npos ? std::nullopt : decimalNumber(origin.substr(comma + 1));
        if (!x || !y) {
            fail(CPLE_IllegalArg, "ORIGIN takes the map coordinates of the tile's north-west "
                                  "corner as X,Y, not \"" +
                                      origin + "\".");
            return false;
        }
        placement.west = *x;
        placement.north = *y;
    }
    transform_ = placement.geoTransform();
    if (const char* text = CSLFetchNameValue(options, "CRS")) {
        OGRSpatialReference crs;
        const char* const rules[] = {"ALLOW_NETWORK_ACCESS=NO", nullptr};
        CPLErrorReset();
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const OGRErr read = crs.SetFromUserInput(text, rules);
        CPLPopErrorHandler();
        if (read != OGRERR_NONE) {
            std::string reason = CPLGetLastErrorMsg();
            if (reason.empty()) {
                reason = "it reads as no coordinate reference system";
            }
            while (!reason.empty() && reason.back() == '.') {
                reason.pop_back();
            }
            fail(CPLE_IllegalArg,
                 std::string("The CRS \"") + text + "\" is not one GDAL knows: " + reason + ".");
            return false;
        }
        crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        crs_ = crs;
    }
    return true;
}

CPLErr TileDataset::GetGeoTransform(double* transform) {
    std::copy(transform_.begin(), transform_.end(), transform);
    return CE_None;
}

const OGRSpatialReference* TileDataset::GetSpatialRef() const {
    return crs_ ? &*crs_ : GDALPamDataset::GetSpatialRef();
}

void TileDataset::openSource() {
    VSIFSeekL(file_, 0, SEEK_SET);
    VSILFILE* file = file_;
    if (!reader_) {
        reader_ = std::make_unique<DatFile>();
    }
    reader_->open(
        [file](std::uint8_t* into, std::size_t most) -> std::ptrdiff_t {
            const std::size_t got = VSIFReadL(into, 1, most, file);
            if (got == 0 && most > 0 && !VSIFEofL(file)) {
                errno = EIO;
                return -1;
            }
            return static_cast<std::ptrdiff_t>(got);
        },
        size_);
}

TileOverview* TileDataset::overview(int level) {
    // Made when first asked for: an open that reads no overview (gdalinfo, a full-size read)
    // does not build and tear down three datasets of 15 bands each.
    std::unique_ptr<TileOverview>& made = overviews_[static_cast<std::size_t>(level)];
    if (!made) {
        made = std::make_unique<TileOverview>(this, level);
    }
    return made.get();
}

const CellGrid* TileDataset::cells() {
    if (grid_ || decodeFailed_) {
        return grid_.get();
    }
    try {
        // Unreached: a file that stops early costs only the memory of the blocks it holds. A file
        // too short to fill one strip of blocks (a block takes 6 bytes at least) touches a few
        // small pages, where a huge one would have 2 MiB cleared for it.
        const bool short_ = size_ < dat::HeaderSize + std::uint64_t{6} * CellGrid::BlocksPerStrip;
        const CellGrid::Pages pages = short_ ? CellGrid::Pages::Small : CellGrid::Pages::Huge;
        // The grid a closed dataset gave back, if one is kept: its pages are in place already.
        std::unique_ptr<CellGrid> grid = scratch::takeTileGrid(pages);
        if (!grid) {
            grid = std::make_unique<CellGrid>(pages, CellGrid::Start::Unreached);
        }
        if (!decodeInto(*grid)) {
            return nullptr;
        }
        grid_ = std::move(grid);
        VSIFCloseL(file_);
        file_ = nullptr;
    } catch (const std::bad_alloc&) {
        decodeFailed_ = true;
        fail(CPLE_OutOfMemory,
             cannot("read", path_, "there is no memory for its cells (126 MB)").what());
    }
    return grid_.get();
}

bool TileDataset::decodeInto(CellGrid& grid, const std::function<void(int)>* stripDone) {
    try {
        openSource();
        readHeaderFields(*reader_);
        const LoadCounts counts = stripDone != nullptr ? decodeBlocks(*reader_, grid, *stripDone)
                                                       : decodeBlocks(*reader_, grid);
        if (!counted_) {
            setCounts(counts, reader_->warnings());
        }
        // Its buffer is not needed until the next decode, if one comes.
        reader_.reset();
        return true;
    } catch (const std::bad_alloc&) {
        decodeFailed_ = true;
        fail(CPLE_OutOfMemory,
             cannot("read", path_, "there is no memory for its cells (126 MB)").what());
    } catch (const std::exception& error) {
        decodeFailed_ = true;
        fail(CPLE_AppDefined, cannot("read", path_, error.what()).what());
    }
    return false;
}

const std::int16_t* TileDataset::overviewPixels(int level) {
    const auto at = static_cast<std::size_t>(level);
    if (!levels_[at].empty()) {
        return levels_[at].data();
    }
    if (grid_ || decodeFailed_) {
        return nullptr;
    }
    try {
        // Averaged apart, so that a failed decode leaves the levels averaged before.
        std::array<std::vector<std::int16_t>, OverviewFactors.size()> fresh;
        std::vector<int> factors;
        std::vector<std::int16_t*> out;
        for (std::size_t l = at; l < OverviewFactors.size(); ++l) {
            const int side = Size / OverviewFactors[l];
            fresh[l].resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) *
                            LayerCount);
            factors.push_back(OverviewFactors[l]);
            out.push_back(fresh[l].data());
        }
        scratch::Loan loan;
        LevelAverager averager(factors, out.data());
        // Each strip is averaged as soon as the decode has written it, then set back to 0 for
        // the next: the lent grid holds one strip, in the processor's cache.
        CellGrid& grid = loan.grid();
        const std::function<void(int)> stripDone = [&averager, &grid](int strip) {
            averager.addStrip(grid, strip);
            std::int16_t* first = grid.cell(strip * CellGrid::BlockSide, 0);
            std::fill(first, first + CellGrid::StripBytes / sizeof(std::int16_t), std::int16_t{0});
        };
        if (!decodeInto(grid, &stripDone)) {
            return nullptr;
        }
        averager.finish(grid);
        for (std::size_t l = at; l < OverviewFactors.size(); ++l) {
            levels_[l] = std::move(fresh[l]);
        }
        CPLDebug(DriverName, "%s: decoded into a lent grid for overview level %d",
                 displayPath(path_).c_str(), level);
    } catch (const std::bad_alloc&) {
        decodeFailed_ = true;
        for (auto& pixels : levels_) {
            pixels = {};
        }
        fail(CPLE_OutOfMemory,
             cannot("read", path_, "there is no memory for its cells (126 MB)").what());
        return nullptr;
    }
    return levels_[at].data();
}

void TileDataset::learnCounts() {
    if (counted_ || file_ == nullptr) {
        return;
    }
    try {
        openSource();
        readHeaderFields(*reader_);
        const LoadCounts counts = countBlocks(*reader_);
        setCounts(counts, reader_->warnings());
    } catch (const std::exception& error) {
        counted_ = true;
        fail(CPLE_AppDefined, cannot("read", path_, error.what()).what());
    }
}

void TileDataset::setCounts(const LoadCounts& counts, const std::vector<std::string>& warnings) {
    counted_ = true;
    // Set once, into an empty list: each name is new, and needs no search for an earlier one.
    const auto put = [this](const char* name, std::int64_t value) {
        metadata_.AddNameValue(name, decimal(value).c_str());
    };
    metadata_.AddNameValue("MAP_NAME",
                           (decimal(header_.mapName1) + "_" + decimal(header_.mapName2)).c_str());
    put("HEAD1", header_.head1);
    put("HEAD2", header_.head2);
    put("VAR_DATA_COUNT", header_.varDataCount);
    put("FIXED_BLOCK_COUNT", header_.fixedBlockCount);
    put("GROUND_BLOCK_COUNT", header_.groundBlockCount);
    put("MAX_INDICATOR", counts.maxIndicator);
    put("MAX_SUBINDICATOR", counts.maxSubindicator);
    put("VAR_DATA", LoadCounts::shown(counts.varData));
    put("FIXED_BLOCKS", LoadCounts::shown(counts.fixedBlocks));
    put("GROUND_BLOCKS", LoadCounts::shown(counts.groundBlocks));
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const std::string& line = warnings[i];
        metadata_.AddNameValue(("WARNING_" + decimal(static_cast<std::int64_t>(i + 1))).c_str(),
                               line.c_str());
        // GDAL puts its own "Warning 1: " in front.
        const std::string text =
            line.rfind(WarningStart, 0) == 0 ? line.substr(std::strlen(WarningStart)) : line;
        CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", displayPath(path_).c_str(), text.c_str());
    }
}

char** TileDataset::GetMetadataDomainList() {
    return BuildMetadataDomainList(GDALPamDataset::GetMetadataDomainList(), FALSE, "", nullptr);
}

// The tile's own items are kept apart from those of GDAL's side file, so that a side file
// written once never carries counts or warnings over to a later state of the tile.
char** TileDataset::GetMetadata(const char* domain) {
    if (domain != nullptr && *domain != '\0') {
        return GDALPamDataset::GetMetadata(domain);
    }
    learnCounts();
    char** own = GDALPamDataset::GetMetadata(domain);
    if (own == nullptr || *own == nullptr) {
        // Nothing from the side file: the tile's own list, not a copy made at every call.
        return metadata_.List();
    }
    mergedMetadata_ = metadata_;
    for (char** item = own; *item != nullptr; ++item) {
        mergedMetadata_.AddString(*item);
    }
    return mergedMetadata_.List();
}

const char* TileDataset::GetMetadataItem(const char* name, const char* domain) {
    if ((domain == nullptr || *domain == '\0') && name != nullptr) {
        learnCounts();
        if (const char* value = metadata_.FetchNameValue(name)) {
            return value;
        }
    }
    return GDALPamDataset::GetMetadataItem(name, domain);
}

namespace {

// The pixels (x, y) to (x + width - 1, y + height - 1) of `layers` at level `factor`, as
// readPixels gives them, into the caller's buffer of any type and spacing. Int16 at the spacing
// of Int16 values is read straight into it; anything else through rows of Int16, which GDAL then
// converts and spreads.
void deliverPixels(const CellGrid& grid, LayerList layers, int factor, int x, int y, int width,
                   int height, void* data, GDALDataType type, GSpacing pixelSpace,
                   GSpacing lineSpace, GSpacing bandSpace) {
    auto* bytes = static_cast<GByte*>(data);
    // Where each layer's rows go: on the stack for up to 15 layers, as nearly every read asks.
    std::int16_t* local[LayerCount];
    std::vector<std::int16_t*> heap;
    std::int16_t** out = local;
    if (layers.size() > std::size(local)) {
        heap.resize(layers.size());
        out = heap.data();
    }
    const bool direct = type == GDT_Int16 && pixelSpace == 2 && lineSpace % 2 == 0 &&
                        bandSpace % 2 == 0 && reinterpret_cast<std::uintptr_t>(data) % 2 == 0;
    if (direct) {
        for (std::size_t k = 0; k < layers.size(); ++k) {
            out[k] = reinterpret_cast<std::int16_t*>(bytes + static_cast<GSpacing>(k) * bandSpace);
        }
        readPixels(grid, layers, factor, x, y, width, height, out, lineSpace / 2);
        return;
    }
    constexpr int Rows = 64;
    const std::size_t rowValues = static_cast<std::size_t>(width);
    std::vector<std::int16_t> rows(layers.size() * Rows * rowValues);
    for (std::size_t k = 0; k < layers.size(); ++k) {
        out[k] = rows.data() + k * Rows * rowValues;
    }
    for (int row = 0; row < height; row += Rows) {
        const int count = std::min(Rows, height - row);
        readPixels(grid, layers, factor, x, y + row, width, count, out, width);
        for (std::size_t k = 0; k < layers.size(); ++k) {
            for (int r = 0; r < count; ++r) {
                GDALCopyWords64(out[k] + static_cast<std::size_t>(r) * rowValues, GDT_Int16, 2,
                                bytes + static_cast<GSpacing>(k) * bandSpace +
                                    static_cast<GSpacing>(row + r) * lineSpace,
                                type, static_cast<int>(pixelSpace), width);
            }
        }
    }
}

} // namespace

bool TileDataset::readDirect(int x, int y, int width, int height, void* data, int bufWidth,
                             int bufHeight, GDALDataType type, LayerList layers,
                             GSpacing pixelSpace, GSpacing lineSpace, GSpacing bandSpace,
                             CPLErr& result) {
    if (bufWidth != width || bufHeight != height) {
        return false;
    }
    result = CE_Failure;
    const CellGrid* grid = cells();
    if (grid == nullptr) {
        return true;
    }
    deliverPixels(*grid, layers, 1, x, y, width, height, data, type, pixelSpace, lineSpace,
                  bandSpace);
    result = CE_None;
    return true;
}

CPLErr TileDataset::IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                              int bufWidth, int bufHeight, GDALDataType type, int bandCount,
                              int* bands, GSpacing pixelSpace, GSpacing lineSpace,
                              GSpacing bandSpace, GDALRasterIOExtraArg* extra) {
    if (flag == GF_Read) {
        CPLErr result = CE_None;
        if (readDirect(x, y, width, height, data, bufWidth, bufHeight, type,
                       LayerList(bands, static_cast<std::size_t>(bandCount)), pixelSpace, lineSpace,
                       bandSpace, result)) {
            return result;
        }
    }
    return GDALPamDataset::IRasterIO(flag, x, y, width, height, data, bufWidth, bufHeight, type,
                                     bandCount, bands, pixelSpace, lineSpace, bandSpace, extra);
}

const LayerStatistics* TileDataset::statistics(int layer) {
    if (!statistics_) {
        const CellGrid* grid = cells();
        if (grid == nullptr || grid->extent() < CellGrid::BlockCount) {
            return nullptr;
        }
        statistics_ = layerStatistics(*grid);
    }
    return &(*statistics_)[static_cast<std::size_t>(layer - 1)];
}

// ---------------------------------------------------------------------------------------------
// The bands

TileBand::TileBand(TileDataset* dataset, int layer, bool forceCaching)
    : GDALPamRasterBand(forceCaching), tile_(dataset), layer_(layer) {
    poDS = dataset;
    nBand = layer;
    eDataType = GDT_Int16;
    nBlockXSize = BlockSide;
    nBlockYSize = BlockSide;
    GDALRasterBand::SetDescription(("layer " + decimal(layer)).c_str());
}

double TileBand::GetNoDataValue(int* success) {
    if (success != nullptr) {
        *success = TRUE;
    }
    return CellGrid::NoDataValue;
}

int TileBand::GetOverviewCount() {
    return static_cast<int>(OverviewFactors.size());
}

GDALRasterBand* TileBand::GetOverview(int level) {
    if (level < 0 || level >= GetOverviewCount()) {
        return nullptr;
    }
    return tile_->overview(level)->GetRasterBand(layer_);
}

CPLErr TileBand::ComputeStatistics(int approximate, double* min, double* max, double* mean,
                                   double* stddev, GDALProgressFunc progress, void* progressData) {
    const LayerStatistics* statistics = tile_->statistics(layer_);
    if (statistics == nullptr) {
        return GDALPamRasterBand::ComputeStatistics(approximate, min, max, mean, stddev, progress,
                                                    progressData);
    }
    if (statistics->valid == 0) {
        fail(CPLE_AppDefined, "Failed to compute statistics, no valid pixels found in sampling.");
        return CE_Failure;
    }
    const double low = statistics->min;
    const double high = statistics->max;
    const double average = statistics->mean().value_or(0);
    const double spread = statistics->stddev().value_or(0);
    const auto put = [](double* to, double value) {
        if (to != nullptr) {
            *to = value;
        }
    };
    put(min, low);
    put(max, high);
    put(mean, average);
    put(stddev, spread);
    SetStatistics(low, high, average, spread);
    SetValidPercent(CellGrid::CellCount, static_cast<GUIntBig>(statistics->valid));
    if (progress != nullptr) {
        progress(1.0, nullptr, progressData);
    }
    return CE_None;
}

CPLErr TileBand::ComputeRasterMinMax(int approximate, double* minMax) {
    const LayerStatistics* statistics = tile_->statistics(layer_);
    if (statistics == nullptr) {
        return GDALPamRasterBand::ComputeRasterMinMax(approximate, minMax);
    }
    if (statistics->valid == 0) {
        fail(CPLE_AppDefined, "Failed to compute min/max, no valid pixels found in sampling.");
        return CE_Failure;
    }
    minMax[0] = statistics->min;
    minMax[1] = statistics->max;
    return CE_None;
}

CPLErr TileBand::IReadBlock(int blockX, int blockY, void* data) {
    const CellGrid* grid = tile_->cells();
    if (grid == nullptr) {
        return CE_Failure;
    }
    std::int16_t* out = static_cast<std::int16_t*>(data);
    readPixels(*grid, LayerList(&layer_, 1), 1, blockX * BlockSide, blockY * BlockSide, BlockSide,
               BlockSide, &out, BlockSide);
    return CE_None;
}

CPLErr TileBand::IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                           int bufWidth, int bufHeight, GDALDataType type, GSpacing pixelSpace,
                           GSpacing lineSpace, GDALRasterIOExtraArg* extra) {
    if (flag == GF_Read) {
        CPLErr result = CE_None;
        if (tile_->readDirect(x, y, width, height, data, bufWidth, bufHeight, type,
                              LayerList(&layer_, 1), pixelSpace, lineSpace, 0, result)) {
            return result;
        }
    }
    return GDALPamRasterBand::IRasterIO(flag, x, y, width, height, data, bufWidth, bufHeight, type,
                                        pixelSpace, lineSpace, extra);
}

// ---------------------------------------------------------------------------------------------
// The overviews

TileOverview::TileOverview(TileDataset* tile, int level) : tile_(tile), level_(level) {
    nRasterXSize = Size / factor();
    nRasterYSize = Size / factor();
    eAccess = GA_ReadOnly;
    const bool caching = forceCaching();
    for (int layer = LayerCount; layer >= 1; --layer) {
        SetBand(layer, new TileOverviewBand(this, layer, caching));
    }
}

TileOverviewBand::TileOverviewBand(TileOverview* overview, int layer, bool forceCaching)
    : GDALRasterBand(forceCaching), overview_(overview), layer_(layer) {
    poDS = overview;
    nBand = layer;
    eDataType = GDT_Int16;
    nBlockXSize = OverviewBlockSide;
    nBlockYSize = OverviewBlockSide;
    SetDescription(("layer " + decimal(layer)).c_str());
}

double TileOverviewBand::GetNoDataValue(int* success) {
    if (success != nullptr) {
        *success = TRUE;
    }
    return CellGrid::NoDataValue;
}

// Whole pixels asked for one for one, from a tile that owns its grid, are averaged straight into
// the caller's buffer, as the full-size bands copy theirs: a read of a few pixels averages only
// the cells under them, and nothing waits in the cache for a read that GDAL's programs make once.
// A read that GDAL resamples (QGIS drawing at a scale between the levels) goes through the
// blocks, which the cache keeps for the next one.
CPLErr TileOverviewBand::IRasterIO(GDALRWFlag flag, int x, int y, int width, int height, void* data,
                                   int bufWidth, int bufHeight, GDALDataType type,
                                   GSpacing pixelSpace, GSpacing lineSpace,
                                   GDALRasterIOExtraArg* extra) {
    if (flag == GF_Read && bufWidth == width && bufHeight == height) {
        TileDataset* tile = overview_->tile();
        // Null when the tile owns its grid, unless the level was averaged before it did.
        if (tile->overviewPixels(overview_->level()) == nullptr) {
            if (const CellGrid* grid = tile->ownGrid()) {
                deliverPixels(*grid, LayerList(&layer_, 1), overview_->factor(), x, y, width,
                              height, data, type, pixelSpace, lineSpace, 0);
                return CE_None;
            }
        }
    }
    return GDALRasterBand::IRasterIO(flag, x, y, width, height, data, bufWidth, bufHeight, type,
                                     pixelSpace, lineSpace, extra);
}

CPLErr TileOverviewBand::IReadBlock(int blockX, int blockY, void* data) {
    TileDataset* tile = overview_->tile();
    std::int16_t* out = static_cast<std::int16_t*>(data);
    if (const std::int16_t* pixels = tile->overviewPixels(overview_->level())) {
        // The levels are kept column after column.
        const auto side = static_cast<std::size_t>(nRasterXSize);
        const std::int16_t* from = pixels + static_cast<std::size_t>(layer_ - 1) * side * side +
                                   static_cast<std::size_t>(blockX * OverviewBlockSide) * side +
                                   static_cast<std::size_t>(blockY * OverviewBlockSide);
        for (int column = 0; column < OverviewBlockSide; ++column, from += side) {
            for (int row = 0; row < OverviewBlockSide; ++row) {
                out[row * OverviewBlockSide + column] = from[row];
            }
        }
        return CE_None;
    }
    const CellGrid* grid = tile->ownGrid();
    if (grid == nullptr) {
        return CE_Failure;
    }
    readPixels(*grid, LayerList(&layer_, 1), overview_->factor(), blockX * OverviewBlockSide,
               blockY * OverviewBlockSide, OverviewBlockSide, OverviewBlockSide, &out,
               OverviewBlockSide);
    return CE_None;
}

} // namespace morvelin::driver
