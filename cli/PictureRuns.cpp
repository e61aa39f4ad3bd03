// The picture commands at work, in morvelin-cli-qt: the plan view and the profiles, the BMP import
// and the sample picture, read and written through Qt's image readers and writers.

#include "base/OutputFile.h"
#include "base/Text.h"
#include "cli/BmpCommand.h"
#include "cli/SampleCommand.h"
#include "cli/ViewCommand.h"
#include "dat/DatReader.h"
#include "dat/SampleTile.h"
#include "grid/CellGrid.h"
#include "pictures/PictureFiles.h"
#include "views/Views.h"

#include <algorithm>

namespace morvelin::cli {

namespace {

std::int32_t rgb(int red, int green, int blue) {
    return red | (green << 8) | (blue << 16);
}

// The sample tile's land and sea seen from above, one pixel for 8 x 8 cells: sea in blues,
// deeper darker; land from green lowland through brown to pale peaks.
Picture samplePicture(std::uint32_t seed) {
    Picture picture(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const int h = sampleHeight(seed, 8 * x, 8 * y);
            if (h < 0) {
                picture.setPixel(
                    x, y,
                    rgb(20, std::clamp(90 + h / 40, 30, 90), std::clamp(230 + h / 30, 100, 230)));
            } else {
                const double t = std::min(h, 8000) / 8000.0;
                const auto mixTo = [t](int low, int mid, int high) {
                    return static_cast<int>(t < 0.5 ? low + (mid - low) * 2 * t
                                                    : mid + (high - mid) * (2 * t - 1));
                };
                picture.setPixel(
                    x, y, rgb(mixTo(70, 150, 240), mixTo(150, 115, 240), mixTo(60, 70, 240)));
            }
        }
    }
    return picture;
}

} // namespace

int ViewCommand::run() {
    refuseSameFile(file_, output());
    // The number is checked before the load, as the window checks it before it logs.
    const int n = parseInteger(number_);
    if (view_ == View::Plan) {
        checkLayerNumber(n);
    } else {
        checkLineNumber(n);
    }
    CellGrid grid;
    TDatHeader header;
    loadDat(file_, grid, header);
    Picture work(WorkSize, WorkSize);
    if (view_ == View::Plan) {
        drawPlanView(grid, n, work);
    } else {
        drawProfile(grid,
                    view_ == View::NorthSouth ? LineDirection::NorthSouth : LineDirection::WestEast,
                    n, work);
    }
    savePng(work, ViewSize, ViewSize, output());
    return SuccessStatus;
}

int BmpCommand::run() {
    refuseSameFile(picture_, output());
    Picture work(WorkSize, WorkSize);
    importDoubled(loadBmp(picture_), work);
    savePng(work, ViewSize, ViewSize, output());
    return SuccessStatus;
}

void saveSamplePicture(const SampleCommand&, std::uint32_t seed, const std::string& path,
                       Existing existing) {
    saveBmp(samplePicture(seed), path, existing);
}

} // namespace morvelin::cli
