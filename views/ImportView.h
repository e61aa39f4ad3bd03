#pragma once

#include "views/Picture.h"

namespace morvelin {

// Copies the top-left 256 x 256 pixels of `source` into the top-left 512 x 512 of `work`, each
// pixel doubled into a 2 x 2 square. Pixels outside a smaller source read as the invalid colour
// and so turn black.
void importDoubled(const Picture& source, Picture& work);

} // namespace morvelin
