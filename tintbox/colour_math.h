// The colour dialog's arithmetic: its own integer RGB/HSV conversions, the strip and square
// geometry per axis, and the step rule of held arrow keys. No Windows header.
#pragma once

#include <cstdint>

namespace tintbox {

enum SliderAxis { AxisR, AxisG, AxisB, AxisH, AxisS, AxisV, kAxisCount };

struct ColourState {
    uint32_t rgb; // 0x00RRGGBB
    int r, g, b;  // 0-255
    int h;        // 0-360
    int s, v;     // 0-100
};

// R, G, B (clamped into 0-255) to the value and H, S, V; a grey keeps its hue.
void rgbToHsv(ColourState &c);
// H, S, V to R, G, B and the value.
void hsvToRgb(ColourState &c);
// Sets the value and everything that follows from it.
void setColourValue(ColourState &c, uint32_t rgb);
void setRgb(ColourState &c, int r, int g, int b);

uint32_t complementOf(uint32_t rgb); // 補色
uint32_t inverseOf(uint32_t rgb);    // 反対色

int componentMax(int component); // 0-2: 255, 3: 360, 4-5: 100
int component(const ColourState &c, int index);
void setComponent(ColourState &c, int index, int value);

// Client geometry of the strip and the square.
inline constexpr int kStripLeft = 125, kStripTop = 35, kStripRight = 325, kStripBottom = 55;
inline constexpr int kSquareLeft = 235, kSquareTop = 60, kSquareRight = 325, kSquareBottom = 150;
inline constexpr int kStripW = 202, kStripH = 20, kSquareSize = 100;

struct Markers {
    int stripX;
    int squareX, squareY;
};
Markers markersFor(const ColourState &c, int axis);
// The colour the markers stand for; the state's hue is kept where the axis leaves it.
void colourFromMarkers(ColourState &c, int axis, const Markers &m);

// Pixels of the two bitmaps, 0x00RRGGBB: strip column i (0-199), square column n and row r
// (0-89, n counted from the right).
uint32_t stripPixel(int axis, int i);
uint32_t squarePixel(const ColourState &c, int axis, int n, int r);

// Held up/down keys: a run restarts after a pause of more than 99 ms; from its 42nd step a
// multiple of 5 moves by 5.
struct StepRun {
    uint32_t lastTick = 0;
    int count = 0;
    bool started = false;
};
int stepValue(StepRun &run, uint32_t now, int value, bool up, int max);

} // namespace tintbox
