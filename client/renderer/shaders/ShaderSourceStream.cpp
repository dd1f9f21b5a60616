/*
 * Assembles the start of a stage text: the HAL prologue, then the effect defines, then the
 * mandatory fragments. ShaderSource::WriteStageStart goes through a ShaderSourceStream for the
 * full form and writes the shorter forms itself, and WriteStage adds the body behind that start.
 * The order matters, because a define is visible only to the text that follows it, so the
 * libraries and the body can test the effects.
 */
#include "client/renderer/shaders/ShaderSourceStream.h"

#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/shaders/ShaderSource.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "hal/render/OGL/resources/GlslPrologue.h"

namespace mrv {

namespace {

// The embedded libraries every full stage carries, in order.
constexpr int32_t kMandatoryTexts[] = {28, 7, 41, 104, 72, 89};

// Bits above the last effect index are dropped, so no define is looked up past the table.
EffectMask MaskOf(const uint64_t words[2]) { return EffectMask::Of(words[0], words[1]); }

}  // namespace

ShaderSourceStream::ShaderSourceStream(uint32_t stageKind, const ShaderSource* source,
                                       const uint64_t requestedEffects[2])
    : m_stream(BuildGLSLHeader(stageKind)) {
    // Moves the write position behind the prologue, so that the text added next cannot overwrite
    // it.
    m_stream.seekp(0, std::ios_base::end);
    if (source) {
        source->WriteEffectDefines(m_stream, requestedEffects);
    } else {
        EffectBlockSet::WriteDefines(EffectMask{}, m_stream);
    }
    // Runs during construction, when C++ still uses this class's own version; an override in a
    // derived class is not reached from here.
    WriteMandatoryFragments();
}

void ShaderSource::WriteEffectDefines(std::ostream& stream, const uint64_t requestedEffects[2]) const {
    // Base effects are not forced. A source with base 71 and optional 55 that is asked for 55 and
    // 80 defines only 55: 80 is not declared and 71 was not requested.
    EffectBlockSet::WriteDefines((m_baseEffects | m_optionalEffects) & MaskOf(requestedEffects), stream);
}

void ShaderSource::WriteStageStart(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    if (m_form == ShaderSourceForm::Full) {
        out = ShaderSourceStream(stageKind, this, requestedEffects).Text();
        return;
    }
    std::ostringstream stream = BuildGLSLHeader(stageKind);
    stream.seekp(0, std::ios_base::end);
    if (m_form == ShaderSourceForm::Defines) {
        WriteEffectDefines(stream, requestedEffects);
    }
    out = stream.str();
}

bool ShaderSource::WriteStage(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2],
                              const char* body) const {
    WriteStageStart(out, stageKind, requestedEffects);
    // Tested after the start has been written, so a false result still leaves the stage start in
    // out.
    if (!body || *body == '\0') {
        return false;
    }
    out += body;
    return true;
}

ShaderSourceStream::ShaderSourceStream(uint32_t stageKind, const uint64_t defineMask[2])
    : m_stream(BuildGLSLHeader(stageKind)) {
    m_stream.seekp(0, std::ios_base::end);
    Begin(MaskOf(defineMask));
}

void ShaderSourceStream::Begin(EffectMask defines) {
    EffectBlockSet::WriteDefines(defines, m_stream);
    WriteMandatoryFragments();
}

void ShaderSourceStream::WriteMandatoryFragments() {
    m_stream << "\n/***************************************************/\n"
                "/********** Mandatory Shader Fragments *************/\n"
                "/***************************************************/\n";
    m_stream << "\n#define GRAPHICS_QUALITY_LOW 0\n#define GRAPHICS_QUALITY_MEDIUM 1\n"
                "#define GRAPHICS_QUALITY_HIGH 2\n#define GRAPHICS_QUALITY_ULTRA 3\n";
    // These values depend on each other: 128 / 3 rounded down is 42 slots across, and 128 / 4 is
    // 32 slots down. Change them together.
    m_stream << "\n#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_X 3.0\n"
                "#define MATERIAL_SETTINGS_SLOT_PIXEL_RESOLUTION_Y 4.0\n"
                "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_X 42.0\n"
                "#define MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT_Y 32.0\n"
                "#define MATERIAL_SETTINGS_TEXTURE_RESOLUTION 128.0\n";
    for (int32_t text : kMandatoryTexts) {
        // The texts are joined with nothing between them, so each should end with a line break to
        // keep the next one's first line separate.
        m_stream << ShaderSourceStore::GetSource(text);
    }
    m_stream << "\n/***************************************************/\n\n";
}

}  // namespace mrv
