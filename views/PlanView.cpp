#include "views/PlanView.h"

#include "views/Shade.h"

#include <stdexcept>

namespace morvelin {

// Of the sixteen cells of a 4 x 4 block, only the south-east one survives in the picture, so
// only that one is read.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture) {
    checkLayerNumber(layer);
    if (picture.width() < ViewSize || picture.height() < ViewSize) {
        throw std::invalid_argument("the plan view needs a picture of at least 512 x 512 pixels");
    }
    picture.fill(0, 0, ViewSize, ViewSize, Black);
    // Sixteen columns at a time: each picture row gets one cache line of writes, while the
    // sixteen lines of cells are each read front to back.
    constexpr int Band = 16;
    const std::int16_t* columns[Band];
    for (int x0 = 0; x0 < ViewSize; x0 += Band) {
        for (int i = 0; i < Band; ++i) {
            const Point top = planCell(x0 + i, 0);
            columns[i] = grid.cell(top.x, top.y) + (layer - 1);
        }
        for (int y = 0; y < ViewSize; ++y) {
            std::int32_t* out = picture.row(y) + x0;
            const std::size_t step = static_cast<std::size_t>(4 * CellGrid::Layers * y);
            for (int i = 0; i < Band; ++i) {
                const int s = Shade(columns[i][step]);
                if (s >= 0) {
                    out[i] = s >= 256 ? 255 : grey(s);
                }
            }
        }
    }
}

} // namespace morvelin
