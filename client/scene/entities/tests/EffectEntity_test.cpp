// Graphic effects over a real definition manager: effect and sequence records packed from
// effectentity.table and served by the loopback content server; models come from the effect
// list's model cache and frames from the sequences' loaded-form cache. World effects go through
// the world's effect list on a 3 x 3-square world, character effects into a character's slots.
// Expected tables are effect_reference.py's output (pasted below with the command).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/animation/SequencePlayer.h"
#include "client/config/DefinitionTable.h"
#include "client/config/TickSyncTable.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/EffectAnimType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/models/ModelParticlePoint.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldTick.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/scene/entities/tests/FlatSquare.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Ids are the files' positions in effectentity.table.
const std::vector<std::string>& ServedSequences()
{
    static const std::vector<std::string> names = {"fxs_keep", "fxs_restart", "fxs_replace",   "fxs_low",
                                                   "fxs_high", "fxs_short",   "fxs_short_stop", "fxs_sounds"};
    return names;
}
const std::vector<std::string>& ServedEffects()
{
    static const std::vector<std::string> names = {"fx_keep",  "fx_restart",  "fx_replace", "fx_low",
                                                   "fx_high",  "fx_short",    "fx_no_model", "fx_still",
                                                   "fx_ground", "fx_restart_once", "fx_turned", "fx_short_stop", "fx_sounds"};
    return names;
}
constexpr int32_t kKeep = 0, kShort = 5, kNoModel = 6, kStill = 7, kGround = 8, kTurned = 10, kShortStop = 11,
                  kSounds = 12;
constexpr int32_t kNoRecord = 200;
// The sequence of each effect id (-1 none), as the table gives it.
constexpr int32_t kEffectSequence[] = {0, 1, 2, 3, 4, 5, 5, -1, -1, 1, -1, 6, 7};

std::string ServedManifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::pair<std::string, std::string> swaps[] = {
        {test::ArchiveJson(20, {test::GroupJson(0, test::EmptyRecords(1))}),
         test::ArchiveJson(20, {test::FixtureGroup(0, ServedSequences())})},
        {test::ArchiveJson(21, {test::GroupJson(1, test::EmptyRecords(1))}),
         test::ArchiveJson(21, {test::FixtureGroup(0, ServedEffects())})}};
    for (const auto& [from, to] : swaps) {
        const size_t at = manifest.find(from);
        if (at == std::string::npos) return std::string();
        manifest.replace(at, from.size(), to);
    }
    return manifest;
}

// Ground h = slope x world x; its tile data can be held back (pending).
class SlopeSquare final : public test::FlatSquare {
public:
    SlopeSquare(int32_t sx, const float* s, const bool* b) : originX(sx * 32768), slope(s), built(b) {}
    bool IsTileDataComplete(TileData) const override { return *built; }
    int32_t GetHeight(TileData, int32_t, int32_t lx, int32_t, int32_t, int32_t) const override
    {
        return int32_t(*slope * float(originX + lx));
    }
    const TileDataEntry* GetEntry(TileData, int32_t index) const override { return index == 0 ? &entry : nullptr; }
    // One tile may carry what stands above it (tile flag 0x4) on level 0, one may be a bridge
    // (tile flag 0x2 on level 1).
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        if (level == 0 && x == supportX && z == supportZ) return 0x4;
        if (level == 1 && x == bridgeX && z == bridgeZ) return 0x2;
        return test::FlatSquare::GetTileFlags(level, x, z);
    }
    // A lit square hands out one term; the others have no environment.
    bool GetEnvironmentAt(SHIrradianceTerms& out, uint64_t) const override
    {
        if (light == 0.0f) return false;
        out = SHIrradianceTerms{};
        out.terms[0][0] = light;
        return true;
    }

    int32_t originX;
    const float* slope;
    const bool* built;
    TileDataEntry entry;
    float light = 0.0f;
    int32_t supportX = -1, supportZ = -1;
    int32_t bridgeX = -1, bridgeZ = -1;
};

class SlotCharacter final : public CharacterEntity {
public:
    SlotCharacter(const CharacterCreation& creation, const std::shared_ptr<EntityWorld>& world)
        : CharacterEntity(creation, new SceneNode(0), world, kEntityPlayer, 0)
    {
    }
    void RefreshHeadIcons(void*) override {}
    void SetOverheadText(const std::string&, int32_t, int32_t) override {}
    const ArchiveStatus* GetBodyModel(AssetRequestHandle&) override { return ArchiveStatus::Missing; }
    const ArchiveStatus* GetHeadModel(AssetRequestHandle&) override { return ArchiveStatus::Missing; }
    void ApplySlotOverrides(const AnimSequenceType&) override {}
    void ClearSlotOverrides() override {}
    bool IsAwaitingDefinition() const override { return false; }
    void ApplyModelBounds() override {}
    int16_t ComputePickPriority(int32_t, uint64_t) override { return priority; }

    int16_t priority = 10;
};

// An NPC without a type whose body model the test hands in, picked like any shown NPC.
class ActingNpc final : public NpcEntity {
public:
    ActingNpc(const CharacterCreation& creation, const std::shared_ptr<EntityWorld>& world,
              std::shared_ptr<Model> bodyModel)
        : NpcEntity(creation, nullptr, new SceneNode(0), world, kEntityNpc, 0), body(std::move(bodyModel))
    {
    }
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override
    {
        request.result = body;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetHeadModel(AssetRequestHandle&) override { return ArchiveStatus::Missing; }
    int16_t ComputePickPriority(int32_t, uint64_t) override { return 10; }
    void ApplyModelBounds() override {}

    std::shared_ptr<Model> body;
};

// A heap system whose one emitter holds a particle until it is taken away.
ParticleSystem* AddLiveSystem(ModelEmitterList& list, ParticleManager& manager)
{
    auto* system = new ParticleSystem(&manager);
    system->emitters.PushBack(ParticleEmitter());
    system->emitters[0].particles.PushBack(Particle{});
    list.handles.PushBack(ParticleSystemHandle{system, 0x100});
    return system;
}

class EffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::SuiteRenderDevice::Start();
        const std::string manifest = ServedManifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds archives 20 and 21";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    static void TearDownTestSuite() { test::SuiteRenderDevice::Stop(); }

    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        SceneNodeRegistry::Create();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        world = std::make_shared<EntityWorld>();
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                *world->MutableCell(x, z) = {std::make_shared<SlopeSquare>(x, &slope, &groundBuilt), ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        // A group node, as the world scene's root: the scene walk goes through its children.
        world->entityRoot = new SceneNode(8);
        ASSERT_TRUE(served.Start(s_root));
        ASSERT_TRUE(Until([&] { return served.manager->State() == DefinitionLoadState::Ready; }));
        PrepareRecords();
        EffectListContext context;
        context.renderContext = renderer.get();
        context.definitions = served.manager.get();
        context.currentScene = [this] { return sceneShown ? world : nullptr; };
        context.frameCounter = [this] { return frame; };
        context.steadySeconds = [this] { return seconds; };
        list = std::make_unique<EffectEntityList>(nullptr, std::move(context));
        view.currentScene = world;
        creation.worldView = &view;
        creation.definitions = served.manager.get();
        creation.clock = [] { return uint64_t(0); };
    }
    void TearDown() override
    {
        characters.clear();
        list.reset();
        if (TickSyncTable::Instance() != nullptr) TickSyncTable::DestroyInstance();
        models.clear();
        loadedForms.clear();
        sequenceRecords.clear();
        served.manager.reset();
        served.source.reset();
        served.store.reset();
        view.currentScene.reset();
        delete world->entityRoot;
        world.reset();
        renderer.reset();
        RendererDefinitionList::Instance().publishedCount.store(published);
        SceneNodeRegistry::Destroy();
    }

    bool Until(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        return served.store->TickUntil([&] {
            served.manager->Update();
            return done();
        }, timeoutMs);
    }
    TypeList* Row(int32_t row) const { return served.manager->RowList(row); }
    // The model cached for an effect id (every id but kNoModel has one).
    Model& CachedModel(int32_t id) { return *models[size_t(id < kNoModel ? id : id - 1)]; }
    // One emitter and one effector kind compiled as the renderer does once loaded, and one
    // emitter point of the emitter kind on the cached model of the effect id.
    void GiveEmitterPoint(int32_t id)
    {
        ParticleDefinitionTable& table = renderer->Particles().Table();
        ASSERT_TRUE(table.emitterEntries.Resize(2, kArrayReallocate));
        ParticleDefinition::SetDefaults(table.emitterEntries.Data(), 2);
        ASSERT_TRUE(table.effectorEntries.Resize(2, kArrayReallocate));
        table.emitterIdBound = 1;
        table.effectorIdBound = 1;
        renderer->Particles().CompileDefinitions();
        ASSERT_TRUE(renderer->Particles().Compiled());
        auto point = std::make_shared<ModelParticlePoint>();
        point->kind = ModelParticlePoint::kEmitter;
        point->id = 0;
        for (auto& c : point->corners) c.bone = -1;
        point->corners[1] = {16.0f, 0.0f, 0.0f, -1};
        point->corners[2] = {0.0f, 0.0f, 16.0f, -1};
        CachedModel(id).emitterPoints = {point};
    }
    // Loads every record, caches a renderable model for each effect with a model and a loaded
    // form of its sequence for its id (the serial the effect prepares its sequence with).
    void PrepareRecords()
    {
        auto* effects = dynamic_cast<EffectAnimTypeList*>(Row(32));
        auto* sequences = dynamic_cast<AnimSequenceTypeList*>(Row(35));
        ASSERT_NE(effects, nullptr);
        ASSERT_NE(sequences, nullptr);
        for (int32_t seq = 0; seq < int32_t(ServedSequences().size()); ++seq) {
            ASSERT_TRUE(Until([&] { return *sequences->Get(seq) != nullptr; })) << "sequence " << seq;
            sequenceRecords.push_back(*sequences->Get(seq));
        }
        for (int32_t id = 0; id < int32_t(ServedEffects().size()); ++id) {
            ASSERT_TRUE(Until([&] { return *effects->Get(id) != nullptr; })) << "effect " << id;
            if (id != kNoModel) {
                auto model = test::RenderableModel();
                models.push_back(model);
                effects->OwnCacheOf().Insert(uint64_t(id), model);
            }
            const int32_t seq = kEffectSequence[id];
            if (seq == -1) continue;
            ASSERT_EQ(*sequences->Get(seq), sequenceRecords[size_t(seq)]) << "the list keeps one record";
            loadedForms.push_back(test::InsertLoadedForm(*sequenceRecords[size_t(seq)], id));
        }
        const ArchiveStatus* status = ArchiveStatus::Pending;
        ASSERT_TRUE(Until([&] {
            (void)effects->Get(kNoRecord, &status);
            return status != ArchiveStatus::Pending;
        }));
    }
    static EffectSpawn Spawn(int32_t id, int32_t delay = 0, bool persistent = false, int32_t ticketTick = 0)
    {
        EffectSpawn spawn;
        spawn.effectId = id;
        spawn.delay = delay;
        spawn.persistent = persistent ? 1 : 0;
        spawn.ticketTick = ticketTick;
        return spawn;
    }
    SlotCharacter& NewCharacter()
    {
        characters.push_back(std::make_unique<SlotCharacter>(creation, world));
        SlotCharacter& c = *characters.back();
        world->entityRoot->AddChild(c.node);
        c.suppressed = 0;
        return c;
    }
    // Ticks and updates the effect as the world tick does, one logic tick.
    void Step(EffectEntity& effect)
    {
        effect.Tick(tick);
        effect.Update(0, tick, effect.node->GetWorldTransform());
        ++tick;
    }
    // Whether Render handed the model its world transform (the model is drawn with it).
    // In a view of the pass mask (bit n: pass n in the view) and render flags.
    bool Drawn(EffectEntity& effect, uint32_t passMask = 0, uint32_t renderFlags = 0)
    {
        if (effect.model == nullptr) return false;
        effect.model->SetWorldTransform(Matrix4x4::Zero());
        RenderViewDesc desc;
        desc.passMask = passMask;
        desc.renderFlags = renderFlags;
        EffectBlockSet blocks(renderer.get());
        effect.Render(nullptr, *renderer, Matrix4x4::Identity(), desc, blocks);
        return effect.model->worldTransform(3, 3) == 1.0f;
    }

    static inline std::string s_root;
    test::ServedDefinitions served;
    std::unique_ptr<SceneRenderer> renderer;
    int32_t published = 0;
    float slope = 0.0f;
    bool groundBuilt = true;
    bool sceneShown = true;
    uint32_t frame = 1;
    uint64_t seconds = 1000;
    int32_t tick = 500;
    std::shared_ptr<EntityWorld> world;
    std::vector<std::shared_ptr<Model>> models;
    std::vector<std::shared_ptr<AnimSequenceType>> sequenceRecords;
    std::vector<std::shared_ptr<FrameSetLoadTask>> loadedForms;
    std::unique_ptr<EffectEntityList> list;
    CharacterWorldView view;
    CharacterCreation creation;
    std::vector<std::unique_ptr<SlotCharacter>> characters;
};

// python3 client/scene/entities/tests/effect_reference.py, "slots": (held effect, requested
// effect) -> outcome; -1 for "held" is an empty slot.
struct SlotCase {
    int32_t held;
    int32_t requested;
    const char* outcome;
};
constexpr SlotCase kSlotCases[] = {
    {0, 0, "keep"},     {1, 1, "restart"},  {2, 2, "replace"}, {9, 9, "keep"},    {7, 7, "new"},
    {0, 3, "ignore"},   {4, 0, "ignore"},   {0, 4, "replace"}, {0, 1, "replace"}, {3, 0, "replace"},
    {0, -1, "cleared"}, {-1, 0, "new"},     {-1, -1, "empty"}, {0, 7, "replace"},
};

TEST_F(EffectTest, SlotRequestsFollowTheReplayAndPriorityRules)
{
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE(testing::Message() << c.held << " then " << c.requested);
        SlotCharacter& character = NewCharacter();
        EffectEntity* held = nullptr;
        if (c.held != -1) {
            list->SetCharacterEffect(2, character, {0, 90, 0, 0.0f, 0}, Spawn(c.held));
            held = character.GetEffectSlot(2);
            ASSERT_NE(held, nullptr);
            for (int i = 0; i < 3; ++i) character.TickUpdate(tick++, false, 0);
            // An effect without a sequence ends as soon as it is ready and leaves the slot empty,
            // so the same id again makes a new one.
            held = character.GetEffectSlot(2);
            if (kEffectSequence[c.held] == -1) {
                ASSERT_EQ(held, nullptr);
            } else {
                ASSERT_NE(held, nullptr);
                ASSERT_TRUE(held->ready);
                ASSERT_FALSE(held->restart);
            }
        }
        list->SetCharacterEffect(2, character, {0, 90, 0, 0.0f, 0}, Spawn(c.requested, 4));
        EffectEntity* now = character.GetEffectSlot(2);
        const std::string outcome = c.outcome;
        if (outcome == "keep" || outcome == "ignore") {
            EXPECT_EQ(now, held);
            EXPECT_FALSE(now->restart);
        } else if (outcome == "restart") {
            EXPECT_EQ(now, held);
            EXPECT_TRUE(now->restart);
            EXPECT_EQ(now->delay, 4);
        } else if (outcome == "replace" || outcome == "new") {
            ASSERT_NE(now, nullptr);
            EXPECT_EQ(now->effectId, c.requested);
            EXPECT_EQ(now->delay, 4);
            EXPECT_FALSE(now->ready) << "a new effect";
            EXPECT_EQ(now->attachKind, EffectEntity::kCharacterEffect);
            EXPECT_EQ(now->GetEntityRef(), character.GetEntityRef());
            EXPECT_EQ(now->node->GetParent(), character.node) << "follows the character";
        } else {
            EXPECT_EQ(now, nullptr);
        }
    }
}

TEST_F(EffectTest, SlotsPastTheFifthMakeNothingAndReleasesGoBackToThePool)
{
    SlotCharacter& character = NewCharacter();
    const int32_t before = EffectPool().Used();
    const size_t children = character.node->ChildCount();
    list->SetCharacterEffect(5, character, {}, Spawn(kKeep));
    list->SetCharacterEffect(-1, character, {}, Spawn(kKeep));
    EXPECT_EQ(EffectPool().Used(), before);
    EXPECT_EQ(character.node->ChildCount(), children) << "the made node went with its effect";
    for (int32_t slot = 0; slot < CharacterEntity::kEffectSlots; ++slot) {
        EXPECT_EQ(character.GetEffectSlot(slot), nullptr);
        list->SetCharacterEffect(slot, character, {}, Spawn(kKeep));
    }
    if (!SharedObjectPool<Model>::kPlain) {
        EXPECT_EQ(EffectPool().Used(), before + 5);
    }
    character.ClearEffectSlot(3);
    EXPECT_EQ(character.GetEffectSlot(3), nullptr);
    character.ClearEffects();
    for (int32_t slot = 0; slot < CharacterEntity::kEffectSlots; ++slot) EXPECT_EQ(character.GetEffectSlot(slot), nullptr);
    EXPECT_EQ(EffectPool().Used(), before);
    EXPECT_EQ(character.node->ChildCount(), children);
}

TEST_F(EffectTest, ASuppressedCharacterHidesItsEffectsAndFinishedOnesGoBackToThePool)
{
    SlotCharacter& character = NewCharacter();
    const int32_t before = EffectPool().Used();
    list->SetCharacterEffect(0, character, {0, 90, 0, 0.0f, 0}, Spawn(kShort));
    list->SetCharacterEffect(1, character, {0, 90, 0, 0.0f, 0}, Spawn(kShort));
    EffectEntity* plain = character.GetEffectSlot(0);
    EffectEntity* lingering = character.GetEffectSlot(1);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(lingering, nullptr);
    character.TickUpdate(tick, false, 0);
    EXPECT_FALSE(plain->hidden);
    character.suppressed = 1;
    character.TickUpdate(tick, false, 0);
    EXPECT_TRUE(plain->hidden) << "suppressed";
    character.suppressed = 0;
    character.priority = -1;
    character.TickUpdate(tick, false, 0);
    EXPECT_TRUE(plain->hidden) << "pick priority -1";
    character.priority = 10;

    // Two frames of 2 ticks played once: finished after 4 ticks of playback.
    ParticleSystem* live = nullptr;
    bool placedLive = false;
    for (int i = 0; i < 12 && character.GetEffectSlot(0) != nullptr; ++i) {
        character.TickUpdate(tick, false, 0);
        for (int32_t s = 0; s < 2; ++s) {
            if (EffectEntity* e = character.GetEffectSlot(s)) e->Update(0, tick, e->node->GetWorldTransform());
        }
        // Once played out the effect places its emitters no more: one keeps live particles.
        if (!placedLive && lingering->sequence->player->m_finished) {
            lingering->emitters.Clear();
            live = AddLiveSystem(lingering->emitters, renderer->Particles());
            placedLive = true;
        }
        ++tick;
    }
    EXPECT_EQ(character.GetEffectSlot(0), nullptr) << "finished and released";
    ASSERT_EQ(character.GetEffectSlot(1), lingering) << "its particles still live";
    EXPECT_TRUE(lingering->ended);
    EXPECT_FALSE(Drawn(*lingering)) << "an ended effect's model is not drawn";
    if (!SharedObjectPool<Model>::kPlain) {
        EXPECT_EQ(EffectPool().Used(), before + 1);
    }
    ASSERT_NE(live, nullptr);
    live->emitters[0].particles.Clear();
    character.TickUpdate(tick, false, 0);
    EXPECT_EQ(character.GetEffectSlot(1), nullptr);
    EXPECT_EQ(EffectPool().Used(), before);
}

TEST_F(EffectTest, AStepReleasesPlayedOutEffectsWhoseSequenceStopsOnMovement)
{
    SlotCharacter& character = NewCharacter();
    list->SetCharacterEffect(0, character, {}, Spawn(kShortStop));
    list->SetCharacterEffect(1, character, {}, Spawn(kShort));
    list->SetCharacterEffect(2, character, {}, Spawn(kShortStop));
    // Slots 0 and 1 play out with live particles, so only a step can release them; slot 2 plays.
    for (int i = 0; i < 12; ++i) {
        character.TickUpdate(tick, false, 0);
        for (int32_t s = 0; s < 2; ++s) {
            EffectEntity* e = character.GetEffectSlot(s);
            if (e == nullptr || e->sequence == nullptr || (e->sequence->player && e->sequence->player->m_finished)) {
                continue;
            }
            e->Update(0, tick, e->node->GetWorldTransform());
            if (e->sequence->player && e->sequence->player->m_finished) {
                e->emitters.Clear();
                AddLiveSystem(e->emitters, renderer->Particles());
            }
        }
        ++tick;
    }
    ASSERT_NE(character.GetEffectSlot(0), nullptr);
    ASSERT_NE(character.GetEffectSlot(1), nullptr);
    ASSERT_NE(character.GetEffectSlot(2), nullptr);
    ASSERT_TRUE(character.GetEffectSlot(0)->sequence->player->m_finished);
    ASSERT_FALSE(character.GetEffectSlot(2)->sequence->player->m_finished);
    character.QueueStep({0, 768.0f, 0.0f, 768.0f, nullptr}, &MoveSpeed::Walk, true);
    EXPECT_EQ(character.GetEffectSlot(0), nullptr) << "played out, stops on movement";
    EXPECT_NE(character.GetEffectSlot(1), nullptr) << "its sequence plays on while moving";
    EXPECT_NE(character.GetEffectSlot(2), nullptr) << "still playing";
}

TEST_F(EffectTest, TheTwoHundredFiftySeventhSlotEffectComesFromTheHeap)
{
    if (SharedObjectPool<Model>::kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    std::vector<PooledUnique<EffectEntity>> held;
    const int32_t start = EffectPool().Used();
    for (int32_t i = start; i < 257; ++i) {
        held.push_back(CreatePooledEffectEntity(renderer.get(), nullptr, served.manager.get(), new SceneNode(0), world,
                                                {}, Spawn(kKeep)));
    }
    EXPECT_EQ(EffectPool().Used(), 256);
    EXPECT_EQ(held.back().get_deleter().fromHeap, 1);
    EXPECT_EQ(held[held.size() - 2].get_deleter().fromHeap, 0);
    held.clear();
    EXPECT_EQ(EffectPool().Used(), start);
}

TEST_F(EffectTest, ADelayOfNTicksKeepsTheModelUndrawnUntilNTicksAfterTheStart)
{
    for (int32_t n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        EffectEntity* effect = list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kKeep, n));
        ASSERT_NE(effect, nullptr);
        EXPECT_FALSE(Drawn(*effect)) << "not resolved";
        effect->Tick(tick);
        ASSERT_TRUE(effect->ready);
        EXPECT_FALSE(Drawn(*effect)) << "not placed";
        const int32_t start = tick;
        int32_t firstDrawn = -1;
        for (int i = 0; i < 8 && firstDrawn == -1; ++i) {
            Step(*effect);
            if (Drawn(*effect)) firstDrawn = tick - 1;
        }
        EXPECT_TRUE(effect->started);
        EXPECT_EQ(firstDrawn - start, n);
        list->RemoveWorldEffectsAt(256, 256);
    }
}

TEST_F(EffectTest, RemoveAtMatchesTheTruncatedNodeXAndZOnEveryLevel)
{
    EffectEntity* a = list->AddWorldEffect({1280, 0, 768, 0.0f, 0}, Spawn(kStill));
    EffectEntity* b = list->AddWorldEffect({1280, 40, 768, 0.0f, 2}, Spawn(kStill, 0, true));
    EffectEntity* c = list->AddWorldEffect({1280, 0, 1280, 0.0f, 0}, Spawn(kStill));
    EffectEntity* d = list->AddWorldEffect({768, 0, 768, 0.0f, 1}, Spawn(kStill));
    EffectEntity* e = list->AddWorldEffect({1000, 0, 1000, 0.0f, 3}, Spawn(kStill));
    ASSERT_TRUE(a && b && c && d && e);
    e->node->SetPosition(Vector3(1280.9f, 0.0f, 768.7f));
    ASSERT_EQ(list->Records().size(), 1u);
    list->RemoveWorldEffectsAt(1280, 768);
    std::vector<const EffectEntity*> left;
    for (const EffectEntity& effect : list->WorldEffects()) left.push_back(&effect);
    EXPECT_EQ(left, (std::vector<const EffectEntity*>{c, d}));
    EXPECT_TRUE(list->Records().empty()) << "the persistent one's record went with it";
    EXPECT_EQ(world->entityRoot->ChildCount(), 2u);
}

TEST_F(EffectTest, PersistentEffectsOfTheLast180SecondsComeBackAfterADeviceLoss)
{
    // python3 client/scene/entities/tests/effect_reference.py, "records": made at 1000, a replay
    // at 1179 or 1180 keeps it, one at 1181 does not.
    struct Case {
        uint64_t replayAt;
        bool kept;
    };
    for (const Case& c : {Case{1179, true}, Case{1180, true}, Case{1181, false}}) {
        SCOPED_TRACE(c.replayAt);
        seconds = 1000;
        ASSERT_NE(list->AddWorldEffect({1280, 0, 768, 0.5f, 1}, Spawn(kKeep, 2, true, 0)), nullptr);
        ASSERT_NE(list->AddWorldEffect({768, 0, 768, 0.0f, 0}, Spawn(kKeep)), nullptr);
        list->SetDeviceLost(true);
        list->OnMainStateChange(30, 30);
        EXPECT_TRUE(list->WorldEffects().empty());
        EXPECT_EQ(list->Records().size(), 1u);
        EXPECT_EQ(list->replayState, 1) << "a re-announcement of the same state";
        list->OnMainStateChange(30, 25);
        EXPECT_EQ(list->replayState, 1);
        list->OnMainStateChange(25, 30);
        EXPECT_EQ(list->replayState, 2);
        seconds = c.replayAt;
        list->TickWorldEffects(tick++);
        EXPECT_EQ(list->replayState, 0);
        ASSERT_EQ(list->WorldEffects().size(), c.kept ? 1u : 0u);
        ASSERT_EQ(list->Records().size(), c.kept ? 1u : 0u);
        if (c.kept) {
            const EffectEntity& back = list->WorldEffects().front();
            EXPECT_EQ(list->Records().front().effect, &back);
            EXPECT_EQ(list->Records().front().createdSeconds, c.replayAt);
            EXPECT_EQ(back.effectId, kKeep);
            EXPECT_EQ(back.x, 1280);
            EXPECT_EQ(back.z, 768);
            EXPECT_EQ(back.placementLevel, 1);
            EXPECT_EQ(back.delay, 2);
            EXPECT_EQ(back.playMode, EffectEntity::kModePersistent);
            EXPECT_FALSE(back.useTicket) << "a replay waits for no ticket";
        }
        // Out of the world with the state at 0 again: the records go.
        list->OnMainStateChange(30, 10);
        EXPECT_TRUE(list->Records().empty());
        EXPECT_TRUE(list->WorldEffects().empty());
    }
}

TEST_F(EffectTest, WithoutASceneNothingIsMadeOrReplayed)
{
    sceneShown = false;
    EXPECT_EQ(list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kKeep, 0, true)), nullptr);
    EXPECT_TRUE(list->Records().empty());
    sceneShown = true;
    ASSERT_NE(list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kKeep, 0, true)), nullptr);
    list->SetDeviceLost(true);
    list->OnMainStateChange(10, 30);
    sceneShown = false;
    list->TickWorldEffects(tick++);
    EXPECT_TRUE(list->WorldEffects().empty());
    EXPECT_TRUE(list->Records().empty()) << "a record whose effect could not be made is dropped";
    EXPECT_EQ(list->replayState, 0);
}

TEST_F(EffectTest, APersistentEffectThatEndsDropsItsRecord)
{
    ASSERT_NE(list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kKeep, 0, true)), nullptr);
    ASSERT_NE(list->AddWorldEffect({768, 0, 256, 0.0f, 0}, Spawn(kStill, 0, true)), nullptr);
    ASSERT_EQ(list->Records().size(), 2u);
    list->TickWorldEffects(tick++);
    // The still effect has no sequence: it ends once ready and goes on the next pass.
    list->TickWorldEffects(tick++);
    ASSERT_EQ(list->WorldEffects().size(), 1u);
    EXPECT_EQ(list->WorldEffects().front().effectId, kKeep);
    ASSERT_EQ(list->Records().size(), 1u);
    EXPECT_EQ(list->Records().front().effect, &list->WorldEffects().front());
    list->SetDeviceLost(true);
    list->OnMainStateChange(10, 30);
    list->TickWorldEffects(tick++);
    ASSERT_EQ(list->WorldEffects().size(), 1u) << "only the recorded one comes back";
    EXPECT_EQ(list->WorldEffects().front().effectId, kKeep);
}

TEST_F(EffectTest, RecordsStopAt256AndEffectsPast1250ComeFromTheHeap)
{
    for (int32_t i = 0; i < 1251; ++i) {
        ASSERT_NE(list->AddWorldEffect({256 + 512 * (i % 3), 0, 256, 0.0f, 0}, Spawn(kStill, 0, i < 257)), nullptr);
    }
    EXPECT_EQ(list->Records().size(), 256u) << "the 257th is shown but not recorded";
    EXPECT_EQ(list->WorldEffects().size(), 1251u);
    EXPECT_EQ(list->WorldEffectPool().InUse(), 1250u);
    EXPECT_FALSE(list->WorldEffectPool().Owns(&list->WorldEffects().back()));
    EXPECT_TRUE(list->WorldEffectPool().Owns(&*std::prev(list->WorldEffects().end(), 2)));
    EXPECT_EQ(list->RecordPool().InUse(), 256u);
    list->OnMainStateChange(30, 10);
    EXPECT_EQ(list->WorldEffectPool().InUse(), 0u);
    EXPECT_EQ(list->RecordPool().InUse(), 0u);
}

TEST_F(EffectTest, AModelTheContentLacksRemovesTheTicketAndIsNeverDrawn)
{
    TickSyncTable::Install(new TickSyncTable());
    TickSyncTable::Instance()->SetCurrentTick(40);
    EffectEntity* effect = list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kNoModel, 0, false, 40));
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->ticket.IsRegistered());
    EXPECT_TRUE(effect->Tick(tick));
    EXPECT_FALSE(effect->ticket.IsRegistered());
    EffectEntity* missing = list->AddWorldEffect({768, 0, 256, 0.0f, 0}, Spawn(kNoRecord, 0, false, 40));
    ASSERT_NE(missing, nullptr);
    for (int i = 0; i < 5; ++i) {
        Step(*effect);
        EXPECT_FALSE(missing->Tick(tick)) << "no definition: never ready";
        list->TickWorldEffects(tick);
    }
    EXPECT_EQ(effect->model, nullptr);
    EXPECT_EQ(effect->sequence, nullptr);
    EXPECT_FALSE(effect->placed);
    EXPECT_FALSE(effect->IsVisible());
    EXPECT_EQ(list->WorldEffects().size(), 2u) << "neither ends by itself";
    EXPECT_TRUE(missing->ticket.IsRegistered()) << "still waited for";
}

TEST_F(EffectTest, GroundModeThreeTiltsTheEmitterTransformOnceTheGroundIsBuilt)
{
    // h = x / 8 under the box (0, 0, 0)..(512, 100, 512) at (40000, 0, 40000): the rows as
    // EntityGroundTest's Python evaluation gives them.
    const float tilted[3][3] = {{0.9922778767f, 0.1240347346f, 0.0f},
                                {-0.1240347346f, 0.9922778767f, 0.0f},
                                {0.0f, 0.0f, 1.0f}};
    slope = 1.0f / 8.0f;
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built);
        groundBuilt = built;
        for (const int32_t id : {kGround, kStill}) {
            EffectEntity* effect = list->AddWorldEffect({40000, 0, 40000, 0.0f, 0}, Spawn(id));
            ASSERT_NE(effect, nullptr);
            ASSERT_TRUE(effect->Tick(tick));
            effect->model->bounds = AABB({0.0f, 0.0f, 0.0f}, {512.0f, 100.0f, 512.0f});
            Matrix4x4 at = Matrix4x4::Identity();
            at.SetRow(3, {40000.0f, 0.0f, 40000.0f, 1.0f});
            effect->Update(0, tick, at);
            ASSERT_TRUE(effect->placed);
            const bool tilts = built && id == kGround;
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) {
                    const float want = tilts ? tilted[r][col] : (r == col ? 1.0f : 0.0f);
                    EXPECT_NEAR(effect->emitterTransform(r, col), want, 1e-6f) << id << " " << r << col;
                }
            }
            EXPECT_FLOAT_EQ(effect->emitterTransform(3, 0), 40000.0f);
            list->RemoveWorldEffectsAt(40000, 40000);
        }
    }
}

TEST_F(EffectTest, ThePlacedModelTakesTheLightingOfTheSquareUnderItsNode)
{
    // (40000, 40000) lies in square (1, 1) of the 3 x 3 grid (32768 units a square).
    static_cast<SlopeSquare&>(*world->MutableCell(1, 1)->square).light = 0.625f;
    static_cast<SlopeSquare&>(*world->MutableCell(0, 0)->square).light = 0.0f;
    for (const auto& [x, z, want] : {std::tuple{40000, 40000, 0.625f}, std::tuple{256, 256, -1.0f}}) {
        SCOPED_TRACE(x);
        EffectEntity* effect = list->AddWorldEffect({x, 0, z, 0.0f, 0}, Spawn(kStill));
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(effect->Tick(tick));
        ASSERT_NE(effect->model, nullptr);
        effect->model->irradiance.terms[0][0] = -1.0f;  // marks what the square did not replace
        effect->Update(0, tick, Matrix4x4::Identity());
        ASSERT_TRUE(effect->placed);
        EXPECT_FLOAT_EQ(effect->model->irradiance.terms[0][0], want);
        list->RemoveWorldEffectsAt(x, z);
    }
}

// A world effect's support level, once its model is made: the first level below its own whose
// tile carries flag 0x4, read a level lower where the level-1 tile is a bridge, else 4. Under
// cut-away level 1 a level-2 effect shows only when that level is 0.
TEST_F(EffectTest, TheSupportLevelUnderABridgeIsReadOneLevelLower)
{
    auto& square = static_cast<SlopeSquare&>(*world->MutableCell(0, 0)->square);
    square.supportX = 3;
    square.supportZ = 2;
    struct Case {
        int32_t bridgeX;  // -1: no bridge
        int32_t level;
        int32_t support;
        bool shown;
    };
    const Case cases[] = {{-1, 2, 0, true}, {3, 2, 1, false}, {4, 2, 0, true}, {3, 1, 0, true}, {3, 0, 4, true}};
    world->visibleLevelLimit = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("bridge x " + std::to_string(c.bridgeX) + ", level " + std::to_string(c.level));
        square.bridgeX = c.bridgeX;
        square.bridgeZ = 2;
        EffectEntity* effect = list->AddWorldEffect({3 * 512 + 256, 0, 2 * 512 + 256, 0.0f, c.level}, Spawn(kStill));
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->supportLevel, -1) << "not before the model";
        Step(*effect);
        ASSERT_NE(effect->model, nullptr);
        EXPECT_EQ(effect->supportLevel, c.support);
        EXPECT_EQ(effect->IsVisible(), c.shown);
        EXPECT_EQ(Drawn(*effect), c.shown);
        list->RemoveWorldEffectsAt(3 * 512 + 256, 2 * 512 + 256);
    }
}

TEST_F(EffectTest, TheNodeTurnsByThePlacementAngleAndTheTypesRotation)
{
    // python3 client/scene/entities/tests/effect_reference.py, "turns": angle, effect, quaternion.
    struct Case {
        float angle;
        int32_t effect;
        float q[4];
    };
    const Case cases[] = {{0.0f, kStill, {0.0f, 0.0f, 0.0f, 1.0f}},
                          {1.0f, kStill, {0.0f, 0.479426f, 0.0f, 0.877583f}},
                          {0.5f, kTurned, {0.0f, 0.860066f, 0.0f, 0.510184f}},
                          {-2.0f, kTurned, {0.0f, -0.212958f, 0.0f, 0.977061f}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EffectEntity* effect = list->AddWorldEffect({256, 0, 256, c.angle, 0}, Spawn(c.effect));
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(effect->Tick(tick));
        const Quaternion& q = effect->node->GetRotation();
        EXPECT_NEAR(q.x, c.q[0], 1e-5f);
        EXPECT_NEAR(q.y, c.q[1], 1e-5f);
        EXPECT_NEAR(q.z, c.q[2], 1e-5f);
        EXPECT_NEAR(q.w, c.q[3], 1e-5f);
        EXPECT_EQ(effect->node->GetPosition(), Vector3(256.0f, 0.0f, 256.0f));
        list->RemoveWorldEffectsAt(256, 256);
    }
}

TEST_F(EffectTest, SpecialPassesSkipEffectsWhoseTypeStaysOutOfThem)
{
    // fx_still keeps the default special-pass flag; fx_keep's record keeps it too; the flag is
    // cleared on a resolved type to stand for op 46.
    EffectEntity* effect = list->AddWorldEffect({256, 0, 256, 0.0f, 0}, Spawn(kStill));
    ASSERT_NE(effect, nullptr);
    Step(*effect);
    EXPECT_TRUE(Drawn(*effect, 0));
    EXPECT_TRUE(Drawn(*effect, 1));
    effect->hidden = true;
    EXPECT_FALSE(Drawn(*effect, 0)) << "hidden";
    effect->hidden = false;
    auto outOfSpecial = std::make_shared<EffectAnimType>(nullptr, kStill);
    outOfSpecial->visibleInSpecialViews = false;
    effect->type = outOfSpecial;
    // A type out of the special views stays out of the two shadow passes (pass mask bits 0 and
    // 1), also beside the main pass; the reflection (bit 2) and the main pass (bit 4) under the
    // world view's render flags (2 | 1) draw it.
    struct PassCase {
        uint32_t passMask, renderFlags;
        bool drawn;
    };
    for (const PassCase c : {PassCase{1u << 2, 0u, true}, PassCase{1u << 0, 0u, false}, PassCase{1u << 1, 0u, false},
                             PassCase{1u << 4 | 1u << 0, 3u, false}, PassCase{1u << 4, 3u, true},
                             PassCase{1u << 4 | 1u << 9, 3u, true}}) {
        EXPECT_EQ(Drawn(*effect, c.passMask, c.renderFlags), c.drawn) << c.passMask << " " << c.renderFlags;
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// An NPC's graphic and another NPC's action animation announced for the same server tick, through
// the world tick: the bucket is found clear in the first frame after the tick, and both start in
// the frame after that one (frame numbers in the thousands, server ticks in the tens).
TEST_F(EffectTest, AGraphicAndAnAnimationOfOneServerTickStartInTheSameFrame)
{
    TickSyncTable::Install(new TickSyncTable());
    TickSyncTable& table = *TickSyncTable::Instance();
    table.SetCurrentTick(1);
    for (int32_t i = 0; i < 19; ++i) table.AdvanceTick();
    ASSERT_EQ(table.CurrentTick(), 20);
    auto body = test::RenderableModel();
    loadedForms.push_back(test::InsertLoadedForm(*sequenceRecords[0], body->serial));
    auto carrier = std::make_shared<ActingNpc>(creation, world, test::RenderableModel());
    auto actor = std::make_shared<ActingNpc>(creation, world, body);
    NpcList npcs;
    ASSERT_TRUE(npcs.Add(3, carrier));
    ASSERT_TRUE(npcs.Add(5, actor));
    for (int32_t index : {3, 5}) ASSERT_TRUE(npcs.AppendIndex(index));
    for (ActingNpc* npc : {carrier.get(), actor.get()}) {
        world->entityRoot->AddChild(npc->node);
        npc->suppressed = 0;
    }
    WorldViewModule worldView;
    WorldTickParts parts;
    parts.view = &worldView;
    parts.npcs = &npcs;
    // What the NPC update blocks of server tick 20 hand over: a graphic for the carrier's slot 0
    // and the actor's action sequence 0 at every speed, both with the table's current tick.
    list->SetCharacterEffect(0, *carrier, {0, 90, 0, 0.0f, 0}, Spawn(kKeep, 0, false, 20));
    actor->SetActionAnimation({0, 0, 0, 0}, 0, false, tick, 20);
    EffectEntity* graphic = carrier->GetEffectSlot(0);
    ASSERT_NE(graphic, nullptr);
    const SequenceRequest& action = actor->modelComponent.BaseLayer().current;
    // One frame with one logic tick: the world tick, then the scene walk's effect update.
    auto Frame = [&](uint32_t number) {
        frame = number;
        WorldTick(parts, uint32_t(tick), int32_t(number));
        graphic->Update(0, tick, graphic->node->GetWorldTransform());
        ++tick;
    };
    Frame(7000);
    ASSERT_EQ(action.sequenceId, 0) << "the action became the current request";
    EXPECT_TRUE(action.ticket.done);
    EXPECT_EQ(action.started, 0) << "server tick 20 is still the current one";
    EXPECT_FALSE(graphic->started);
    table.AdvanceTick();
    Frame(7001);
    EXPECT_EQ(action.started, 0) << "found clear in this frame: ready from the next one";
    EXPECT_FALSE(graphic->started);
    Frame(7002);
    EXPECT_EQ(action.started, 1);
    EXPECT_TRUE(graphic->started);
    EXPECT_EQ(actor->modelComponent.DisplayedModel(), action.model);
    EXPECT_EQ(table.FindBucket(20), nullptr) << "both tickets removed: the bucket is gone";
    for (ActingNpc* npc : {carrier.get(), actor.get()}) world->entityRoot->RemoveChild(npc->node);
}


// A world effect through the world tick, the scene walk and the frame. Each tick's update places
// its model among the models the frame fades and poses: the copy's unset fade (-1) becomes the
// finished fade 0 in the frame. Without a sequence it ends on the tick after it became ready;
// from then on its emitters emit no more, so it goes once their particles are gone.
TEST_F(EffectTest, AnEndedWorldEffectStopsEmittingAndTheFramePosesItsPlacedModel)
{
    ASSERT_NO_FATAL_FAILURE(GiveEmitterPoint(kStill));
    EffectEntity* effect = list->AddWorldEffect({1280, 0, 1280, 0.0f, 0}, Spawn(kStill));
    ASSERT_NE(effect, nullptr);
    WorldViewModule worldView;
    WorldTickParts parts;
    parts.view = &worldView;
    parts.effects = list.get();
    // One logic tick: the world tick, then the scene walk over the entity root.
    auto Tick = [&] {
        WorldTick(parts, uint32_t(tick), int32_t(frame));
        WalkEntityUpdate(world->entityRoot, 0, tick);
        ++tick;
        ++frame;
    };
    auto Placed = [&](const std::shared_ptr<Model>& model) {
        return std::count(FrameCharacterModels().begin(), FrameCharacterModels().end(), model) == 1;
    };
    auto Emitter = [&]() -> ParticleEmitter* {
        if (effect->emitters.Size() != 1 || effect->emitters[0]->emitters.Size() != 1) return nullptr;
        return &effect->emitters[0]->emitters[0];
    };

    Tick();
    ASSERT_TRUE(effect->ready);
    ASSERT_NE(effect->model, nullptr);
    EXPECT_TRUE(Placed(effect->model));
    ASSERT_NE(Emitter(), nullptr) << "the model's emitter point got its emitter";
    EXPECT_EQ(Emitter()->emissionStopped, 0);
    EXPECT_EQ(effect->model->fade, -1.0f) << "the copy's fade is unset until a frame";
    WorldViewRenderParts frameParts;
    WorldViewRender(worldView, frameParts, 0, 0, 64, 64);
    EXPECT_EQ(effect->model->fade, 0.0f);

    // A particle the frames' simulation emitted.
    Emitter()->particles.PushBack(Particle{});
    Tick();
    ASSERT_EQ(list->WorldEffects().size(), 1u) << "ended, but its particle still lives";
    EXPECT_TRUE(effect->ended);
    EXPECT_TRUE(Placed(effect->model)) << "still placed: its emitters follow it";
    ASSERT_NE(Emitter(), nullptr);
    EXPECT_EQ(Emitter()->emissionStopped, 1) << "an ended effect emits no more";

    // The particle's life ran out.
    Emitter()->particles.Clear();
    Tick();
    EXPECT_TRUE(list->WorldEffects().empty());
    EXPECT_EQ(world->entityRoot->ChildCount(), 0u);
    FrameCharacterModels().clear();
}

// A projectile whose graphic loops a sequence with frame sounds (effectentity.table: frame 0
// sound 7, frame 1 sound 9), spawned as the projectile packet's handler does and flown by the
// world tick and the scene walk from tick 500 to its end at 520. Each tick's update places its
// model for the frame, and the frames the animation passes sound in turn, loop after loop (how
// many ticks a frame lasts is the sequence player's).
TEST_F(EffectTest, AFlyingProjectilePlaysItsFrameSoundsAndPlacesItsModelEveryTick)
{
    ProjectileContext context;
    context.renderContext = renderer.get();
    context.definitions = served.manager.get();
    context.currentScene = [this] { return world; };
    context.logicTick = [this] { return uint32_t(tick); };
    context.frameCounter = [this] { return frame; };
    ProjectileList projectiles(nullptr, std::move(context));
    ProjectileSpawn spawn;
    spawn.graphicId = kSounds;
    spawn.startCycle = 0;
    spawn.endCycle = 20;
    spawn.sourceEntity = int32_t(kNoEntityRef);
    spawn.targetEntity = int32_t(kNoEntityRef);
    spawn.sourceX = 1280;
    spawn.sourceZ = 1280;
    spawn.targetX = 1280 + 2048;
    spawn.targetZ = 1280;
    ProjectileEntity* projectile = projectiles.Spawn(spawn);
    ASSERT_NE(projectile, nullptr);
    // Where the entity's frame sounds go (the client's handler plays them at its position), with
    // the frame the animation shows as each is heard.
    std::vector<std::pair<int32_t, int32_t>> heard;
    projectile->soundEventHandler = [&](int32_t id, int32_t, int32_t, int32_t, int32_t, int32_t) {
        const SequenceState* state = projectile->sequence.get();
        heard.emplace_back(id, state != nullptr && state->player ? int32_t(state->player->m_frame) : -1);
    };
    WorldViewModule worldView;
    WorldTickParts parts;
    parts.view = &worldView;
    parts.projectiles = &projectiles;

    const int32_t first = tick;
    for (int32_t t = first; t <= first + 20; ++t) {
        SCOPED_TRACE("tick " + std::to_string(t));
        WorldTick(parts, uint32_t(t), int32_t(frame));
        WalkEntityUpdate(world->entityRoot, 0, t);
        ASSERT_EQ(projectiles.Projectiles().Entries().size(), 1u);
        ASSERT_NE(projectile->model, nullptr);
        EXPECT_EQ(std::count(FrameCharacterModels().begin(), FrameCharacterModels().end(), projectile->model), 1);
        tick = t + 1;
        ++frame;
    }
    // Frame 0's sound, frame 1's, and again for every loop.
    ASSERT_GE(heard.size(), 6u) << "three loops at least";
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE("sound " + std::to_string(i));
        const int32_t shown = int32_t(i % 2);
        EXPECT_EQ(heard[i], std::make_pair(shown == 0 ? 7 : 9, shown));
    }
    WorldTick(parts, uint32_t(tick), int32_t(frame));
    EXPECT_TRUE(projectiles.Projectiles().Entries().empty()) << "gone after its end";
    FrameCharacterModels().clear();
}

// A character teleported (the jump the update decoders make) within 1024 units keeps its glide,
// and the particles its effects already emitted move with it by the jump, as its own model's
// do; a jump beyond 1024 units snaps the character and leaves them where they were.
TEST_F(EffectTest, ATeleportThatKeepsTheGlideMovesTheParticlesOfTheCharactersEffects)
{
    ASSERT_NO_FATAL_FAILURE(GiveEmitterPoint(kStill));
    struct Case {
        const char* name;
        float jumpX;
        float movedX;
    };
    const Case cases[] = {{"512 units: moved by the jump", 512.0f, 512.0f},
                          {"2048 units: left behind", 2048.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotCharacter& character = NewCharacter();
        character.JumpToStep(tick, {0, 1280.0f, 0.0f, 1280.0f, nullptr}, true);
        list->SetCharacterEffect(0, character, {0, 90, 0, 0.0f, 0}, Spawn(kStill));
        EffectEntity* effect = character.GetEffectSlot(0);
        ASSERT_NE(effect, nullptr);
        Step(*effect);
        ASSERT_EQ(effect->emitters.Size(), 1u);
        ParticleEmitter& emitter = effect->emitters[0]->emitters[0];
        // A particle the frames' simulation emitted, and where the emitter's corner stood.
        Particle emitted{};
        emitted.position[0] = 1300.0f;
        emitted.position[1] = 100.0f;
        emitted.position[2] = 1290.0f;
        emitter.particles.PushBack(emitted);
        const float cornerX = emitter.corners[1][0];

        character.JumpToStep(tick, {0, 1280.0f + c.jumpX, 0.0f, 1280.0f, nullptr}, true);
        EXPECT_EQ(character.position.x, 1280.0f + c.jumpX);
        ASSERT_EQ(emitter.particles.Size(), 1u);
        EXPECT_EQ(emitter.particles[0].position[0], 1300.0f + c.movedX);
        EXPECT_EQ(emitter.particles[0].position[1], 100.0f) << "flat ground: no rise";
        EXPECT_EQ(emitter.particles[0].position[2], 1290.0f);
        EXPECT_EQ(emitter.corners[1][0], cornerX + c.movedX);
        emitter.particles.Clear();
        character.ClearEffectSlot(0);
    }
}


// A projectile on level 2 while the roofs are cut away above level 1 (the scene's cut-away
// level 1), flying east from tile (2, 2) a tile per tick: it shows over tile (3, 2), whose
// level-0 tile carries it, and not over tile (4, 2), which carries nothing below it. Each step
// looks for what carries it; while the scene marks hidden tiles instead, the levels are not
// looked at again.
TEST_F(EffectTest, AProjectileAboveTheCutAwayLevelShowsOnlyWhereALevelBelowCarriesIt)
{
    static_cast<SlopeSquare&>(*world->MutableCell(0, 0)->square).supportX = 3;
    static_cast<SlopeSquare&>(*world->MutableCell(0, 0)->square).supportZ = 2;
    world->visibleLevelLimit = 1;
    ProjectileContext context;
    context.renderContext = renderer.get();
    context.definitions = served.manager.get();
    context.currentScene = [this] { return world; };
    context.logicTick = [this] { return uint32_t(tick); };
    ProjectileList projectiles(nullptr, std::move(context));
    ProjectileSpawn spawn;
    spawn.graphicId = kStill;
    spawn.startCycle = 0;
    spawn.endCycle = 3;
    spawn.sourceEntity = int32_t(kNoEntityRef);
    spawn.targetEntity = int32_t(kNoEntityRef);
    spawn.sourceX = 2 * 512 + 256;
    spawn.sourceZ = 2 * 512 + 256;
    spawn.targetX = 6 * 512 + 256;
    spawn.targetZ = 2 * 512 + 256;
    spawn.level = 2;
    ProjectileEntity* projectile = projectiles.Spawn(spawn);
    ASSERT_NE(projectile, nullptr);
    WorldViewModule worldView;
    WorldTickParts parts;
    parts.view = &worldView;
    parts.projectiles = &projectiles;
    // Whether the walk's render drew the model (it hands the model its world transform).
    auto Drawn = [&] {
        projectile->model->SetWorldTransform(Matrix4x4::Zero());
        RenderViewDesc desc;
        EffectBlockSet blocks(renderer.get());
        projectile->Render(nullptr, *renderer, Matrix4x4::Identity(), desc, blocks);
        return projectile->model->worldTransform(3, 3) == 1.0f;
    };
    auto Tick = [&] {
        WorldTick(parts, uint32_t(tick), int32_t(frame));
        WalkEntityUpdate(world->entityRoot, 0, tick);
        ++tick;
        ++frame;
    };
    struct Case {
        int32_t tileX;
        int32_t supportLevel;
        bool shown;
    };
    const Case steps[] = {{3, 0, true}, {4, 4, false}};
    for (const Case& c : steps) {
        SCOPED_TRACE("tile " + std::to_string(c.tileX));
        Tick();
        ASSERT_NE(projectile->model, nullptr);
        EXPECT_EQ(int32_t(projectile->node->GetPosition().x) / 512, c.tileX);
        EXPECT_EQ(projectile->supportLevel, c.supportLevel);
        EXPECT_EQ(projectile->IsVisible(), c.shown);
        EXPECT_EQ(Drawn(), c.shown);
    }
    world->visibleLevelLimit = EntityWorld::kAllLevelsVisible;
    EXPECT_TRUE(projectile->IsVisible()) << "nothing is cut away";
    world->hiddenArea.active = true;
    Tick();
    EXPECT_EQ(int32_t(projectile->node->GetPosition().x) / 512, 5);
    EXPECT_EQ(projectile->supportLevel, 4) << "kept from tile 4";
    world->hiddenArea.active = false;
    FrameCharacterModels().clear();
}

}  // namespace
}  // namespace mrv
