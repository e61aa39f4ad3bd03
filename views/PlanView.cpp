#include "Views.h"

#include "Error.h"
#include "Text.h"

namespace morvelin {

void checkLayerNumber(int layer) {
    if (layer < 1 || layer > CellGrid::Layers) {
        throw Error("Layer " + decimal(layer) + " does not exist: layers are numbered 1 to 15.");
    }
}

void checkLineNumber(int line) {
    if (line < 1 || line > CellGrid::Size) {
        throw Error("Line " + decimal(line) + " does not exist: lines are numbered 1 to 2048.");
    }
}

// Of the sixteen cells of a 4 x 4 block, only the south-east one survives in the picture, so
// only that one is read.
void drawPlanView(const CellGrid& grid, int layer, Picture& picture) {
    checkLayerNumber(layer);
    picture.fill(0, 0, ViewSize, ViewSize, Black);
    if (picture.width() < ViewSize || picture.height() < ViewSize) {
        for (int x = 0; x < ViewSize; ++x) {
            for (int y = 0; y < ViewSize; ++y) {
                const int s = Shade(grid.read(4 * x + 3, 4 * y + 3, layer));
                if (s >= 0) {
                    picture.setPixel(x, y, s >= 256 ? 255 : grey(s));
                }
            }
        }
        return;
    }
    // Sixteen columns at a time: each picture row gets one cache line of writes, while the
    // sixteen lines of cells are each read front to back.
    constexpr int Band = 16;
    const std::int16_t* columns[Band];
    for (int x0 = 0; x0 < ViewSize; x0 += Band) {
        for (int i = 0; i < Band; ++i) {
            columns[i] = grid.cell(4 * (x0 + i) + 3, 3) + (layer - 1);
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
