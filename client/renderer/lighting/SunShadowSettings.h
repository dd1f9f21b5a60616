// The sun-shadow settings record: the atlas, cascade count, distances, biases and fit modes the
// cascades work with. The SunlightShadows block keeps a stack of these.
#pragma once

#include <cstdint>

namespace mrv {

// How a cascade's projection volume is fitted.
enum CascadeFitMode : int32_t {
    kCascadeFitLightBox = 0,   // the slice's light-space box
    kCascadeFitNarrowed = 1,   // that box cut to the casters and receivers queued for the cascade
    kCascadeFitSphere = 2,     // a cube around the slice's bounding sphere
};

struct SunShadowSettings {
    int32_t depthBits = 16;
    uint32_t mapSize = 1024;      // used clamped to 256..8192
    uint32_t cascadeCount = 4;    // used clamped to 1..4
    uint32_t updateIntervals[4] = {1, 1, 1, 1};
    float baseSplitBlend = 0.65f;
    float splitBlend = 0.65f;     // the blend in use, rewritten by the world scene every frame
    float nearDistance = 0.1f;
    float farDistance = 150.0f;
    float lowQualityFraction = 0.7f;
    float fadeFraction = 0.8f;
    float casterExtension = -150.0f;
    float depthBiases[4] = {-0.0035f, -0.0035f, -0.0035f, -0.0035f};
    float extraParameters[2] = {1.1f, 4.0f};  // kept with the record, not read
    int32_t fitModes[4] = {kCascadeFitLightBox, kCascadeFitLightBox, kCascadeFitLightBox, kCascadeFitLightBox};
    int32_t extraWord = 64;                   // kept, not read
    int32_t clipDepthFlag = 0;                // 0: projection depth 0..1; else -1..1
    float strength = 1.0f;                    // used clamped to 0..1
    uint8_t cascadeTextureSelection = 0;      // lets the world scene use cascade texture selection
    int32_t extraInt = 1;                     // kept, not read
    uint8_t trailingFlag = 0;                 // kept, not read
    uint8_t recordFlag = 0;                   // the flag byte each stack record carries
};

}  // namespace mrv
