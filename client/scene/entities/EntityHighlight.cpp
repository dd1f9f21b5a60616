/*
 * Keeps a shared table of outline styles and turns an entity's highlight state into an outline
 * width and colour. UpdateHighlightFade advances the state's alpha and pulse progress by the frame
 * time; ComputeHighlightColour then only reads them, along with the style, the world settings and
 * the tuning. Styles and tuning are global, so a change to them shows on each entity using them at
 * its next computation.
 */
#include "client/scene/entities/EntityHighlight.h"

#include <algorithm>
#include <cmath>

#include "core/math/Colour.h"

namespace mrv {

namespace {

// The styles the client starts with; the second colour starts as the first.
constexpr HighlightStyle DefaultStyle(int32_t mode, float width, float r, float g, float b) {
  HighlightStyle s;
  s.mode = mode;
  s.width = width;
  s.colour[0] = s.secondColour[0] = r;
  s.colour[1] = s.secondColour[1] = g;
  s.colour[2] = s.secondColour[2] = b;
  return s;
}

constexpr HighlightStyle kDefaultStyles[kHighlightStyleCount] = {
    DefaultStyle(2, 0.0f, 0.08f, 0.17f, 0.22f),  DefaultStyle(0, 4.0f, 0.0f, 0.7f, 0.35f),
    DefaultStyle(0, 4.0f, 0.45f, 0.45f, 0.6f),   DefaultStyle(0, 4.0f, 0.94f, 0.78f, 0.0f),
    DefaultStyle(0, 4.0f, 0.77f, 0.05f, 0.086f), DefaultStyle(0, 4.0f, 0.075f, 0.91f, 0.86f),
    DefaultStyle(0, 6.0f, 0.88f, 0.65f, 0.35f),  DefaultStyle(2, 4.0f, 0.94f, 0.78f, 0.0f),
};

// The editable copy, listed element by element because an array cannot be initialised from another
// array.
HighlightStyle g_styles[kHighlightStyleCount] = {kDefaultStyles[0], kDefaultStyles[1], kDefaultStyles[2],
                                                 kDefaultStyles[3], kDefaultStyles[4], kDefaultStyles[5],
                                                 kDefaultStyles[6], kDefaultStyles[7]};

// The pulse's share of the outline: rising to 1 over [0, 1), falling back over [1, 2].
float PulseAmount(float progress) {
  // A progress of 0.25 gives 0.25 and 1.5 gives 0.5; the lead-in below 0 gives nothing.
  if (progress < 0.0f) return 0.0f;
  if (progress < 1.0f) return progress;
  return 2.0f - progress;
}

bool Hovered(const EntityHighlightState& state, int32_t frame) {
  // The previous frame's stamp still counts, so a hover stamped in frame 99 holds in 99 and 100.
  // The sum is widened to 64 bits so that the largest frame number cannot overflow.
  return state.hoverFrame == frame || int64_t(state.hoverFrame) + 1 == frame;
}

}  // namespace

const HighlightStyle& GetHighlightStyle(int32_t index) {
  return index >= 0 && index < kHighlightStyleCount ? g_styles[index] : g_styles[0];
}

HighlightStyle* MutableHighlightStyle(int32_t index) {
  return index >= 0 && index < kHighlightStyleCount ? &g_styles[index] : nullptr;
}

// Takes channels of 0 to 255 and leaves the second colour alone; an index out of range is ignored.
void SetHighlightStyleColour(int32_t index, int32_t red, int32_t green, int32_t blue) {
  HighlightStyle* style = MutableHighlightStyle(index);
  if (style == nullptr) return;
  style->colour[0] = float(red) / 255.0f;
  style->colour[1] = float(green) / 255.0f;
  style->colour[2] = float(blue) / 255.0f;
}

int32_t GetHighlightStyleColourComponent(int32_t index, int32_t component) {
  const HighlightStyle* style = MutableHighlightStyle(index);
  if (style == nullptr || component < 0 || component > 2) return 0;
  // Truncates rather than rounds: 0.7 is 178.5 of 255 and reads back as 178.
  return int32_t(style->colour[component] * 255.0f);
}

// Puts value-initialised styles in place, not the starting ones; RestoreDefaultHighlightStyles
// brings those back.
void ResetHighlightStyles() {
  for (HighlightStyle& s : g_styles) s = HighlightStyle{};
}

void RestoreDefaultHighlightStyles() {
  for (int32_t i = 0; i < kHighlightStyleCount; ++i) g_styles[i] = kDefaultStyles[i];
}

HighlightTuning& GetHighlightTuning() {
  static HighlightTuning tuning;
  return tuning;
}

void UpdateHighlightFade(EntityHighlightState& state, const WorldHighlightSettings& settings, int32_t frame,
                         float dt) {
  float& progress = state.progress;
  // The no-pulse marker has to be tested before the ranges below, which treat progress as a
  // position in the pulse. Without a pulse, alpha goes from 0 to 1 in 0.05 of dt while hovered and
  // back in 0.125.
  if (progress == kNoHighlightPulse) {
    state.alpha += Hovered(state, frame) ? 20.0f * dt : -8.0f * dt;
    state.alpha = std::clamp(state.alpha, 0.0f, 1.0f);
    return;
  }
  if (progress < 0.0f) {
    progress = std::min(progress + 10.0f * dt, 0.0f);
    // The lead-in fades alpha in with progress: -0.5 gives 0.5, and it is full when progress
    // reaches 0.
    state.alpha = progress + 1.0f;
    return;
  }
  if (progress < 1.0f) {
    // Stops exactly at the peak, so a hold set in the settings freezes the pulse there at full
    // strength.
    progress = std::min(progress + 10.0f * dt, 1.0f);
    return;
  }
  if (settings.hold != 0) return;
  progress += 4.0f * dt;
  if (progress > 2.0f) progress = kNoHighlightPulse;
  if (progress >= 1.0f) {
    if (Hovered(state, frame)) {
      state.alpha = std::min(state.alpha + 20.0f * dt, 1.0f);
    } else {
      state.alpha -= 8.0f * dt;
    }
  }
  // Keeps alpha from dropping below the pulse's own share: at progress 1.5 it stays at 0.5 or
  // more.
  state.alpha = std::max(state.alpha, PulseAmount(progress));
}

// Out is written only when the result is true; each refusal returns before touching it.
bool ComputeHighlightColour(const HighlightStyle& style, const EntityHighlightState& state,
                            const WorldHighlightSettings& settings, HighlightOutput& out, float factor) {
  if (style.mode == kHighlightNone) return false;
  const bool pulse = state.PulseRunning();
  float strength;
  if (style.mode == kHighlightFadesWithDistance && !pulse) {
    const float d2 = state.distanceSquared;
    if (d2 == 0.0f || d2 >= settings.maxDistanceSquared) return false;
    const float d = std::sqrt(d2);
    if (d2 > settings.fadeStartDistanceSquared) {
      // Beyond the fade start, strength drops by 0.001 per unit past the near distance, so 250
      // units past it gives 0.75. Closer in, it climbs from 0.6 toward 1 at the near distance,
      // with 0.8 halfway.
      strength = 1.0f - std::min((d - settings.nearDistance) * 0.001f, 1.0f);
    } else {
      strength = d / settings.nearDistance * 0.4f + 0.6f;
    }
  } else {
    // A running pulse ignores the caller's factor.
    strength = (pulse ? 1.0f : factor) * state.alpha;
  }
  if (strength == 0.0f) return false;

  const HighlightTuning& tuning = GetHighlightTuning();
  const float amount = pulse ? PulseAmount(state.progress) : 0.0f;
  out.width = style.width;
  // A width of 0 stays 0 without the offset, and selects the plain alpha below.
  if (style.width != 0.0f) out.width = settings.widthOffset + style.width;
  const float alpha = (style.width != 0.0f ? tuning.outlineAlpha : tuning.plainAlpha) + tuning.alphaIncrement;
  if (!pulse) {
    out.colour[0] = style.colour[0];
    out.colour[1] = style.colour[1];
    out.colour[2] = style.colour[2];
  } else {
    const ColourF hsl = RgbToHsl(style.colour[0], style.colour[1], style.colour[2]);
    // Only the lightness moves toward the target, so hue and saturation stay the style's; an
    // amount of 0.5 goes half the way.
    const float l = hsl.c + (tuning.pulseLightnessTarget - hsl.c) * amount;
    const ColourF rgb = HslToRgb(hsl.a, hsl.b, l);
    out.colour[0] = rgb.a;
    out.colour[1] = rgb.b;
    out.colour[2] = rgb.c;
    out.width *= 1.0f + tuning.pulseWidthGain * amount;
  }
  out.colour[3] = alpha * strength;
  return true;
}

}  // namespace mrv
