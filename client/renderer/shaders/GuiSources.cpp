/*
 * Writes the stages of two 2-D programs, one textured and one for plain colour. In both, the
 * requested effects decide which values pass from vertex to fragment stage. The two stages of a
 * program test the same bits of the raw request, so their interfaces agree as long as they get the
 * same request. The textured pair ends with stored texts, while the plain pair writes its short
 * main inline.
 */
#include "client/renderer/shaders/GuiSources.h"

#include "client/renderer/shaders/ShaderSourceStore.h"

namespace mrv {

namespace {

constexpr int32_t kGuiFragmentText = 20;  // "GUI.fs"
constexpr int32_t kGuiVertexText = 21;    // "GUI.vs"

// Tests the request as it came, without filtering it by the effects the source declares.
bool Has(const uint64_t requestedEffects[2], uint32_t effect) {
    return EffectMask::Of(requestedEffects[0], requestedEffects[1]).Test(effect);
}

}  // namespace

bool GuiVertexSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    out +=
        "attribute vec2 aVertexPosition2D;\nattribute vec4 aVertexColour;\nattribute vec2 aTextureUV;\n"
        "attribute vec2 aTextureUVAtlasMin;\nattribute vec2 aTextureUVAtlasExtents;\n"
        "uniform mat4 uProjectionMatrix;\n";
    // flat gives the whole triangle one vertex's colour; the line program below leaves it out, so
    // its colour blends along the line.
    if (Has(requestedEffects, EFFECT_VERTEX_COLOUR)) {
        out += "flat out vec4 vColour;\n";
    }
    if (Has(requestedEffects, EFFECT_DIFFUSE_MAP)) {
        out += "out highp vec2 vTextureUV2D;\nflat out highp vec4 vTextureUVAtlasMin_Extents;\n";
    }
    out += ShaderSourceStore::GetSource(kGuiVertexText);
    return true;
}

bool GuiFragmentSource::WriteSource(std::string& out, uint32_t stageKind, const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    if (Has(requestedEffects, EFFECT_VERTEX_COLOUR)) {
        out += "flat in vec4 vColour;\n";
    }
    if (Has(requestedEffects, EFFECT_DIFFUSE_MAP)) {
        out += "in highp vec2 vTextureUV2D;\nflat in highp vec4 vTextureUVAtlasMin_Extents;\nuniform sampler2D uDiffuseMap;\n";
    }
    out += ShaderSourceStore::GetSource(kGuiFragmentText);
    return true;
}

bool GuiColourVertexSource::WriteSource(std::string& out, uint32_t stageKind,
                                        const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    const bool colour = Has(requestedEffects, EFFECT_VERTEX_COLOUR);
    out += "attribute vec2 aVertexPosition2D;\nattribute vec4 aVertexColour;\nuniform mat4 uProjectionMatrix;\n";
    if (colour) {
        out += "out vec4 vColour;\n";
    }
    out += "void main()\n{\n";
    if (colour) {
        out += "   vColour = aVertexColour;\n";
    }
    // Positions get z and w of 1, so a translation in the matrix takes full effect.
    out += "   gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);\n}\n";
    return true;
}

bool GuiColourFragmentSource::WriteSource(std::string& out, uint32_t stageKind,
                                          const uint64_t requestedEffects[2]) const {
    WriteStageStart(out, stageKind, requestedEffects);
    if (Has(requestedEffects, EFFECT_VERTEX_COLOUR)) {
        out += "in vec4 vColour;\n";
    }
    // main reads vColour in every case, so this stage relies on EFFECT_VERTEX_COLOUR being
    // requested.
    out += "void main()\n{\ngl_FragColor = vColour;\n}\n";
    return true;
}

}  // namespace mrv
