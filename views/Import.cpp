#include "Views.h"

#include "Text.h"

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

// Both halvings and the level truncate toward zero: -1 shows 0, and the invalid colour read
// outside the picture gives level 0.
std::string probeText(const Picture& work, int x, int y) {
    return "X= " + decimal(x / 2) + " Y= " + decimal(y / 2) +
           " Color : " + decimal(work.pixel(x, y) / GreyStep);
}

} // namespace morvelin
