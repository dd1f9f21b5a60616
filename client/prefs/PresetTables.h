// The graphics preset tables: one level for each of 17 graphics options, for the five fixed
// levels. The process-wide tables are clamped to the options' ranges when Preferences is built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv {

// Entries in this order: AntialiasingMode, AntialiasingQuality, Bloom, DOF, DrawDistance,
// LightingQuality, Shadows, ShadowQuality, Texturing, Reflections, AmbientOcclusion,
// AnisotropicFiltering, VolumetricLighting, GroundDecor, SmoothClipFade, CanopyCutout,
// EntityHighlights.
inline constexpr size_t kPresetEntries = 17;
using PresetTable = std::array<int32_t, kPresetEntries>;
inline constexpr int32_t kPresetLevels = 5;

// The tables as declared, for level 1 to 5.
const PresetTable& DeclaredPresetTable(int32_t level);
// The process-wide table of a level 1 to 5 (clamped once Preferences exists).
PresetTable& PresetLevelTable(int32_t level);
// Puts every process-wide table back to its declared values.
void RestoreDeclaredPresetTables();

}  // namespace mrv
