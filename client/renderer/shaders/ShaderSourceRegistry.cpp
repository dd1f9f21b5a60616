/*
 * Turns a constant table of 25 programs into source objects, a vertex and a fragment stage for
 * each program number. The first call of Instance builds them all: each row's effect lists are
 * folded into masks, and its class name is looked up in a second table that leads from names to
 * maker functions. GetPair then hands out plain pointers, while the registry keeps ownership. Only
 * the spelling of the class names ties the two tables together, so a class added to the program
 * table also needs a maker row, or building the registry ends in the fatal report.
 */
#include "client/renderer/shaders/ShaderSourceRegistry.h"

#include <cstdlib>
#include <cstring>

#include "client/renderer/shaders/BillboardParticleSources.h"
#include "client/renderer/shaders/CubeMapBlendSources.h"
#include "client/renderer/shaders/DepthDownsampleSources.h"
#include "client/renderer/shaders/GuiSources.h"
#include "client/renderer/shaders/ModelGeometryFragmentSource.h"
#include "client/renderer/shaders/ModelPassFragmentSources.h"
#include "client/renderer/shaders/ModelVertexSources.h"
#include "client/renderer/shaders/OcclusionSources.h"
#include "client/renderer/shaders/SkyBoxSources.h"
#include "client/renderer/shaders/SmallProgramSources.h"
#include "client/renderer/shaders/TerrainSources.h"
#include "client/renderer/shaders/TexturedQuadSources.h"
#include "client/renderer/shaders/WaterSources.h"
#include "core/assert/Assert.h"

namespace mrv {

namespace {

using Form = ShaderSourceForm;
// One-letter forms for the table below. For a D stage WriteStageStart leaves out the mandatory
// fragments, and for a P stage it leaves out the effect defines as well, even when the row lists
// effects.
constexpr Form P = Form::Plain, D = Form::Defines, F = Form::Full;

// One stage as plain constants, so that the whole table can be constexpr; the lists stay text
// until MakeStage folds them into masks.
struct StageRow {
    const char* className;
    Form form;
    // Kept apart from the optional list, but WriteEffectDefines treats the two alike: a number
    // from either list gets its define only when the program requests it.
    const char* base;
    const char* optional;
};

// A row's position is its program number and nothing in the row repeats it, so inserting or moving
// a row renumbers the ones after it. kShaderProgramCount must match the rows written: missing rows
// would be filled with null pointers, which MakeStage would then read.
struct ProgramRow {
    StageRow vertex;
    StageRow fragment;
};

// By program number: each stage's class, form and effect masks (base; optional).
constexpr ProgramRow kPrograms[kShaderProgramCount] = {
    {{"ModelGeometryVertexSource", F, "28,71,73", "7,14,25,26,41,46,51,53,57,59,67,69,70,74,77,78"},
     {"ModelGeometryFragmentSource", F, "28,71",
      "0-18,20-27,29-35,37,41,42,45-53,55,57-62,64,65,73,74,77,78,81,93,95,97,102,103"}},
    {{"ModelHighlightVertexSource", F, "71", "59,62,67,73,77"},
     {"ModelHighlightFragmentSource", F, "71", "26,55,58,59,62,73,93"}},
    {{"ModelNormalVertexSource", F, "71", "57,59,62,67,73,77"},
     {"ModelNormalFragmentSource", F, "71", "26,55,57-59,62,64,65,73,82,93,102,103"}},
    {{"ModelSunShadowVertexSource", D, "", "59,62,67,71,73"},
     {"ModelSunShadowFragmentSource", F, "", "55,59,61,62,73"}},
    {{"ModelPointShadowVertexSource", D, "", "36,59,62,67,71,73"},
     {"ModelPointShadowFragmentSource", F, "", "36,55,59,61,62,73"}},
    {{"ModelBillboardVertexSource", F, "71", "19,28,46,53,67-70,77"},
     {"ModelBillboardFragmentSource", F, "", "28,46,53,55,60,65"}},
    {{"TerrainVertexSource", F, "71,73", "2-4,7,20,28,29,46,53,57,59"},
     {"TerrainFragmentSource", F, "28,73",
      "0-8,10-12,15-18,20-25,27,29-35,37,42,46,48,50,52,53,55,57-60,63-65,78,79,93,97,102,105"}},
    {{"TerrainNormalVertexSource", F, "71", "57,59,64"},
     {"TerrainNormalFragmentSource", F, "71", "55,57-59,64,65,82,102"}},
    {{"ColouredGeometryVertexSource", P, "71,73", ""}, {"ColouredGeometryFragmentSource", P, "73", ""}},
    {{"PackedDepthVertexSource", F, "71", ""}, {"PackedDepthFragmentSource", F, "", ""}},
    {{"WaterVertexSource", F, "71,87", "7,28,29,43,44,46,53,78,79,88,90"},
     {"WaterFragmentSource", F, "71",
      "0-2,6,23,28,29,31-34,37,42-44,46,49,53,64,65,79,80,88-91,93-95"}},
    {{"ParticleVertexSource", F, "71", "7,28,46,53,92"},
     {"ParticleFragmentSource", F, "", "7,28,29,31-34,46,48,50,53,55,60,65,71,78,92,93,95"}},
    {{"ParticleShadowVertexSource", F, "71", ""}, {"ParticleShadowFragmentSource", F, "", "55"}},
    {{"GuiVertexSource", F, "72", "56,73"}, {"GuiFragmentSource", F, "", "56,66,73"}},
    {{"GuiColourVertexSource", P, "72", "73"}, {"GuiColourFragmentSource", P, "", "73"}},
    {{"SkyBoxVertexSource", P, "", ""}, {"SkyBoxFragmentSource", F, "", "28,46,47,53,75"}},
    {{"TexturedQuadVertexSource", P, "", ""}, {"TexturedQuadFragmentSource", P, "", ""}},
    {{"SsaoQuadVertexSource", P, "", ""}, {"GeometryAwareBlurFragmentSource", F, "", "80,93,101"}},
    {{"SsaoQuadVertexSource", P, "", ""}, {"HbaoFragmentSource", F, "", "80,93"}},
    {{"SsaoQuadVertexSource", P, "", ""}, {"SsaoFragmentSource", F, "", "80,93"}},
    {{"IrradianceVertexSource", F, "71", "67"}, {"IrradianceFragmentSource", F, "", "38"}},
    {{"CubeMapBlendVertexSource", P, "", ""}, {"CubeMapBlendFragmentSource", P, "", ""}},
    {{"CascadeSelectionVertexSource", P, "", ""}, {"CascadeSelectionFragmentSource", P, "", ""}},
    {{"DeferredShadowsVertexSource", P, "", ""},
     {"DeferredShadowsFragmentSource", F, "28", "6,29,31-34,37,71,80,93"}},
    {{"DepthDownsampleVertexSource", P, "", ""}, {"DepthDownsampleFragmentSource", F, "", "80,93"}},
};

using SourceMaker = std::unique_ptr<ShaderSource> (*)(EffectMask base, EffectMask optional, Form form);

// Gives every source class a function of the same signature, so that a plain function pointer can
// stand for its constructor. T must derive from ShaderSource and be constructible from both masks
// and the form.
template <typename T>
std::unique_ptr<ShaderSource> Make(EffectMask base, EffectMask optional, Form form) {
    return std::make_unique<T>(base, optional, form);
}

// The classes this build has texts for; every other registered class is unbuilt.
struct BuiltSource {
    const char* className;
    SourceMaker make;
};
// Searched from the top, so the order of rows is free, but of two rows with one name only the
// first would be used. A class needs a single row even if several programs share it, as
// SsaoQuadVertexSource does for programs 17, 18 and 19.
constexpr BuiltSource kBuiltSources[] = {
    {"TexturedQuadVertexSource", &Make<TexturedQuadVertexSource>},
    {"TexturedQuadFragmentSource", &Make<TexturedQuadFragmentSource>},
    {"DepthDownsampleVertexSource", &Make<DepthDownsampleVertexSource>},
    {"DepthDownsampleFragmentSource", &Make<DepthDownsampleFragmentSource>},
    {"ColouredGeometryVertexSource", &Make<ColouredGeometryVertexSource>},
    {"ColouredGeometryFragmentSource", &Make<ColouredGeometryFragmentSource>},
    {"PackedDepthVertexSource", &Make<PackedDepthVertexSource>},
    {"PackedDepthFragmentSource", &Make<PackedDepthFragmentSource>},
    {"IrradianceVertexSource", &Make<IrradianceVertexSource>},
    {"IrradianceFragmentSource", &Make<IrradianceFragmentSource>},
    {"CubeMapBlendVertexSource", &Make<CubeMapBlendVertexSource>},
    {"SkyBoxVertexSource", &Make<SkyBoxVertexSource>},
    {"SkyBoxFragmentSource", &Make<SkyBoxFragmentSource>},
    {"CubeMapBlendFragmentSource", &Make<CubeMapBlendFragmentSource>},
    {"GuiVertexSource", &Make<GuiVertexSource>},
    {"GuiFragmentSource", &Make<GuiFragmentSource>},
    {"GuiColourVertexSource", &Make<GuiColourVertexSource>},
    {"GuiColourFragmentSource", &Make<GuiColourFragmentSource>},
    {"ModelGeometryVertexSource", &Make<ModelGeometryVertexSource>},
    {"ModelHighlightVertexSource", &Make<ModelHighlightVertexSource>},
    {"ModelNormalVertexSource", &Make<ModelNormalVertexSource>},
    {"ModelSunShadowVertexSource", &Make<ModelSunShadowVertexSource>},
    {"ModelPointShadowVertexSource", &Make<ModelPointShadowVertexSource>},
    {"ModelGeometryFragmentSource", &Make<ModelGeometryFragmentSource>},
    {"ModelHighlightFragmentSource", &Make<ModelHighlightFragmentSource>},
    {"ModelNormalFragmentSource", &Make<ModelNormalFragmentSource>},
    {"ModelSunShadowFragmentSource", &Make<ModelSunShadowFragmentSource>},
    {"ModelPointShadowFragmentSource", &Make<ModelPointShadowFragmentSource>},
    {"TerrainVertexSource", &Make<TerrainVertexSource>},
    {"TerrainFragmentSource", &Make<TerrainFragmentSource>},
    {"TerrainNormalVertexSource", &Make<TerrainNormalVertexSource>},
    {"TerrainNormalFragmentSource", &Make<TerrainNormalFragmentSource>},
    {"WaterVertexSource", &Make<WaterVertexSource>},
    {"WaterFragmentSource", &Make<WaterFragmentSource>},
    {"SsaoQuadVertexSource", &Make<SsaoQuadVertexSource>},
    {"GeometryAwareBlurFragmentSource", &Make<GeometryAwareBlurFragmentSource>},
    {"HbaoFragmentSource", &Make<HbaoFragmentSource>},
    {"SsaoFragmentSource", &Make<SsaoFragmentSource>},
    {"DeferredShadowsVertexSource", &Make<DeferredShadowsVertexSource>},
    {"DeferredShadowsFragmentSource", &Make<DeferredShadowsFragmentSource>},
    {"CascadeSelectionVertexSource", &Make<CascadeSelectionVertexSource>},
    {"CascadeSelectionFragmentSource", &Make<CascadeSelectionFragmentSource>},
    {"ModelBillboardVertexSource", &Make<ModelBillboardVertexSource>},
    {"ModelBillboardFragmentSource", &Make<ModelBillboardFragmentSource>},
    {"ParticleVertexSource", &Make<ParticleVertexSource>},
    {"ParticleFragmentSource", &Make<ParticleFragmentSource>},
    {"ParticleShadowVertexSource", &Make<ParticleShadowVertexSource>},
    {"ParticleShadowFragmentSource", &Make<ParticleShadowFragmentSource>},
};

// Creates a new object on every call, so programs that share a class still get separate sources,
// each with the masks and form of its own row.
std::unique_ptr<ShaderSource> MakeStage(const StageRow& row) {
    const EffectMask base = EffectMaskFromList(row.base);
    const EffectMask optional = EffectMaskFromList(row.optional);
    for (const BuiltSource& built : kBuiltSources) {
        // Compares the characters, because C++ does not promise that equal string literals in the
        // two tables have the same address.
        if (std::strcmp(built.className, row.className) == 0) {
            return built.make(base, optional, row.form);
        }
    }
    // Every class the program table names has its maker above.
    ReportFatalMessage(__FILE__, __LINE__, 0, "shader stage class %s has no source", row.className);
}

}  // namespace

// Reads one item per turn, a number or a range with both ends included, and sets its bits:
// "46,48-50" sets 46, 48, 49 and 50. Repeated or overlapping numbers do no harm. The list must not
// be null, since its first character is read at once.
EffectMask EffectMaskFromList(const char* list) {
    EffectMask mask;
    const char* p = list;
    while (*p != '\0') {
        char* end = nullptr;
        // strtoul leaves end at the first character it did not use, which in a well-formed list is
        // a dash, a comma or the terminator.
        const unsigned long first = std::strtoul(p, &end, 10);
        // A single number is handled as a range of one.
        unsigned long last = first;
        p = end;
        if (*p == '-') {
            last = std::strtoul(p + 1, &end, 10);
            p = end;
        }
        // Numbers from kEffectCount on are dropped, so a range that is too long cannot reach past
        // the mask. A range written backwards, such as 9-5, sets nothing.
        for (unsigned long i = first; i <= last && i < kEffectCount; ++i) {
            mask.Set(static_cast<uint32_t>(i));
        }
        // A comma at the very end is accepted, because the loop then meets the terminator and
        // stops.
        if (*p == ',') {
            ++p;
        } else if (*p != '\0') {
            // The bits gathered up to this point are still returned.
            break;  // not a list
        }
    }
    return mask;
}

// C++ makes the first caller build the local static while other threads that arrive meanwhile
// wait. That first call therefore bears the cost of creating all fifty sources; later calls only
// return the reference.
const ShaderSourceRegistry& ShaderSourceRegistry::Instance() {
    static const ShaderSourceRegistry registry;
    return registry;
}

// Fills both arrays for every number, so GetPair never meets an empty slot.
ShaderSourceRegistry::ShaderSourceRegistry() {
    for (uint32_t n = 0; n < kShaderProgramCount; ++n) {
        m_vertex[n] = MakeStage(kPrograms[n].vertex);
        m_fragment[n] = MakeStage(kPrograms[n].fragment);
    }
}

ShaderSourceRegistry::~ShaderSourceRegistry() {
    // The test compares n and then lowers it, so the body sees 24 first and 0 last. A condition
    // like n >= 0 would always hold for an unsigned counter.
    for (uint32_t n = kShaderProgramCount; n-- > 0;) {
        m_fragment[n].reset();
        m_vertex[n].reset();
    }
}

ShaderSourcePair ShaderSourceRegistry::GetPair(uint32_t programNumber) const {
    MRV_CHECK_MSG(programNumber < kShaderProgramCount, "shader program %u is not registered", programNumber);
    // The pointers are borrowed: they stay valid as long as the registry lives, and the caller
    // must not delete them.
    return {m_vertex[programNumber].get(), m_fragment[programNumber].get()};
}

// Reads the constant table and not the built sources, so it works without creating the registry. A
// number past the table gives an empty string, where GetPair would fail its check, so a report
// about a bad number can still be written.
const char* ShaderSourceRegistry::VertexClassName(uint32_t programNumber) {
    return programNumber < kShaderProgramCount ? kPrograms[programNumber].vertex.className : "";
}

// Uses the same bound and the same row as the vertex name, so that both names in a report belong
// to one program.
const char* ShaderSourceRegistry::FragmentClassName(uint32_t programNumber) {
    return programNumber < kShaderProgramCount ? kPrograms[programNumber].fragment.className : "";
}

}  // namespace mrv
