// The model component on Mesa: the standard set's box model (model file 100, built on real
// asset workers from the loopback content server's files) rendered offscreen and drawn into a
// 256 x 256 target, read back and compared with model_sprite_expected.py's projection of the
// box: sample points inside the silhouette are drawn, points just outside are not. Also the
// target sizes, the lighting record's reset and what the source setters keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "client/ui/text/tests/Batch2DTestSupport.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

// The standard set's box (tools/contentpack/standard/models.py).
constexpr int32_t kBoxModel = 100;

std::string RunScript(const std::string& arguments)
{
    const std::string command = std::string("python3 '") + MRV_MODEL_SPRITE_EXPECTED + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

std::unique_ptr<test::ServedDefinitions> ServeStandard()
{
    auto served = std::make_unique<test::ServedDefinitions>();
    if (!served->Start("")) {
        ADD_FAILURE() << "content server did not start";
        return nullptr;
    }
    const bool loaded = served->store->TickUntil([&] {
        served->manager->Update();
        return served->manager->IsLoadingComplete();
    }, 30000);
    EXPECT_TRUE(loaded) << "the standard definitions did not load";
    return loaded ? std::move(served) : nullptr;
}

class Services final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return reach.renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    bool ComponentIconServices(ObjectIconServices& out) override
    {
        out = reach;
        return true;
    }
    ObjectIconServices reach;
};

Services* g_services = nullptr;

struct View {
    const char* what;
    int32_t zoom, pitch, yaw, roll, offsetX, offsetY, referenceWidth, referenceHeight;
    bool orthographic;
};

class ModelComponentDrawing : public test::Batch2DFixture {
protected:
    static void SetUpTestSuite() { s_served = ServeStandard(); }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr);
        test::Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        m_renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        m_renderer->ModelGlobals().Initialise(*m_renderer);
        for (uint8_t feature : {uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            m_renderer->EffectBlocks().SetEnabled(feature, true);
        }
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        m_workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, AssetWorkerPool::kNoLimit);
        m_services.reach.renderer = m_renderer.get();
        m_services.reach.workers = m_workers.get();
        m_services.reach.definitions = s_served->manager.get();
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
    }
    void TearDown() override
    {
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        m_components.clear();
        if (m_workers) m_workers->Shutdown();
        m_workers.reset();
        if (m_renderer) {
            m_renderer->Textures().ResetPages();
            RendererDefinitionList::Instance().publishedCount.store(m_published);
        }
        test::Batch2DFixture::TearDown();
    }

    std::shared_ptr<ModelComponent> Box(const View& v)
    {
        auto model = std::make_shared<ModelComponent>(nullptr, 0, reinterpret_cast<ClientApp*>(&m_services),
                                                      m_renderer.get());
        model->width = 128;
        model->height = 128;
        model->SetModelKind(1);
        model->SetModelId(kBoxModel);
        model->zoom = v.zoom;
        model->pitch = v.pitch;
        model->yaw = v.yaw;
        model->roll = v.roll;
        model->offsetX = v.offsetX;
        model->offsetY = v.offsetY;
        model->referenceWidth = v.referenceWidth;
        model->referenceHeight = v.referenceHeight;
        model->orthographic = v.orthographic;
        m_components.push_back(model);
        return model;
    }

    void DrawFrame(ModelComponent& model)
    {
        Frame([&](Batch2D& batch) {
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = 64;
            args.y = 64;
            model.Draw(args);
            batch.Flush();
        });
    }

    // Frames (the content store and the workers stepping) until the model is built and drawn.
    bool DrawnWhenBuilt(ModelComponent& model)
    {
        const bool built = s_served->store->TickUntil([&] {
            m_workers->PumpJobs();
            DrawFrame(model);
            return model.drawnModel != nullptr;
        }, 30000);
        if (built) DrawFrame(model);
        return built;
    }

    static bool IsClear(const test::Pixel& p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

    // Every sample inside the projected silhouette drawn, every one just outside it clear.
    void ExpectSilhouette(const View& v)
    {
        std::ostringstream args;
        args << "silhouette " << kBoxModel << " 64 64 128 128 " << v.zoom << " " << v.pitch << " " << v.yaw << " "
             << v.roll << " " << v.offsetX << " " << v.offsetY << " " << v.referenceWidth << " " << v.referenceHeight
             << " " << (v.orthographic ? 1 : 0);
        std::istringstream in(RunScript(args.str()));
        const auto pixels = Pixels();
        std::string kind;
        int32_t inside = 0, outside = 0, wrongInside = 0, wrongOutside = 0;
        while (in >> kind) {
            if (kind == "area") {
                double area;
                in >> area;
                continue;
            }
            int32_t x, y;
            in >> x >> y;
            if (x < 0 || y < 0 || x >= test::kSize || y >= test::kSize) continue;
            const bool clear = IsClear(At(pixels, x, y));
            if (kind == "inside") {
                ++inside;
                wrongInside += clear ? 1 : 0;
            } else {
                ++outside;
                wrongOutside += clear ? 0 : 1;
            }
        }
        EXPECT_GT(inside, 50) << v.what;
        EXPECT_GT(outside, 20) << v.what;
        EXPECT_EQ(wrongInside, 0) << v.what << ": " << inside << " inside";
        EXPECT_EQ(wrongOutside, 0) << v.what << ": " << outside << " outside";
    }

    static inline std::unique_ptr<test::ServedDefinitions> s_served;
    std::unique_ptr<AssetWorkerPool> m_workers;
    std::vector<std::shared_ptr<ModelComponent>> m_components;
    Services m_services;
    uint32_t m_published = 0;
};

TEST_F(ModelComponentDrawing, TheBoxFillsTheSilhouetteTheScriptProjects)
{
    const View views[] = {
        {"front, tilted down", 250, 128, 0, 0, 0, 0, 0, 0, false},
        {"reference size half the component: twice the size", 500, 128, 0, 0, 0, 0, 64, 64, false},
        {"a quarter turn and an offset", 250, 64, 512, 0, 20, -10, 0, 0, false},
        {"rolled", 250, 0, 0, 200, 0, 0, 0, 0, false},
        {"orthographic", 250, 128, 256, 0, 0, 0, 0, 0, true},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        auto model = Box(v);
        ASSERT_TRUE(DrawnWhenBuilt(*model));
        EXPECT_EQ(model->builtModelKey, kBoxModel);
        EXPECT_EQ(model->rebuildModel, 0);
        ExpectSilhouette(v);
    }
    // A 256 x 256 clip renders into the 512 x 512 pool target, given back after each render.
    bool found = false;
    for (const RenderTargetManager::Entry& entry : m_renderer->RenderTargets().GetEntries()) {
        if (entry.colour.width == 512 && entry.colour.height == 512) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(ModelComponentDrawing, AModelFileWithoutAnIdDrawsNothingAndHoldsNothing)
{
    auto model = Box(View{"none", 250, 0, 0, 0, 0, 0, 0, 0, false});
    model->SetModelId(-1);
    for (int32_t i = 0; i < 5; ++i) {
        m_workers->PumpJobs();
        DrawFrame(*model);
    }
    EXPECT_EQ(model->drawnModel, nullptr);
    EXPECT_EQ(model->modelRequest.result, nullptr);
    EXPECT_EQ(model->modelRequest.job, nullptr);
    EXPECT_EQ(model->modelHandles[0], nullptr);
    const auto pixels = Pixels();
    EXPECT_TRUE(IsClear(At(pixels, 128, 100)));
}

TEST(ModelSpriteTargets, ClipSizesGoToTheScriptsQuantisedTargets)
{
    for (const auto& [tw, th] : {std::pair{600, 100}, std::pair{1500, 300}, std::pair{512, 512}, std::pair{0, 0},
                                 std::pair{513, 20}, std::pair{2000, 1025}}) {
        std::istringstream in(RunScript("target " + std::to_string(tw) + " " + std::to_string(th)));
        std::string word;
        int32_t w = 0, h = 0;
        in >> word >> w >> h;
        int32_t W = 0, H = 0;
        ModelComponent::TargetSize(tw, th, W, H);
        EXPECT_EQ(W, w) << tw << " x " << th;
        EXPECT_EQ(H, h) << tw << " x " << th;
        EXPECT_EQ(ModelComponent::TargetName(W, H), "ModelSprite_" + std::to_string(w) + std::to_string(h));
    }
}

TEST(ModelComponentSource, AnObjectCountChangeKeepsThePictureAndANewObjectDropsIt)
{
    ModelComponent model(nullptr, 0, nullptr, nullptr);
    // Construction puts back the default lighting a script changed.
    ModelSpriteLighting changed;
    changed.ambientIntensity = 7.0f;
    changed.lightDirection[1] = -3.0f;
    ModelSpriteLighting::Set(changed);
    ModelComponent fresh(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(ModelSpriteLighting::Get().ambientIntensity, 2.0f);
    EXPECT_EQ(ModelSpriteLighting::Get().lightDirection[1], 10.0f);

    model.drawnModel = std::make_shared<Model>();
    model.rebuildModel = 0;
    model.SetObjectCount(5);
    EXPECT_NE(model.drawnModel, nullptr);
    EXPECT_EQ(model.rebuildModel, 1);
    model.rebuildModel = 0;
    model.SetObjectId(9);
    EXPECT_EQ(model.drawnModel, nullptr);
    EXPECT_EQ(model.rebuildModel, 1);
}

TEST(ModelComponentSource, PlayerNameHashes)
{
    EXPECT_EQ(ModelComponent::PlayerNameHash(""), 0);
    EXPECT_EQ(ModelComponent::PlayerNameHash("Ada"), ('A' * 31 + 'd') * 31 + 'a');
    // Bytes above 127 count as negative.
    EXPECT_EQ(ModelComponent::PlayerNameHash("\xE9"), -23);
}

}  // namespace
}  // namespace mrv
