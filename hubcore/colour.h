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

// The parts of rgbToHsv, for callers that need one measure per pixel (region selection).
// rgbToHsv is made of these, so the numbers are the same bit for bit.
struct Chroma {
    int max, min;
    enum Lowest { R, G, B } lowest;
};

// Which channel is the minimum decides the hue formula; ties go as callers expect:
// B over R, and G only when strictly lower.
inline Chroma chromaOf(int r, int g, int b) {
    Chroma c{r, b > r ? r : b, b > r ? Chroma::R : Chroma::B};
    if (g < c.min) {
        c.min = g;
        c.lowest = Chroma::G;
    }
    if (g > c.max) c.max = g;
    if (b > c.max) c.max = b;
    return c;
}

// Hue from the difference of the two other channels (num) and max - min (d).
inline double hueFrom(Chroma::Lowest lowest, double num, double d) {
    double offset = lowest == Chroma::B ? 60 : lowest == Chroma::R ? 180 : 300;
    return num * 60 / d + offset;
}

// The difference that the hue of a colour is made of, in double precision: channels are not
// clamped, and at the ends of the int range the difference does not fit an int.
inline double hueNumerator(int r, int g, int b, Chroma::Lowest lowest) {
    return lowest == Chroma::B   ? static_cast<double>(g) - r
           : lowest == Chroma::R ? static_cast<double>(b) - g
                                 : static_cast<double>(r) - b;
}

// Hue of a colour that is not grey (max != min).
inline double hueOf(int r, int g, int b, const Chroma &c) {
    return hueFrom(c.lowest, hueNumerator(r, g, b, c.lowest), static_cast<double>(c.max) - c.min);
}

// Saturation of a colour that is not grey.
inline double saturationOf(const Chroma &c) {
    double max = c.max;
    return (max - c.min) / max * 100;
}

inline double valueOf(int max) {
    return static_cast<double>(max) * 100 / 255;
}

} // namespace colour

// Exports (default calling convention, all arguments on the stack). Null output pointers
// are skipped.
extern "C" void HSV2RGB(double h, double s, double v, int *r, int *g, int *b);
extern "C" void RGB2HSV(int r, int g, int b, double *h, double *s, double *v);
