// Shader feature sets: 106 effect indices held as two 64-bit words (index i is bit i % 64 of word
// i / 64; bits 106 to 127 are always clear), with the define name of every index.
#pragma once

#include <cstdint>

namespace mrv {

// Holds a set of effect indices in two 64-bit words, with constant-time tests and changes and a
// scan over the set bits. Set, Clear and Test ignore indices outside the range, and Of trims the
// high word, so bits 106 to 127 stay clear. The combining operators keep that property, and
// equality and ForEach depend on it.
inline constexpr uint32_t kEffectCount = 106;

// The define written after "#define " for an index below kEffectCount.
const char* EffectDefineName(uint32_t index);

struct EffectMask {
    // Public, so code writing here directly must itself keep the bits above 105 clear.
    uint64_t words[2] = {0, 0};

    static constexpr EffectMask Of(uint64_t low, uint64_t high) {
        EffectMask m;
        m.words[0] = low;
        // Keeps the low 106 - 64 = 42 bits of the high word, which stand for indices 64 to 105.
        m.words[1] = high & ((uint64_t{1} << (kEffectCount - 64)) - 1);
        return m;
    }
    // Every index, 0 to 105.
    static constexpr EffectMask All() { return Of(~uint64_t{0}, ~uint64_t{0}); }

    // The range check comes first, since an index of 128 or more would read past the array. Index
    // 83 is word 83 >> 6 = 1, bit 83 & 63 = 19.
    bool Test(uint32_t index) const { return index < kEffectCount && ((words[index >> 6] >> (index & 63)) & 1) != 0; }
    void Set(uint32_t index) {
        // The one must be 64 bits wide, because shifting a 32-bit value by up to 63 would be
        // undefined.
        if (index < kEffectCount) words[index >> 6] |= uint64_t{1} << (index & 63);
    }
    void Clear(uint32_t index) {
        if (index < kEffectCount) words[index >> 6] &= ~(uint64_t{1} << (index & 63));
    }
    bool Empty() const { return (words[0] | words[1]) == 0; }

    // Calls f(index) for every set index, ascending, by bit scans.
    template <typename F>
    void ForEach(F&& f) const {
        for (uint32_t w = 0; w < 2; ++w) {
            // Works on a copy of the word, so a callback that changes this mask does not disturb
            // the scan of the current word; the second word is read only when its turn comes.
            uint64_t bits = words[w];
            while (bits != 0) {
                // The loop condition matters here: the builtin's result is undefined for 0.
                const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(bits));
                // Clears the lowest set bit. Bits 1010 in binary call f(1), become 1000, then call
                // f(3).
                bits &= bits - 1;
                f(w * 64 + bit);
            }
        }
    }

    friend constexpr EffectMask operator&(EffectMask a, EffectMask b) {
        EffectMask m;
        m.words[0] = a.words[0] & b.words[0];
        m.words[1] = a.words[1] & b.words[1];
        return m;
    }
    friend constexpr EffectMask operator|(EffectMask a, EffectMask b) {
        EffectMask m;
        m.words[0] = a.words[0] | b.words[0];
        m.words[1] = a.words[1] | b.words[1];
        return m;
    }
    friend constexpr bool operator==(EffectMask a, EffectMask b) {
        // Compares whole words, so a stray bit above 105 would make two otherwise equal sets
        // differ.
        return a.words[0] == b.words[0] && a.words[1] == b.words[1];
    }
};

// Indices the renderer names in code.
enum EffectIndex : uint8_t {
    // Each value must equal the position of its name in kDefineNames. The entries are not sorted,
    // and indices without an entry are still valid.
    EFFECT_GAMMA_CORRECT_INPUTS = 7,
    EFFECT_DEBUG_EMISSIVE_SCALE = 9,
    EFFECT_DEBUG_TEXEL_DENSITY = 15,
    EFFECT_DEFERRED_SHADOWS = 27,
    EFFECT_SUNLIGHT_DIRECT_LIGHTING = 28,
    EFFECT_POINT_LIGHT_SHADOWS_PASS = 36,
    EFFECT_MODEL_LOD = 84,
    EFFECT_MSAA = 80,
    EFFECT_TRANSITIONS = 83,
    EFFECT_DEBUG_TERRAIN_SPECULAR_MAX = 105,
    EFFECT_IRRADIANCE = 38,
    EFFECT_LIGHT_SCATTERING = 46,
    EFFECT_GLOBAL_ENVIRONMENTMAPPING = 49,
    EFFECT_VIEWPORTMAP = 50,
    EFFECT_FOG_DISTANCE = 53,
    EFFECT_DIFFUSE_MAP = 56,
    EFFECT_GUI_MIPMAP = 66,
    EFFECT_ANIMATION_VERTEX = 67,
    EFFECT_VIEW_TRANSFORMS = 71,
    EFFECT_VERTEX_TRANSFORMS2D = 72,
    EFFECT_VERTEX_COLOUR = 73,
    EFFECT_CLIP_PLANE = 78,
    EFFECT_VIEWPORTLOOKUPSCALE = 93,
    EFFECT_VOLUMETRIC_SCATTERING = 48,
    EFFECT_SKYBOX_TEXTURE_VISIBLE = 76,
    EFFECT_REFRACTION = 95,
    EFFECT_SUNLIGHT_SHADOWS = 29,
    EFFECT_SSAO = 97,
    EFFECT_TRANSBLURENCY = 96,
    EFFECT_STIPPLE_TRANSPARENCY_CUTOUT = 103,
    EFFECT_SPECULAR_LIGHTING = 23,
    EFFECT_POINT_LIGHTING = 25,
    EFFECT_TEXTURE_ALBEDO_GLOBAL = 26,
    EFFECT_SHADOWS_QUALITY_LOW = 31,
    EFFECT_SHADOWS_QUALITY_MED = 32,
    EFFECT_SHADOWS_QUALITY_HIGH = 33,
    EFFECT_SHADOWS_QUALITY_ULTRA = 34,
    EFFECT_POINT_LIGHT_SHADOWS = 35,
    EFFECT_TRANSLUCENT_SHADOWS = 37,
    EFFECT_SUPPRESS_LIGHT_FLICKER = 40,
    EFFECT_CAUSTICS = 42,
    EFFECT_SKYBOX_LIGHT_SCATTERING = 47,
    EFFECT_POINT_LIGHTING_SPECULAR = 52,
    EFFECT_NORMAL_MAP = 57,
    EFFECT_COMPRESSED_NORMALS = 64,
    EFFECT_ETC_CHANNEL_SWIZZLE = 65,
    EFFECT_WATER_NORMAL_MAPS = 88,
    EFFECT_WATER_FOAM_MAP = 90,
    EFFECT_REFLECTION = 94,
    EFFECT_STIPPLE_CLIP_PLANE_FADE = 102,
    EFFECT_IRRADIANCE_LIGHTING = 20,
    EFFECT_DIFFUSE_LIGHTING = 22,
    EFFECT_CAUSTICS_OVERWATER = 45,
    EFFECT_FORCE_OPAQUE = 81,
    EFFECT_HBAO = 98,
    EFFECT_HBAO_PLUS = 99,
};

}  // namespace mrv
