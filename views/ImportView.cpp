/*
 * Scales an imported picture up by two into the working picture by copying each pixel into a 2 x 2
 * block, using Picture's bounds-checked reads and writes.
 */
#include "views/ImportView.h"

namespace morvelin {

void importDoubled(const Picture& source, Picture& work) {
    for (int y = 0; y < ImportSize; ++y) {
        for (int x = 0; x < ImportSize; ++x) {
            const std::int32_t colour = source.pixel(x, y);
            work.setPixel(2 * x, 2 * y, colour);
            work.setPixel(2 * x + 1, 2 * y, colour);
            work.setPixel(2 * x, 2 * y + 1, colour);
            work.setPixel(2 * x + 1, 2 * y + 1, colour);
        }
    }
}

} // namespace morvelin
