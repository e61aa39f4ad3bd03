#pragma once

#include "grid/Coordinates.h"

namespace morvelin {

// What the image control shows since the last hand-over, as the tool windows around the window's
// fixed controls need to know it: which cells lie under a pixel depends on the drawing.
struct DrawnView {
    enum class Kind { Nothing, Plan, Profile, Picture };

    Kind kind = Kind::Nothing;
    // The layer of a plan view, the line of a profile; 0 otherwise.
    int number = 0;
    // The direction of a profile's line.
    LineDirection direction = LineDirection::NorthSouth;

    bool isProfile() const { return kind == Kind::Profile; }
};

} // namespace morvelin
