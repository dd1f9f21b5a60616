// Test helpers of the renderer core: a scene renderer without content, counting draw items,
// renderables and passes, and a render device for the tests that need a device context.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv::test {

inline std::unique_ptr<SceneRenderer> MakeBareRenderer() {
    return std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0,
                                           1, 1);
}

// Counts releases and records draws by id in a shared log.
struct DrawLog {
    int released = 0;
    std::vector<int> drawn;
    std::vector<int> drawnPasses;
};

class CountingDrawItem : public DrawItem {
public:
    CountingDrawItem(DrawLog& log, int id, int32_t itemFlags = 0) : m_log(log), m_id(id) { flags = itemFlags; }
    void Release() override {
        ++m_log.released;
        delete this;
    }
    void Draw(SceneRenderer&, RenderItem&, RenderViewDesc&, int32_t passIndex, EffectBlockSet&) override {
        m_log.drawn.push_back(m_id);
        m_log.drawnPasses.push_back(passIndex);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }
    int Id() const { return m_id; }

private:
    DrawLog& m_log;
    int m_id;
};

class CountingRenderable : public Renderable {
public:
    CountingRenderable() : Renderable(0) {}
    void Submit(RenderPassSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) override { ++submits; }
    void OnDrawn(int32_t passIndex, DrawItem* item) override {
        drawnPasses.push_back(passIndex);
        drawnItems.push_back(item);
    }
    int submits = 0;
    std::vector<int32_t> drawnPasses;
    std::vector<DrawItem*> drawnItems;
};

// Records every operation the sequence calls, as "<name>:<op>".
class CountingPass : public RenderPass {
public:
    CountingPass(int32_t index, std::string name, std::vector<std::string>& log, bool work = true)
        : RenderPass(index), m_name(std::move(name)), m_log(log), m_work(work) {}
    void PrepareFrame(SceneRenderer&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {
        m_log.push_back(m_name + ":frame");
    }
    bool PrepareWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderViewDesc&,
                     RenderPassSlot*) override {
        m_log.push_back(m_name + ":work");
        return m_work;
    }
    void Render(SceneRenderer&, RenderItem&, EffectBlockSet&, RenderViewDesc&, RenderPassSlot*) override {
        m_log.push_back(m_name + ":render");
    }
    void SubmitWork(RenderItem&, DeferredRenderContext_OGL&, EffectBlockSet&, RenderPassSlot*) override {
        m_log.push_back(m_name + ":submit");
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    bool m_work;
};

// A suite with one render device (main context on the test's thread) for all its cases.
class CoreDeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (InitHalTestProcess()) s_device = MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override { ASSERT_NE(s_device, nullptr) << "no GL device"; }
    static inline std::unique_ptr<RenderDevice_OGL> s_device;
};

}  // namespace mrv::test
