/*
 * Serves stored shader texts by index: a text is decoded from base64, inflated with zlib, has its
 * include directives replaced by the texts they name, and is then cached. GetSource drives this
 * path and calls itself for each directive, so a nested text is expanded and cached before the one
 * that uses it. FormatSource puts the HAL prologue in front of texts whose names end in a stage
 * suffix, and WriteTextureCubeSRGB builds sampling functions on top of one stored text.
 */
#include "client/renderer/shaders/ShaderSourceStore.h"

#include <GL/glew.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/log/Logger.h"
#include "core/text/Base64.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

namespace {

// Takes the place of a name or a text when the index is outside the tables, so that callers never
// get a null pointer.
constexpr const char* kNotFound = "ResourceNotFound";
constexpr int kMaxExpansions = 99;

// An empty entry means not yet expanded, so a text that expands to nothing is decoded again at
// each request.
std::string g_cache[kStoredShaderTextCount];
// Limits the message about an absent text to one per process; ClearCache leaves these marks alone.
bool g_absentLogged[kStoredShaderTextCount];

// Inflates a stream of unknown length in pieces of 4096 bytes. Only reaching the end of the stream
// counts as success; otherwise out is left empty, so that no partial text is used.
bool Inflate(const std::vector<uint8_t>& bytes, std::string& out) {
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    // zlib declares its input pointer without const, though inflate only reads from it.
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_OK || status == Z_STREAM_END) {
            // avail_out is the room zlib left unused, so the difference is what this round
            // produced.
            out.append(chunk, sizeof chunk - z.avail_out);
        }
        if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            status = Z_BUF_ERROR;  // the input ended before the stream did
        }
    }
    // Needed on the failure path too, or the state allocated by inflateInit would leak.
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        out.clear();
        return false;
    }
    return true;
}

// Keeps each decoded name, because GetSource may walk the whole table for every directive. The
// index is not checked here.
const std::string& DecodedName(int32_t j) {
    static std::string names[kStoredShaderTextCount];
    static bool decoded[kStoredShaderTextCount];
    if (!decoded[j]) {
        if (!ShaderSourceStore::DecodeName(names[j], kStoredShaderNames[j])) {
            names[j] = kStoredShaderNames[j];
        }
        decoded[j] = true;
    }
    return names[j];
}

}  // namespace

const char* ShaderSourceStore::GetName(int32_t i) {
    return i >= 0 && i < kStoredShaderTextCount ? kStoredShaderNames[i] : kNotFound;
}

bool ShaderSourceStore::DecodeName(std::string& out, const char* storedName) {
    std::vector<uint8_t> bytes;
    if (!Base64::Decode(storedName, std::strlen(storedName), bytes)) {
        return false;
    }
    out.assign(bytes.begin(), bytes.end());
    // The decoded buffer is sized from the text; padding leaves zeros at its end.
    while (!out.empty() && out.back() == '\0') {
        out.pop_back();
    }
    return true;
}

void ShaderSourceStore::Decode(std::string& out, int32_t i) {
    const char* stored = i >= 0 && i < kStoredShaderTextCount ? kStoredShaderTexts[i] : kNotFound;
    std::vector<uint8_t> bytes;
    if (!Base64::Decode(stored, std::strlen(stored), bytes)) {
        out.clear();
        return;
    }
    // The result needs no test, as Inflate empties out when it fails.
    Inflate(bytes, out);
}

// The index is used unchecked and must lie in 0 to 113. The returned pointer leads into the cache
// and must not be used after ClearCache.
const char* ShaderSourceStore::GetSource(int32_t i) {
    std::string& cached = g_cache[i];
    if (!cached.empty()) {
        return cached.c_str();
    }
    if (!kStoredShaderTextPresent[i] && !g_absentLogged[i]) {
        g_absentLogged[i] = true;
        Logger::Instance().Printf("Shader text %s is not in this build", DecodedName(i).c_str());
    }
    std::string text;
    Decode(text, i);
    size_t p = 0;
    int replacements = 0;
    for (;;) {
        const size_t d = text.find("#include", p);
        if (d == std::string::npos) {
            break;
        }
        // 8 is the length of "#include", so the search starts right behind the word.
        const size_t open = text.find('"', d + 8);
        const size_t close = open == std::string::npos ? std::string::npos : text.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        int32_t match = -1;
        for (int32_t j = 0; j < kStoredShaderTextCount; ++j) {
            if (DecodedName(j) == name) {
                match = j;
                break;
            }
        }
        if (match < 0) {
            break;  // the directive stays; compiling the text will fail on it
        }
        const std::string expanded = GetSource(match);
        text.replace(d, close + 1 - d, expanded);
        // Goes on at the start of the inserted text, not behind it, so a directive left in there
        // because its name has no match is met again and ends this loop too.
        p = d;
        // The count is tested after the replacement, so the hundredth one is still made and then
        // the loop ends.
        if (++replacements > kMaxExpansions) {
            break;
        }
    }
    cached = text;
    return cached.c_str();
}

void ShaderSourceStore::FormatSource(std::string& out, int32_t i) {
    out.clear();
    std::string name;
    if (!DecodeName(name, GetName(i))) {
        return;
    }
    // With fewer than three characters the subtraction below would wrap to a huge position and
    // substr would throw.
    if (name.size() < 3) {
        return;
    }
    const std::string tail = name.substr(name.size() - 3);
    uint32_t kind = 0;
    if (tail == ".fs") {
        kind = GL_FRAGMENT_SHADER;
    } else if (tail == ".vs") {
        kind = GL_VERTEX_SHADER;
    } else {
        return;
    }
    std::ostringstream stream = BuildGLSLHeader(kind);
    stream << GetSource(i);
    out = stream.str();
}

void ShaderSourceStore::ClearCache() {
    for (std::string& text : g_cache) {
        text.clear();
    }
}

// Appends to out and keeps what is there. One conversion line is chosen and shared by the three
// functions, so they always agree; without native sRGB only the colour is converted and alpha
// passes through.
void WriteTextureCubeSRGB(std::string& out, bool nativeSRGB) {
    out += ShaderSourceStore::GetSource(7);
    const char* convert = nativeSRGB ? "    return texel;\n" : "    return vec4(SRGBToLinear(texel.rgb), texel.a);\n";
    out += "\nvec4 textureCubeSRGB(samplerCube sampler, vec3 reflDir)\n{\n    vec4 texel = textureCube(sampler, reflDir);\n";
    out += convert;
    out += "}\n\nvec4 textureCubeSRGB(samplerCube sampler, vec3 reflDir, float lod)\n{\n"
           "    vec4 texel = textureCube(sampler, reflDir, lod);\n";
    out += convert;
    out += "}\n\nvec4 textureCubeLodSRGB(samplerCube sampler, vec3 reflDir, float lod)\n{\n"
           "    vec4 texel = textureCubeLodCompat(sampler, reflDir, lod);\n";
    out += convert;
    out += "}\n";
}

}  // namespace mrv
