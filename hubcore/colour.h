// HSV <-> RGB conversion as scripts and other plug-ins know it: hue in degrees, saturation
// and value in percent, channels 0 to 255. Callers depend on the exact rounding, so every
// step is done in double precision (see colour.cpp). No Windows header.
#pragma once

namespace colour {

struct Hsv {
    double h, s, v;
};

void hsvToRgb(double h, double s, double v, int *r, int *g, int *b);
Hsv rgbToHsv(int r, int g, int b);

} // namespace colour

// Exports (default calling convention, all arguments on the stack). Null output pointers
// are skipped.
extern "C" void HSV2RGB(double h, double s, double v, int *r, int *g, int *b);
extern "C" void RGB2HSV(int r, int g, int b, double *h, double *s, double *v);
