// Test helper: reads a PNG file back with GDI+ and looks at its header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedImage {
    int width = 0, height = 0;
    // Top-down rows, 4 bytes per pixel: blue, green, red, alpha (not premultiplied).
    std::vector<uint8_t> bgra;
    const uint8_t *at(int x, int y) const {
        return &bgra[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Decodes `path`; false when GDI+ cannot read it.
bool decodePng(const std::string &path, DecodedImage &out);
// Colour type of the file's IHDR chunk (2: RGB, 6: RGB with alpha), -1 when not a PNG.
int pngColourType(const std::string &path);
// Starts GDI+ in the test process once.
void startTestGdiplus();
