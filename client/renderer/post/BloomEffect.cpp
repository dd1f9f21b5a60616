/*
 * Draws the composite pass that turns the scene texture into the destination, with tone mapping,
 * bloom, colour correction and sRGB output as the settings ask. Each combination of options has
 * its own shader program, built on first use and kept in a map. Render first writes the bright
 * parts to one target and blurs them into a second, then picks the program and draws the
 * composite. What a frame can't supply is switched off in a copy of the settings, so the frame is
 * drawn with a simpler program. Both targets are borrowed from the manager: the bright one goes
 * back at the end of Render, the blurred one before the next bloom pass or on release.
 */
#include "client/renderer/post/BloomEffect.h"

#include <GL/glew.h>

#include <array>
#include <sstream>
#include <vector>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/renderer/post/EyeAdaptation.h"
#include "client/renderer/post/PostFilters.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/shaders/ShaderSourceStore.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// These numbers pick texts from ShaderSourceStore: the bright pass, the composite, and the
// operator functions that both shaders include.
constexpr int32_t kBrightPassText = 4;
constexpr int32_t kToneMapBloomText = 101;
constexpr int32_t kToneMapOperatorsText = 102;

// The identity table's texels: (red step i, green j, blue k) -> (17i, 17j, 17k, 255), laid out
// x = i, y = j, z = k for the volume and x = 16k + i, y = j for the strip.
const std::vector<uint8_t>& IdentityTexels(bool volume) {
    // Both layouts are built together on the first call and live until the program ends, so
    // callers may hold on to the reference.
    static const std::array<std::vector<uint8_t>, 2> kTables = [] {
        std::array<std::vector<uint8_t>, 2> tables;
        for (auto& t : tables) {
            // 16 x 16 x 16 texels of 4 bytes each; the strip and the volume need the same amount.
            t.resize(16384);
        }
        for (int32_t k = 0; k < 16; ++k) {
            for (int32_t j = 0; j < 16; ++j) {
                for (int32_t i = 0; i < 16; ++i) {
                    // 17 x 15 = 255, so the sixteen steps cover the whole byte range evenly.
                    const uint8_t texel[4] = {uint8_t(17 * i), uint8_t(17 * j), uint8_t(17 * k), 255};
                    // For i = 2, j = 1, k = 3 the strip offset is (256 + 48 + 2) x 4 = 1224, while
                    // the volume offset is ((48 + 1) x 16 + 2) x 4 = 3144.
                    const size_t strip = size_t((j * 256 + k * 16 + i) * 4);
                    const size_t cube = size_t(((k * 16 + j) * 16 + i) * 4);
                    std::copy(texel, texel + 4, tables[0].begin() + static_cast<std::ptrdiff_t>(strip));
                    std::copy(texel, texel + 4, tables[1].begin() + static_cast<std::ptrdiff_t>(cube));
                }
            }
        }
        return tables;
    }();
    return kTables[volume ? 1 : 0];
}

float At(const ScalarTransition& t, uint64_t now) { return t.Evaluate(now)[0]; }

}  // namespace

// Holds just the settings that change the shader text. Numbers such as the bloom scale are
// uniforms and must stay out, or each new value would build another program. The packing mode can
// be left out because it is fixed at construction.
BloomVariantKey BloomVariantKey::Of(const PostEffectParams& s) {
    BloomVariantKey k;
    k.bloom = s.bloom;
    k.toneMapping = s.toneMapping;
    k.outputSRGB = s.outputSRGB;
    k.toneMappingOperator = s.toneMappingOperator;
    k.colourCorrection = s.colourCorrection;
    k.remapCount = ColourRemapCount(s);
    k.volumeLookupTables = s.volumeLookupTables;
    return k;
}

size_t BloomVariantKeyHash::operator()(const BloomVariantKey& k) const {
    size_t h = static_cast<size_t>(k.toneMappingOperator) * 31u + static_cast<size_t>(k.remapCount);
    for (const uint8_t flag : {k.bloom, k.toneMapping, k.outputSRGB, k.colourCorrection, k.volumeLookupTables}) {
        // Each flag is appended as one binary digit: operator 2 with one remap starts at 63, and
        // bloom alone then gives 2032. Any non-zero flag counts as 1.
        h = h * 2u + (flag != 0 ? 1u : 0u);
    }
    return h;
}

int32_t ColourRemapCount(const PostEffectParams& s) {
    // The highest slot in use decides, so a table in slot 2 alone still gives 3 and Render fills
    // the gaps with the identity table. The result is never below 1.
    if (s.remaps.current[2].tableId >= 0) return 3;
    if (s.remaps.current[1].tableId >= 0) return 2;
    return 1;
}

std::string WriteToneMapOperatorDefine(int32_t op) {
    static const char* const kDefines[] = {"#define REINHARD_ADVANCED_RGB\n", "#define REINHARD_ADVANCED_LUM\n",
                                           "#define FILMIC_HEJL_DAWSON\n", "#define FILMIC_UNCHARTED2\n",
                                           "#define FILMIC_HABLE\n"};
    // An operator outside 0 to 4 gets no define, but the operator text still follows.
    std::string out = op >= 0 && op <= 4 ? kDefines[op] : "";
    out += ShaderSourceStore::GetSource(kToneMapOperatorsText);
    return out;
}

std::string BloomEffect::BuildCompositeShader(int32_t op, bool toneMapping, bool bloom, bool outputSRGB,
                                              bool colourCorrection, int32_t remapCount, bool volume,
                                              int32_t packingMode) {
    std::ostringstream s = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    // The defines must stand before the shader texts, since the preprocessor reads from top to
    // bottom.
    s << WriteToneMapOperatorDefine(op) << WriteLuminanceUnpackFunctions(packingMode);
    if (toneMapping) s << "#define TONE_MAPPING_ENABLED\n";
    if (bloom) s << "#define BLOOM_ENABLED\n";
    if (outputSRGB) s << "#define OUTPUT_SRGB\n";
    // The volume and remap defines are written only with colour correction on.
    if (colourCorrection) {
        s << "#define COLOUR_CORRECTION_ENABLED\n";
        if (volume) s << "#define VOLUME_TEXTURES\n";
        // The defines add up: two remaps set the first, three set both.
        if (remapCount > 1) s << "#define COLOUR_REMAPS_2\n";
        if (remapCount > 2) s << "#define COLOUR_REMAPS_3\n";
    }
    s << ShaderSourceStore::GetSource(kToneMapBloomText);
    return s.str();
}

std::string BloomEffect::BuildBrightPassShader(int32_t op, int32_t packingMode) {
    // Uses the same operator and unpack functions as the composite, so both read the packed
    // luminance the same way.
    std::ostringstream s = BuildGLSLHeader(GL_FRAGMENT_SHADER);
    s << WriteToneMapOperatorDefine(op) << WriteLuminanceUnpackFunctions(packingMode)
      << ShaderSourceStore::GetSource(kBrightPassText);
    return s.str();
}

BloomEffect::BloomEffect(RenderTargetManager* manager, EyeAdaptation* eyeAdaptation, int32_t typeId,
                         int32_t priority)
    : m_manager(manager) {
    m_typeId = typeId;
    m_priority = priority;
    // Read once and used for each shader built later. Without eye adaptation the mode is 0.
    m_packingMode = eyeAdaptation ? eyeAdaptation->GetPackingMode() : 0;
    m_variants.reserve(17);
}

// Hands the targets back through m_manager, so a manager that was given must outlive this effect.
BloomEffect::~BloomEffect() { ReleaseDeviceResources(); }

ShaderProgramHandle& BloomEffect::BuildVariant(const PostEffectParams& s) {
    const BloomVariantKey key = BloomVariantKey::Of(s);
    auto found = m_variants.find(key);
    // Whatever the build returned is stored, even a null handle, so a failed variant is not built
    // again until ReleaseDeviceResources empties the map.
    if (found != m_variants.end()) {
        return found->second;
    }
    // Counts only the settings that were not yet in the map.
    ++m_programBuilds;
    ShaderProgramHandle program =
        BuildPostProgram(BuildCompositeShader(key.toneMappingOperator, key.toneMapping != 0, key.bloom != 0,
                                              key.outputSRGB != 0, key.colourCorrection != 0, key.remapCount,
                                              key.volumeLookupTables != 0, m_packingMode));
    return m_variants.emplace(key, std::move(program)).first->second;
}

// Looks up and never builds, so it gives null until the variant for the current settings exists.
// Render may have drawn with a different one if it had to switch bloom or tone mapping off.
ShaderProgram_OGL* BloomEffect::CurrentProgram() const {
    auto found = m_variants.find(BloomVariantKey::Of(settings));
    return found != m_variants.end() ? found->second.get() : nullptr;
}

bool BloomEffect::CreateDeviceResources() {
    // Only the program decides the return value. A failed identity table leaves a null handle,
    // which Render checks for.
    const bool built = BuildVariant(settings) != nullptr;
    CreateIdentityLUTs(settings.volumeLookupTables != 0);
    return built;
}

void BloomEffect::ReleaseTargets() {
    if (m_manager != nullptr) {
        m_manager->Release(m_brightPassTarget);
        m_manager->Release(m_blurTarget);
    }
    // The handles are dropped even without a manager, so later checks see that there is no target.
    m_brightPassTarget.reset();
    m_blurTarget.reset();
}

void BloomEffect::ReleaseDeviceResources() {
    ReleaseTargets();
    // Bound by reference, so the release acts on the handles stored in the map; the map is cleared
    // only after that.
    for (auto& [key, program] : m_variants) {
        ReleasePostProgram(program);
    }
    m_variants.clear();
    ResetState();
}

// Drops the identity table along with the lookup textures. CreateDeviceResources makes the table
// again.
void BloomEffect::ResetState() {
    m_identityTable.reset();
    for (auto& texture : lookupTextures) {
        texture.reset();
    }
}

uint8_t BloomEffect::GetRequiredInputs() const {
    uint8_t inputs = 0;
    if (settings.toneMapping) inputs |= kPostInputEyeAdaptation;
    // The colour levels are requested whenever bloom is on, also when a negative source level
    // makes Render read the scene itself.
    if (settings.bloom) inputs |= kPostInputColourLevels;
    return inputs;
}

void BloomEffect::CreateIdentityLUTs(bool volume) {
    TextureDesc desc;
    desc.format = 7;
    const std::vector<uint8_t>& texels = IdentityTexels(volume);
    if (volume) {
        // 16 cubed here and 256 x 16 in the other branch both match the 16384 bytes of the texel
        // table.
        desc.width = desc.height = desc.depth = 16;
        auto table = std::make_shared<Texture3D_OGL>("IdentityLUT3D");
        const void* levels[1] = {texels.data()};
        // A failed creation stores null, and the table from before is dropped as well.
        m_identityTable = table->CreateGL(desc, levels) ? table : nullptr;
    } else {
        desc.width = 256;
        desc.height = 16;
        auto table = std::make_shared<Texture2D_OGL>("IdentityLUT2D");
        m_identityTable = table->CreateGL(desc, texels.data()) ? table : nullptr;
    }
}

void BloomEffect::ApplySettings(const PostEffectParams& record) {
    // Compared before settings is overwritten below; afterwards both sides would be equal.
    const bool volumeChanged = record.volumeLookupTables != settings.volumeLookupTables;
    if (!(BloomVariantKey::Of(record) == BloomVariantKey::Of(settings))) {
        // Built from the new record because settings still holds the old one. Render then finds
        // the program ready unless it has to drop bloom or tone mapping.
        BuildVariant(record);
    }
    settings = record;
    textureFlag = record.volumeLookupTables;
    if (volumeChanged) {
        // The strip and the volume are different texture types, so the table is made again in the
        // layout that goes with the VOLUME_TEXTURES define.
        CreateIdentityLUTs(record.volumeLookupTables != 0);
    }
}

void BloomEffect::Render(DeferredRenderContext_OGL& context, RenderTarget_OGL* destination, Texture_OGL* source,
                         Texture_OGL*, const Viewport& viewport, PostProcessChain& chain) {
    const DefaultRenderStates* defaults = GetDefaultRenderStates();
    // Without a source or the default states nothing is drawn and the destination keeps what it
    // had.
    if (source == nullptr || defaults == nullptr) {
        return;
    }
    // A negative clock value is raised to 0, since it would turn into a huge unsigned time. One
    // reading serves all transitions, so they agree within the frame.
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(FrameClock::NowMs(), 0));
    EyeAdaptation* eye = chain.GetEyeAdaptation();
    Texture_OGL* luminance = nullptr;
    if (eye != nullptr) {
        luminance = chain.m_adaptationFlag ? eye->GetAdaptedLuminanceTexture() : eye->GetAverageLuminanceTexture();
    }
    bool bloomDrawn = false;
    // The bright pass reads the luminance texture, so there is no bloom without eye adaptation.
    if (eye != nullptr && settings.bloom) {
        // A bright-pass level the chain did not build leaves the frame without bloom.
        Texture_OGL* brightSource = nullptr;
        // A negative level means the full scene texture; other values index the chain's colour
        // levels.
        if (settings.brightPassSourceLevel < 0) {
            brightSource = source;
        } else {
            Array<RenderTargetHandle>& levels = chain.ColourLevels();
            const size_t level = static_cast<size_t>(settings.brightPassSourceLevel);
            if (level < levels.Count() && levels[level]) {
                brightSource = levels[level]->GetColourTexture(0);
            }
        }
        // Hands back the blurred target of the last bloom frame before new ones are acquired. It
        // also leaves both handles empty if there is no bright source, which skips the passes
        // below.
        ReleaseTargets();
        if (brightSource != nullptr && m_manager != nullptr) {
            TextureDesc desc;
            desc.width = brightSource->GetDesc().width;
            desc.height = brightSource->GetDesc().height;
            desc.format = brightSource->GetDesc().format;
            m_brightPassTarget = m_manager->Acquire(kBrightPassTargetName, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
            m_blurTarget = m_manager->Acquire(kBlurTargetName, GL_TEXTURE_2D, &desc, 1, nullptr, 0);
            // Both or neither: the code below tests only the bright target but writes to the blur
            // target too.
            if (!m_brightPassTarget || !m_blurTarget) {
                ReleaseTargets();
            }
        }
        BrightPassFilter& bright = chain.m_brightPass;
        // The filter belongs to the chain and keeps its program between frames, so it is rebuilt
        // only when the operator changes. The operator is recorded whether or not the build gave a
        // program.
        if (m_brightPassTarget && bright.m_operator != settings.toneMappingOperator) {
            ReleasePostProgram(bright.m_program);
            bright.m_drawState.Reset();
            bright.m_program = BuildPostProgram(BuildBrightPassShader(settings.toneMappingOperator, m_packingMode));
            bright.m_operator = settings.toneMappingOperator;
        }
        if (m_brightPassTarget && bright.m_program && luminance != nullptr) {
            ShaderProgram_OGL* program = bright.m_program.get();
            static const UniformName kMaxAuto("uMaxAutoExposure");
            static const UniformName kThreshold("uBrightnessThreshold");
            static const UniformName kAvgLum("sAvgLumTex");
            SetUniform1f(program, program->GetUniformLocation(kMaxAuto), At(chain.m_maxAutoExposure, now));
            SetUniform1f(program, program->GetUniformLocation(kThreshold), settings.brightnessThreshold.current);
            RenderItem item;
            InitFullscreenPassItem(item);
            AddTexture(*item.GetStateSet(), 1, luminance, program->GetUniformLocation(kAvgLum),
                       &defaults->m_pointClampSampler);
            // The full-screen pass replaces the old pixels, so they need not be kept.
            m_brightPassTarget->InvalidateContents();
            DrawPostPass(context, chain.QuadSource(), item, m_brightPassTarget.get(), brightSource, "sSceneHDRTex",
                         program, nullptr);
            Texture_OGL* brightTexture = m_brightPassTarget->GetColourTexture(0);
            // Mode 1 is the Kawase blur, 2 the dual filter, and any other value the Gaussian one.
            // All three read the bright texture and leave their result in the blur target.
            if (settings.blurMode == 1) {
                RenderItem blurItem;
                InitFullscreenPassItem(blurItem);
                chain.m_kawaseBlur.Render(context, blurItem, m_blurTarget.get(), brightTexture, settings.kawaseQuality,
                                          chain.m_kawaseBlur.m_program.get());
            } else if (settings.blurMode == 2) {
                chain.m_dualFilterBlur.Render(context, m_blurTarget.get(), brightTexture,
                                              settings.dualFilterIterations);
            } else {
                chain.m_gaussianBlur.Render(context, m_blurTarget.get(), brightTexture, settings.gaussianIterations, 0,
                                            settings.gaussianSigma);
            }
            // Set only after the blur has run, because the composite below samples the blur target
            // on the strength of it.
            bloomDrawn = true;
        }
    }

    // The composite; without a bloom texture this frame, the variant without bloom.
    PostEffectParams drawn = settings;
    // Only the copy is changed, so settings still says what was asked for and bloom returns as
    // soon as a frame can supply it.
    if (!bloomDrawn || eye == nullptr) {
        drawn.bloom = 0;
    }
    if (eye == nullptr || luminance == nullptr) {
        // The tone mapping variant samples the luminance texture, so without one it must not be
        // chosen.
        drawn.toneMapping = 0;
    }
    // Usually found in the map; the first frame that loses bloom or tone mapping may build its
    // program here.
    ShaderProgram_OGL* program = BuildVariant(drawn).get();
    if (program != nullptr) {
        static const UniformName kMinBlack("uMinBlackLum");
        static const UniformName kMaxWhite("uMaxWhiteLum");
        static const UniformName kKey("uExposureKey");
        static const UniformName kMinAuto("uMinAutoExposure");
        static const UniformName kMaxAuto("uMaxAutoExposure");
        static const UniformName kBloomScale("uBloomScale");
        static const UniformName kAvgLum("sAvgLumTex");
        static const UniformName kBloomTex("sBloomTex");
        static const UniformName kWeights("uColourRemapWeightings");
        static const UniformName kRemaps[3] = {UniformName("sColourRemapTex1"), UniformName("sColourRemapTex2"),
                                               UniformName("sColourRemapTex3")};
        SetUniform1f(program, program->GetUniformLocation(kMinBlack), At(chain.m_minBlackLuminance, now));
        SetUniform1f(program, program->GetUniformLocation(kMaxWhite), At(chain.m_maxWhiteLuminance, now));
        SetUniform1f(program, program->GetUniformLocation(kKey), At(chain.m_exposureKey, now));
        SetUniform1f(program, program->GetUniformLocation(kMinAuto), At(chain.m_minAutoExposure, now));
        SetUniform1f(program, program->GetUniformLocation(kMaxAuto), At(chain.m_maxAutoExposure, now));
        SetUniform1f(program, program->GetUniformLocation(kBloomScale), settings.bloomScale.current);
        RenderItem item;
        InitFullscreenPassItem(item);
        RenderStateSet& states = *item.GetStateSet();
        if (drawn.toneMapping) {
            AddTexture(states, 1, luminance, program->GetUniformLocation(kAvgLum), &defaults->m_pointClampSampler);
        }
        if (drawn.bloom && m_blurTarget) {
            AddTexture(states, 2, m_blurTarget->GetColourTexture(0), program->GetUniformLocation(kBloomTex),
                       &defaults->m_bilinearClampSampler);
        }
        // Reading settings here matches the chosen program, as only bloom and tone mapping can
        // differ in the copy.
        if (settings.colourCorrection) {
            const int32_t remaps = ColourRemapCount(settings);
            // The first weight is what the remaps leave over: weights 0.5 and 0.25 give 0.25, 0.5,
            // 0.25 and 0, so the sum stays 1.
            float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t i = 0; i < remaps; ++i) {
                // A remap without its own texture gets the identity table, so its weight stands
                // for unchanged colour.
                if (m_identityOnly || !lookupTextures[size_t(i)]) {
                    lookupTextures[size_t(i)] = m_identityTable;
                }
                weights[i + 1] = settings.remaps.current[size_t(i)].weight;
                weights[0] -= weights[i + 1];
                // The identity table itself can be null if its creation failed. Units 3 to 5
                // follow the luminance on 1 and the bloom on 2.
                if (lookupTextures[size_t(i)]) {
                    AddTexture(states, 3 + i, lookupTextures[size_t(i)].get(), program->GetUniformLocation(kRemaps[i]),
                               &defaults->m_bilinearClampSampler);
                }
            }
            SetUniform4f(program, program->GetUniformLocation(kWeights), weights[0], weights[1], weights[2],
                         weights[3]);
        }
        // Only this pass is given the viewport, since it writes to the caller's destination; the
        // bright pass gets null and draws to its own target.
        DrawPostPass(context, chain.QuadSource(), item, destination, source, "sSceneHDRTex", program, &viewport);
    }
    // Runs even when no composite was drawn, so the target goes back each frame. The blurred
    // target is kept until ReleaseTargets is called.
    if (m_brightPassTarget) {
        m_brightPassTarget->InvalidateContents();
        if (m_manager != nullptr) {
            m_manager->Release(m_brightPassTarget);
        }
        m_brightPassTarget.reset();
    }
}

}  // namespace mrv
