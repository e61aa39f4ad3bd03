#include "views/Probe.h"

#include "base/Text.h"

namespace morvelin {

// Both halvings and the level truncate toward zero: -1 shows 0, and the invalid colour read
// outside the picture gives level 0.
std::string probeText(const Picture& work, int x, int y) {
    return "X= " + decimal(x / 2) + " Y= " + decimal(y / 2) +
           " Color : " + decimal(work.pixel(x, y) / GreyStep);
}

} // namespace morvelin
