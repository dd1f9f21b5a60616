// A mesh part whose material names an environment map of its own, on Mesa: the lit pass's
// submission fetches that material's cube from the renderer's texture manager (served by the
// loopback content server from the archive the content packer wrote), and the draw job binds it
// as "uGlobalEnvironmentMap" for that part alone, leaving the world's map in the block. The
// part's viewport map id reaches the viewport-map block. The test's program paints each face of
// the part with the cube's +x texel, which is compared with the byte the packer wrote.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>

#include "ModelTestSupport.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/materials/MaterialTable.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/config/ProductTables.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kCubeTargetSide = 32;
constexpr uint32_t kRawArchive = 54;
constexpr int32_t kCubeGroup = 6;
constexpr int32_t kEnvironmentMaterial = 2;

// Archive 54: group 6 is a cube of six one-texel faces of the packer's generator.
std::string CubeManifest()
{
    std::string faces;
    for (int f = 0; f < 6; ++f) {
        faces += std::string(f ? ", " : "") + R"({"levels": [{"width": 1, "height": 1, "seed": )" +
                 std::to_string(31 + f) + "}]}";
    }
    return R"({"archiveCount": 61, "archives": [{"id": 54, "imageList": true, "groups": [{"id": 6, "images": [)" +
           faces + "]}]}]}";
}

const char* const kCubeVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uVertexScale;\n"
    "void main() {\n"
    "    gl_Position = uTestViewProj * (uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0));\n"
    "}\n";
const char* const kCubeFragmentBody =
    "uniform samplerCube uGlobalEnvironmentMap;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(textureCube(uGlobalEnvironmentMap, vec3(1.0, 0.0, 0.0)).rgb, 1.0);\n"
    "}\n";

// An sRGB byte as the linear byte the GPU samples (IEC 61966-2-1).
int SrgbToLinearByte(uint8_t srgb)
{
    const double c = srgb / 255.0;
    const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return int(std::lround(l * 255.0));
}

class ModelEnvironmentMap : public test::PrimitiveShaderSuite {
protected:
    void SetUp() override
    {
        std::string log;
        root = test::PackManifest(CubeManifest(), &log);
        ASSERT_FALSE(root.empty()) << log;
        ASSERT_TRUE(server.Start({}, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
        const std::string home = test::MakeTempDirRemovedAtExit("model_environment_home");
        ASSERT_FALSE(home.empty());
        ::setenv("HOME", home.c_str(), 1);
        std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords> archives{};
        archives[SceneRenderer::kRawArchiveRecord] = harness->archives->Get(kRawArchive);
        renderer = std::make_unique<SceneRenderer>(harness->store.get(), archives, 0, 1, 1);
        environment = std::make_unique<ClientEnvironment>("client", nullptr, GameTable::Get(0), nullptr, "", "", "");
        ASSERT_TRUE(renderer->Initialise(environment.get()));
        // The material that names the cube: one level, standalone, texture 6.
        std::vector<MaterialRecord>& records = renderer->Materials().Records();
        records.resize(size_t(kEnvironmentMaterial) + 1);
        MaterialRecord& r = records[size_t(kEnvironmentMaterial)];
        r.valid = 1;
        r.id = kEnvironmentMaterial;
        r.standaloneTexture = 1;
        r.texture0 = kCubeGroup;
        quality = TextureQualityLevel();
        SetTextureQualityLevel(2);  // the uncompressed cube of archive 54
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kCubeTargetSide, kCubeTargetSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kCubeTargetSide, kCubeTargetSide});
        view.clearFlags = kClearColour | kClearDepth;
        view.passMask = 0xFFFFFFFFu;
        view.AddPass(&renderer->MainPass());
        BuildPart();
    }
    void TearDown() override
    {
        SetTextureQualityLevel(quality);
        for (PartHandle<ModelPart>& p : model.parts) {
            p->geometry->ReleaseGpuResources();
            ReleasePartHandle(p);
        }
        model.parts.clear();
        queues.reset();
        renderer.reset();
        harness.reset();
    }

    // One quad over the whole target, clockwise as the pass culls the other side.
    void BuildPart()
    {
        PartHandle<ModelPart> handle;
        EmplaceInPool(ModelPartPool(), handle, &model, 1u);
        ModelPartGeometry& g = *handle->geometry;
        const int16_t corners[4][2] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
        for (const auto& c : corners) {
            QuantisedPosition q{};
            q.x = c[0];
            q.y = c[1];
            g.quantised.push_back(q);
            g.vertices.push_back(ModelPartVertex{});
        }
        g.bounds = AABB(Vector3{-100.0f, -100.0f, -1.0f}, Vector3{100.0f, 100.0f, 1.0f});
        g.lodIndices[0] = {0, 2, 1, 0, 3, 2};
        g.lodCount = 1;
        handle->drawState.passMask = 0x10;
        handle->drawState.environmentMaterialIndex = kEnvironmentMaterial;
        handle->drawState.viewportMapIndex = 77;
        model.parts.push_back(std::move(handle));
        g.Upload();
        model.fade = 0.0f;
    }
    ModelPart& part() { return *model.parts[0]; }

    // The lit pass's submission, until the texture manager has the cube.
    bool SubmitUntilFetched()
    {
        return harness->TickUntil([&] {
            queues->Clear();
            model.SubmitPart(part(), queues->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr, 0);
            return part().drawState.cachedTexture != nullptr;
        });
    }

    // The job's draw in pass 4 with this test's program under the key.
    std::vector<test::Pixel> Draw(EffectMask key)
    {
        ShaderProgramRef& ref = part().drawState.programs[4];
        ref.key = key;
        ref.Resolve(renderer->EffectBlocks(), renderer->Shaders(), 5, &ModelVertexLayout::Get(), 4, 3);
        EXPECT_TRUE(ref.program);
        if (!ref.program) return {};
        ShaderProgramEntry& entry = *ref.program;
        if (entry.program.GetUniformLocation(UniformName("uTestViewProj")) < 0) {
            entry.program.Release();
            const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kCubeVertexBody;
            const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + kCubeFragmentBody;
            EXPECT_TRUE(entry.program.CreateFromSource(vs, fs, ModelVertexLayout::Get(), 0));
            entry.program.WaitUntilReady();
        }
        entry.PollReady(&renderer->EffectBlocks());
        EXPECT_TRUE(ref.IsReady());
        ShaderProgram_OGL* program = &entry.program;
        const float scale[16] = {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1};
        SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName("uTestViewProj")), 1, scale, 0);
        ModelPieceDrawJob* job = ModelPieceDrawJob::Create();
        job->part = &part();
        job->bounds = part().ComputeViewExtent(false, view).box;
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordFrame(context, [&] {
            RenderItem item;
            pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
            if (pass.PrepareWork(item, context, renderer->EffectBlocks(), view, queues->Slots())) {
                item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
                ModelPieceDrawJob::Draw(renderer->ModelGlobals(), *job, context, item, view, 4, renderer->EffectBlocks());
            }
            item.Reset();
        });
        job->Release();
        return test::ReadTarget(context, target.get(), kCubeTargetSide, kCubeTargetSide);
    }

    std::string root;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<ClientEnvironment> environment;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    RenderTargetHandle target;
    RenderViewDesc view;
    Model model;
    int32_t quality = 0;
};

TEST_F(ModelEnvironmentMap, APartsOwnCubeIsFetchedOnceAndReflectedInPlaceOfTheWorlds)
{
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(EFFECT_GLOBAL_ENVIRONMENTMAPPING, true);
    effects.SetEnabled(EFFECT_VIEWPORTMAP, true);
    auto* world = dynamic_cast<EnvironmentMapBlend*>(&effects.GetBlock(EFFECT_GLOBAL_ENVIRONMENTMAPPING));
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(effects.EnabledMask().Test(EFFECT_GLOBAL_ENVIRONMENTMAPPING));
    ASSERT_EQ(world->Override(), nullptr);

    ASSERT_TRUE(SubmitUntilFetched());
    const std::shared_ptr<void> fetched = part().drawState.cachedTexture;
    auto* cube = static_cast<const TextureCube_OGL*>(fetched.get());
    EXPECT_EQ(cube->GetTarget(), GLenum(GL_TEXTURE_CUBE_MAP));
    // Later submissions keep the cube they have.
    model.SubmitPart(part(), queues->Slots(), *renderer, view, effects, nullptr, 0);
    EXPECT_EQ(part().drawState.cachedTexture, fetched);

    // The +x face's texel as the packer wrote it (a count byte and the level header, then RGBA).
    const std::string file = test::ReadFileString(root + "/files/54/6/0");
    ASSERT_EQ(file.size(), 9u + 6 * 4);
    const auto* texel = reinterpret_cast<const uint8_t*>(file.data()) + 9;
    const bool srgb = GetRenderDevice()->m_hasSRGB;
    EffectMask key;
    key.Set(EFFECT_GLOBAL_ENVIRONMENTMAPPING);
    key.Set(EFFECT_VIEWPORTMAP);
    const std::vector<test::Pixel> pixels = Draw(key);
    ASSERT_EQ(pixels.size(), size_t(kCubeTargetSide * kCubeTargetSide));
    const test::Pixel p = test::At(pixels, kCubeTargetSide, kCubeTargetSide / 2, kCubeTargetSide / 2);
    const uint8_t got[3] = {p[0], p[1], p[2]};
    for (int c = 0; c < 3; ++c) {
        const int want = srgb ? SrgbToLinearByte(texel[c]) : int(texel[c]);
        EXPECT_NEAR(int(got[c]), want, 2) << "channel " << c << " of texel " << int(texel[c]);
    }
    // The world's map is the block's again, and the part's viewport map is the block's id.
    EXPECT_EQ(world->Override(), nullptr);
    auto* map = dynamic_cast<ViewportMap*>(&effects.GetBlock(EFFECT_VIEWPORTMAP));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->TextureId(), 77);
}

}  // namespace
}  // namespace mrv
