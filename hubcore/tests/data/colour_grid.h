// The expected results of the colour conversions over a grid of inputs, worked out from the
// formulas by colour_grid.py, independently of the implementation.
#pragma once

#include <cmath>

namespace colourgrid {

struct HsvToRgbCase {
    double h, s, v;
    int r, g, b;
};
struct RgbToHsvCase {
    int r, g, b;
    double h, s, v;
};

#include "hubcore/tests/data/colour_grid.inc"

inline const HsvToRgbCase kHsvGrid[] = {HSV_TO_RGB_CASES};
inline const RgbToHsvCase kRgbGrid[] = {RGB_TO_HSV_CASES};

} // namespace colourgrid
