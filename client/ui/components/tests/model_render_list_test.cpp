// The model component's render list, its sound callback and the release of its three pooled
// offscreen targets.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "client/renderer/models/tests/ModelQueueTestSupport.h"

#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/tests/ModelTestSupport.h"
#include "client/ui/components/Components.h"
#include "hal/render/OGL/device/DeferredCommandBuffer.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

// Tests three parts of the model component apart from any picture: which models a render list puts
// in the render queue, which voice the sound callback starts, and how sprite targets are handed
// back. The first fixture builds models by hand, renders them through a list and reads the queued
// draw jobs back as part pointers. The target tests count recorded commands around one release
// call, while a recording manager notes which targets reach it.
class ModelRenderListDraw : public test::ModelQueueTest {
protected:
    void SetUp() override
    {
        ModelQueueTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // lines below would run on a half-made fixture.
        if (HasFatalFailure()) return;
        view.AddPass(&main);
        // Every pass bit is set, so the view's mask excludes no pass and the part's own mask, 0x10
        // (bit 4), picks pass 4.
        view.passMask = 0xFFFFFFFFu;
        view.camera.view(3, 2) = 100.0f;
    }
    // A built model of `parts` one-triangle parts drawn in pass 4.
    std::unique_ptr<Model> MakeModel(int parts)
    {
        auto model = std::make_unique<Model>();
        for (int i = 0; i < parts; ++i) test::AddPart(*model, {{0, 0, float(i)}, {4, 0, float(i)}, {0, 6, float(i)}});
        model->ComputeBounds();
        for (PartHandle<ModelPart>& part : model->parts) part->drawState.passMask = 0x10;
        // No build job runs here, so the state is set by hand; a test can lower it afterwards to
        // get an unbuilt model.
        model->buildState = ModelBuildState::Renderable;
        return model;
    }
    // Returns the parts in queue order, leaving out entries of other draw item types. The pointers
    // belong to the models, which must outlive the result.
    std::vector<const ModelPart*> QueuedParts()
    {
        std::vector<const ModelPart*> out;
        for (const RenderQueueEntry& e : set->Queue(4, 0).entries) {
            if (auto* job = dynamic_cast<ModelPieceDrawJob*>(e.drawItem)) out.push_back(job->part);
        }
        return out;
    }

    test::CountingPass main{4, "main", log};
    RenderViewDesc view;
};

TEST_F(ModelRenderListDraw, RendersEveryListedModelInOrder)
{
    ModelRenderList list;
    EXPECT_TRUE(list.InInlineBuffer());
    std::unique_ptr<Model> first = MakeModel(2), second = MakeModel(1), unbuilt = MakeModel(1);
    // Its part and bounds match those of a built model, so the state alone accounts for its
    // absence: 1 + 0 + 2 parts make the 3 expected.
    unbuilt->buildState = ModelBuildState::RenderPiecesBuilt;
    list.Add(second.get());
    list.Add(unbuilt.get());
    list.Add(first.get());
    list.Render(set->Slots(), *renderer, view, renderer->EffectBlocks());
    const std::vector<const ModelPart*> queued = QueuedParts();
    ASSERT_EQ(queued.size(), 3u) << "the unbuilt model queues nothing";
    // Queue 0 of pass 4 keeps submission order for equal keys only; compare as a set of owners.
    int fromFirst = 0, fromSecond = 0;
    for (const ModelPart* p : queued) {
        fromFirst += p == &*first->parts[0] || p == &*first->parts[1];
        fromSecond += p == &*second->parts[0];
    }
    EXPECT_EQ(fromFirst, 2);
    EXPECT_EQ(fromSecond, 1);

    // The queue and the list are cleared separately: with the three earlier jobs still queued, the
    // empty check below would fail even if the list added nothing.
    set->Clear();
    list.Clear();
    list.Render(set->Slots(), *renderer, view, renderer->EffectBlocks());
    EXPECT_TRUE(QueuedParts().empty());
    // The same model is added each time, so repeated entries take up room too: 16 fit and the 17th
    // moves the list out of its inline buffer.
    for (int i = 0; i < 17; ++i) list.Add(first.get());
    EXPECT_FALSE(list.InInlineBuffer()) << "room for 16 in place";
}

TEST(ModelComponentSound, TheCallbackPlaysOnTheComponentsEmitter)
{
    // Declared before the component, so it is destroyed after it.
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    ModelComponent component(nullptr, 0, nullptr, nullptr);
    ASSERT_TRUE(component.soundCallback);
    // (sound id, play count, volume, rate)
    component.soundCallback(77, 2, 200, 300);
    const std::shared_ptr<SoundVoice>& voice = component.voices[0];
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->id, 77);
    EXPECT_EQ(voice->loops, 2);
    EXPECT_EQ(voice->volume, 200);
    EXPECT_EQ(voice->rate, 300);
    EXPECT_EQ(voice->bus, 12);
    EXPECT_EQ(voice->soundType, 14);
    EXPECT_EQ(voice->range, 0) << "heard everywhere";
    EXPECT_EQ(component.voices[1], nullptr);
    // A copy of the callable plays on the same component.
    auto copy = component.soundCallback;
    copy(78, 0, 255, 256);
    ASSERT_NE(component.voices[1], nullptr);
    EXPECT_EQ(component.voices[1]->id, 78);
}

// A pool that records what comes back to it.
class RecordingTargetManager final : public RenderTargetManager {
public:
    RecordingTargetManager() : RenderTargetManager("ModelSpriteTest", 8, -1) {}
    // The pointer is noted before the reset empties the handle. It serves for comparison only,
    // since the reset may destroy the target.
    void Release(RenderTargetHandle& handle) override
    {
        released.push_back(handle.get());
        handle.reset();
    }
    std::vector<RenderTarget_OGL*> released;
};

class ModelSpriteTargetRelease : public test::DeferredDrawTest {
protected:
    size_t Commands()
    {
        size_t n = 0;
        c->GetRecordingBuffer()->m_commands.ForEach([&](RenderCommand&) {
            ++n;
            return true;
        });
        return n;
    }
};

TEST_F(ModelSpriteTargetRelease, TargetsWithoutGLObjectsQueueNothingAndAllThreeGoBack)
{
    RecordingTargetManager manager;
    RenderTargetHandle targets[3] = {MakeSharedRenderTarget(), MakeSharedRenderTarget(), MakeSharedRenderTarget()};
    RenderTarget_OGL* const raw[3] = {targets[0].get(), targets[1].get(), targets[2].get()};
    ASSERT_TRUE(c->BeginFrame());
    // Counted after BeginFrame, so that only commands recorded by the release itself can change
    // the number.
    const size_t before = Commands();
    ReleaseModelSpriteTargets(targets, manager);
    EXPECT_EQ(Commands(), before);
    c->EndFrame();
    ASSERT_EQ(manager.released.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager.released[size_t(i)], raw[i]) << i;
        EXPECT_FALSE(targets[i]) << i;
    }
}

TEST_F(ModelSpriteTargetRelease, ATargetWithAFramebufferHasItsContentsDroppedOnTheRenderThread)
{
    RecordingTargetManager manager;
    RenderTargetHandle built = test::MakeTarget(8, 8, 7);
    ASSERT_TRUE(built);
    ASSERT_NE(built->GetFramebuffer(), 0u);
    // A weak pointer sees whether the target is alive without keeping it so.
    std::weak_ptr<RenderTarget_OGL> watch = built;
    RenderTargetHandle targets[3] = {nullptr, built, MakeSharedRenderTarget()};
    // The test's own reference must go, or the target could never expire.
    built.reset();
    ASSERT_TRUE(c->BeginFrame());
    const size_t before = Commands();
    ReleaseModelSpriteTargets(targets, manager);
    EXPECT_GT(Commands(), before) << "the built target's command is queued";
    EXPECT_EQ(manager.released.size(), 2u) << "an empty handle gives nothing back";
    // The array and the manager have both let go by now, so the remaining reference is held by the
    // queued work.
    EXPECT_FALSE(watch.expired()) << "kept alive until the frame's replay";
    for (const RenderTargetHandle& t : targets) EXPECT_FALSE(t);
    c->EndFrame();
    // The frames in flight replay and hand their keep-alives back.
    for (int frame = 0; frame < 4; ++frame) {
        ASSERT_TRUE(c->BeginFrame());
        c->EndFrame();
    }
    // Waiting on an empty job lets the render thread catch up before the weak pointer is read.
    ASSERT_TRUE(c->ExecuteAndWait([](DeferredRenderContext_OGL&) {}).value);
    EXPECT_TRUE(watch.expired()) << "freed after the replay";
}

}  // namespace
}  // namespace mrv
