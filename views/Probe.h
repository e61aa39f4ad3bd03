#pragma once

#include "views/Picture.h"

#include <string>

namespace morvelin {

// The readout of the pixel probe at pointer position (x, y) over `work`.
std::string probeText(const Picture& work, int x, int y);

} // namespace morvelin
