// The renderer's stored GLSL texts: 114 named texts kept compressed in the program, decoded,
// include-expanded and cached on first use. Texts name each other with "#include" and a quoted
// name; the store expands the directives itself, so the compiler never sees one.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

inline constexpr int32_t kStoredShaderTextCount = 114;

// Generated tables: base64 names, base64 zlib streams, and which texts this build carries.
extern const char* const kStoredShaderNames[kStoredShaderTextCount];
extern const char* const kStoredShaderTexts[kStoredShaderTextCount];
extern const bool kStoredShaderTextPresent[kStoredShaderTextCount];

class ShaderSourceStore {
public:
    // The stored (base64) name of text i, or "ResourceNotFound" outside 0..113.
    static const char* GetName(int32_t i);
    // False when a group starts outside the alphabet (the caller then uses the stored text).
    static bool DecodeName(std::string& out, const char* storedName);
    // Decodes and inflates entry i ("ResourceNotFound" above 113); empty when the stream does
    // not inflate to its end.
    static void Decode(std::string& out, int32_t i);
    // The fully expanded text i (0..113) from the cache.
    static const char* GetSource(int32_t i);
    // HAL prologue and text i for a ".fs" or ".vs" name; empty for any other name.
    static void FormatSource(std::string& out, int32_t i);
    // Empties the cache; the next requests decode again.
    static void ClearCache();
};

// Text 7 and three cube-map samplers that convert from sRGB unless the device samples sRGB
// natively.
void WriteTextureCubeSRGB(std::string& out, bool nativeSRGB);

}  // namespace mrv
