// 16-bit HSL colours, their RGB lookup tables, and packed-colour operations.
//
// HslColour bits: 10-15 hue (0-63), 7-9 saturation (0-7), 0-6 lightness (0-127).
// Packed formats: RGB 0xRRGGBB, ARGB 0xAARRGGBB, RGBA 0xRRGGBBAA.
#pragma once

#include <cstdint>

namespace mrv {

using HslColour = uint16_t;

constexpr uint32_t kColourTableSize = 65536;

// Build (or rebuild) a table with a freshly drawn brightness exponent in [0.685, 0.715)
// taken from rand(). Safe to call while other threads read: readers keep seeing a complete
// table, and replaced tables stay allocated until the table is released.
void BuildHslToRgbTable();
void BuildHsvToRgbTable();
// Frees the tables. No other thread may be reading them.
void ReleaseHslToRgbTable();
void ReleaseHsvToRgbTable();
// Whether a table exists now (nothing is built).
bool HasHslToRgbTable();
bool HasHsvToRgbTable();

// The table, built once (under a lock) when no table exists yet.
const uint32_t* GetHslToRgbTable();
const uint32_t* GetHsvToRgbTable();

// 0x00RRGGBB for the low 16 bits of the value.
uint32_t HslToRgbLookup(uint32_t value);
// 0xFFRRGGBB; value must be below 65536.
uint32_t HsvToRgbLookup(uint32_t value);

HslColour PackedRgbToHsl(uint32_t rgb);

struct ColourF {
  float a = 0.0f, b = 0.0f, c = 0.0f;
};
// Float RGB in [0, 1] to (h, s, l), each clamped to [0, 1].
ColourF RgbToHsl(float r, float g, float b);
// Float (h, s, l) to (r, g, b).
ColourF HslToRgb(float h, float s, float l);

HslColour ScaleHslLightness(HslColour colour, uint32_t factor);
// Targets of -1 keep their component; amount 128 reaches the target.
HslColour BlendHsl(HslColour colour, int8_t hueTarget, int8_t saturationTarget, int8_t lightnessTarget,
                   int32_t amount);
uint32_t BlendRgbTowardGrey(uint32_t rgb, int32_t greyLevel, int32_t alpha, int32_t brightness);
uint32_t LerpColour(uint32_t a, uint32_t b, float x);
uint32_t ScaleColourRgb(uint32_t rgba, float x);
uint32_t MultiplyColours(uint32_t a, uint32_t b);
uint32_t ArgbToRgba(uint32_t argb);
// Red -> yellow -> green over [low, high], towards teal beyond high. Alpha becomes 255.
void ValueToGradientColour(uint32_t& rgba, int32_t value, int32_t low, int32_t high);

}  // namespace mrv
