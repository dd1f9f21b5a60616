// What the model component's drawing tests share: the standard set served by the loopback
// content server, component services over a Mesa renderer and real asset workers, frames
// drawn until a component's model is built, and the silhouette model_sprite_expected.py
// projects for a model compared with the pixels read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace test {

// The id the box model is served under.
inline constexpr int32_t kBoxModel = 100;

inline std::string RunModelSpriteScript(const std::string& arguments)
{
    const std::string command = std::string("python3 '") + MRV_MODEL_SPRITE_EXPECTED + "' " + arguments;
    int status = -1;
    std::string output = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    return output;
}

// The points model_sprite_expected.py's silhouette lists for a shape in the 128 x 128
// component at (64, 64): each well inside the silhouette or 3 px outside it.
struct SilhouettePoint {
    bool inside;
    int32_t x, y;
};

inline std::vector<SilhouettePoint> SilhouettePoints(int32_t shape, const std::string& view)
{
    std::istringstream in(RunModelSpriteScript("silhouette " + std::to_string(shape) + " 64 64 128 128 " + view));
    std::vector<SilhouettePoint> points;
    std::string kind;
    while (in >> kind) {
        if (kind == "area") {
            double area;
            in >> area;
            continue;
        }
        SilhouettePoint p{kind == "inside", 0, 0};
        in >> p.x >> p.y;
        points.push_back(p);
    }
    return points;
}

class ModelComponentServices final : public IComponentServices {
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
    PlayerUpdateDecoder* ComponentPlayers() override { return players; }
    bool ComponentHasOverrideRecord(int32_t id) override
    {
        return std::find(overrideRecords.begin(), overrideRecords.end(), id) != overrideRecords.end();
    }
    ObjectIconServices reach;
    PlayerUpdateDecoder* players = nullptr;
    // The ids the client's override table holds a record for.
    std::vector<int32_t> overrideRecords;
};

inline ModelComponentServices*& CurrentModelServices()
{
    static ModelComponentServices* services = nullptr;
    return services;
}

class ModelComponentFixture : public Batch2DFixture {
protected:
    static void SetUpTestSuite()
    {
        s_served = ServeAndLoad();
    }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions were not served";
        Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        m_renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        m_renderer->ModelGlobals().Initialise(*m_renderer);
        // Ambient, diffuse and albedo lighting as the renderer's start-up list has them.
        for (uint8_t feature : {uint8_t(21), uint8_t(22), uint8_t(24), uint8_t(EFFECT_VIEW_TRANSFORMS), uint8_t(EFFECT_VERTEX_COLOUR)}) {
            m_renderer->EffectBlocks().SetEnabled(feature, true);
        }
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        m_workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, AssetWorkerPool::kNoLimit);
        m_services.reach.renderer = m_renderer.get();
        m_services.reach.workers = m_workers.get();
        m_services.reach.definitions = s_served->manager.get();
        // The rendered-frame counter, as the client hands its own to the renderer.
        m_renderer->SetFrameNumberSource(&m_frameNumber);
        CurrentModelServices() = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return CurrentModelServices(); });
    }
    void TearDown() override
    {
        RegisterComponentServices(nullptr);
        CurrentModelServices() = nullptr;
        m_components.clear();
        if (m_workers) m_workers->Shutdown();
        m_workers.reset();
        if (m_renderer) {
            m_renderer->Textures().ResetPages();
            RendererDefinitionList::Instance().publishedCount.store(m_published);
        }
        Batch2DFixture::TearDown();
    }

    // A 128 x 128 component at (64, 64) of the target, seen from 250 and tilted down.
    std::shared_ptr<ModelComponent> Component(int32_t kind, int32_t id, int32_t param = -1)
    {
        auto model = std::make_shared<ModelComponent>(nullptr, 0, reinterpret_cast<ClientApp*>(&m_services),
                                                      m_renderer.get());
        model->width = 128;
        model->height = 128;
        model->SetModelKind(kind);
        model->SetModelId(id);
        model->modelParam = param;
        model->zoom = kZoom;
        model->pitch = kPitch;
        m_components.push_back(model);
        return model;
    }

    void DrawFrame(ModelComponent& model)
    {
        Frame([&](Batch2D& batch) {
            // A corner quad makes the frame clear the target even when the component draws
            // nothing.
            batch.DrawQuad(0, 0, 1, 1, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = 64;
            args.y = 64;
            model.Draw(args);
            batch.Flush();
        });
        ++m_frameNumber;
    }

    // Frames (the content store and the workers stepping) until done holds, then one more.
    bool DrawUntil(ModelComponent& model, const std::function<bool()>& done, int32_t timeoutMs)
    {
        const bool reached = s_served->store->TickUntil([&] {
            s_served->manager->Update();
            m_workers->PumpJobs();
            DrawFrame(model);
            return done();
        }, timeoutMs);
        DrawFrame(model);
        return reached;
    }
    bool DrawnWithin(ModelComponent& model, int32_t timeoutMs)
    {
        return DrawUntil(model, [&] { return model.drawnModel != nullptr; }, timeoutMs);
    }

    static bool IsClear(const Pixel& p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }

    // Samples inside the model's projected silhouette are drawn, samples 3 px outside are not.
    void ExpectSilhouette(int32_t shape)
    {
        std::ostringstream view;
        view << kZoom << " " << kPitch << " 0 0 0 0 0 0 0";
        ExpectSilhouette(shape, view.str(), "");
    }
    // The same for a view given as model_sprite_expected.py's silhouette arguments after the
    // rectangle (zoom, pitch, yaw, roll, offsets, reference size, orthographic).
    void ExpectSilhouette(int32_t shape, const std::string& view, const std::string& what)
    {
        const auto pixels = Pixels();
        int32_t inside = 0, outside = 0, wrongInside = 0, wrongOutside = 0;
        for (const SilhouettePoint& point : SilhouettePoints(shape, view)) {
            const int32_t x = point.x, y = point.y;
            if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
            const bool clear = IsClear(At(pixels, x, y));
            if (point.inside) {
                ++inside;
                wrongInside += clear ? 1 : 0;
            } else {
                ++outside;
                wrongOutside += clear ? 0 : 1;
            }
        }
        EXPECT_GT(inside, 50) << what;
        EXPECT_GT(outside, 20) << what;
        EXPECT_EQ(wrongInside, 0) << what << ": " << inside << " inside";
        EXPECT_EQ(wrongOutside, 0) << what << ": " << outside << " outside";
    }

    // One frame whose batch holds a quad and then the components drawn at (64, 64), in a clip of
    // w x h when one is given.
    void DrawComponents(const std::vector<ModelComponent*>& models, int32_t w = 0, int32_t h = 0)
    {
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(0, 0, 1, 1, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            const ClipRect saved = m_renderer->Clip();
            if (w > 0 && h > 0) m_renderer->Clip() = ClipRect{0, 0, w, h, w, h};
            for (ModelComponent* model : models) {
                ComponentDrawArgs args;
                args.batch = &batch;
                args.renderer = m_renderer.get();
                args.x = 64;
                args.y = 64;
                model->Draw(args);
            }
            m_renderer->Clip() = saved;
            batch.Flush();
        });
        ++m_frameNumber;
    }
    // One frame whose batch holds a quad and then the model's sprite under a clip wider than any
    // texture the device makes (70000 x 200): whether the sprite drew, and the clip it left.
    std::pair<bool, ClipRect> DrawUnderTooWideClip(ModelComponent& model)
    {
        bool drawn = true;
        ClipRect after{};
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(0, 0, 1, 1, 0x000000FFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            const ClipRect saved = m_renderer->Clip();
            m_renderer->Clip() = ClipRect{0, 0, 70000, 200, 70000, 200};
            drawn = model.RenderSprite(*m_renderer, batch, 64, 64);
            after = m_renderer->Clip();
            m_renderer->Clip() = saved;
            batch.Flush();
        });
        return {drawn, after};
    }

    // Nothing drawn in the component's rectangle and no drawn copy held.
    void ExpectBlank(const ModelComponent& model)
    {
        EXPECT_EQ(model.drawnModel, nullptr);
        const auto pixels = Pixels();
        int32_t drawn = 0;
        for (int32_t y = 64; y < 192; y += 4) {
            for (int32_t x = 64; x < 192; x += 4) drawn += IsClear(At(pixels, x, y)) ? 0 : 1;
        }
        EXPECT_EQ(drawn, 0);
    }

    static constexpr int32_t kZoom = 250;
    static constexpr int32_t kPitch = 128;
    static inline std::unique_ptr<ServedDefinitions> s_served;
    std::unique_ptr<AssetWorkerPool> m_workers;
    std::vector<std::shared_ptr<ModelComponent>> m_components;
    ModelComponentServices m_services;
    uint32_t m_published = 0;
    // Counts up after every frame drawn, from 1 as the client's does.
    int32_t m_frameNumber = 1;
};

}  // namespace test
}  // namespace mrv
