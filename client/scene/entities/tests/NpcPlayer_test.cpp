// NPCs and players on a 3 x 3-square flat world: the type's turn speed, the type resolution and
// variants, the mover switch, pick priorities, highlight styles, head icons and bounds, and the
// precise pick over the displayed model. The expected tables are npc_player_reference.py's
// output; the pick's are worked by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/NpcType.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/tests/FlatSquare.h"

namespace mrv {
namespace {

// Runs NPC and player entities with no archives behind them: TestNpc answers requests for records,
// variants, models and sounds from members the test fills in, and the fixture supplies the world,
// the client and the clock. A typical test registers a type, calls SetTypeId, calls Step where a
// displayed model or new bounds are needed, and then reads the entity's public state. Types are
// shared objects, so editing one later changes what the NPC sees. This counter is the entities'
// time in nanoseconds; SetUp zeroes it and Step advances it.
uint64_t g_npcNowNs = 0;

// A first timed entry that has started or not.
class StartedEntries final : public TimedEntries {
public:
    explicit StartedEntries(bool on) : started(on) {}
    void Init(DefinitionManager*) override {}
    void AddEntry(DefinitionManager*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void AddBarEntry(DefinitionManager*, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void RemoveBarType(int32_t) override {}
    // The one answer a test controls: the same for every argument, so a pick priority can be asked
    // for with the first entry started or not started. The other overrides do nothing.
    bool FirstBarStarted(int32_t) const override { return started; }
    bool started;
};

// A model that counts as displayable at once: marked Renderable, given a new serial and one part
// from the pool. Its box, (-10, 0, -10) to (10, 90, 10), is what the bounds test expects to find
// on the node, and LShapedModel rewrites the geometry of its single part.
std::shared_ptr<Model> ShownModel()
{
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::Renderable;
    model->serial = NextModelSerial();
    model->bounds = AABB({-10.0f, 0.0f, -10.0f}, {10.0f, 90.0f, 10.0f});
    PartHandle<ModelPart> part;
    EmplaceInPool(ModelPartPool(), part, model.get(), 1u);
    model->parts.push_back(std::move(part));
    return model;
}

// An NPC whose records, variant choice and body model the test hands in.
class TestNpc final : public NpcEntity {
public:
    TestNpc(const CharacterCreation& creation, CharacterClient* client, const std::shared_ptr<EntityWorld>& world)
        : NpcEntity(creation, client, new SceneNode(0), world, kEntityNpc, 0)
    {
    }
    // Missing until a type is active and the test has set body, so an NPC without a body never
    // gets a displayed model from here. Tests use that to see the bounds stay dirty and the
    // highlight style stay at none.
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override
    {
        if (activeType == nullptr || body == nullptr) return ArchiveStatus::Missing;
        request.result = body;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetHeadModel(AssetRequestHandle&) override { return ArchiveStatus::Missing; }
    bool ShouldFace() const override { return true; }
    // Records the request before looking for a slot, so played grows even when every voice is
    // taken and the result is false. The new voice goes into the first empty slot and carries only
    // the id and sound type, which is enough for the caller to recognise a sound that is already
    // playing.
    bool PlaySound(const SoundRequest& request) override
    {
        played.push_back(request);
        for (std::shared_ptr<SoundVoice>& voice : voices) {
            if (voice != nullptr) continue;
            voice = std::make_shared<SoundVoice>();
            voice->id = request.id;
            voice->soundType = request.soundType;
            return true;
        }
        return false;
    }
    std::shared_ptr<MoveAnimSetType> FetchMoveAnimSet(int32_t id) const override { return id == 9 ? moveSet : nullptr; }

    // Gives a null pointer both while ready is false and for an id that was not registered.
    // Otherwise it hands out the very object in the map, so a field changed through the test's own
    // pointer is seen by the NPC as well.
    std::shared_ptr<NpcType> FetchNpcType(int32_t id) const override
    {
        if (!ready) return {};
        auto it = types.find(id);
        return it != types.end() ? it->second : nullptr;
    }
    // The base type passed in is ignored; the variant member decides. A negative variant reports
    // notFound, while a variant of 0 or more that is not in the map gives null with notFound
    // false.
    std::shared_ptr<NpcType> ResolveVariant(NpcType&, bool& notFound) override
    {
        notFound = variant < 0;
        auto it = types.find(variant);
        return it != types.end() ? it->second : nullptr;
    }

    bool ready = true;
    int32_t variant = -1;
    std::map<int32_t, std::shared_ptr<NpcType>> types;
    std::shared_ptr<Model> body;
    std::vector<SoundRequest> played;
    std::shared_ptr<MoveAnimSetType> moveSet;
};

// Owns everything the entities point at. The client, the view and the creation record are members,
// so they are still there while TearDown destroys the entities; a player's destructor, for one,
// takes the player out of client.markedPlayers.
class NpcPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry comes before the first SceneNode and is destroyed after the last entity is
        // gone.
        SceneNodeRegistry::Create();
        g_npcNowNs = 0;
        world = std::make_shared<EntityWorld>();
        // The bounds are inclusive: 0 to 2 on both axes gives the nine squares the loops below
        // fill. Each square gets a loaded flat cell and is listed as in range.
        world->SetGridBounds(0, 0, 2, 2);
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                *world->MutableCell(x, z) = {std::make_shared<test::FlatSquare>(), ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
        view.currentScene = world;
        creation.worldView = &view;
        creation.clock = [] { return g_npcNowNs; };
    }
    void TearDown() override
    {
        // The entities go first, while the world and the node registry still exist. The view holds
        // a second reference to the world, so both references are dropped before the registry is
        // destroyed.
        npcs.clear();
        players.clear();
        view.currentScene.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // Registers the record with this one NPC only: another NPC asking for the same id finds
    // nothing unless it is given its own. The fields keep their defaults until the test sets them
    // through the returned pointer.
    std::shared_ptr<NpcType> Type(TestNpc& npc, int32_t id)
    {
        auto type = std::make_shared<NpcType>(nullptr, id);
        npc.types[id] = type;
        return type;
    }
    // The entities are held by pointer, so a reference returned earlier stays valid when a later
    // call makes the vector grow.
    TestNpc& NewNpc()
    {
        npcs.push_back(std::make_unique<TestNpc>(creation, &client, world));
        return *npcs.back();
    }
    // The index is what the client's localIndex is compared with, so it decides whether this is
    // the local player. It stays in the shared creation record afterwards, until the next call
    // changes it.
    PlayerEntity& NewPlayer(uint32_t index)
    {
        creation.index = index;
        players.push_back(CreatePlayerEntity(creation, &client, new SceneNode(0), world, 0));
        return *players.back();
    }
    // One game tick as the entities see it: the clock moves by a full tick first, then Tick,
    // TickUpdate and Update run in that order. A type's variant is looked up again and a body
    // model is taken up in the course of this, so tests call it before asking for a displayed
    // model.
    void Step(CharacterEntity& c, int32_t tick)
    {
        g_npcNowNs += CharacterEntity::kTickNs;
        c.Tick(tick);
        c.TickUpdate(tick, false, 0);
        c.Update(0, tick, Matrix4x4::Identity());
    }

    std::shared_ptr<EntityWorld> world;
    CharacterWorldView view;
    CharacterCreation creation;
    CharacterClient client;
    std::vector<std::unique_ptr<TestNpc>> npcs;
    std::vector<std::shared_ptr<PlayerEntity>> players;
};

// The rows fit 2048 units to a full turn, brought into the range above -pi up to pi. 64 gives 64 /
// 2048 x 2 pi = 0.19635; 1024 is exactly pi; 1025 wraps to 3.14466 - 6.28319 = -3.13852; 4128 is
// two full turns plus 32 and equals the first row. The tolerance also covers the last-digit
// difference between the rows for 32 and -32.
TEST(NpcTurnRate, TurnSpeedsInRadiansPerTick)
{
    struct Case {
        int32_t speed;
        float rate;
    };
    const Case cases[] = {
    {32, 9.817477316e-02f},
    {64, 1.963495463e-01f},
    {2048, 0.000000000e+00f},
    {0, 0.000000000e+00f},
    {1024, 3.141592741e+00f},
    {1025, -3.138524771e+00f},
    {1500, -1.681242943e+00f},
    {-32, -9.817457199e-02f},
    {4128, 9.817477316e-02f},
    };
    for (const Case& c : cases) EXPECT_NEAR(NpcTurnRate(c.speed), c.rate, 1e-6f) << c.speed;
}

TEST_F(NpcPlayerTest, SetTypeIdResolvesOnceTheDefinitionsAreReady)
{
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 5);
    type->turnAngle = 64;
    type->name.Assign("Guard", 5);
    type->value95 = 12;
    npc.ready = false;
    // Cleared by hand so that the 1 read after SetTypeId can only come from that call.
    npc.modelDirty = 0;
    npc.SetTypeId(5);
    // The id is taken at once even though the record can't be had yet; the NPC is invisible and
    // waiting until a later TickUpdate finds the record.
    EXPECT_EQ(npc.typeId, 5);
    EXPECT_EQ(npc.modelDirty, 1);  // the model was reset
    EXPECT_TRUE(npc.IsAwaitingDefinition());
    EXPECT_FALSE(npc.IsVisible());
    npc.ready = true;
    npc.TickUpdate(1, false, 0);
    EXPECT_FALSE(npc.IsAwaitingDefinition());
    ASSERT_EQ(npc.activeType, type);
    EXPECT_EQ(npc.activeVariantId, 5);
    EXPECT_EQ(npc.name, "Guard");
    EXPECT_EQ(npc.combatLevel, 12);
    // 64 units are 64 / 2048 of a turn, which is pi / 16 radians per tick.
    EXPECT_NEAR(npc.turnState.turnRate, 3.1415927f / 16.0f, 1e-6f);
}

TEST_F(NpcPlayerTest, AStepwiseTypeReplacesTheMoverAndKeepsTheDestination)
{
    TestNpc& npc = NewNpc();
    auto smooth = Type(npc, 1);
    auto stepwise = Type(npc, 2);
    // The one difference between the two types. It selects the stepwise mover, whose smooth flag
    // is 0.
    stepwise->flag178 = false;
    npc.SetTypeId(1);
    ASSERT_EQ(npc.mover->smooth, 1);
    npc.QueueStep({0, 768.0f, 0.0f, 768.0f, nullptr}, &MoveSpeed::Walk, false);
    // With squares of 512 units, 768 and 1280 are the centres of squares 1 and 2, so the
    // destination is x 1280 and the NPC is still on its way there when the type changes.
    npc.QueueStep({0, 1280.0f, 0.0f, 768.0f, nullptr}, &MoveSpeed::Walk, false);
    const MoveStepEntry destination = npc.GetDestination();
    // Kept for the address comparison only. The mover it points at is replaced by the next call,
    // so it must not be dereferenced after that.
    CharacterMover* before = npc.mover.get();
    npc.SetTypeId(2);
    EXPECT_NE(npc.mover.get(), before);
    EXPECT_EQ(npc.mover->smooth, 0);
    EXPECT_FALSE(npc.UsesSmoothMovement());
    const MoveStepEntry after = npc.GetDestination();
    EXPECT_EQ(after.x, destination.x);
    EXPECT_EQ(after.z, destination.z);
    EXPECT_EQ(npc.GetPosition()->x, destination.x);  // teleported to the last step
    EXPECT_EQ(npc.GetPosition()->z, destination.z);
    // The two queued steps are not carried over one by one: at most the final one is left in the
    // new mover.
    EXPECT_LE(npc.mover->Count(), 1u);
}

TEST_F(NpcPlayerTest, VariantsFollowTheTransform)
{
    TestNpc& npc = NewNpc();
    auto base = Type(npc, 10);
    // The list makes this a type with variants. Which of them applies comes from npc.variant
    // through ResolveVariant, so the values here only mirror the ids registered below.
    ASSERT_TRUE(base->variants.Resize(3, 0));
    base->variants[0] = 11;
    base->variants[1] = 12;
    base->variants[2] = -1;
    auto a = Type(npc, 11);
    a->name.Assign("Cub", 3);
    auto b = Type(npc, 12);
    b->name.Assign("Bear", 4);
    npc.body = ShownModel();
    npc.variant = 11;
    npc.SetTypeId(10);
    // SetTypeId goes straight to the variant: the active type is 11 and not the base type 10.
    ASSERT_EQ(npc.activeType, a);
    EXPECT_EQ(npc.name, "Cub");
    Step(npc, 1);
    EXPECT_TRUE(npc.IsVisible());
    // No call announces the change; the next Step looks the variant up again and takes over the
    // new type's id and name.
    npc.variant = 12;
    Step(npc, 2);
    EXPECT_EQ(npc.activeType, b);
    EXPECT_EQ(npc.activeVariantId, 12);
    EXPECT_EQ(npc.name, "Bear");
    // A negative variant makes ResolveVariant report notFound, which leaves the NPC with no active
    // type and hidden, although its typeId and body are unchanged.
    npc.variant = -1;
    Step(npc, 3);
    EXPECT_EQ(npc.activeType, nullptr);
    EXPECT_EQ(npc.activeVariantId, -1);
    EXPECT_FALSE(npc.IsVisible());
}

// The rows add up from separate terms: 2048 for each flag in bits; 1024 with flag109, or else 256
// if the other two flags are off; 64 or 32 for option 0 or 1, doubled with flag107 and flag111
// off; 4 x (5 - size); 2 if started; 1 if not suppressed; 1 if the bit 40 flag is clear. Row {1,
// 2, 3, 1, 1, all on} gives 2048 + 1024 + 8 + 2 + 1 = 3083. Changing one term moves every row that
// uses it.
TEST_F(NpcPlayerTest, NpcPickPriorities)
{
    struct Case {
        int32_t bits, option, size, suppressed, started;
        bool pick[3];
        int32_t priority;
    };
    const Case cases[] = {
    {0, 1, 5, 1, 1, {1, 1, 1}, 1059},
    {0, 2, 5, 0, 1, {1, 1, 1}, 1028},
    {0, 2, 5, 1, 0, {1, 1, 1}, 1025},
    {0, 2, 5, 1, 1, {0, 0, 0}, 259},
    {1, 0, 5, 1, 1, {1, 1, 1}, 3139},
    {1, 1, 5, 0, 1, {1, 1, 1}, 3108},
    {1, 1, 5, 1, 0, {1, 1, 1}, 3105},
    {1, 1, 5, 1, 1, {0, 0, 0}, 2371},
    {1, 2, 3, 1, 1, {1, 1, 1}, 3083},
    {1, 2, 5, 0, 0, {1, 1, 1}, 3074},
    {1, 2, 5, 0, 1, {0, 0, 0}, 2308},
    {1, 2, 5, 1, 0, {0, 0, 0}, 2305},
    {1, 2, 5, 1, 1, {0, 1, 0}, 3075},
    {2, 0, 5, 0, 1, {1, 1, 1}, 3139},
    {2, 0, 5, 1, 0, {1, 1, 1}, 3136},
    {2, 0, 5, 1, 1, {0, 0, 0}, 2434},
    {2, 1, 3, 1, 1, {1, 1, 1}, 3114},
    {2, 1, 5, 0, 0, {1, 1, 1}, 3105},
    {2, 1, 5, 0, 1, {0, 0, 0}, 2371},
    {2, 1, 5, 1, 0, {0, 0, 0}, 2368},
    {2, 1, 5, 1, 1, {0, 1, 0}, 3138},
    {2, 2, 3, 0, 1, {1, 1, 1}, 3083},
    {2, 2, 3, 1, 0, {1, 1, 1}, 3080},
    {2, 2, 3, 1, 1, {0, 0, 0}, 2314},
    {2, 2, 5, 0, 0, {0, 0, 0}, 2305},
    {2, 2, 5, 0, 1, {0, 1, 0}, 3075},
    {2, 2, 5, 1, 0, {0, 1, 0}, 3072},
    {2, 2, 5, 1, 1, {1, 0, 1}, 2050},
    {3, 0, 3, 1, 1, {1, 1, 1}, 5194},
    {3, 0, 5, 0, 0, {1, 1, 1}, 5185},
    {3, 0, 5, 0, 1, {0, 0, 0}, 4483},
    {3, 0, 5, 1, 0, {0, 0, 0}, 4480},
    {3, 0, 5, 1, 1, {0, 1, 0}, 5250},
    {3, 1, 3, 0, 1, {1, 1, 1}, 5163},
    {3, 1, 3, 1, 0, {1, 1, 1}, 5160},
    {3, 1, 3, 1, 1, {0, 0, 0}, 4426},
    {3, 1, 5, 0, 0, {0, 0, 0}, 4417},
    {3, 1, 5, 0, 1, {0, 1, 0}, 5187},
    {3, 1, 5, 1, 0, {0, 1, 0}, 5184},
    {3, 1, 5, 1, 1, {1, 0, 1}, 4130},
    {3, 2, 1, 1, 1, {1, 1, 1}, 5138},
    {3, 2, 3, 0, 0, {1, 1, 1}, 5129},
    {3, 2, 3, 0, 1, {0, 0, 0}, 4363},
    {3, 2, 3, 1, 0, {0, 0, 0}, 4360},
    {3, 2, 3, 1, 1, {0, 1, 0}, 5130},
    {3, 2, 5, 0, 0, {0, 1, 0}, 5121},
    {3, 2, 5, 0, 1, {1, 0, 1}, 4099},
    {3, 2, 5, 1, 0, {1, 0, 1}, 4096},
    };
    for (const Case& c : cases) {
        TestNpc& npc = NewNpc();
        auto type = Type(npc, 3);
        type->flag107 = c.pick[0];
        type->flag109 = c.pick[1];
        type->flag111 = c.pick[2];
        npc.SetTypeId(3);
        npc.SetSize(c.size);
        npc.suppressed = uint8_t(c.suppressed);
        npc.timedEntries = std::make_unique<StartedEntries>(c.started != 0);
        // Packs the case into the flags word: the first bit of bits goes to bit 32, the second to
        // bit 40, and the option fills the low 32 bits. The casts to 64 bits come before the
        // shifts, which would otherwise run past the width of an int.
        const uint64_t flags = uint64_t(c.bits & 1) << 32 | uint64_t(c.bits >> 1 & 1) << 40 | uint32_t(c.option);
        EXPECT_EQ(npc.ComputePickPriority(0, flags), c.priority)
            << c.bits << " " << c.option << " size " << c.size << " " << c.suppressed << c.started;
    }
    // An NPC that never got a type can't be picked at all: -1 lies below every priority in the
    // table.
    TestNpc& untyped = NewNpc();
    EXPECT_EQ(untyped.ComputePickPriority(0, 0), -1);
}

// With flag bit 48 set the result is 32767 whatever else holds. The other rows add up: 4096 with
// the two hint targets, 2048 for bit 40, 512 with stateFlagB, or else 256 plus 32 or 128 for
// option 0 or 1, then the small terms for size, started and suppressed as for NPCs. Row {2, 1, 2,
// 1, 1, 2, 0} gives 4096 + 2048 + 256 + 128 + 12 + 2 = 6542.
TEST_F(NpcPlayerTest, PlayerPickPriorities)
{
    struct Case {
        int32_t bits, option, size, suppressed, started, hints, state, priority;
    };
    const Case cases[] = {
    {0, 0, 5, 0, 1, 2, 1, 4612},
    {0, 0, 5, 1, 0, 2, 1, 4609},
    {0, 0, 5, 1, 1, 2, 0, 4387},
    {0, 1, 5, 0, 0, 2, 1, 4610},
    {0, 1, 5, 0, 1, 2, 0, 4484},
    {0, 1, 5, 1, 0, 2, 0, 4481},
    {0, 1, 5, 1, 1, 0, 1, 515},
    {2, 0, 2, 1, 1, 2, 1, 6670},
    {2, 0, 5, 0, 0, 2, 0, 6433},
    {2, 0, 5, 0, 1, 0, 1, 2563},
    {2, 0, 5, 1, 0, 0, 1, 2560},
    {2, 0, 5, 1, 1, 0, 0, 2338},
    {2, 1, 1, 1, 1, 2, 1, 6674},
    {2, 1, 2, 0, 1, 2, 1, 6671},
    {2, 1, 2, 1, 0, 2, 1, 6668},
    {2, 1, 2, 1, 1, 2, 0, 6542},
    {2, 1, 5, 0, 0, 0, 1, 2561},
    {2, 1, 5, 0, 1, 0, 0, 2435},
    {2, 1, 5, 1, 0, 0, 0, 2432},
    {4, 0, 1, 0, 1, 2, 1, 32767},
    {4, 0, 1, 1, 0, 2, 1, 32767},
    {4, 0, 1, 1, 1, 2, 0, 32767},
    {4, 0, 2, 0, 0, 2, 1, 32767},
    {4, 0, 2, 0, 1, 2, 0, 32767},
    {4, 0, 2, 1, 0, 2, 0, 32767},
    {4, 0, 2, 1, 1, 0, 1, 32767},
    {4, 0, 5, 0, 0, 0, 0, 32767},
    {4, 1, 1, 0, 0, 2, 1, 32767},
    {4, 1, 1, 0, 1, 2, 0, 32767},
    {4, 1, 1, 1, 0, 2, 0, 32767},
    {4, 1, 1, 1, 1, 0, 1, 32767},
    {4, 1, 2, 0, 0, 2, 0, 32767},
    {4, 1, 2, 0, 1, 0, 1, 32767},
    {4, 1, 2, 1, 0, 0, 1, 32767},
    {4, 1, 2, 1, 1, 0, 0, 32767},
    {6, 0, 1, 0, 0, 2, 0, 32767},
    {6, 0, 1, 0, 1, 0, 1, 32767},
    {6, 0, 1, 1, 0, 0, 1, 32767},
    {6, 0, 1, 1, 1, 0, 0, 32767},
    {6, 0, 2, 0, 0, 0, 1, 32767},
    {6, 0, 2, 0, 1, 0, 0, 32767},
    {6, 0, 2, 1, 0, 0, 0, 32767},
    {6, 1, 1, 0, 0, 0, 1, 32767},
    {6, 1, 1, 0, 1, 0, 0, 32767},
    {6, 1, 1, 1, 0, 0, 0, 32767},
    {6, 1, 2, 0, 0, 0, 0, 32767},
    };
    for (const Case& c : cases) {
        PlayerEntity& player = NewPlayer(4);
        // The client is shared by all the rows, so the targets of the row before must be cleared
        // first. A count of 2 then sets entries 0 and 3.
        client.hintTargets = {};
        for (int32_t i = 0; i < c.hints; ++i) client.hintTargets[size_t(i * 3)] = true;
        player.SetSize(c.size);
        player.suppressed = uint8_t(c.suppressed);
        player.stateFlagB = uint8_t(c.state);
        player.timedEntries = std::make_unique<StartedEntries>(c.started != 0);
        const uint64_t flags = uint64_t(c.bits & 1) << 32 | uint64_t(c.bits >> 1 & 1) << 40 |
                               uint64_t(c.bits >> 2 & 1) << 48 | uint32_t(c.option);
        EXPECT_EQ(player.ComputePickPriority(0, flags), c.priority) << c.bits << " " << c.option << " " << c.size;
        // Hidden mode 1 overrides everything, even the fixed 32767 of the rows with bit 48.
        player.hiddenMode = 1;
        EXPECT_EQ(player.ComputePickPriority(0, flags), -1);
        player.hiddenMode = 2;  // hidden softly only: still picked
        EXPECT_EQ(player.ComputePickPriority(0, flags), c.priority);
    }
}

// The first six rows keep the values 3, 1, 4 and change one influence at a time. With mode 1 and
// the level flag set, level 10 is over a limit of 5 and gives style 3, but under a limit of 20 and
// gives 4; without the level flag the limit has no effect. Style 8 stands for no highlight, and
// UpdateAnimationState returns false exactly in those rows.
TEST_F(NpcPlayerTest, NpcAutomaticHighlightStyles)
{
    struct Case {
        int32_t a, b, c;
        uint32_t mask;
        int32_t mode, levelFlag, limit, level, style;
    };
    const Case cases[] = {
    {3, 1, 4, 0x0, 0, 0, 0, 10, 4},
    {3, 1, 4, 0x2, 0, 0, 0, 10, 3},
    {3, 1, 4, 0x0, 2, 0, 0, 10, 3},
    {3, 1, 4, 0x0, 1, 1, 5, 10, 3},
    {3, 1, 4, 0x0, 1, 1, 20, 10, 4},
    {3, 1, 4, 0x0, 1, 0, 5, 10, 4},
    {6, 6, 6, 0x0, 0, 0, 0, 0, 8},
    {7, 2, 1, 0x0, 0, 0, 0, 0, 8},
    {4, 4, 5, 0x0, 0, 0, 0, 0, 8},
    {2, 3, 4, 0x3c, 0, 0, 0, 0, 8},
    {2, 3, 4, 0x30, 0, 0, 0, 0, 3},
    {0, 0, 0, 0x0, 3, 0, 0, 0, 3},
    {5, 2, 5, 0x4, 3, 0, 0, 0, 8},
    {1, 0, 2, 0x1, 0, 0, 0, 0, 3},
    };
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 8);
    // An NPC without a displayed model gets style 8 whatever its type says, so the body and the
    // Step are needed before the table means anything.
    npc.body = ShownModel();
    npc.SetTypeId(8);
    Step(npc, 1);
    ASSERT_NE(npc.modelComponent.DisplayedModel(), nullptr);
    int32_t tick = 1000;
    for (const Case& c : cases) {
        type->value165 = c.a;
        type->value168 = c.b;
        type->value119 = c.c;
        type->flag182 = c.levelFlag != 0;
        npc.excludedHighlightStyles = c.mask;
        npc.combatLevel = c.level;
        client.highlightMode = c.mode;
        client.highlightLevelLimit = c.limit;
        EXPECT_EQ(npc.UpdateAnimationState(tick), c.style != 8) << c.a << c.b << c.c << " mask " << c.mask;
        EXPECT_EQ(npc.highlightStyle, c.style) << c.a << c.b << c.c << " mask " << c.mask << " mode " << c.mode;
        // The style is kept between evaluations. Moving the tick on by a whole interval makes each
        // row compute its own style and not return the one before it.
        tick += NpcEntity::kEvaluationTicks;
    }
    // A fixed style and the forced style.
    type->value184 = 5;
    EXPECT_TRUE(npc.UpdateAnimationState(tick));
    EXPECT_EQ(npc.highlightStyle, 5);
    // The forced style wins over the type's fixed one: value184 is still 5 here, yet the result is
    // 7.
    npc.highlightForced = 1;
    tick += NpcEntity::kEvaluationTicks;
    EXPECT_TRUE(npc.UpdateAnimationState(tick));
    EXPECT_EQ(npc.highlightStyle, 7);
}

// An L of two bars in quantised units (scale 1): x 0-300 by y 0-100, and x 0-100 by y 100-300.
// Its box holds the notch x 100-300 by y 100-300, which no face covers.
std::shared_ptr<Model> LShapedModel()
{
    std::shared_ptr<Model> model = ShownModel();
    ModelPartGeometry& g = *model->parts[0]->geometry;
    // With a scale of 1 the quantised numbers are the model's own units, so the query coordinates
    // in the pick test can be compared directly with the corner list below.
    g.inverseScale = 1.0f;
    g.quantised.clear();
    for (const auto& [x, y] : std::vector<std::pair<int16_t, int16_t>>{
             {0, 0}, {300, 0}, {300, 100}, {0, 100}, {100, 100}, {100, 300}, {0, 300}}) {
        QuantisedPosition q;
        q.x = x;
        q.y = y;
        g.quantised.push_back(q);
    }
    // Two triangles for each bar: corners 0 to 3 make the lower one, corners 3 to 6 the upright
    // one, and both use corner 3 at (0, 100). No triangle reaches into the notch.
    g.lodIndices[0] = {0, 1, 2, 0, 2, 3, 3, 4, 5, 3, 5, 6};
    return model;
}

// Runs the same seven queries under four type settings. The queries in the notch tell the two
// methods apart: they hit the box and miss the faces, while the other five give the same answer
// either way.
TEST_F(NpcPlayerTest, ThePreciseTestGoesOverTheDisplayedModelOrItsBoxByTheType)
{
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 8);
    npc.body = LShapedModel();
    npc.SetTypeId(8);
    Step(npc, 1);
    ASSERT_TRUE(npc.NeedsPreciseHitTest());
    ASSERT_NE(npc.modelComponent.DisplayedModel(), nullptr);
    // World (x, y) shows at viewport pixel (x + 10 + 400, y + 20 + 300) in an 800 x 600
    // viewport at (40, 30): the ray's points are the target's, so 40 and 30 more.
    npc.modelComponent.DisplayedModel()->SetWorldTransform(Matrix4x4::Translation({10.0f, 20.0f, 0.0f}));
    EntityPickRay ray;
    // Scales x by 1/400 and y by 1/300, half the viewport's width and height, so that one world
    // unit covers one pixel and the viewport's centre shows the world origin.
    ray.viewProjection = Matrix4x4::FromRows({1.0f / 400, 0, 0, 0}, {0, 1.0f / 300, 0, 0}, {0, 0, 0.001f, 0}, {0, 0, 0, 1});
    const float viewport[4] = {40.0f, 30.0f, 800.0f, 600.0f};
    for (int k = 0; k < 4; ++k) ray.viewport[k] = viewport[k];
    // A point query reads only the first pair of coordinates and leaves the second at 0. With
    // segment set, both ends count, and a hit needs the stretch between them to meet a face or the
    // box.
    struct Query {
        const char* name;
        bool segment;
        float x0, y0, x1, y1;  // world units
        bool onFaces, inBox;
    };
    const Query queries[] = {
        {"on the lower bar", false, 200, 50, 0, 0, true, true},
        {"on the upright bar", false, 50, 250, 0, 0, true, true},
        {"in the notch", false, 200, 200, 0, 0, false, true},
        {"beside the model", false, 350, 50, 0, 0, false, false},
        {"across the lower edge", true, 200, -20, 200, 60, true, true},
        {"within the notch", true, 190, 190, 210, 230, false, true},
        {"passing by", true, 320, -50, 320, 350, false, false},
    };
    struct Mode {
        int32_t sizeOneOverride, size;
        bool byBox;
    };
    // An override of -1 leaves the choice to the size, and size 1 means the box. An override of 1
    // forces the box even at size 2, and 0 forces the faces even at size 1.
    for (const Mode mode : {Mode{-1, 1, true}, Mode{-1, 2, false}, Mode{1, 2, true}, Mode{0, 1, false}}) {
        type->size1Override = mode.sizeOneOverride;
        type->size = mode.size;
        EXPECT_EQ(PicksByBox(*type), mode.byBox);
        for (const Query& q : queries) {
            ray.segment = q.segment;
            // 450 is the model's offset 10, half the viewport 400 and the viewport's left edge 40;
            // 350 is 20 + 300 + 30 in the same way. World (200, 50) therefore becomes the target
            // pixel (650, 400).
            ray.screen[0] = q.x0 + 450.0f;
            ray.screen[1] = q.y0 + 350.0f;
            ray.screen[2] = q.x1 + 450.0f;
            ray.screen[3] = q.y1 + 350.0f;
            EXPECT_EQ(npc.PreciseHitTest(ray), mode.byBox ? q.inBox : q.onFaces)
                << q.name << ", override " << mode.sizeOneOverride << " size " << mode.size;
        }
    }
    // The job's own picker, set up from the ray, gives the same answer.
    ModelPicker picker;
    ray.segment = false;
    // Pixel (650, 550) less (450, 350) is world (200, 200), in the notch. The type still has the
    // last mode's settings, override 0 and size 1, so the first answer below comes from the faces.
    ray.screen[0] = 650.0f;
    ray.screen[1] = 550.0f;
    SetUpModelPicker(picker, ray);
    ray.picker = &picker;
    EXPECT_FALSE(npc.PreciseHitTest(ray)) << "in the notch, by the faces";
    EXPECT_EQ(picker.pointX, 610.0f);
    EXPECT_EQ(picker.pointY, 520.0f);
    // Only the override changes, and the same ray now hits. The choice between box and faces is
    // made on each call, even with a picker already set up.
    type->size1Override = 1;
    EXPECT_TRUE(npc.PreciseHitTest(ray)) << "in the notch, by the box";
    EXPECT_FALSE(npc.FillModelInstance(nullptr));
}

TEST_F(NpcPlayerTest, StylesAreReEvaluatedAtMostEvery250Ticks)
{
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 8);
    type->value184 = 3;
    npc.body = ShownModel();
    npc.SetTypeId(8);
    Step(npc, 1);
    // The first hover evaluates the style and starts the interval. The type's change to 8 is not
    // seen at tick 349, which is 249 ticks later, but it is at 350.
    npc.OnHovered(100);
    EXPECT_EQ(npc.highlightStyle, 3);
    EXPECT_EQ(npc.highlight.hoverFrame, 100);
    type->value184 = 8;
    npc.OnHovered(349);
    EXPECT_EQ(npc.highlightStyle, 3);
    npc.OnHovered(350);
    EXPECT_EQ(npc.highlightStyle, 8);  // no outline
    EXPECT_FALSE(npc.UpdateAnimationState(351));
    // Style 8 draws no outline: a shown one is cleared.
    ResetHighlightStyles();
    world->highlight.enable[0] = world->highlight.enable[1] = world->highlight.enable[2] = 1;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Gives the model an outline by hand, so that the 0 scale read below shows it was taken away
    // and not merely absent.
    npc.modelComponent.DisplayedModel()->SetHighlight(red, 3.0f);
    EXPECT_FALSE(npc.UpdateHighlightColour(352));
    EXPECT_EQ(npc.modelComponent.DisplayedModel()->highlightScale, 0.0f);
    // A kept-hovered style with a width shows its outline.
    MutableHighlightStyle(3)->mode = kHighlightKeptHovered;
    MutableHighlightStyle(3)->width = 2.0f;
    SetHighlightStyleColour(3, 0, 255, 0);
    type->value184 = 3;
    // Tick 600 is 250 ticks after the evaluation at 350, the earliest at which the new value184 is
    // picked up.
    EXPECT_TRUE(npc.UpdateAnimationState(600));
    bool shown = false;
    // Only the last call's answer is kept: the outline must be showing after twenty updates, and
    // nothing is claimed about the first of them.
    for (int32_t tick = 600; tick < 620; ++tick) shown = npc.UpdateHighlightColour(tick);
    EXPECT_TRUE(shown);
    EXPECT_GT(npc.modelComponent.DisplayedModel()->highlightScale, 0.0f);
    // The style table is not part of the fixture, so its colours, widths and modes are put back
    // before another test can meet them.
    ResetHighlightStyles();
    // Without a displayed model there is no style.
    TestNpc& bare = NewNpc();
    Type(bare, 8)->value184 = 3;
    bare.SetTypeId(8);
    EXPECT_FALSE(bare.UpdateAnimationState(0));
    EXPECT_EQ(bare.highlightStyle, 8);
}

// Every row with inList set, or with a group equal to a non-zero local group, gives style 1,
// whatever the levels and relation are. Style 4 appears only with the option on, relation 0, flagB
// 0, level 3 against 5 and local group 7. The last row differs from such a row only in its local
// group of 0: two groups of 0 do not count as the same group, and the style falls to 2.
TEST_F(NpcPlayerTest, PlayerHighlightStyles)
{
    struct Case {
        int32_t option, relation, level, localLevel, flagB, group, localGroup, inList, style;
    };
    const Case cases[] = {
    {0, 0, 3, 5, 0, 0, 7, 1, 1},
    {0, 0, 3, 5, 0, 8, 7, 1, 1},
    {0, 0, 3, 5, 1, 0, 7, 0, 2},
    {0, 0, 3, 5, 1, 7, 7, 1, 1},
    {0, 0, 3, 5, 1, 8, 7, 0, 2},
    {0, 0, 9, 5, 0, 7, 7, 0, 1},
    {0, 1, 3, 5, 0, 0, 7, 0, 2},
    {0, 1, 3, 5, 0, 7, 7, 1, 1},
    {0, 1, 3, 5, 0, 8, 7, 0, 2},
    {0, 1, 3, 5, 1, 7, 7, 0, 1},
    {0, 1, 9, 5, 1, 0, 7, 1, 1},
    {0, 1, 9, 5, 1, 8, 7, 1, 1},
    {0, 2, 3, 5, 0, 7, 7, 0, 1},
    {0, 2, 9, 5, 0, 0, 7, 1, 1},
    {0, 2, 9, 5, 0, 8, 7, 1, 1},
    {0, 2, 9, 5, 1, 0, 7, 0, 2},
    {0, 2, 9, 5, 1, 7, 7, 1, 1},
    {0, 2, 9, 5, 1, 8, 7, 0, 2},
    {1, 0, 3, 5, 0, 0, 7, 0, 4},
    {1, 0, 3, 5, 0, 7, 7, 1, 1},
    {1, 0, 3, 5, 0, 8, 7, 0, 4},
    {1, 0, 3, 5, 1, 7, 7, 0, 1},
    {1, 0, 9, 5, 1, 0, 7, 1, 1},
    {1, 0, 9, 5, 1, 8, 7, 1, 1},
    {1, 1, 3, 5, 0, 7, 7, 0, 1},
    {1, 1, 9, 5, 0, 0, 7, 1, 1},
    {1, 1, 9, 5, 0, 8, 7, 1, 1},
    {1, 1, 9, 5, 1, 0, 7, 0, 2},
    {1, 1, 9, 5, 1, 7, 7, 1, 1},
    {1, 1, 9, 5, 1, 8, 7, 0, 2},
    {1, 2, 3, 5, 1, 0, 7, 1, 1},
    {1, 2, 3, 5, 1, 8, 7, 1, 1},
    {1, 2, 9, 5, 0, 0, 7, 0, 2},
    {1, 2, 9, 5, 0, 7, 7, 1, 1},
    {1, 2, 9, 5, 0, 8, 7, 0, 2},
    {1, 2, 9, 5, 1, 7, 7, 0, 1},
    {1, 0, 3, 5, 0, 0, 0, 0, 2},
    };
    PlayerEntity& player = NewPlayer(9);
    int32_t tick = 0;
    for (const Case& c : cases) {
        // Index 1 is not the tested player's 9, so the rows describe another player as seen by the
        // local one.
        client.localIndex = 1;
        client.playerHighlight = c.option != 0;
        client.localRelation = c.relation;
        client.localLevel = c.localLevel;
        client.localGroupId = c.localGroup;
        player.levels[0] = c.level;
        player.stateFlagB = uint8_t(c.flagB);
        player.groupId = c.group;
        player.inNameList = uint8_t(c.inList);
        EXPECT_TRUE(player.UpdateAnimationState(tick));
        EXPECT_EQ(player.highlightStyle, c.style) << c.option << c.relation << " level " << c.level << " group "
                                                  << c.group << " list " << c.inList;
        // Moves past the re-evaluation interval, so the next row's values are really read.
        tick += PlayerEntity::kEvaluationTicks;
    }
    client.localIndex = -1;  // no local record: no style
    EXPECT_FALSE(player.UpdateAnimationState(tick));
}

TEST_F(NpcPlayerTest, TheLocalPlayerShowsStyleZeroAtOnce)
{
    ResetHighlightStyles();
    SetHighlightStyleColour(0, 255, 0, 51);
    MutableHighlightStyle(0)->width = 2.0f;
    world->highlight.enable[0] = world->highlight.enable[1] = world->highlight.enable[2] = 1;
    client.localIndex = 3;
    PlayerEntity& local = NewPlayer(3);
    // The local player is drawn from its appearance; hand it a model through the component.
    local.modelComponent.PrimaryLayer();
    // Bit 48 of the flags gives the same 32767 as in the player priority table, here with index 3
    // being the local player.
    EXPECT_EQ(local.ComputePickPriority(0, uint64_t(1) << 48), 0x7fff);
    local.OnPickCandidate(5, true, 1.0f);
    EXPECT_EQ(local.highlightStyle, 8);  // never highlighted on hover
    EXPECT_FALSE(local.UpdateHighlightColour(0));  // nothing drawn without a model
    ResetHighlightStyles();
}

TEST_F(NpcPlayerTest, HeadIconSlots)
{
    TestNpc& npc = NewNpc();
    // Without a loaded type: one slot set, the other seven empty.
    npc.SetHeadIcon(2, 40, 1);
    ASSERT_NE(npc.headIconOverride, nullptr);
    EXPECT_EQ(npc.HeadIconCount(), 8);
    // Only the slot that was asked for changes. Sprite and frame are both -1 in an empty slot, and
    // the inherit flag checked afterwards marks the empty slots as still to be filled.
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(npc.headIconOverride->spriteIds[size_t(i)], i == 2 ? 40 : -1);
        EXPECT_EQ(npc.headIconOverride->frames[size_t(i)], i == 2 ? 1 : -1);
    }
    EXPECT_EQ(npc.headIconOverride->inherit, 1);
    // The inherit byte fills only the -1 slots from the update block's arrays, once.
    std::array<int32_t, 8> ids{}, frames{};
    ids.fill(7);
    frames.fill(0);
    npc.SetHeadIcons(ids, frames);
    EXPECT_EQ(npc.headIconOverride->spriteIds[2], 40);
    EXPECT_EQ(npc.headIconOverride->frames[2], 1);
    EXPECT_EQ(npc.headIconOverride->spriteIds[0], 7);
    EXPECT_EQ(npc.headIconOverride->inherit, 0);
    // The flag went to 0 with the first call, so this second call no longer protects slot 2, and
    // its 40 is overwritten with -1.
    ids.fill(-1);
    npc.SetHeadIcons(ids, frames);  // replaces both arrays now
    EXPECT_EQ(npc.headIconOverride->spriteIds[2], -1);

    // A type without head icons empties the list; the type's lists fill a new override.
    TestNpc& typed = NewNpc();
    auto type = Type(typed, 4);
    typed.SetTypeId(4);
    EXPECT_EQ(typed.HeadIconCount(), 0);
    // Ids and frames are matched by position, and -1 leaves slot 1 empty. Three entries cover
    // slots 0 to 2; the remaining slots up to 7 read as -1.
    for (int32_t id : {30, -1, 31}) type->pairedIds.PushBack(id);
    for (int32_t frame : {0, -1, 2}) type->pairedValues.PushBack(frame);
    typed.SetTypeId(4);  // drops the override and rebuilds
    EXPECT_EQ(typed.HeadIconCount(), 8);
    // The first change to a slot copies the type's lists into an override and then replaces that
    // slot alone, so slot 0 keeps sprite 30 and slot 2 keeps frame 2.
    typed.SetHeadIcon(1, 50, 3);
    EXPECT_EQ(typed.headIconOverride->spriteIds[0], 30);
    EXPECT_EQ(typed.headIconOverride->spriteIds[1], 50);
    EXPECT_EQ(typed.headIconOverride->frames[2], 2);
    EXPECT_EQ(typed.headIconOverride->spriteIds[3], -1);
}

TEST_F(NpcPlayerTest, ModelOverrideEntriesFillTheHeadIconTable)
{
    // Without a loaded type the table starts empty and flagged; the type's two lists fill the
    // entries still -1 on the next rebuild.
    TestNpc& npc = NewNpc();
    EXPECT_TRUE(npc.SetModelOverride(0, 0x22114433, -2));
    ASSERT_NE(npc.headIconOverride, nullptr);
    EXPECT_EQ(npc.headIconOverride->spriteIds[0], 0x22114433);
    // A frame of -2 is stored as given; only -1 marks an entry as empty and open to being filled.
    EXPECT_EQ(npc.headIconOverride->frames[0], -2);
    EXPECT_EQ(npc.headIconOverride->inherit, 1);
    EXPECT_TRUE(npc.SetModelOverride(7, 9, 4));
    EXPECT_EQ(npc.headIconOverride->spriteIds[7], 9);
    // Valid entries are 0 to 7. Just past the end, far past it and below it are all refused with
    // false, and the loop after this confirms that entries 1 to 6 are untouched.
    for (int32_t entry : {8, 9, 127, -1}) {
        SCOPED_TRACE(entry);
        EXPECT_FALSE(npc.SetModelOverride(entry, 5, 5));
    }
    for (size_t i = 1; i < 7; ++i) {
        EXPECT_EQ(npc.headIconOverride->spriteIds[i], -1) << i;
        EXPECT_EQ(npc.headIconOverride->frames[i], -1) << i;
    }

    // With a type: the table is made from its lists, then the entry replaced.
    TestNpc& typed = NewNpc();
    auto type = Type(typed, 6);
    for (int32_t id : {30, 31}) type->pairedIds.PushBack(id);
    for (int32_t frame : {1, 2}) type->pairedValues.PushBack(frame);
    typed.SetTypeId(6);
    EXPECT_TRUE(typed.SetModelOverride(1, 70, 0));
    EXPECT_EQ(typed.headIconOverride->spriteIds[0], 30);
    EXPECT_EQ(typed.headIconOverride->frames[0], 1);
    EXPECT_EQ(typed.headIconOverride->spriteIds[1], 70);
    EXPECT_EQ(typed.headIconOverride->frames[1], 0);
    // The type's lists were already there when the table was made, so nothing is left to inherit;
    // without a type the flag was 1.
    EXPECT_EQ(typed.headIconOverride->inherit, 0);
    EXPECT_EQ(typed.HeadIconCount(), 8);
}

TEST_F(NpcPlayerTest, HeadIconSlotsTakeTheirSpriteFrames)
{
    SpriteSetCache sprites(nullptr, nullptr, nullptr, nullptr);
    auto twoFrames = std::make_shared<SpriteSet>();
    twoFrames->frames.resize(2);
    // Only frame 1 has a texture, so finding it in a slot shows that the slot's frame number was
    // used and not frame 0.
    twoFrames->frames[1].texture = std::make_shared<TextureEntry>();
    sprites.Insert(40, twoFrames);
    sprites.Insert(41, std::make_shared<SpriteSet>());  // no frames
    TestNpc& npc = NewNpc();
    npc.SetHeadIcon(0, 40, 1);
    npc.SetHeadIcon(1, 41, 0);
    npc.SetHeadIcon(2, 40, 2);  // past the set's end
    npc.RefreshHeadIcons(&sprites);
    EXPECT_EQ(npc.headIcons[0].handle, twoFrames->frames[1].texture);
    // Slot 1 names a set with no frames, slot 2 a frame beyond the two there are, and the others
    // no sprite at all. Each ends with a null handle.
    for (size_t i = 1; i < 8; ++i) EXPECT_EQ(npc.headIcons[i].handle, nullptr) << i;

    PlayerEntity& player = NewPlayer(5);
    // A player has no type to take icons from: its slots are plain arrays on the entity, resolved
    // through the same cache.
    player.headIconSprites[7] = 40;
    player.headIconFrames[7] = 1;
    player.RefreshHeadIcons(&sprites);
    EXPECT_EQ(player.headIcons[7].handle, twoFrames->frames[1].texture);
    EXPECT_EQ(player.headIcons[0].handle, nullptr);
}

TEST_F(NpcPlayerTest, NpcAndPlayerBounds)
{
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 6);
    // Size 2 gives a box 2 x 512 = 1024 units wide and high, centred on x and z, so from -512 to
    // 512 and from 0 up to 1024. This NPC has no body, so the size box is the one in use.
    type->size = 2;
    npc.SetTypeId(6);
    Step(npc, 1);
    AABB box = npc.node->GetLocalBounds();
    EXPECT_EQ(box.min.x, -512.0f);
    EXPECT_EQ(box.min.y, 0.0f);
    EXPECT_EQ(box.max.y, 1024.0f);
    EXPECT_EQ(box.max.z, 512.0f);
    EXPECT_EQ(npc.modelDirty, 1);  // stays dirty until the model shows
    // The size change moved the character by (2 - 1) x 256 on x and z.
    EXPECT_EQ(npc.GetPosition()->x, 256.0f);
    EXPECT_EQ(npc.GetPosition()->z, 256.0f);

    TestNpc& boxed = NewNpc();
    auto custom = Type(boxed, 7);
    custom->bounds = std::make_unique<NpcBoundingBox>();
    // Row 0 holds the lowest corner and row 1 the highest, each as x, y, z.
    custom->bounds->rows[0][0] = -5.0f;
    custom->bounds->rows[0][1] = -6.0f;
    custom->bounds->rows[0][2] = -7.0f;
    custom->bounds->rows[1][0] = 5.0f;
    custom->bounds->rows[1][1] = 60.0f;
    custom->bounds->rows[1][2] = 7.0f;
    boxed.SetTypeId(7);
    // A box given by the type is used for picking as it is, without the precise test over the
    // model. It also needs no model to be loaded, so the bounds are settled after a single Step.
    EXPECT_FALSE(boxed.NeedsPreciseHitTest());
    Step(boxed, 1);
    box = boxed.node->GetLocalBounds();
    EXPECT_EQ(box.min.y, -6.0f);
    EXPECT_EQ(box.max.y, 60.0f);
    EXPECT_EQ(boxed.modelDirty, 0);

    PlayerEntity& player = NewPlayer(2);
    player.modelDirty = 1;
    // Without a displayed model a player's box is empty. Once markedNotTransformed is set it falls
    // back to a fixed one, 512 wide and 800 high. The dirty flag is set by hand before each of the
    // two calls.
    player.ApplyModelBounds();
    EXPECT_TRUE(player.node->GetLocalBounds().IsEmpty());
    player.modelDirty = 1;
    player.markedNotTransformed = true;
    player.ApplyModelBounds();
    box = player.node->GetLocalBounds();
    EXPECT_EQ(box.min.x, -256.0f);
    EXPECT_EQ(box.max.y, 800.0f);
    EXPECT_EQ(box.max.z, 256.0f);
}

TEST_F(NpcPlayerTest, AnNpcTakesItsModelsBoxOnceTheSequenceStartedAndIsCulledBySize)
{
    // The node flag bit that lets a node be dropped for its small size on screen. It starts clear
    // and is set once the bounds are known, whether they come from the model, the size or the
    // type.
    constexpr uint8_t kSizeCulled = 0x80;
    TestNpc& npc = NewNpc();
    Type(npc, 5);
    npc.body = ShownModel();
    npc.SetTypeId(5);
    // The constructor leaves the node out of the size cull.
    EXPECT_EQ(npc.node->Flags() & kSizeCulled, 0);
    Step(npc, 1);
    ASSERT_NE(npc.modelComponent.DisplayedModel(), nullptr);
    // Nothing pending on either layer: the displayed model's box (-10, 0, -10)..(10, 90, 10),
    // and a model without emitters is culled by its projected size.
    AABB box = npc.node->GetLocalBounds();
    EXPECT_EQ(box.min.x, -10.0f);
    EXPECT_EQ(box.max.y, 90.0f);
    EXPECT_EQ(box.max.z, 10.0f);
    EXPECT_EQ(npc.node->Flags() & kSizeCulled, kSizeCulled);
    EXPECT_EQ(npc.modelDirty, 0);

    // An action sequence waits and its current request has nothing to start: the size box
    // of a size-1 NPC, s = 512: (-256, 0, -256)..(256, 512, 256), and the bounds stay dirty.
    SequenceLayer& action = npc.modelComponent.BaseLayer();
    // A waiting sequence is enough to put the model's box aside, even though the same model is
    // still displayed.
    action.pending.sequenceId = 13;
    npc.modelDirty = 1;
    npc.ApplyModelBounds();
    box = npc.node->GetLocalBounds();
    EXPECT_EQ(box.min.x, -256.0f);
    EXPECT_EQ(box.max.y, 512.0f);
    EXPECT_EQ(box.max.z, 256.0f);
    EXPECT_EQ(npc.modelDirty, 1);
    EXPECT_EQ(npc.node->Flags() & kSizeCulled, kSizeCulled);
    // Takes the waiting sequence away again, so the layer is idle when the fixture destroys the
    // NPC.
    action.pending.sequenceId = -1;

    // A custom box is culled by size too.
    TestNpc& boxed = NewNpc();
    auto custom = Type(boxed, 7);
    custom->bounds = std::make_unique<NpcBoundingBox>();
    custom->bounds->rows[1][1] = 60.0f;
    boxed.SetTypeId(7);
    Step(boxed, 1);
    EXPECT_EQ(boxed.node->GetLocalBounds().max.y, 60.0f);
    EXPECT_EQ(boxed.node->Flags() & kSizeCulled, kSizeCulled);
}

// The limit is 50 listed players: at 50 an idle player still animates, at 51 it stops. The local
// player is exempt, and so is another player with an action sequence waiting on its base layer.
TEST_F(NpcPlayerTest, BusyWorldsStopIdlePlayersAnimating)
{
    client.localIndex = 1;
    PlayerEntity& other = NewPlayer(2);
    PlayerEntity& local = NewPlayer(1);
    client.listedPlayers = 50;
    EXPECT_TRUE(other.CanAnimateNow());
    client.listedPlayers = 51;
    EXPECT_FALSE(other.CanAnimateNow());
    EXPECT_TRUE(local.CanAnimateNow());
    other.modelComponent.BaseLayer().pending.sequenceId = 4;
    EXPECT_TRUE(other.CanAnimateNow());
    other.modelComponent.BaseLayer().pending.sequenceId = -1;
    // A deferred action waits for the appearance.
    other.SetActionAnimation({1, 2, 3, 4}, 0, false, 10, 0);
    ASSERT_NE(other.pendingAction, nullptr);
    EXPECT_EQ(other.pendingAction->ids[3], 4);
    EXPECT_EQ(other.modelComponent.BaseLayer().pending.sequenceId, -1);
    EXPECT_EQ(other.GetEntityRef().value, 0x20002u);
    EXPECT_EQ(other.GetCharacterType(), 0);
}

TEST_F(NpcPlayerTest, NpcMovementSoundsFollowThePlayingSequence)
{
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    TestNpc& npc = NewNpc();
    npc.moveSet = std::make_shared<MoveAnimSetType>(nullptr, 9);
    npc.moveSet->animationGroupA = {20, 21, 22, 23, 24, 25};  // run
    npc.moveSet->op40Animation = 30;                           // crawl forward
    auto type = Type(npc, 2);
    type->moveAnimSet = 9;
    type->flag134 = true;
    type->values134[0] = 100;  // idle
    type->values134[1] = 101;  // crawl
    type->values134[2] = 102;  // walk
    type->values134[3] = 103;  // run
    type->value140 = 200;
    type->byte134 = 6;
    type->pair181[1] = 2;  // inner range, tiles
    npc.SetTypeId(2);
    struct Case {
        int32_t action, movement, sound;
    };
    // The action sequence decides first if it belongs to the movement set: action 25 is a run and
    // gives 103 although the movement layer is crawling. With no action the movement layer
    // decides. Sequence 40 is in neither list and counts as walking, and no sequence at all is
    // idle. Neighbouring rows differ in their sound, so each row starts a new one.
    const Case cases[] = {{-1, -1, 100}, {-1, 22, 103}, {-1, 30, 101}, {-1, 40, 102}, {25, 30, 103}, {30, 20, 101}};
    for (const Case& c : cases) {
        npc.modelComponent.BaseLayer().current.sequenceId = c.action;
        npc.modelComponent.PrimaryLayer().current.sequenceId = c.movement;
        // Keeps the earlier voice alive after the NPC gives up its slot, so that its stopped state
        // can be read below.
        std::shared_ptr<SoundVoice> old = npc.voices[0];
        npc.played.clear();
        EXPECT_TRUE(npc.UpdateCharacterSounds());
        ASSERT_EQ(npc.played.size(), size_t(old != nullptr && old->id == c.sound ? 0 : 1)) << c.action << " " << c.movement;
        if (npc.played.empty()) continue;
        const SoundRequest& r = npc.played[0];
        EXPECT_EQ(r.id, c.sound);
        EXPECT_EQ(r.loops, -1);
        EXPECT_EQ(r.bus, 13);
        EXPECT_EQ(r.soundType, 13);
        // Volume, range and inner range come from value140, byte134 and the second entry of
        // pair181, as set above.
        EXPECT_EQ(r.volume, 200);
        EXPECT_EQ(r.range, 6);
        EXPECT_EQ(r.innerRange, 2);
        EXPECT_EQ(r.rangeType, 0);  // fades with the distance
        EXPECT_EQ(r.rate, 256);
        if (old != nullptr) {
            // The old sound is stopped: without a mixer channel yet there is nothing to fade.
            EXPECT_EQ(old->state, SoundVoice::kStateStopped);
        }
    }
    // The same sound again keeps its voice.
    npc.played.clear();
    EXPECT_TRUE(npc.UpdateCharacterSounds());
    EXPECT_TRUE(npc.played.empty());
    // Without the type's sound flag nothing starts.
    type->flag134 = false;
    npc.modelComponent.BaseLayer().current.sequenceId = -1;
    npc.modelComponent.PrimaryLayer().current.sequenceId = -1;
    EXPECT_TRUE(npc.UpdateCharacterSounds());
    EXPECT_TRUE(npc.played.empty());
    npc.modelComponent.BaseLayer().current.sequenceId = -1;
}

TEST_F(NpcPlayerTest, APlayersMovementSoundHasTheDistanceTestOnlyFromAnInnerRangeOfOne)
{
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    // Inner range in tiles; the voice keeps world units (512 a tile).
    struct Case {
        int32_t inner, rangeType, innerUnits;
    };
    // An inner range of 0 switches the distance test off; from 1 on it is converted, so 3 tiles
    // become 3 x 512 = 1536. The outer range is not converted: the voice still holds 6.
    const Case cases[] = {{0, SoundManager::kRangeUnlimited, 0}, {1, 0, 512}, {3, 0, 1536}};
    uint32_t index = 20;
    for (const Case& c : cases) {
        // A new player with its own index for each row, so voices[0] can't be left over from the
        // row before.
        PlayerEntity& player = NewPlayer(index++);
        player.soundsEnabled = 1;
        player.idleSound = 50;
        player.soundVolume = 120;
        player.soundOuterRange = 6;
        player.soundInnerRange = c.inner;
        EXPECT_TRUE(player.UpdateCharacterSounds());
        ASSERT_NE(player.voices[0], nullptr) << c.inner;
        const SoundVoice& voice = *player.voices[0];
        EXPECT_EQ(voice.id, 50);
        EXPECT_EQ(voice.soundType, 13);
        EXPECT_EQ(voice.rangeType, c.rangeType) << c.inner;
        EXPECT_EQ(voice.innerRange, c.innerUnits) << c.inner;
        EXPECT_EQ(voice.range, 6);
    }
}

TEST_F(NpcPlayerTest, PassFlagsFollowTheNearSceneryAndSpecialPassFlags)
{
    TestNpc& npc = NewNpc();
    auto type = Type(npc, 3);
    npc.SetTypeId(3);
    ASSERT_EQ(npc.activeType, type);
    // The view's pass mask (bit n: pass n; 1 and 2 the shadow passes, 4 the reflection), near
    // flagged scenery, the type's op 169 (clears the special-pass flag), drawn. The reflection
    // needs the near flag, the shadow passes the type's flag; the main pass (16) with its
    // occlusion passes (8, 512) needs neither.
    struct Case {
        uint32_t flags;
        bool near;
        bool op169;
        bool drawn;
    };
    const Case cases[] = {
        {0, false, true, true},     {4, true, false, true},   {4, false, false, false}, {1, true, false, true},
        {1, true, true, false},     {2, true, true, false},   {3, false, false, true},  {5, false, false, false},
        {8, false, true, true},     {6, true, true, false},   {16, false, true, true},  {16 | 512, false, true, true},
        {16 | 8, false, true, true}, {16 | 4, false, true, false}, {16 | 1, false, true, false},
    };
    // A mask with several bits must satisfy the needs of each of them. 5 asks for shadow and
    // reflection and fails without near scenery; 6 has the scenery but fails on the type's flag;
    // an empty mask needs nothing and is drawn.
    for (const Case& c : cases) {
        npc.nearFlaggedScenery = c.near;
        // Inverted on purpose: the opcode clears the flag, so op169 true in a row means flag169
        // false in the type.
        type->flag169 = !c.op169;
        EXPECT_EQ(npc.DrawnInPass(c.flags), c.drawn) << c.flags << " " << c.near << " " << c.op169;
    }
}

TEST_F(NpcPlayerTest, AnimationReloadWhenTheLayersShowAnotherTypesModelAndASequenceWaits)
{
    TestNpc& npc = NewNpc();
    // Set directly, without resolving a type: the function compares the models' source ids with
    // this number.
    npc.typeId = 7;
    // Movement model source (-1: no model), action model source, movement pending, action
    // pending, expected.
    struct Case {
        int32_t movementSource;
        int32_t actionSource;
        bool movementPending;
        bool actionPending;
        int32_t reload;
    };
    // A reload needs a movement model made for a type other than 7, no action model made for 7,
    // and a sequence waiting on either layer. A missing movement model gives 0, while a missing
    // action model does not stand in the way, as the last row shows.
    const Case cases[] = {
        {-1, 3, true, true, 0}, {7, 3, true, true, 0},  {3, 7, true, false, 0}, {3, 4, false, false, 0},
        {3, 4, true, false, 1}, {3, 4, false, true, 1}, {3, -1, false, true, 1},
    };
    SequenceLayer& movement = npc.modelComponent.PrimaryLayer();
    SequenceLayer& action = npc.modelComponent.BaseLayer();
    for (const Case& c : cases) {
        // Inside its own initialiser this name already means the lambda and hides the class, which
        // is why the class is written as mrv::Model below.
        auto Model = [](int32_t source) {
            std::shared_ptr<mrv::Model> model;
            if (source != -1) {
                model = std::make_shared<mrv::Model>();
                model->sourceId = source;
            }
            return model;
        };
        movement.current.model = Model(c.movementSource);
        action.current.model = Model(c.actionSource);
        movement.pending.sequenceId = c.movementPending ? 12 : -1;
        action.pending.sequenceId = c.actionPending ? 13 : -1;
        EXPECT_EQ(npc.NeedsAnimationReload(), c.reload)
            << c.movementSource << " " << c.actionSource << " " << c.movementPending << c.actionPending;
    }
    // Both layers are emptied, so no made-up model or waiting sequence is left when the NPC is
    // destroyed.
    movement.current.model.reset();
    action.current.model.reset();
    movement.pending.sequenceId = -1;
    action.pending.sequenceId = -1;
}

// The marker id is read from the type on every call. An id of -1 gives null and also drops the
// kept marker, so the 45 set later has to produce a new one.
TEST_F(NpcPlayerTest, TheMapMarkerFollowsTheTypesMarkerId)
{
    TestNpc& npc = NewNpc();
    EXPECT_EQ(npc.GetMapMarker(), nullptr) << "no type";
    auto base = Type(npc, 20);
    base->value139 = 44;
    npc.SetTypeId(20);
    const std::shared_ptr<NpcMapMarker> marker = npc.GetMapMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->elementId, 44);
    EXPECT_EQ(npc.GetMapMarker(), marker) << "made once and kept";
    base->value139 = -1;
    EXPECT_EQ(npc.GetMapMarker(), nullptr);
    EXPECT_EQ(npc.mapMarker, nullptr) << "the handle is cleared";
    // Without an active type the base type's id counts.
    base->value139 = 45;
    npc.activeType.reset();
    ASSERT_NE(npc.GetMapMarker(), nullptr);
    EXPECT_EQ(npc.GetMapMarker()->elementId, 45);
}

TEST_F(NpcPlayerTest, ARemovedPlayerLeavesTheMarkedList)
{
    PlayerEntity& a = NewPlayer(3);
    PlayerEntity& b = NewPlayer(4);
    // The first player is listed twice on purpose: removing it must take out every entry and leave
    // the other player's alone.
    client.markedPlayers = {&a, &b, &a};
    a.OnRemove();
    EXPECT_EQ(client.markedPlayers, (std::vector<const CharacterEntity*>{&b}));
    // A destroyed player leaves it too.
    client.markedPlayers.push_back(&b);
    // The player made last is at the back of the vector, so this destroys b. The reference must
    // not be used after this line.
    players.pop_back();
    EXPECT_TRUE(client.markedPlayers.empty());
}

// Both players make the same calls, and only the one whose index matches localIndex has an effect
// outside itself: the jump sets a flag on the world, and the first attachment resets the camera
// and marks the client as attached.
TEST_F(NpcPlayerTest, TheLocalPlayersJumpAndFirstAttachmentReachTheWorld)
{
    PlayerEntity& other = NewPlayer(3);
    PlayerEntity& local = NewPlayer(4);
    client.localIndex = 4;
    std::vector<bool> resets;
    client.resetCamera = [&](bool free) { resets.push_back(free); };
    other.JumpToStep(1, {0, 768.0f, 0.0f, 768.0f, nullptr}, true);
    EXPECT_FALSE(world->localPlayerJumped);
    local.JumpToStep(1, {0, 768.0f, 0.0f, 768.0f, nullptr}, true);
    EXPECT_TRUE(world->localPlayerJumped);
    EXPECT_EQ(local.GetPosition()->x, 768.0f);

    SceneNode* otherNode = new SceneNode(0);
    other.AttachToScene(otherNode, world);
    // The world has no entity root, so the node is given no parent and the test still has to
    // delete it itself.
    delete otherNode;
    EXPECT_TRUE(resets.empty());
    for (int i = 0; i < 2; ++i) {
        SceneNode* node = new SceneNode(0);
        local.AttachToScene(node, world);
        EXPECT_EQ(node->GetParent(), nullptr) << "no entity root here";
        delete node;
    }
    EXPECT_EQ(resets, (std::vector<bool>{false})) << "once, at the first attachment";
    EXPECT_TRUE(client.localAttached);
    // The callback refers to the local vector resets, so it must be cleared before that vector
    // goes out of scope; the fixture destroys the players only after the test has returned.
    client.resetCamera = nullptr;
    client.localIndex = -1;
}

}  // namespace
}  // namespace mrv
