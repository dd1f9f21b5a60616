// Outline glow of entities under the mouse or marked by the game: the per-entity fade and pulse
// state, the eight script-configurable styles and the world's highlight settings, and the two
// per-frame steps that turn them into an outline width and colour. Main thread only.
#pragma once

#include <cstdint>

namespace mrv {

inline constexpr float kNoHighlightPulse = -2.0f;

struct EntityHighlightState {
  float distanceSquared = 0.0f;  // read by mode 1
  float alpha = 0.0f;            // 0..1
  int32_t hoverFrame = -2;       // frame of the last hover
  float progress = kNoHighlightPulse;

  // A menu entry of the entity was chosen: a pulse starts from the current visibility.
  void StartPulse(int32_t frame) {
    progress = alpha - 1.0f;
    hoverFrame = frame;
  }
  void Hover(int32_t frame) { hoverFrame = frame; }
  bool PulseRunning() const { return progress != kNoHighlightPulse; }
};

enum HighlightMode : int32_t {
  kHighlightFadesWithDistance = 1,
  kHighlightKeptHovered = 2,
  kHighlightNone = 3,
};

struct HighlightStyle {
  int32_t mode = 0;
  float width = 0.0f;  // 0: no outline
  float colour[3] = {0.0f, 0.0f, 0.0f};
  float secondColour[3] = {0.0f, 0.0f, 0.0f};
};

inline constexpr int32_t kHighlightStyleCount = 8;

// Entry `index`, entry 0 for an index outside 0..7.
const HighlightStyle& GetHighlightStyle(int32_t index);
// The table the client scripts edit; starts with the client's eight default styles.
HighlightStyle* MutableHighlightStyle(int32_t index);
// Script colours are 0..255: stored as v / 255, read back as value x 255 truncated. An index
// outside 0..7 changes nothing and reads 0.
void SetHighlightStyleColour(int32_t index, int32_t red, int32_t green, int32_t blue);
int32_t GetHighlightStyleColourComponent(int32_t index, int32_t component);
// Zeroes the table.
void ResetHighlightStyles();
// Puts the eight default styles back.
void RestoreDefaultHighlightStyles();

// The world's highlight settings (owned by the entity world).
struct WorldHighlightSettings {
  uint8_t enable[3] = {0, 0, 0};  // all three set: entities compute highlights
  uint8_t hold = 0;               // keeps a pulse at its peak
  float widthOffset = 2.0f;       // added to a style's non-zero width
  float maxDistanceSquared = 0.0f;
  float nearDistance = 0.0f;
  float fadeStartDistanceSquared = 0.0f;

  bool Enabled() const { return enable[0] != 0 && enable[1] != 0 && enable[2] != 0; }
};

// Process-wide tuning values.
struct HighlightTuning {
  float pulseWidthGain = 1.0f;
  float outlineAlpha = 0.63f;  // styles with a width
  float plainAlpha = 0.3f;     // styles without
  float alphaIncrement = 0.2f;
  float pulseLightnessTarget = 0.85f;
};
HighlightTuning& GetHighlightTuning();

struct HighlightOutput {
  float width = 0.0f;
  float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha
};

// Advances the fade and the pulse by one frame of `elapsedSeconds`.
void UpdateHighlightFade(EntityHighlightState& state, const WorldHighlightSettings& settings, int32_t frame,
                         float elapsedSeconds);
// The outline to draw; false for none.
bool ComputeHighlightColour(const HighlightStyle& style, const EntityHighlightState& state,
                            const WorldHighlightSettings& settings, HighlightOutput& out, float factor);

}  // namespace mrv
