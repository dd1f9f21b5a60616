// The mesh part layout at the renderer's start: a model program one run drew is pre-loaded by the
// next run, after the render layer restarts too, before any model exists; a model put on the GPU
// on the render thread leaves the layout registry, which the pre-loading frames read, alone; the
// renderer's device reset takes the layout out of the registry and back.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ModelTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "core/config/ProductTables.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/commands/HalGlobals.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "storage/FileSystemSQL.h"

namespace mrv {
namespace {

constexpr uint32_t kLitModel = 0;
constexpr uint32_t kBillboardProgram = 5;

// Drives the stores until done() holds; false after ten seconds.
template <typename Done>
bool PumpStoresUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        FileSystemSQL::ProcessAllStores();
        ::usleep(200);
    }
    return true;
}

class ModelLayoutStartUp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test::InitHalTestProcess());
        // The shader manager's program store goes under a HOME of this program's own.
        const std::string home = test::MakeTempDirRemovedAtExit("model_layout_home");
        ASSERT_FALSE(home.empty());
        ::setenv("HOME", home.c_str(), 1);
    }
    void SetUp() override
    {
        environment = std::make_unique<ClientEnvironment>("client", nullptr, GameTable::Get(0), nullptr, "", "", "");
        ASSERT_NO_FATAL_FAILURE(StartRenderLayer());
    }
    void TearDown() override { StopRenderLayer(); }

    // What the application's start does before the game makes its renderer.
    void StartRenderLayer()
    {
        device = test::MakeDevice(true, 16, 16);
        ASSERT_NE(device, nullptr);
        context = device->GetMainContext();
        ASSERT_TRUE(context->Defers());
        InitialiseRenderHAL(HalPoolSizes());
        ASSERT_TRUE(
            context->ExecuteAndWait([&](DeferredRenderContext_OGL&) { shaders = test::MakePrimitiveShaders(); }).value);
    }
    void StopRenderLayer()
    {
        renderer.reset();
        if (context != nullptr) {
            context->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                delete shaders;
                shaders = nullptr;
                ShutdownRenderHAL();
            });
        }
        context = nullptr;
        device.reset();
    }
    void StartRenderer()
    {
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        ASSERT_TRUE(renderer->Initialise(environment.get()));
        ASSERT_TRUE(PumpStoresUntil([&] { return !renderer->Shaders().IsListRequestPending(); }));
    }
    ShaderProgramEntryPtr Program(uint32_t number, const VertexLayout* layout)
    {
        const uint64_t none[2] = {0, 0};
        return renderer->Shaders().GetProgram(number, &renderer->EffectBlocks(), none, layout, 4, -1);
    }

    std::unique_ptr<ClientEnvironment> environment;
    std::unique_ptr<RenderDevice_OGL> device;
    DeferredRenderContext_OGL* context = nullptr;
    PrimitiveShaderSet* shaders = nullptr;
    std::unique_ptr<SceneRenderer> renderer;
};

// Each start pre-loads, one program a loading frame, what the run before drew. The first run draws
// billboards. The second pre-loads their program while a worker puts a model on the GPU (its
// buffers made on the render thread), then draws the model. After the render layer restarts, the
// third pre-loads the model's program before any model exists.
TEST_F(ModelLayoutStartUp, EachStartPreloadsWhatTheRunBeforeDrewModelsIncluded)
{
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    ASSERT_NE(Program(kBillboardProgram, &BillboardVertexLayout::Full()), nullptr);
    renderer.reset();

    uint32_t modelLayoutHash = 0;
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    {
        ShaderManager& manager = renderer->Shaders();
        ASSERT_TRUE(manager.IsListLoaded());
        ASSERT_EQ(manager.StoredRecords().size(), 1u);
        Model model;
        test::AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
        model.QuantisePartPositions();
        std::atomic<bool> uploaded{false};
        std::thread worker([&] {
            EXPECT_TRUE(model.FinishUpload());
            uploaded = true;
        });
        const size_t before = manager.SlotCount();
        do {
            manager.PreloadNext();
            std::this_thread::yield();
        } while (!uploaded);
        worker.join();
        EXPECT_EQ(manager.PreloadIndex(), 1);
        EXPECT_EQ(manager.SlotCount(), before + 1) << "the billboard program is made";
        const VertexLayout* drawn = model.parts[0]->geometry->renderGeometry[0].m_vertexLayout;
        ASSERT_EQ(drawn, &ModelVertexLayout::Get());
        modelLayoutHash = drawn->m_hash;
        ASSERT_NE(Program(kLitModel, drawn), nullptr);
    }
    renderer.reset();

    StopRenderLayer();
    ASSERT_NO_FATAL_FAILURE(StartRenderLayer());
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    ShaderManager& manager = renderer->Shaders();
    ASSERT_TRUE(manager.IsListLoaded());
    const std::vector<StoredProgramRecord> records = manager.StoredRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [&](const StoredProgramRecord& r) {
                                return r.program == kLitModel && r.layoutHash == modelLayoutHash;
                            }),
              1);
    const VertexLayoutRegistry* layouts = VertexLayoutRegistry::Get();
    ASSERT_NE(layouts, nullptr);
    EXPECT_EQ(layouts->Find(modelLayoutHash), &ModelVertexLayout::Get()) << "registered at the start";
    const size_t before = manager.SlotCount();
    for (size_t i = 0; i < records.size(); ++i) manager.PreloadNext();
    EXPECT_EQ(manager.SlotCount(), before + 2) << "both stored programs are made";
    // The program the first model draw asks for is the pre-loaded one.
    ASSERT_NE(Program(kLitModel, &ModelVertexLayout::Get()), nullptr);
    EXPECT_EQ(manager.SlotCount(), before + 2);
}

// The renderer's device reset takes the layout out of the registry and puts it back.
TEST_F(ModelLayoutStartUp, TheRenderersResetRegistersTheLayoutAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartRenderer());
    const VertexLayout& layout = ModelVertexLayout::Get();
    const VertexLayoutRegistry* layouts = VertexLayoutRegistry::Get();
    ASSERT_NE(layouts, nullptr);
    EXPECT_EQ(layouts->Find(layout.m_hash), &layout);
    renderer->OnDeviceReset(0);
    EXPECT_EQ(layouts->Find(layout.m_hash), nullptr);
    renderer->OnDeviceReset(1);
    EXPECT_EQ(layouts->Find(layout.m_hash), &layout);
    renderer.reset();
    EXPECT_EQ(layouts->Find(layout.m_hash), nullptr);
}

}  // namespace
}  // namespace mrv
