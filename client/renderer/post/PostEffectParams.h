// An environment's post-processing settings and its timed blend of up to three colour lookup
// tables; the environment settings stack keeps one per record and the bloom effect a copy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/renderer/lighting/Transitions.h"

namespace mrv {

class Texture_OGL;

struct ColourRemapEntry {
    int32_t tableId = -1;  // -1: none
    float weight = 0.0f;

    bool operator==(const ColourRemapEntry& o) const { return tableId == o.tableId && weight == o.weight; }
};

using ColourRemapEntries = std::array<ColourRemapEntry, 3>;

// True for {-1, 0.0} in all three slots.
bool IsEmptyRemapSet(const ColourRemapEntries& entries);

// The current lookup tables and the blend from one set of tables to another. In the settings
// record the lookup textures lie between the current and the from entries.
struct ColourRemapBlend {
    ColourRemapEntries current{};
    std::array<std::shared_ptr<Texture_OGL>, 3> lookupTextures{};
    ColourRemapEntries from{};
    uint64_t startTime = 0;
    ColourRemapEntries to{};
    uint64_t endTime = 0;
    bool fromEmpty = true;
    bool toEmpty = true;

    // Starts a blend from the current entries to `entries` over `durationMs`; a duration of 0
    // or less makes them current at once, entries already current start nothing.
    void SetTarget(const ColourRemapEntries& entries, int64_t durationMs, uint64_t now);
    // Moves the current entries to their value at `now`.
    void EvaluateAt(uint64_t now);
};

// A float with its timed transition; EvaluateAt overwrites the current value.
struct TransitionedScalar {
    float current = 0.0f;
    ScalarTransition transition;

    explicit TransitionedScalar(float value) : current(value) { transition.targetValue = {value}; }
    void EvaluateAt(uint64_t now) { current = transition.Evaluate(now)[0]; }
    void SetTarget(float value, int64_t durationMs, uint64_t now) { transition.SetTarget({value}, durationMs, now); }
};

struct PostEffectParams {
    int32_t blurMode = 1;  // 1 Kawase, 2 dual filtering, else Gaussian
    int32_t kawaseQuality = 3;
    int32_t dualFilterIterations = 1;
    uint8_t outputSRGB = 1;
    uint8_t colourCorrection = 1;
    uint8_t volumeLookupTables = 0;
    ColourRemapBlend remaps;
    TransitionedScalar brightnessThreshold{1.35f};
    TransitionedScalar secondScalar{5.25f};
    float gaussianSigma = 5.0f;
    std::array<int32_t, 2> environmentIntegers{2, 0};
    uint8_t bloom = 1;
    int32_t environmentInteger = 1;
    TransitionedScalar bloomScale{1.0f};
    int32_t brightPassSourceLevel = 0;  // -1: the effect's input; k: the chain's colour level k
    int32_t gaussianIterations = 0;
    uint8_t toneMapping = 1;
    int32_t toneMappingOperator = 0;

    // The remap blend, then the three scalars, at `now`.
    void EvaluateAt(uint64_t now);
};

}  // namespace mrv
