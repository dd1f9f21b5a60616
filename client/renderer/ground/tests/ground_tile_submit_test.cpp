// Ground submission on a Mesa device: which passes queue the level, in which queue and layer,
// the view depth and sort key, the minimap's raised matrix, the callback pool's heap overflow
// and the point-light test.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <vector>

#include "client/renderer/core/tests/BloomPreference.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/PointLightShadowRange.h"
#include "client/renderer/lighting/SunShadowRange.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/tests/GlslangValidate.h"
#include "GroundTestSupport.h"

namespace mrv {
namespace {

// Holds one renderable built in place inside its own storage. The renderable is given the
// addresses of node and fade, so a Level must stay where it was built; the fixture keeps each one
// behind a unique_ptr. The destructor is called by hand because placement construction has no
// matching delete, and it runs while node and fade still exist.
struct Level {
    alignas(GroundTileRenderable) unsigned char storage[sizeof(GroundTileRenderable)];
    // Null until CreateFromArrays has built the renderable; the destructor then has nothing to
    // destroy.
    GroundTileRenderable* r = nullptr;
    Matrix4x4 node;
    float fade = 0.0f;
    ~Level() {
        if (r != nullptr) r->~GroundTileRenderable();
    }
};

// Gives each test a bare renderer, a set of empty queues and a view. A test adds the passes it
// wants, makes a level, calls Submit and reads the outcome from the queue entries and from the
// level's drawState. Submit leaves earlier entries in place, so tests that loop over cases clear
// the queues between them.
class GroundTileSubmitTest : public test::GroundDeviceTest {
protected:
    void SetUp() override {
        GroundDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so without this
        // check the code below would go on with no device.
        if (HasFatalFailure()) return;
        renderer = test::MakeBareRenderer();
        for (RenderPassSlot& slot : slots) {
            for (RenderQueue& queue : slot.queues) queue.sortMode = 1;
        }
    }

    // A level of one triangle with the given bounds; it outlives the queues.
    Level* MakeLevel(int32_t level, const float min[3], const float max[3], bool withNode = true) {
        // The vector may move its unique_ptrs as it grows, but the Level objects keep their
        // addresses, so pointers returned earlier and those held by queued callbacks stay valid.
        levels.push_back(std::make_unique<Level>());
        Level* held = levels.back().get();
        // The translation sits in row 3. These values return in the expected world matrices, for
        // example x = 3 * 32768 + 16383 = 114687.
        held->node(3, 0) = 3.0f * 32768.0f;
        held->node(3, 1) = 10.0f;
        held->node(3, 2) = 5.0f * 32768.0f;
        // The vertices are all zero: the tests steer depth, span and light reach through lo and
        // hi, not through the geometry. Three vertices match the one triangle given to batch 0.
        std::vector<GroundVertex> vertices(3, GroundVertex{});
        std::vector<GroundPositionVertex> positions(3, GroundPositionVertex{});
        GroundBatchMap batches;
        batches.Get(0).triangleCount = 1;
        const float lo[4] = {min[0], min[1], min[2], 0.0f}, hi[4] = {max[0], max[1], max[2], -1.0f};
        // The address of fade is handed over, not its value, so a test can set level->fade after
        // this call and the next Submit picks it up. Without a node, the world matrix carries the
        // packing offset alone.
        held->r = GroundTileRenderable::CreateFromArrays(held->storage, level, lo, hi, vertices, positions, 4, 8192,
                                                         -1, nullptr, batches, withNode ? &held->node : nullptr,
                                                         &held->fade);
        return held;
    }
    // The view receives raw pointers while the fixture's vector owns the passes, so the passes
    // last for the whole test body.
    void AddPasses(std::initializer_list<int32_t> indices) {
        for (int32_t index : indices) {
            passes.push_back(std::make_unique<test::CountingPass>(index, "p", log));
            view.AddPass(passes.back().get());
        }
    }
    // A pass's index is also the index of its slot, so pass 9 queues into slots[9].
    size_t Queued(int32_t pass, int queue) { return slots[pass].queues[queue].entries.size(); }
    size_t QueuedAnywhere() {
        size_t n = 0;
        for (const RenderPassSlot& slot : slots) {
            for (const RenderQueue& queue : slot.queues) n += queue.entries.size();
        }
        return n;
    }
    // The cast is unchecked and relies on these queues holding ground callbacks alone. The entry
    // must exist, so callers first assert the count with Queued. The reference is good until the
    // queue is cleared.
    GroundTileDrawCallback& Callback(int32_t pass, int queue, size_t i = 0) {
        return *static_cast<GroundTileDrawCallback*>(slots[pass].queues[queue].entries[i].drawItem);
    }

    std::unique_ptr<SceneRenderer> renderer;
    // Declared before the queues: the queues' callbacks are released first.
    std::vector<std::unique_ptr<Level>> levels;
    RenderPassSlot slots[kQueueSlotCount];
    RenderViewDesc view;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<test::CountingPass>> passes;
};

TEST_F(GroundTileSubmitTest, LevelZeroTakesTheShadowPassOnlyWhenHighEnough) {
    AddPasses({0});
    struct Case {
        int32_t level;
        float span;
        bool queued;
        int32_t flagsAfter;
    };
    // The limit of 1850 is inclusive and binds level 0: a span of 1849 is refused and 1850 is
    // taken, while level 2 passes with a span of 0. A refusal also clears bit 0 of the flags,
    // which flagsAfter checks.
    const Case cases[] = {{0, 1849.0f, false, 0}, {0, 1850.0f, true, 1}, {2, 0.0f, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " span " << c.span);
        // The box starts at y = 100, so its top and its height differ. In the first case the top
        // is at 1949, above the limit, yet the level must be refused because the height is 1849.
        const float lo[3] = {0, 100, 0}, hi[3] = {10, 100 + c.span, 10};
        auto level = MakeLevel(c.level, lo, hi);
        level->r->flags |= 1;
        level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
        EXPECT_EQ(Queued(0, 0), c.queued ? 1u : 0u);
        EXPECT_EQ(level->r->flags & 1, c.flagsAfter);
        // Clearing queue 0 is enough here, since a level that does not fade goes to that queue in
        // the shadow pass. A leftover entry would spoil the next count.
        for (RenderPassSlot& slot : slots) slot.queues[0].entries.clear();
    }
    // Without bit 0 no level takes part.
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 5000, 10};
    // The height of 5000 is well over the limit, so the missing flag bit is what keeps this level
    // out.
    auto level = MakeLevel(0, lo, hi);
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(QueuedAnywhere(), 0u);
}

TEST_F(GroundTileSubmitTest, AFadingLevelMovesItsLitDrawsToQueueThree) {
    AddPasses({0, 2, 3, 4, 5, 9});
    EffectBlockSet& effects = renderer->EffectBlocks();
    struct Expect {
        int32_t pass;
        int queue;
        uint8_t layer;
    };
    // With TRANSITIONS on, passes 0 and 5 keep queue 0 and layer 4. The other four move to queue
    // 3, and of those passes 2 and 4 also change to layer 1 while 3 and 9 stay in layer 4.
    const Expect fading[] = {{0, 0, 4}, {2, 3, 1}, {3, 3, 4}, {4, 3, 1}, {5, 0, 4}, {9, 3, 4}};
    const Expect steady[] = {{0, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {5, 0, 4}, {9, 0, 4}};
    for (bool transitions : {true, false}) {
        SCOPED_TRACE(transitions ? "TRANSITIONS" : "no TRANSITIONS");
        effects.SetEnabled(EFFECT_TRANSITIONS, transitions);
        const float lo[3] = {0, 0, 0}, hi[3] = {10, 5000, 10};
        auto level = MakeLevel(1, lo, hi);
        // The fade is the same in both rounds, so the enabled effect alone decides whether the
        // level counts as fading.
        level->fade = -0.5f;
        // Bit 0 admits the level to pass 0 and the occlusion flag admits it to pass 9; without
        // both, the total of six would not be reached.
        level->r->flags |= 1;
        level->r->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
        level->r->Submit(slots, *renderer, view, effects);
        // Six entries in total, together with one in each expected queue below, leave no room for
        // a stray or doubled entry.
        EXPECT_EQ(QueuedAnywhere(), 6u);
        for (const Expect& e : transitions ? fading : steady) {
            ASSERT_EQ(Queued(e.pass, e.queue), 1u) << "pass " << e.pass;
            // The layer is the top byte of the sort key, so it outweighs depth and program when
            // keys are compared.
            EXPECT_EQ(slots[e.pass].queues[e.queue].entries[0].key >> 56, e.layer) << "pass " << e.pass;
            // The callback carries the fade value even when TRANSITIONS is off and the draw is
            // queued as a steady one.
            EXPECT_EQ(Callback(e.pass, e.queue).fadeValue, -0.5f);
        }
        for (RenderPassSlot& slot : slots) {
            for (RenderQueue& queue : slot.queues) queue.entries.clear();
        }
    }
    effects.SetEnabled(EFFECT_TRANSITIONS, false);
}

class PlainBlock final : public EffectBlock {};

// The start-up effect set (blocks this build lacks stand in as plain ones) gives pass 4 its
// program 6 and pass 3 its program 7, with and without an atlas: the texts link in the
// validator and the shader manager's programs reach state 6 on the ground layout.
TEST_F(GroundTileSubmitTest, TheStartUpMasksLinkProgramsSixAndSeven) {
    AddPasses({3, 4});
    EffectBlockSet& effects = renderer->EffectBlocks();
    for (uint32_t i = 0; i < kEffectCount; ++i) {
        if (!effects.GetBlock(static_cast<uint8_t>(i)).IsAvailable()) {
            effects.ReplaceBlockForTest(static_cast<uint8_t>(i), std::make_unique<PlainBlock>(), false);
        }
    }
    EnableStartupEffects(effects, false);
    // Bindings: none, a material set without an atlas, and one bound to an atlas (no textures
    // are needed to choose the key).
    auto bare = std::make_shared<MaterialSet>(nullptr, MaterialRefList{}, false);
    auto atlas = std::make_shared<MaterialSet>(
        std::make_shared<TextureAtlas>(nullptr, -1, TextureAtlasLayout::Preset(0), &AtlasKind::kValues[0], uint8_t(0)),
        MaterialRefList{}, false);
    const struct {
        const char* name;
        std::shared_ptr<MaterialSet> binding;
        bool withAtlas;
    } cases[] = {{"without binding", nullptr, false}, {"set without atlas", bare, false}, {"with atlas", atlas, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool withAtlas = c.withAtlas;
        const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
        auto level = MakeLevel(1, lo, hi);
        // The binding has to be in place before Submit, which chooses the program keys from it.
        level->r->drawState.atlas = c.binding;
        level->r->Submit(slots, *renderer, view, effects);
        for (int32_t pass : {3, 4}) {
            const ShaderProgramRef& ref = level->r->drawState.programs[static_cast<size_t>(pass)];
            // The key bit follows the atlas, not the binding: a material set without an atlas
            // gives the same result as no binding at all.
            EXPECT_EQ(ref.key.Test(GroundFeatureIndex("TEXTURE_ATLAS")), withAtlas) << pass;
            ASSERT_TRUE(ref.program) << pass;
            const uint32_t number = pass == 4 ? 6 : 7;
            const ShaderSourcePair stages = ShaderSourceRegistry::Instance().GetPair(number);
            // The sources are written with the very mask that Submit chose, so the validator sees
            // the feature combination this draw uses and not a made-up one.
            const uint64_t mask[2] = {ref.key.words[0], ref.key.words[1]};
            std::string vs, fs, output;
            ASSERT_TRUE(stages.vertex->WriteSource(vs, GL_VERTEX_SHADER, mask));
            ASSERT_TRUE(stages.fragment->WriteSource(fs, GL_FRAGMENT_SHADER, mask));
            // A result of 0 means the two stages compiled and linked; the validator's text is
            // shown on failure.
            EXPECT_EQ(test::ValidateLinked(vs, fs, output), 0) << "program " << number << "\n" << output;
            ShaderProgramEntry& entry = *ref.program;
            EXPECT_TRUE(entry.hasTexts);
            // Waiting first lets a single poll see the finished program; without it, the poll
            // could find the program still on its way to state 6.
            entry.program.WaitUntilReady();
            EXPECT_EQ(entry.PollReady(&effects), 6) << "program " << number << ": " << entry.program.GetLastError();
        }
        for (RenderPassSlot& slot : slots) {
            for (RenderQueue& queue : slot.queues) queue.entries.clear();
        }
    }
}

TEST_F(GroundTileSubmitTest, TheOcclusionPassWantsTheOcclusionFlag) {
    AddPasses({9});
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    auto level = MakeLevel(1, lo, hi);
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(QueuedAnywhere(), 0u);
    // The same level is submitted again with one flag changed, so the flag is the sole difference
    // between no entry and one entry.
    level->r->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(Queued(9, 0), 1u);
}

TEST_F(GroundTileSubmitTest, DepthAndSortKey) {
    AddPasses({2});
    // View depth is z: a box wholly behind the view has depth 0, one in front its nearest z.
    const float behindLo[3] = {0, 0, -50}, behindHi[3] = {10, 10, -20};
    // Made without a node, so the matrix checks below see the packing offset by itself.
    auto behind = MakeLevel(1, behindLo, behindHi, false);
    behind->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    ASSERT_EQ(Queued(2, 0), 1u);
    EXPECT_EQ(Callback(2, 0).viewDepth, 0.0f);
    const uint64_t key = slots[2].queues[0].entries[0].key;
    EXPECT_EQ(key >> 56, 4u);
    // The key holds the layer in bits 56 to 63, the inverted depth in bits 24 to 55, zero in bits
    // 16 to 23 here, and the program id in the low 16 bits. Depth 0 inverts to 0xFFFFFFFF, so
    // nearer draws have greater keys within a layer.
    EXPECT_EQ((key >> 24) & 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ((key >> 16) & 0xFFu, 0u);
    EXPECT_EQ(key & 0xFFFFu, behind->r->drawState.programs[2].ProgramId());
    // The world matrix undoes the packing offset.
    EXPECT_EQ(Callback(2, 0).worldMatrix(3, 0), 16383.0f);
    EXPECT_EQ(Callback(2, 0).worldMatrix(3, 2), 16383.0f);

    const float frontLo[3] = {0, 0, 20.25f}, frontHi[3] = {10, 10, 50};
    auto front = MakeLevel(1, frontLo, frontHi, false);
    front->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    // The entry from the first submission is still queued, so the new one is at index 1.
    ASSERT_EQ(Queued(2, 0), 2u);
    EXPECT_EQ(Callback(2, 0, 1).viewDepth, 20.25f);
    // The callback keeps the depth of 20.25, but the key takes its whole part: 0xFFFFFFFF - 20 =
    // 0xFFFFFFEB. Draws whose depths share a whole part therefore tie on this field.
    EXPECT_EQ((slots[2].queues[0].entries[1].key >> 24) & 0xFFFFFFFFu, 0xFFFFFFFFu - 20u);
}

TEST_F(GroundTileSubmitTest, OnlyTheMinimapRaisesTheWorldMatrix) {
    AddPasses({0, 2, 3, 4, 5});
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 5000, 10};
    auto level = MakeLevel(1, lo, hi);
    // Pass 0 needs this bit; without it the first count asserted below would fail.
    level->r->flags |= 1;
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    for (int32_t pass : {0, 2, 3, 4, 5}) {
        ASSERT_EQ(Queued(pass, 0), 1u) << pass;
        const Matrix4x4& m = Callback(pass, 0).worldMatrix;
        // The node's y is 10, and pass 5 adds 100 to it. The other passes must keep 10, so the
        // raised matrix must not leak into callbacks made for them.
        EXPECT_EQ(m(3, 1), pass == 5 ? 110.0f : 10.0f) << pass;
        EXPECT_EQ(m(3, 0), 3.0f * 32768.0f + 16383.0f) << pass;
    }
}

TEST_F(GroundTileSubmitTest, NothingIsQueuedWithoutBuffers) {
    AddPasses({0, 2, 3, 4, 5, 9});
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 5000, 10};
    // This level is a local and not in the fixture's list, so it is destroyed before the queues
    // are. That works because nothing is queued that could refer to it.
    auto level = std::make_unique<Level>();
    std::vector<GroundVertex> vertices;
    std::vector<GroundPositionVertex> positions;
    GroundBatchMap batches;
    const float lo4[4] = {lo[0], lo[1], lo[2], 0}, hi4[4] = {hi[0], hi[1], hi[2], -1};
    level->r = GroundTileRenderable::CreateFromArrays(level->storage, 1, lo4, hi4, vertices, positions, 4, 8192, -1,
                                                      nullptr, batches, nullptr, nullptr);
    // Both admission flags are set and all six passes are present, so the empty vertex arrays are
    // the remaining reason for queuing nothing.
    level->r->flags |= 1;
    level->r->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(QueuedAnywhere(), 0u);
}

TEST_F(GroundTileSubmitTest, AFailedUploadQueuesNothing) {
    AddPasses({0, 2, 3, 4, 5, 9});
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 5000, 10};
    Level* level = nullptr;
    {
        // The shim covers the level's construction alone and is gone before Submit, so Submit has
        // to notice the failed upload from the state the level was left in.
        test::BufferCreationShim shim(2);
        level = MakeLevel(1, lo, hi);
    }
    // In OpenGL the name 0 stands for no buffer object.
    EXPECT_EQ(level->r->vertexBuffer.GetName(), 0u);
    level->r->flags |= 1;
    level->r->drawState.drawFlags |= GroundTileDrawState::kOcclusionFlag;
    level->r->Submit(slots, *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(QueuedAnywhere(), 0u);
}

TEST_F(GroundTileSubmitTest, ALightSphereJustTouchingTheBoxLightsTheDraw) {
    AddPasses({4});
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(25, true);  // POINT_LIGHTING
    ASSERT_TRUE(effects.EnabledMask().Test(25));
    // Half extents (3, 0, 4): R = 5 around the centre (3, 0, 4).
    const float lo[3] = {0, 0, 0}, hi[3] = {6, 0, 8};
    // The light's radius is 2, so the limit is 5 + 2 = 7 from the centre at z = 4. At z = 11 the
    // distance is exactly 7 and counts as lit; at 11.5 it is 7.5 and does not. The light at 11
    // reaches down to z = 9 while the box ends at 8, so the test is against the box's bounding
    // sphere, not the box.
    for (float z : {11.0f, 11.5f}) {
        auto grid = std::make_shared<MapSquareLightGrid>();
        grid->block = std::make_shared<MapSquareLightGridBlock>(0);
        grid->block->lights.push_back(PointLightSphere{3.0f, 0.0f, z, 2.0f});
        // The second round registers another grid for the same square, and the new one must take
        // the place of the old for the check on pointLights to hold.
        MapSquareLightGrids::Register(0, 0, grid);
        auto level = MakeLevel(1, lo, hi, false);
        level->r->Submit(slots, *renderer, view, effects);
        // The grid is attached even when its light does not reach the draw; the allow bit alone
        // tells the two cases apart.
        EXPECT_EQ(level->r->pointLights, grid);
        EXPECT_EQ(level->r->drawState.programs[4].allow.Test(25), z == 11.0f) << z;
        slots[4].queues[0].entries.clear();
    }
    // A square without a grid entry gets none and no point lighting.
    MapSquareLightGrids::Remove(0, 0);
    auto level = MakeLevel(1, lo, hi, false);
    level->r->Submit(slots, *renderer, view, effects);
    EXPECT_EQ(level->r->pointLights, nullptr);
    EXPECT_FALSE(level->r->drawState.programs[4].allow.Test(25));
    EXPECT_EQ(MapSquareLightGrids::Entries().count(0), 0u) << "a lookup adds no entry";
    effects.SetEnabled(25, false);
}

// Carries the far distance through the SunShadowRange interface without any rendering work of its
// own.
class SunRangeBlock final : public EffectBlock, public SunShadowRange {
public:
    void SetCascadeFarDistance(float distance) override { m_far = distance; }
    float CascadeFarDistance() const override { return m_far; }

private:
    float m_far = 0.0f;
};

// Pass 4 takes sun shadows for a draw nearer than the cascades' far distance (17500 outside
// capture mode), and deferred ones with them only when the draw does not fade.
TEST_F(GroundTileSubmitTest, SunShadowsReachDrawsWithinTheCascadesFarDistance) {
    AddPasses({4});
    constexpr uint32_t kDeferredShadows = 27;
    EffectBlockSet& effects = renderer->EffectBlocks();
    // Stand-ins that can be enabled without the device resources of the real blocks.
    auto sun = std::make_unique<SunRangeBlock>();
    // The raw pointer is taken before ownership moves into the effect set, and it is valid as long
    // as the block stays there.
    SunRangeBlock* range = sun.get();
    range->SetCascadeFarDistance(SunShadowRange::kStandardFarDistance);
    effects.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(sun), false);
    effects.ReplaceBlockForTest(kDeferredShadows, std::make_unique<PlainBlock>(), false);
    struct Case {
        bool sunInSet, deferredInSet;
        float nearZ;
        float fade;
        bool sun, deferred;
    };
    const Case cases[] = {
        {true, true, 17499.0f, 0.0f, true, true},     // near, steady
        {true, true, 17500.0f, 0.0f, false, false},   // at the far distance
        {true, true, 100.0f, -0.5f, true, false},     // a fading draw: no deferred shadows
        {true, false, 100.0f, 0.0f, true, false},     // the set without deferred shadows
        {false, true, 100.0f, 0.0f, false, false},    // the set without sun shadows
    };
    // Without TRANSITIONS the case with fade -0.5 would count as steady and would be allowed
    // deferred shadows.
    effects.SetEnabled(EFFECT_TRANSITIONS, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sun " << c.sunInSet << " deferred " << c.deferredInSet << " z "
                                        << c.nearZ << " fade " << c.fade);
        effects.SetEnabled(EFFECT_SUNLIGHT_SHADOWS, c.sunInSet);
        effects.SetEnabled(kDeferredShadows, c.deferredInSet);
        ASSERT_EQ(effects.EnabledMask().Test(EFFECT_SUNLIGHT_SHADOWS), c.sunInSet);
        // The nearest z decides. The first box runs from 17499 to 17509, across the far distance,
        // and still takes shadows; one starting at 17500 does not, as the comparison is strict.
        const float lo[3] = {0, 0, c.nearZ}, hi[3] = {10, 10, c.nearZ + 10};
        auto level = MakeLevel(1, lo, hi, false);
        level->fade = c.fade;
        level->r->Submit(slots, *renderer, view, effects);
        const EffectMask& allow = level->r->drawState.programs[4].allow;
        EXPECT_EQ(allow.Test(EFFECT_SUNLIGHT_SHADOWS), c.sun);
        // Deferred shadows depend on sun shadows: in the last case the set has them and the draw
        // is near, yet they stay off because the sun effect is missing.
        EXPECT_EQ(allow.Test(kDeferredShadows), c.deferred);
        EXPECT_FALSE(allow.Test(EFFECT_POINT_LIGHT_SHADOWS));
        // All queues of pass 4 are cleared, not just queue 0, because the fading case goes to
        // queue 3.
        for (RenderQueue& queue : slots[4].queues) queue.entries.clear();
    }
    effects.SetEnabled(EFFECT_TRANSITIONS, false);
    effects.SetEnabled(EFFECT_SUNLIGHT_SHADOWS, false);
    effects.SetEnabled(kDeferredShadows, false);
}

// Reports a fixed distance and says that shadowed lights exist, so the cases below turn on the
// effect set and the draw's depth alone.
class PointRangeBlock final : public EffectBlock, public PointLightShadowRange {
public:
    float ShadowDistance() const override { return 12500.0f; }
    bool HasShadowedLights() const override { return true; }
};

// Pass 4 samples point-light shadows when the set has them with point lighting and the draw is
// nearer than the shadow block's distance.
TEST_F(GroundTileSubmitTest, PointLightShadowsReachPointLitDrawsWithinTheShadowDistance) {
    AddPasses({4});
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.ReplaceBlockForTest(EFFECT_POINT_LIGHT_SHADOWS, std::make_unique<PointRangeBlock>(), false);
    struct Case {
        bool shadowsInSet, lightingInSet;
        float nearZ;
        bool shadows;
    };
    // This test registers no light grid, yet the first case expects shadows: the bit follows the
    // enabled effects and the distance, not whether a light touches the draw.
    const Case cases[] = {
        {true, true, 12499.0f, true},    // near
        {true, true, 12500.0f, false},   // at the distance
        {true, false, 100.0f, false},    // no point lighting in the set
        {false, true, 100.0f, false},    // no point-light shadows in the set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shadows " << c.shadowsInSet << " lighting " << c.lightingInSet << " z "
                                        << c.nearZ);
        effects.SetEnabled(EFFECT_POINT_LIGHT_SHADOWS, c.shadowsInSet);
        effects.SetEnabled(25, c.lightingInSet);  // POINT_LIGHTING
        ASSERT_EQ(effects.EnabledMask().Test(EFFECT_POINT_LIGHT_SHADOWS), c.shadowsInSet);
        const float lo[3] = {0, 0, c.nearZ}, hi[3] = {10, 10, c.nearZ + 10};
        auto level = MakeLevel(1, lo, hi, false);
        level->r->Submit(slots, *renderer, view, effects);
        EXPECT_EQ(level->r->drawState.programs[4].allow.Test(EFFECT_POINT_LIGHT_SHADOWS), c.shadows);
        for (RenderQueue& queue : slots[4].queues) queue.entries.clear();
    }
    effects.SetEnabled(EFFECT_POINT_LIGHT_SHADOWS, false);
    effects.SetEnabled(25, false);
}

TEST_F(GroundTileSubmitTest, The257thCallbackComesFromTheHeap) {
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    auto level = MakeLevel(1, lo, hi);
    const int32_t before = GroundTileDrawCallbackPool::Count();
    // The pool is shared by all tests in the process, so the counts below hold only if it starts
    // empty.
    ASSERT_EQ(before, 0);
    std::vector<GroundTileDrawCallback*> callbacks;
    OrientedBox box;
    // More batches than a byte can count. They go to the first callback, which must report all 300
    // and still return the last one, while the others get an empty span.
    const std::vector<uint8_t> many(300, 3);
    for (int i = 0; i < 257; ++i) {
        callbacks.push_back(GroundTileDrawCallback::Create(*level->r, i == 0 ? std::span<const uint8_t>(many)
                                                                              : std::span<const uint8_t>(),
                                                           box, 0.0f, &level->r->vertexBinding));
    }
    // Of the 257 callbacks made, the count covers the 256 in the pool; the last is on the heap, so
    // releasing it leaves the count unchanged.
    EXPECT_EQ(GroundTileDrawCallbackPool::Count(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(GroundTileDrawCallbackPool::Holds(callbacks[static_cast<size_t>(i)]));
    EXPECT_FALSE(GroundTileDrawCallbackPool::Holds(callbacks.back()));
    EXPECT_EQ(callbacks.front()->batchCount, 300u);
    EXPECT_EQ(callbacks.front()->Batches()[299], 3);
    callbacks.back()->Release();
    EXPECT_EQ(GroundTileDrawCallbackPool::Count(), 256);
    // Released out of order, the pool hands its slots out again.
    for (int i = 255; i >= 0; i -= 2) callbacks[static_cast<size_t>(i)]->Release();
    for (int i = 0; i < 256; i += 2) callbacks[static_cast<size_t>(i)]->Release();
    EXPECT_EQ(GroundTileDrawCallbackPool::Count(), 0);
    // A null vertex binding is accepted here, since the callback is released without being drawn.
    GroundTileDrawCallback* again = GroundTileDrawCallback::Create(*level->r, {}, box, 0.0f, nullptr);
    EXPECT_TRUE(GroundTileDrawCallbackPool::Holds(again));
    again->Release();
}

TEST(GroundTileDraw, AnimationTimeWrapsAt65535) {
    // The period is 65535, not 65536: 70000 - 65535 = 4465. A negative time wraps up into the
    // range, -10 + 65535 = 65525, and a time already inside keeps its fraction.
    EXPECT_EQ(GroundTileDrawCallback::AnimationTime(70000.0f), 4465.0f);
    EXPECT_EQ(GroundTileDrawCallback::AnimationTime(-10.0f), 65525.0f);
    EXPECT_EQ(GroundTileDrawCallback::AnimationTime(12.5f), 12.5f);
}

// The lit pass keeps HDR_SCALE in its key exactly while the Bloom preference is on.
TEST_F(GroundTileSubmitTest, HdrScaleFollowsTheBloomPreference) {
    AddPasses({4});
    EffectBlockSet& effects = renderer->EffectBlocks();
    const uint32_t hdr = GroundFeatureIndex("HDR_SCALE");
    // A plain block makes sure the effect can be enabled, which the assertion below confirms
    // before the preference is tried.
    effects.ReplaceBlockForTest(uint8_t(hdr), std::make_unique<PlainBlock>(), false);
    effects.SetEnabled(uint8_t(hdr), true);
    ASSERT_TRUE(effects.EnabledMask().Test(hdr));
    const float lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    auto level = MakeLevel(1, lo, hi);
    // The allow bit is set once, ahead of the loop, so the preference is what changes from one
    // round to the next.
    level->r->drawState.programs[4].allow.Set(hdr);
    // One level is submitted four times, and the return to 0 after 2 checks that the bit is taken
    // out of a key that had it. Both 2 and 3 count as on.
    for (int32_t bloom : {0, 2, 0, 3}) {
        test::SetBloomPreference(*renderer, bloom);
        level->r->Submit(slots, *renderer, view, effects);
        ASSERT_EQ(QueuedAnywhere(), 1u);
        EXPECT_EQ(level->r->drawState.programs[4].key.Test(hdr), bloom != 0) << "Bloom " << bloom;
        for (RenderPassSlot& slot : slots) {
            for (RenderQueue& queue : slot.queues) queue.entries.clear();
        }
    }
}

}  // namespace
}  // namespace mrv
