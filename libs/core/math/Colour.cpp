// Colour tables and packed-colour arithmetic.
#include "core/math/Colour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace mrv {
namespace {

// One lookup table with its lifetime rules: published atomically once complete, built at most
// once lazily, and replaced tables retired (not freed) so a concurrent reader never sees freed
// memory.
struct ColourTable {
  // Null until the first build and again after Release.
  std::atomic<uint32_t*> table{nullptr};
  std::mutex lock;
  // Replaced tables that a reader may still hold; they are freed in Release.
  std::vector<uint32_t*> retired;

  template <typename Fill>
  void BuildLocked(Fill fill) {
    // The table is filled before the exchange publishes it, so a reader that loads the pointer
    // with acquire order sees finished entries.
    uint32_t* fresh = new uint32_t[kColourTableSize];
    fill(fresh);
    uint32_t* old = table.exchange(fresh, std::memory_order_acq_rel);
    if (old) retired.push_back(old);
  }

  template <typename Fill>
  void Build(Fill fill) {
    std::lock_guard<std::mutex> guard(lock);
    BuildLocked(fill);
  }

  // The first reader that finds no table builds it under the lock; the others wait for it.
  template <typename Fill>
  const uint32_t* Get(Fill fill) {
    uint32_t* t = table.load(std::memory_order_acquire);
    if (t) return t;
    std::lock_guard<std::mutex> guard(lock);
    // Loaded again because another thread may have built the table while this one waited for the
    // lock.
    t = table.load(std::memory_order_acquire);
    if (!t) {
      BuildLocked(fill);
      t = table.load(std::memory_order_acquire);
    }
    return t;
  }

  // Frees the current table too, so no pointer from Get may be in use any more. A later Get builds
  // a new table.
  void Release() {
    std::lock_guard<std::mutex> guard(lock);
    delete[] table.exchange(nullptr, std::memory_order_acq_rel);
    for (uint32_t* t : retired) delete[] t;
    retired.clear();
  }
};

ColourTable& HslToRgbTable() {
  static ColourTable t;
  return t;
}
ColourTable& HsvTable() {
  static ColourTable t;
  return t;
}

// Drawn anew for each build, so a rebuilt table can differ slightly from the one before. Where
// RAND_MAX is 2^31 - 1 the result runs from 0.685 to about 0.715.
float DrawGamma() { return static_cast<float>(std::rand()) * 1.3969838e-11f + 0.685f; }

// An exponent below 1 brightens the middle tones: 0.25 with gamma 0.7 gives 97 instead of 64. The
// clamp is needed because a channel of 1 gives 256.
uint32_t ChannelByte(float c, float gamma) {
  const int v = static_cast<int>(std::floor(256.0f * std::pow(c, gamma)));
  return static_cast<uint32_t>(std::clamp(v, 0, 255));
}

// Expects t already wrapped into 0 to 1. Around the hue circle the channel rises from p to q,
// stays at q, falls back and rests at p.
float HueChannel(float p, float q, float t) {
  if (6.0f * t < 1.0f) return p + (q - p) * 6.0f * t;
  if (2.0f * t < 1.0f) return q;
  if (3.0f * t < 2.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

// The index holds 6 bits of hue, 3 of saturation and 7 of lightness. Hue and saturation are
// sampled at the middle of their step, lightness at its lower end, so lightness 0 is exact black.
// Index 960 means hue 1/128, saturation 0.9375 and lightness 0.5. The top byte stays 0, unlike in
// FillHsv.
void FillHsl(uint32_t* out) {
  const float gamma = DrawGamma();
  for (uint32_t i = 0; i < kColourTableSize; ++i) {
    const float h = static_cast<float>(i >> 10) / 64.0f + 1.0f / 128.0f;
    const float s = static_cast<float>((i >> 7) & 7) / 8.0f + 1.0f / 16.0f;
    const float l = static_cast<float>(i & 127) / 128.0f;
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    float tr = h + 1.0f / 3.0f;
    if (tr > 1.0f) tr -= 1.0f;
    float tb = h - 1.0f / 3.0f;
    if (tb < 0.0f) tb += 1.0f;
    const uint32_t r = ChannelByte(HueChannel(p, q, tr), gamma);
    const uint32_t g = ChannelByte(HueChannel(p, q, h), gamma);
    const uint32_t b = ChannelByte(HueChannel(p, q, tb), gamma);
    out[i] = (r << 16) + (g << 8) + b;
  }
}

void FillHsv(uint32_t* out) {
  const float gamma = DrawGamma();
  for (uint32_t i = 0; i < kColourTableSize; ++i) {
    // Hue in sixths of the circle, again at the middle of the step: step 16 gives 1.547, which is
    // sector 1 with f = 0.547.
    const float hh = (static_cast<float>(i >> 10) + 0.5f) * 6.0f / 64.0f;
    const float fl = std::floor(hh);
    const int sector = static_cast<int>(fl) % 6;
    const float f = hh - fl;
    const float s = static_cast<float>((i >> 7) & 7) / 8.0f + 1.0f / 16.0f;
    const float v = static_cast<float>(i & 127) / 128.0f;
    const float p = v * (1.0f - s), q = v * (1.0f - f * s), t = v * (1.0f - (1.0f - f) * s);
    // These starting values are the ones for sector 5, which the default case leaves in place.
    float r = v, g = p, b = q;
    switch (sector) {
      case 0: r = v; g = t; b = p; break;
      case 1: r = q; g = v; b = p; break;
      case 2: r = p; g = v; b = t; break;
      case 3: r = p; g = q; b = v; break;
      case 4: r = t; g = p; b = v; break;
      default: break;
    }
    out[i] = 0xFF000000u + (ChannelByte(r, gamma) << 16) + (ChannelByte(g, gamma) << 8) + ChannelByte(b, gamma);
  }
}

uint32_t ClampByte(int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); }

}  // namespace

void BuildHslToRgbTable() { HslToRgbTable().Build(FillHsl); }
void BuildHsvToRgbTable() { HsvTable().Build(FillHsv); }
void ReleaseHslToRgbTable() { HslToRgbTable().Release(); }
void ReleaseHsvToRgbTable() { HsvTable().Release(); }
bool HasHslToRgbTable() { return HslToRgbTable().table.load(std::memory_order_acquire) != nullptr; }
bool HasHsvToRgbTable() { return HsvTable().table.load(std::memory_order_acquire) != nullptr; }
const uint32_t* GetHslToRgbTable() { return HslToRgbTable().Get(FillHsl); }
const uint32_t* GetHsvToRgbTable() { return HsvTable().Get(FillHsv); }

// Bits above the low 16 are ignored here, whereas HsvToRgbLookup answers 0 for a value past the
// table. Either call may build its table first.
uint32_t HslToRgbLookup(uint32_t value) {
  const uint32_t* t = GetHslToRgbTable();
  return t ? t[value & 0xFFFF] : 0;
}

uint32_t HsvToRgbLookup(uint32_t value) {
  const uint32_t* t = GetHsvToRgbTable();
  return t && value < kColourTableSize ? t[value] : 0;
}

// Packs a colour into the index layout of the HSL table. Pure red, 0xFF0000, has hue 0, saturation
// step 7 and lightness 63, which gives 959.
HslColour PackedRgbToHsl(uint32_t rgb) {
  const float r = static_cast<float>((rgb >> 16) & 0xFF) / 256.0f;
  const float g = static_cast<float>((rgb >> 8) & 0xFF) / 256.0f;
  const float b = static_cast<float>(rgb & 0xFF) / 256.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) * 0.5f;
  float hue = 0.0f, sat = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    sat = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    if (r == mx)
      hue = (g - b) / d;
    else if (g == mx)
      hue = (b - r) / d + 2.0f;
    else
      hue = (r - g) / d + 4.0f;
  }
  // The factor is 256/6. Hues just below red are negative here, and the floor, shift and mask
  // below wrap them: -0.5 gives -22, then -6, then 58, near the end of the circle.
  const int hueByte = static_cast<int>(std::floor(hue * 42.666668f));
  const int satByte = std::clamp(static_cast<int>(std::floor(sat * 256.0f)), 0, 255);
  const int lightByte = std::clamp(static_cast<int>(std::floor((mx + mn) * 128.0f)), 0, 255);
  // Light colours give up saturation in steps: at lightByte 200 the shift is 2, so satByte 255
  // drops to 63 and is stored as 1 instead of 7.
  int shift = 0;
  if (lightByte > 243)
    shift = 4;
  else if (lightByte > 217)
    shift = 3;
  else if (lightByte > 192)
    shift = 2;
  else if (lightByte > 179)
    shift = 1;
  const int satReduced = satByte >> shift;
  return static_cast<HslColour>((((hueByte >> 2) & 63) << 10) | ((satReduced >> 5) << 7) | (lightByte >> 1));
}

// Hue comes out as a fraction of the circle. Adding 6 keeps it from going negative: magenta (1, 0,
// 1) gives -1 + 6 = 5, then 5/6. Greys skip the divisions and get hue and saturation 0.
ColourF RgbToHsl(float r, float g, float b) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float d = mx - mn;
  const float l = (mx + mn) * 0.5f;
  float h = 0.0f, s = 0.0f;
  if (d != 0.0f) {
    s = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    if (r == mx)
      h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (g == mx)
      h = (b - r) / d + 2.0f;
    else
      h = (r - g) / d + 4.0f;
    h /= 6.0f;
  }
  return {std::clamp(h, 0.0f, 1.0f), std::clamp(s, 0.0f, 1.0f), std::clamp(l, 0.0f, 1.0f)};
}

ColourF HslToRgb(float h, float s, float l) {
  if (s == 0.0f) return {l, l, l};
  const float q = l >= 0.5f ? l + s - l * s : l * (1.0f + s);
  const float p = 2.0f * l - q;
  // Wraps t by one turn at most, so h has to lie between 0 and 1.
  const auto channel = [&](float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (4.0f - 6.0f * t);
    return p;
  };
  return {channel(h + 1.0f / 3.0f), channel(h), channel(h - 1.0f / 3.0f)};
}

// A factor of 128 keeps the lightness and 64 halves it, 100 becoming 50. Larger results stop at
// 127, so they cannot reach the saturation bits.
HslColour ScaleHslLightness(HslColour colour, uint32_t factor) {
  const uint32_t light = std::min<uint32_t>(((colour & 127u) * factor) >> 7, 127u);
  return static_cast<HslColour>((colour & 0xFF80u) | light);
}

HslColour BlendHsl(HslColour colour, int8_t hueTarget, int8_t satTarget, int8_t lightTarget, int32_t amount) {
  int h = colour >> 10, s = (colour >> 7) & 7, l = colour & 127;
  // A target of -1 leaves the component alone, and an amount of 128 reaches the target. Halfway
  // from 10 to 50, amount 64 gives 30; downward steps round away from the start, so 10 towards 7
  // gives 8.
  const auto blend = [amount](int c, int target) { return target == -1 ? c : c + ((amount * (target - c)) >> 7); };
  h = blend(h, hueTarget);
  s = blend(s, satTarget);
  l = blend(l, lightTarget);
  // Each component keeps to its own bits so an overshoot cannot spill into its neighbour.
  return static_cast<HslColour>(((h & 63) << 10) | ((s & 7) << 7) | (l & 127));
}

// Blends first, then applies brightness to the result. Levels 0 to 127 are doubled into a grey (64
// gives 0x808080), higher ones mean white and negative ones black. Alpha runs from 0 to 256. The
// top byte of rgb is dropped.
uint32_t BlendRgbTowardGrey(uint32_t rgb, int32_t greyLevel, int32_t alpha, int32_t brightness) {
  uint32_t out = rgb & 0xFFFFFF;
  if (alpha != 0) {
    uint32_t grey = 0;
    if (greyLevel > 127)
      grey = 0xFFFFFF;
    else if (greyLevel >= 0)
      grey = static_cast<uint32_t>(greyLevel) * 0x020202u;
    if (alpha == 256) {
      out = grey;
    } else {
      uint32_t mixed = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t gc = (grey >> shift) & 0xFF, cc = (out >> shift) & 0xFF;
        const int64_t c = (gc * alpha + cc * (256 - alpha)) >> 8;
        mixed |= (static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 255))) << shift;
      }
      out = mixed;
    }
  }
  if (brightness != 0) {
    uint32_t bright = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int64_t c = (out >> shift) & 0xFF;
      // Brightness is relative to 256: with 128, a channel of 100 becomes 150, and 200 stops at
      // 255.
      const int64_t v = std::clamp<int64_t>(c * (256 + brightness), 0, 0xFFFF) >> 8;
      bright |= static_cast<uint32_t>(v) << shift;
    }
    out = bright;
  }
  return out;
}

// Blends all four bytes alike, so the channel order does not matter. Fractions are cut off (0 to
// 255 at 0.5 gives 127), and an x outside 0 to 1 extrapolates up to the byte limits.
uint32_t LerpColour(uint32_t a, uint32_t b, float x) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    out |= ClampByte(static_cast<int>(ca + (cb - ca) * x)) << shift;
  }
  return out;
}

// The lowest byte, alpha in this layout, is kept unscaled.
uint32_t ScaleColourRgb(uint32_t rgba, float x) {
  uint32_t out = rgba & 0xFF;
  for (int shift = 8; shift < 32; shift += 8)
    out |= ClampByte(static_cast<int>(static_cast<float>((rgba >> shift) & 0xFF) * x)) << shift;
  return out;
}

uint32_t MultiplyColours(uint32_t a, uint32_t b) {
  // All-white is the neutral factor, so these shortcuts return what the loop would.
  if (a == 0xFFFFFFFFu) return b;
  if (b == 0xFFFFFFFFu) return a;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = ((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255u;
    out |= std::min(c, 255u) << shift;
  }
  return out;
}

uint32_t ArgbToRgba(uint32_t argb) { return (argb << 8) | (argb >> 24); }

void ValueToGradientColour(uint32_t& rgba, int32_t value, int32_t low, int32_t high) {
  // Widened to 64 bits so that the differences and the products with 255 cannot overflow.
  int64_t v = value, lo = low, hi = high;
  if (lo > hi) {
    std::swap(lo, hi);
    // Mirrors the value so a reversed scale keeps its meaning: 2 on a scale from 10 to 0 becomes 8
    // on 0 to 10. With equal limits rgba then stays unchanged.
    v = lo + hi - v;
  }
  if (lo == hi) return;  // no scale (both 0, or an empty range)
  int64_t r, g, b;
  // Past the high end the colour moves on from green towards light blue, starting at the same (0,
  // 255, 64) that the scale ends on.
  if (v > hi) {
    const int64_t e = (v - hi) * 255 / (hi - lo);
    r = std::min<int64_t>(e, 128);
    g = std::max<int64_t>(255 - 2 * e, 128);
    b = std::min<int64_t>(3 * e + 64, 255);
  } else {
    // Runs from red through yellow to green: e = 0 gives (255, 0), 127 gives (255, 254) and 255
    // gives (0, 255) for red and green. Values below the low end stay red.
    const int64_t e = std::max<int64_t>((v - lo) * 255 / (hi - lo), 0);
    if (e < 128) {
      r = 255;
      g = 2 * e;
    } else {
      r = 2 * (255 - e);
      g = 255;
    }
    b = 0x40;
  }
  rgba = (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(g) << 16) | (static_cast<uint32_t>(b) << 8) | 0xFFu;
}

}  // namespace mrv
