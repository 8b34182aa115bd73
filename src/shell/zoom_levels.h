// Page zoom as browsers step it, from 30 % to 300 %.
#pragma once

#include <array>

#include "platform/window.h"

namespace zorvo::shell {

inline constexpr std::array zoom_levels{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The level after `change` from `level`; a level between two steps (a
// kept one from elsewhere) goes to the next step in that direction, and
// one outside the steps is brought within them.
double zoomed(double level, platform::ZoomChange change);

}  // namespace zorvo::shell
