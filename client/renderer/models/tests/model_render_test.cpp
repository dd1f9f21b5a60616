// A built model each frame: Model::Render into a real render-queue set (pieces, parts, the query
// set and the occlusion pass), the animator hooks, poses per tick, the fade and footprint against
// draw_expected.py, and the readiness, device and build-context checks.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "ModelQueueTestSupport.h"

#include <sstream>

#include "ModelTestSupport.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/ImmediateRenderContext_OGL_CGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"

namespace mrv {
namespace {

constexpr uint32_t kHsl = 69;
constexpr uint32_t kRgb = 70;

// An animator that evaluates at once and counts its evaluations.
class TestAnimator final : public AnimatorState {
public:
    void EvaluateAsync(int32_t frame, const LabelCentroids& centroids) override
    {
        if (frame == m_lastFrameId) return;
        m_lastFrameId = frame;
        ++evaluations;
        centreCount = centroids.count;
        firstCentre = centroids.count != 0 ? centroids.entries[0] : LabelCentroid{};
    }
    int evaluations = 0;
    uint64_t centreCount = 0;
    LabelCentroid firstCentre;
};

// The occlusion pass as the submission sees it: index 9 with a queue mask.
class QueryPass final : public test::CountingPass {
public:
    QueryPass(std::vector<std::string>& log, uint32_t mask) : CountingPass(9, "query", log), m_mask(mask) {}
    uint32_t QueueMask() const override { return m_mask; }

private:
    uint32_t m_mask;
};

class ModelRender : public test::ModelQueueTest {
protected:
    void SetUp() override
    {
        ModelQueueTest::SetUp();
        if (HasFatalFailure()) return;
        test::AddPart(model, {{0, 0, 0}, {4, 0, 0}, {0, 6, 0}});
        test::AddPart(model, {{0, 0, 2}, {4, 0, 2}, {0, 6, 2}});
        test::AddPiece(model, {test::Billboard(1, 1, 1, 2, 2), test::Billboard(2, 1, 1, 2, 2),
                               test::Billboard(2, 2, 1, 2, 2), test::Billboard(1, 2, 1, 2, 2)});
        model.ComputeBounds();
        for (PartHandle<ModelPart>& part : model.parts) part->drawState.passMask = 0x218;
        model.parts[1]->geometry->boneIdCount = 1;  // part 0 skinned, part 1 not
        model.pieces[0]->drawState.passMask = 0x18;
        model.buildState = ModelBuildState::Renderable;
        for (test::CountingPass* pass : {&depth, &main}) view.AddPass(pass);
        view.passMask = 0xFFFFFFFFu;
        view.camera.view(3, 2) = 100.0f;
    }
    size_t AllEntries()
    {
        size_t n = 0;
        for (int s = 0; s < 10; ++s)
            for (int q = 0; q < 10; ++q) n += Entries(s, q);
        return n;
    }
    void Render()
    {
        set->Clear();
        model.Render(set->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
    }
    size_t PartJobs(int32_t slot, int32_t queue)
    {
        size_t n = 0;
        for (const RenderQueueEntry& e : set->Queue(slot, queue).entries) n += dynamic_cast<ModelPieceDrawJob*>(e.drawItem) != nullptr;
        return n;
    }
    ModelPieceDrawJob* Job(int32_t slot, int32_t queue, size_t i)
    {
        return dynamic_cast<ModelPieceDrawJob*>(set->Queue(slot, queue).entries[i].drawItem);
    }

    test::CountingPass depth{3, "depth", log}, main{4, "main", log};
    RenderViewDesc view;
    Model model;
};

TEST_F(ModelRender, PiecesThenPartsOnceBuilt)
{
    model.buildState = ModelBuildState::RenderPiecesBuilt;
    Render();
    EXPECT_EQ(AllEntries(), 0u);
    model.buildState = ModelBuildState::Renderable;
    Render();
    // Passes 3 and 4, queue 0: the piece first, then the parts in list order with their index.
    ASSERT_EQ(Entries(4, 0), 3u);
    ASSERT_EQ(Entries(3, 0), 3u);
    EXPECT_EQ(AllEntries(), 6u);
    EXPECT_EQ(Job(4, 0, 0), nullptr);
    ASSERT_NE(Job(4, 0, 1), nullptr);
    ASSERT_NE(Job(4, 0, 2), nullptr);
    EXPECT_EQ(Job(4, 0, 1)->part, &*model.parts[0]);
    EXPECT_EQ(Job(4, 0, 2)->part, &*model.parts[1]);
    // Sort mode 2 keeps 255 - p in the low byte: p is the part's index here.
    const RenderQueue& queue = set->Queue(4, 0);
    ASSERT_EQ(queue.sortMode, 2);
    EXPECT_EQ(queue.entries[1].key & 0xFF, 255u);
    EXPECT_EQ(queue.entries[2].key & 0xFF, 254u);
}

TEST_F(ModelRender, QuerySetGrowsAndPassNineQueriesEveryPart)
{
    QueryPass queries(log, 1u << 6), none(log, 1u << 0);
    view.AddPass(&queries);
    GpuQuerySetHandle held = renderer->Queries().Acquire(kGpuQueryAnySamplesPassed, false);
    if (!held) GTEST_SKIP() << "the driver has no occlusion queries";
    renderer->BeginInterfaceFrame();
    ASSERT_NE(renderer->OcclusionQueryMode(), 0);
    // Without a query set only parts with the occlusion flag take part, in their own queue.
    Render();
    EXPECT_EQ(PartJobs(9, 0) + PartJobs(9, 6), 0u);

    model.querySet = std::make_shared<ModelQuerySet>(2, kGpuQueryAnySamplesPassed, false);
    Render();
    ASSERT_EQ(model.querySet->queries.size(), 2u);
    ASSERT_EQ(PartJobs(9, 6), 2u);  // with or without draw flag 0x2000
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_NE(Job(9, 6, i), nullptr);
        EXPECT_EQ(Job(9, 6, i)->query, model.querySet->queries[i].get());
        EXPECT_EQ(Job(9, 6, i)->queryCount, 1u);
    }
    // A set large enough is not made again.
    const GpuQuery_OGL* first = model.querySet->queries[0].get();
    Render();
    EXPECT_EQ(model.querySet->queries[0].get(), first);
    // A queue mask without bit 6 takes nothing.
    view.passes[view.passes.Size() - 1] = &none;
    Render();
    EXPECT_EQ(PartJobs(9, 6), 0u);
}

// The renderer's own occlusion depth pass as pass 9, with a counting query set held (as the
// local player's visibility estimate holds one: query mode 1): a model with a query set files
// every part, each with its query, into queue 6, which the pass draws.
TEST_F(ModelRender, TheRenderersOcclusionPassTakesAQueriedModelsParts)
{
    view.AddPass(&renderer->OcclusionDepth());
    GpuQuerySetHandle held = renderer->Queries().Acquire(kGpuQuerySamplesPassed, true);
    if (!held) GTEST_SKIP() << "the driver has no occlusion queries";
    held->Resize(1);
    renderer->BeginInterfaceFrame();
    ASSERT_EQ(renderer->OcclusionQueryMode(), 1);

    model.querySet = std::make_shared<ModelQuerySet>(2, kGpuQuerySamplesPassed, true);
    Render();
    ASSERT_EQ(PartJobs(9, 6), 2u) << "both parts queried";
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Job(9, 6, i)->query, model.querySet->queries[i].get());
}

// Occluders without a query set stop at the far side of the focus object: the depth the world
// view stores in the renderer's occlusion depth pass (UpdateMaxDepth over the focus box). The
// parts stand at view depths 100 and 102 (z + 100); a focus box reaching depth 50 keeps them
// out, one reaching 120 takes both, and no focus object (-1) takes any depth.
TEST_F(ModelRender, OccludersStopAtTheFocusObjectsFarSide)
{
    OcclusionDepthPass& pass = renderer->OcclusionDepth();
    view.AddPass(&pass);
    GpuQuerySetHandle held = renderer->Queries().Acquire(kGpuQuerySamplesPassed, true);
    if (!held) GTEST_SKIP() << "the driver has no occlusion queries";
    held->Resize(1);
    renderer->BeginInterfaceFrame();
    ASSERT_EQ(renderer->OcclusionQueryMode(), 1);
    for (PartHandle<ModelPart>& part : model.parts) part->drawState.drawFlags |= kDrawOcclusionQuery;
    // The frustum test is not what this case is about.
    const bool frustum = ModelOcclusionFrustumTest().exchange(false);

    struct Case {
        const char* name;
        float nearZ, farZ;  // focus box, world z (view depth z + 100); nearZ > farZ: no focus
        size_t parts;
    };
    for (const Case& c : {Case{"focus ends at depth 50", -60.0f, -50.0f, 0u}, Case{"focus ends at 120", 10.0f, 20.0f, 2u},
                          Case{"no focus object", 1.0f, 0.0f, 2u}}) {
        SCOPED_TRACE(c.name);
        if (c.nearZ <= c.farZ) {
            pass.UpdateMaxDepth(AABB{{-1.0f, -1.0f, c.nearZ}, {1.0f, 1.0f, c.farZ}}, view.camera.view);
        } else {
            pass.maxDepth = -1.0f;
        }
        Render();
        size_t filed = 0;
        for (int32_t q = 0; q < 10; ++q) filed += PartJobs(9, q);
        EXPECT_EQ(filed, c.parts) << "maxDepth " << pass.maxDepth;
    }
    ModelOcclusionFrustumTest().store(frustum);
}

TEST_F(ModelRender, QuerySetResize)
{
    ModelQuerySet set4(2, kGpuQueryNone, false);
    EXPECT_FALSE(set4.Resize(3));
    EXPECT_TRUE(set4.queries.empty());
    ModelQuerySet any(2, kGpuQueryAnySamplesPassed, false);
    EXPECT_TRUE(any.Resize(3));
    EXPECT_EQ(any.queries.size(), 3u);
    EXPECT_TRUE(any.Resize(1));
    EXPECT_EQ(any.queries.size(), 1u);
}

TEST_F(ModelRender, PartOverrideAttachesWhereNeeded)
{
    ModelPart& skinned = *model.parts[0];
    ModelPart& plain = *model.parts[1];
    ModelPiece& piece = *model.pieces[0];
    const auto bits = [](const Renderable& r, const ModelDrawBindings& d, int32_t k) {
        std::ostringstream out;
        out << ((r.flags & 0x10) != 0) << d.programs[size_t(k)].allow.Test(kHsl) << d.programs[size_t(k)].allow.Test(kRgb);
        return out.str();
    };
    // Detaching a model without overrides only clears the two defines.
    skinned.drawState.programs[2].allow.Set(kHsl);
    piece.drawState.programs[4].allow.Set(kRgb);
    model.SetPartOverride(nullptr);
    EXPECT_EQ(bits(skinned, skinned.drawState, 2), "000");
    EXPECT_EQ(bits(piece, piece.drawState, 4), "000");

    TestAnimator record;
    record.m_partBlendMode = 0;
    record.m_partFlag = 0;
    model.SetPartOverride(&record);
    EXPECT_EQ(skinned.override, &record);
    EXPECT_EQ(plain.override, nullptr);
    EXPECT_EQ(piece.override, nullptr);  // one bone id
    for (int32_t k : {2, 4}) {
        EXPECT_EQ(bits(skinned, skinned.drawState, k), "110") << k;
        EXPECT_EQ(bits(plain, plain.drawState, k), "000") << k;
    }
    EXPECT_EQ(bits(piece, piece.drawState, 4), "010");  // every piece gets the mode's define
    EXPECT_EQ(record.m_needsEvaluation, 1);
    // Attaching again to the same parts marks nothing new; mode 1 swaps the defines.
    record.m_needsEvaluation = 0;
    record.m_partBlendMode = 1;
    model.SetPartOverride(&record);
    EXPECT_EQ(record.m_needsEvaluation, 0);
    EXPECT_EQ(bits(skinned, skinned.drawState, 4), "101");
    // The first flag byte attaches every mesh part; a skinned piece is attached whatever the flag.
    piece.geometry->boneCount = 2;
    record.m_partFlag = 1;
    record.m_partBlendMode = 2;
    model.SetPartOverride(&record);
    EXPECT_EQ(plain.override, &record);
    EXPECT_EQ(piece.override, &record);
    EXPECT_EQ(record.m_needsEvaluation, 1);
    EXPECT_EQ(bits(plain, plain.drawState, 2), "100");
    EXPECT_EQ(bits(piece, piece.drawState, 4), "100");
    // Detaching clears the overrides, flag 0x10 and both defines.
    record.m_partBlendMode = 0;
    model.SetPartOverride(&record);
    model.SetPartOverride(nullptr);
    for (ModelPart* part : {&skinned, &plain}) {
        EXPECT_EQ(part->override, nullptr);
        EXPECT_EQ(part->pose.m_source, nullptr);
        EXPECT_EQ(bits(*part, part->drawState, 2), "000");
        EXPECT_EQ(bits(*part, part->drawState, 4), "000");
    }
    EXPECT_EQ(piece.override, nullptr);
    EXPECT_EQ(bits(piece, piece.drawState, 4), "000");
}

TEST_F(ModelRender, OnePoseEvaluationPerTick)
{
    TestAnimator record;
    model.boneTable = {{1.0f, 2.0f, 3.0f, 4}, {0.0f, 0.0f, 0.0f, 0}, {5.0f, 6.0f, 7.0f, 2}};
    model.SetPartOverride(&record);
    ModelPart& skinned = *model.parts[0];
    model.Animate(5);
    EXPECT_EQ(record.evaluations, 1);
    EXPECT_EQ(record.centreCount, 3u);
    EXPECT_FLOAT_EQ(record.firstCentre.y, 2.0f);
    EXPECT_EQ(record.firstCentre.weight, 4);
    EXPECT_TRUE(skinned.pose.m_dirty);
    EXPECT_GE(skinned.pose.m_transformCount, 2u);
    EXPECT_FALSE(model.parts[1]->pose.m_dirty);  // no animator
    model.Animate(5);
    EXPECT_EQ(record.evaluations, 1);
    model.Animate(6);
    EXPECT_EQ(record.evaluations, 2);
}

TEST_F(ModelRender, FadeAndFootprintAgainstTheScript)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_DRAW_EXPECTED);
    struct Fade {
        uint64_t start;
        float startValue;
        uint64_t end;
        float endValue;
        uint64_t t;
    };
    for (const Fade& f : {Fade{1000, 0.2f, 3000, 0.8f, 3000}, Fade{1000, 0.2f, 3000, 0.8f, 1500},
                          Fade{1000, 0.2f, 3000, 0.8f, 999}, Fade{5000, 0.9f, 2000, 0.1f, 3000},
                          Fade{4000, -1.0f, 4000, 1.0f, 4000}, Fade{4000, -1.0f, 4000, 1.0f, 3999}}) {
        model.fadeStartTime = f.start;
        model.fadeStartValue = f.startValue;
        model.fadeEndTime = f.end;
        model.fadeEndValue = f.endValue;
        model.AnimateWithFade(1, f.t);
        const std::string key = "fade " + std::to_string(f.start) + " " + std::to_string(f.end) + " " + std::to_string(f.t);
        EXPECT_FLOAT_EQ(model.fade, std::stof(expected.at(key))) << key;
    }
    struct Foot {
        float x, z;
        int32_t w, l;
        const char* key;
    };
    for (const Foot& f : {Foot{1000.0f, 3000.0f, 2, 3, "footprint 1000 3000 2 3"},
                          Foot{-100.0f, -100.0f, 1, 1, "footprint -100 -100 1 1"},
                          Foot{-1000.0f, 700.5f, 1, 2, "footprint -1000 700.5 1 2"},
                          Foot{256.0f, 511.9f, 1, 1, "footprint 256 511.9 1 1"}}) {
        model.SetFootprint(Vector3{f.x, 55.0f, f.z}, f.w, f.l);
        std::ostringstream got;
        got << int(model.footprint[0]) << "," << int(model.footprint[1]) << "," << int(model.footprint[2]) << ","
            << int(model.footprint[3]);
        EXPECT_EQ(got.str(), expected.at(f.key)) << f.key;
    }
}

TEST_F(ModelRender, ReadinessTables)
{
    // Programs: true without rendered parts, false while rendered parts hold none or an unlinked one.
    Model empty;
    EXPECT_TRUE(empty.ArePartProgramsReady());
    for (PartHandle<ModelPart>& part : model.parts) part->drawState.drawFlags = kDrawNotRendered;
    EXPECT_TRUE(model.ArePartProgramsReady());
    model.parts[1]->drawState.drawFlags = 0;
    EXPECT_FALSE(model.ArePartProgramsReady());
    model.parts[1]->drawState.programs[3].program = std::make_shared<ShaderProgramEntry>();
    EXPECT_FALSE(model.ArePartProgramsReady());

    // Drawing: not before state 4; a model with nothing, or without sets, is ready; otherwise its sets.
    model.buildState = ModelBuildState::RenderPiecesBuilt;
    EXPECT_FALSE(model.IsReadyToDraw());
    model.buildState = ModelBuildState::Renderable;
    EXPECT_TRUE(model.IsReadyToDraw());
    EXPECT_EQ(model.FirstMaterialSet(), nullptr);
    empty.buildState = ModelBuildState::Renderable;
    EXPECT_TRUE(empty.IsReadyToDraw());
    auto noAtlas = std::make_shared<MaterialSet>(nullptr, MaterialRefList{}, false);
    auto unfit = std::make_shared<MaterialSet>(nullptr, MaterialRefList{}, true);
    model.materialSets.PushBack(noAtlas);
    model.materialSets.PushBack(nullptr);
    EXPECT_TRUE(model.IsReadyToDraw());
    EXPECT_EQ(model.FirstMaterialSet(), noAtlas.get());
    model.materialSets.PushBack(unfit);
    EXPECT_FALSE(model.AreMaterialSetsReady());
    EXPECT_FALSE(model.IsReadyToDraw());
}

TEST_F(ModelRender, CurrentForDeviceUntilAReset)
{
    model.QuantisePartPositions();
    for (PartHandle<ModelPart>& part : model.parts) part->geometry->Upload();
    model.pieces[0]->geometry->Upload();
    EXPECT_FALSE(model.IsCurrentForDevice(nullptr));
    EXPECT_TRUE(model.IsCurrentForDevice(renderer.get()));
    EXPECT_TRUE(Model().IsCurrentForDevice(nullptr));  // nothing to be current

    DeferredRenderContext_OGL* main = s_device->GetMainContext();
    ThreadPool* pool = GetHalThreadPool();
    ASSERT_NE(pool, nullptr);
    const RenderDeviceDesc desc = main->Immediate().m_surface;
    main->Immediate().UnlockContext();
    const bool reset = ResetRenderDevice(*s_device, desc, *pool);
    ASSERT_TRUE(main->Immediate().LockContext());
    ASSERT_TRUE(reset);
    EXPECT_FALSE(model.IsCurrentForDevice(renderer.get()));
    for (PartHandle<ModelPart>& part : model.parts) {
        part->geometry->ReleaseGpuResources();
        part->geometry->Upload();
    }
    EXPECT_FALSE(model.IsCurrentForDevice(renderer.get()));  // the piece is still the old one's
    model.pieces[0]->geometry->ReleaseGpuResources();
    model.pieces[0]->geometry->Upload();
    EXPECT_TRUE(model.IsCurrentForDevice(renderer.get()));
}

TEST_F(ModelRender, BuildContextReady)
{
    ModelBuildContext context;
    int worker = 0;
    context.worker = &worker;
    EXPECT_FALSE(Model::IsBuildContextReady(context));  // no asset worker pool
    {
        AssetWorkerPool workers(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);
        EXPECT_TRUE(Model::IsBuildContextReady(context));
        DeferredRenderContext_OGL* main = s_device->GetMainContext();
        main->SetStopping(true);  // a reset pending
        EXPECT_FALSE(Model::IsBuildContextReady(context));
        main->SetStopping(false);
        context.worker = nullptr;
        EXPECT_FALSE(Model::IsBuildContextReady(context));
    }
    context.worker = &worker;
    EXPECT_FALSE(Model::IsBuildContextReady(context));
}

}  // namespace
}  // namespace mrv
