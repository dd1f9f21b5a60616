// Characters on a 3 x 3-square world with planar ground (height = slope x world x) and an
// injected clock: the walks of character_reference.py replayed tick by tick, the movers' limits,
// teleports, forced moves, holds, the render glide, the size shift, the action request and the
// movement animations, the tint, the overhead text, the fade-in on the frame clock and the
// device loss. Hand values are worked in the comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/AnimSequenceType.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/EntityWorld.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

constexpr float kPi = 3.1415927f;
constexpr uint64_t kTickNs = 20000000;

uint64_t g_nowNs = 0;

class PlaneSquare final : public SquareGround {
public:
    PlaneSquare(int32_t sx, float s) : originX(sx * 32768), slope(s) {}
    int32_t GetTileFlags(int32_t level, int32_t x, int32_t z) const override
    {
        if (level < 0 || level > 3 || x < 0 || x > 63 || z < 0 || z > 63) return -1;
        if (level == 1 && x == bridgeX && z == bridgeZ) return 0x2;
        return level == 0 && x == supportX && z == supportZ ? 0x4 : 0;
    }
    bool HasTileData(TileData which) const override { return which == kCurrent; }
    bool IsTileDataComplete(TileData) const override { return true; }
    bool HasNoHeights(TileData) const override { return false; }
    int32_t GetHeight(TileData, int32_t level, int32_t lx, int32_t, int32_t, int32_t) const override
    {
        return int32_t(slope * float(originX + lx)) + level * levelRise;
    }
    const TileDataEntry* GetEntry(TileData, int32_t) const override { return nullptr; }
    void AddTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void SubtractTileCounts(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

    bool GetEnvironmentAt(SHIrradianceTerms& out, uint64_t nowMs) const override
    {
        askedAt = nowMs;
        if (!hasEnvironment) return false;
        out = environment;
        return true;
    }

    int32_t originX;
    float slope;
    int32_t supportX = -1, supportZ = -1;  // the one tile with tile flag 0x4 on level 0
    int32_t bridgeX = -1, bridgeZ = -1;    // the one tile with the bridge flag 0x2 on level 1
    int32_t levelRise = 0;                 // each level's ground this much above the one below
    bool hasEnvironment = false;
    SHIrradianceTerms environment;
    mutable uint64_t askedAt = 0;
};

// A world whose visibility stamps hide one tile.
class HidingWorld final : public EntityWorld {
public:
    bool IsTileHidden(int32_t level, int32_t x, int32_t z) const override
    {
        return level == hiddenLevel && x == hiddenX && z == hiddenZ;
    }
    int32_t hiddenLevel = -1, hiddenX = -1, hiddenZ = -1;
};

// Records the calls the character forwards to its timed entries.
class RecordingEntries final : public TimedEntries {
public:
    explicit RecordingEntries(std::vector<std::string>* log) : calls(log) {}
    void Init(DefinitionManager*) override { calls->push_back("init"); }
    void AddEntry(DefinitionManager*, int32_t type, int32_t value, int32_t type2, int32_t value2, int32_t tick,
                  int32_t delay) override
    {
        calls->push_back("add " + Join({type, value, type2, value2, tick, delay}));
    }
    void AddBarEntry(DefinitionManager*, int32_t barType, int32_t startTick, int32_t startValue, int32_t targetValue,
                     int32_t transitionTicks) override
    {
        calls->push_back("bar " + Join({barType, startTick, startValue, targetValue, transitionTicks}));
    }
    void RemoveBarType(int32_t barType) override { calls->push_back("remove " + std::to_string(barType)); }
    bool FirstBarStarted(int32_t) const override { return false; }

private:
    static std::string Join(std::initializer_list<int32_t> values)
    {
        std::string out;
        for (int32_t v : values) out += (out.empty() ? "" : " ") + std::to_string(v);
        return out;
    }
    std::vector<std::string>* calls;
};

ModelPart& AddBarePart(Model& model)
{
    PartHandle<ModelPart> handle;
    EmplaceInPool(ModelPartPool(), handle, &model, 1u);
    model.parts.push_back(std::move(handle));
    return *model.parts.back();
}

template <typename T>
std::shared_ptr<T> DecodedRecord(const std::string& fixture, int32_t id)
{
    auto record = std::make_shared<T>(nullptr, id);
    const std::vector<uint8_t> bytes = test::ReadFixture(fixture);
    PacketT packet = test::PacketOf(bytes);
    EXPECT_EQ(record->Decode(packet), ArchiveStatus::Ready) << fixture;
    record->PostDecode();
    return record;
}

std::shared_ptr<Model> RenderableModel()
{
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::Renderable;
    model->serial = NextModelSerial();
    return model;
}

// A player-kind character whose records and body model the test hands in.
class TestCharacter final : public CharacterEntity {
public:
    TestCharacter(const CharacterCreation& creation, const std::shared_ptr<EntityWorld>& world)
        : CharacterEntity(creation, new SceneNode(0), world, kEntityPlayer, 0)
    {
    }

    void RefreshHeadIcons(void*) override {}
    void SetOverheadText(const std::string& text, int32_t colour, int32_t effect) override
    {
        SetOverheadTextUntil(text, colour, effect, 0);
    }
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override
    {
        request.result = body;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetHeadModel(AssetRequestHandle&) override { return ArchiveStatus::Missing; }
    void ApplySlotOverrides(const AnimSequenceType&) override {}
    void ClearSlotOverrides() override {}
    bool IsAwaitingDefinition() const override { return false; }
    void ApplyModelBounds() override {}
    bool ShouldFace() const override { return true; }

    std::shared_ptr<AnimSequenceType> FetchSequence(int32_t id) const override
    {
        auto it = sequences.find(id);
        return it != sequences.end() ? it->second : nullptr;
    }
    std::shared_ptr<MoveAnimSetType> FetchMoveAnimSet(int32_t id) const override
    {
        return id == 7 ? moveSet : nullptr;
    }

    std::map<int32_t, std::shared_ptr<AnimSequenceType>> sequences;
    std::shared_ptr<MoveAnimSetType> moveSet;
    std::shared_ptr<Model> body;
};

class CharacterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        g_nowNs = 0;
        world = std::make_shared<HidingWorld>();
        world->SetGridBounds(0, 0, 2, 2);
        BuildGround(0.0f);
        view.currentScene = world;
        creation.worldView = &view;
        creation.clock = [] { return g_nowNs; };
    }
    void TearDown() override
    {
        characters.clear();
        view.currentScene.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    void BuildGround(float slope)
    {
        world->squaresInRange.clear();
        for (int32_t z = 0; z < 3; ++z) {
            for (int32_t x = 0; x < 3; ++x) {
                auto square = std::make_shared<PlaneSquare>(x, slope);
                squares[z][x] = square.get();
                *world->MutableCell(x, z) = {square, ArchiveStatus::Ready};
                world->squaresInRange.push_back({x, z, 1});
            }
        }
    }
    TestCharacter& NewCharacter(bool simple = false)
    {
        characters.push_back(std::make_unique<TestCharacter>(creation, world));
        TestCharacter& c = *characters.back();
        if (simple) {
            c.mover = std::make_unique<SimpleCharacterMover>();
            c.mover->onStepConsumed = [&c] { c.movesPending = std::max(c.movesPending - 1, 0); };
        }
        return c;
    }
    // One world tick: the clock moves 20 ms, then Tick, TickUpdate and the scene walk's Update.
    void Step(TestCharacter& c, int32_t tick)
    {
        g_nowNs += kTickNs;
        c.Tick(tick);
        c.TickUpdate(tick, false, 0);
        c.Update(0, tick, Matrix4x4::Identity());
    }
    static MoveStepEntry At(float x, float z, int32_t level = 0) { return {level, x, 0.0f, z, nullptr}; }

    std::shared_ptr<HidingWorld> world;
    PlaneSquare* squares[3][3] = {};
    CharacterWorldView view;
    CharacterCreation creation;
    std::vector<std::unique_ptr<TestCharacter>> characters;
};

const MoveSpeed* KindNamed(const std::string& name)
{
    if (name == "crawl") return &MoveSpeed::Crawl;
    if (name == "walk") return &MoveSpeed::Walk;
    if (name == "run") return &MoveSpeed::Run;
    return &MoveSpeed::Instant;
}

float AngleBetween(float a, float b)
{
    float d = a - b;
    while (d > kPi) d -= 2 * kPi;
    while (d < -kPi) d += 2 * kPi;
    return std::fabs(d);
}

TEST_F(CharacterTest, WalksFollowTheReferenceScriptTickByTick)
{
    std::ifstream in(MRV_CHARACTER_REFERENCE);
    ASSERT_TRUE(in.good());
    std::string line, name;
    TestCharacter* c = nullptr;
    int32_t tick = 0, scenarios = 0, ticks = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string op;
        row >> op;
        if (op == "scenario") {
            float slope = 0.0f;
            std::string mover;
            int32_t size = 1;
            row >> name >> slope >> mover >> size;
            characters.clear();
            g_nowNs = 0;
            tick = 0;
            BuildGround(slope);
            c = &NewCharacter(mover == "simple");
            c->size = size;
            ++scenarios;
        } else if (op == "teleport") {
            int32_t level = 0;
            float x = 0, z = 0;
            row >> level >> x >> z;
            c->Teleport(At(x, z, level), true);
        } else if (op == "queue") {
            int32_t level = 0;
            float x = 0, z = 0;
            std::string kind;
            row >> level >> x >> z >> kind;
            c->QueueStep(At(x, z, level), KindNamed(kind), false);
        } else if (op == "stalled") {
            row >> c->mover->stalled;
        } else if (op == "tick") {
            float x = 0, y = 0, z = 0, yaw = 0;
            row >> x >> y >> z >> yaw;
            Step(*c, ++tick);
            ++ticks;
            SCOPED_TRACE(name + " tick " + std::to_string(tick));
            ASSERT_NEAR(c->position.x, x, 1e-3f);
            ASSERT_NEAR(c->position.y, y, 1e-3f);
            ASSERT_NEAR(c->position.z, z, 1e-3f);
            ASSERT_LE(AngleBetween(RotationYaw(c->Node()->GetRotation()), yaw), 1e-5f);
        }
    }
    EXPECT_EQ(scenarios, 7);
    EXPECT_GT(ticks, 400);
}

TEST_F(CharacterTest, TheGroundTiltOfAFootprintOnASlopeFollowsTheReferenceScript)
{
    std::ifstream in(MRV_CHARACTER_REFERENCE);
    ASSERT_TRUE(in.good());
    std::string line;
    int32_t cases = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string op;
        row >> op;
        if (op != "tilt") continue;
        float slope = 0, x = 0, z = 0, yaw = 0;
        int32_t w = 0, l = 0, maxPitch = 0, maxRoll = 0;
        row >> slope >> x >> z >> yaw >> w >> l >> maxPitch >> maxRoll;
        characters.clear();
        BuildGround(slope);
        TestCharacter& c = NewCharacter();
        c.moveSet = std::make_shared<MoveAnimSetType>(nullptr, 7);
        c.moveSet->op26Values = {w, l};
        c.moveSet->op54Values = {maxPitch, maxRoll};
        c.SetMoveAnimSetId(7);
        c.Teleport(At(x, z), true);
        Step(c, 1);
        c.SetFacingNow(yaw);
        c.Tick(2);
        SCOPED_TRACE(line.substr(0, 60));
        for (int32_t i = 0; i < 16; ++i) {
            float want = 0;
            row >> want;
            EXPECT_NEAR(c.tiltTransform.m[i], want, 2e-5f) << i;
        }
        const bool flat = slope == 0.0f;
        EXPECT_EQ(c.tiltActive, flat ? 0 : 1);
        if (!flat) {
            const Matrix4x4 tilted = c.tiltTransform * c.Node()->GetWorldTransform();
            const Matrix4x4& got = c.GetTiltedTransform();
            for (int32_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got.m[i], tilted.m[i]) << i;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 7);
}

TEST_F(CharacterTest, TheSimpleMoverSpeedsByQueueLengthKindAndStall)
{
    struct Case {
        const char* name;
        int32_t steps;
        const MoveSpeed* kind;
        int32_t stalled;
        float moved;
    };
    // 16 with one step, 24 with two, 32 with more; 32 with two while stalled; crawl halves,
    // run doubles.
    const Case cases[] = {{"one", 1, &MoveSpeed::Walk, 0, 16}, {"two", 2, &MoveSpeed::Walk, 0, 24},
                          {"three", 3, &MoveSpeed::Walk, 0, 32}, {"two stalled", 2, &MoveSpeed::Walk, 1, 32},
                          {"one stalled", 1, &MoveSpeed::Walk, 1, 16}, {"crawl", 1, &MoveSpeed::Crawl, 0, 8},
                          {"run", 1, &MoveSpeed::Run, 0, 32}};
    for (const Case& k : cases) {
        SimpleCharacterMover mover;
        for (int32_t i = 1; i <= k.steps; ++i) mover.QueueStep(At(0, 0), At(1000.0f + 512.0f * float(i), 1000), k.kind);
        mover.stalled = k.stalled;
        CharacterTurnState turn;
        const StepResult r = mover.Step(At(1000, 1000), turn, 1);
        EXPECT_EQ(r.code, StepResult::kMoved) << k.name;
        EXPECT_EQ(r.x - 1000.0f, k.moved) << k.name;
        EXPECT_EQ(r.kind, k.kind) << k.name;
        // Moving along +x faces -x: atan2(1, 0) = pi/2, turned by pi.
        EXPECT_FLOAT_EQ(r.angle, -kPi / 2) << k.name;
    }
}

TEST_F(CharacterTest, FarOrOtherLevelStepsJumpAndTheTwentyFirstStepDropsTheOldest)
{
    struct Case {
        const char* name;
        MoveStepEntry front;
        int32_t code;
    };
    const Case cases[] = {{"1024 on x walks", At(2024, 1000), StepResult::kMoved},
                          {"1025 on x jumps", At(2025, 1000), StepResult::kJump},
                          {"1024 on z walks", At(1000, 2024), StepResult::kMoved},
                          {"1025 on z jumps", At(1000, 2025), StepResult::kJump},
                          {"another level jumps", At(1100, 1000, 1), StepResult::kJump}};
    for (const Case& k : cases) {
        SimpleCharacterMover mover;
        mover.QueueStep(At(0, 0), k.front, &MoveSpeed::Walk);
        mover.QueueStep(At(0, 0), At(3000, 3000), &MoveSpeed::Run);
        CharacterTurnState turn;
        const StepResult r = mover.Step(At(1000, 1000), turn, 1);
        EXPECT_EQ(r.code, k.code) << k.name;
        if (k.code == StepResult::kJump) {
            EXPECT_EQ(r.x, 3000.0f) << k.name;
            EXPECT_EQ(r.z, 3000.0f) << k.name;
        }
    }

    SimpleCharacterMover mover;
    int32_t consumed = 0;
    mover.onStepConsumed = [&consumed] { ++consumed; };
    for (int32_t i = 0; i < 21; ++i) mover.QueueStep(At(0, 0), At(float(i), 0), &MoveSpeed::Walk);
    EXPECT_EQ(mover.Count(), 20u);
    EXPECT_EQ(mover.Front().x, 1.0f);
    EXPECT_EQ(mover.Last().x, 20.0f);
    EXPECT_EQ(consumed, 0);  // a dropped step is not a walked one
    mover.PopFront();
    EXPECT_EQ(consumed, 1);
    mover.CollapseToLast();
    EXPECT_EQ(mover.Count(), 1u);
    EXPECT_EQ(mover.Front().x, 20.0f);
}

TEST_F(CharacterTest, TheSmoothMoverCutsStepsOf256AndJumpsBeyond1024)
{
    SmoothCharacterMover mover([] { return uint64_t(0); });
    mover.QueueStep(At(1000, 1000), At(1700, 1100), &MoveSpeed::Walk);
    // From (1000, 1000): x by 256 up to 1700, z by 100 once.
    ASSERT_EQ(mover.Count(), 3u);
    EXPECT_EQ(mover.At(0).x, 1256.0f);
    EXPECT_EQ(mover.At(0).z, 1100.0f);
    EXPECT_EQ(mover.At(1).x, 1512.0f);
    EXPECT_EQ(mover.At(2).x, 1700.0f);
    mover.QueueStep(At(1000, 1000), At(2725, 1100), &MoveSpeed::Run);
    EXPECT_EQ(mover.Count(), 4u);  // 1025 beyond the last step: one step
    mover.ShiftForSize(1, 3);
    EXPECT_EQ(mover.At(0).x, 1768.0f);
    EXPECT_EQ(mover.segmentStart.x, 1512.0f);
    mover.Clear();
    EXPECT_EQ(mover.Count(), 0u);
    EXPECT_EQ(mover.segmentStart.level, -1);
    EXPECT_EQ(mover.scale, 1.0f);
}

TEST_F(CharacterTest, ATeleportWithinEightTilesWalksAndBeyondPlacesAtOnce)
{
    TestCharacter& c = NewCharacter();
    c.Teleport(At(1280, 1280), true);
    Step(c, 1);
    c.Teleport(At(1280 + 4096, 1280), false);
    EXPECT_EQ(c.position.x, 1280.0f);
    EXPECT_EQ(c.GetDestinationSpeed(), &MoveSpeed::Walk);
    EXPECT_EQ(c.GetDestination().x, 1280.0f + 4096.0f);

    c.Teleport(At(1280, 1280), true);
    Step(c, 2);
    c.Teleport(At(1280 + 4097, 1280), false);
    EXPECT_EQ(c.position.x, 1280.0f + 4097.0f);
    EXPECT_EQ(c.position.y, 5.0f);
    EXPECT_EQ(c.GetDestinationSpeed(), &MoveSpeed::Instant);
    EXPECT_EQ(c.GetInterpolatedPosition().x, 1280.0f + 4097.0f);  // snapped, no glide

    c.Teleport(At(1000, 1000, 1), false);  // another level: placed
    EXPECT_EQ(c.level, 1);
    EXPECT_EQ(c.position.x, 1000.0f);
}

TEST_F(CharacterTest, AForcedMoveApproachesItsStartIsHalfwayAtItsMiddleAndClearsAtItsEnd)
{
    TestCharacter& c = NewCharacter();
    c.Teleport(At(1280, 1280), true);
    for (int32_t t = 1; t <= 4; ++t) Step(c, t);
    // Set at tick 5: start two tiles on x (2304), end six tiles (4352), ticks 10 to 20.
    c.SetForcedMove(2, 0, 6, 0, 0, 0.5f, 0, 5, 15, 5);
    EXPECT_EQ(c.forcedMove.startTick, 10);
    EXPECT_EQ(c.forcedMove.endTick, 20);
    for (int32_t t = 5; t <= 20; ++t) {
        Step(c, t);
        SCOPED_TRACE("tick " + std::to_string(t));
        // 1 / (10 - t) of the remaining way each tick: 1280 + 1024 (t - 4) / 5 up to 9; the start
        // point at 10; then linear to the end.
        float want = 0;
        if (t <= 9) {
            want = 1280.0f + 1024.0f * float(t - 4) / 5.0f;
        } else {
            want = 2304.0f + 2048.0f * float(t - 10) / 10.0f;
        }
        EXPECT_NEAR(c.GlidedPosition(g_nowNs).x, want, 1e-3f);
        EXPECT_EQ(c.position.x, 4352.0f);
        EXPECT_EQ(c.position.y, 5.0f);
        if (t >= 9 && t <= 10) {
            EXPECT_EQ(c.GetInterpolatedPosition().x, 2304.0f);  // the move starts this tick or the next
        } else {
            EXPECT_NEAR(c.GetInterpolatedPosition().x, want, 1e-3f);
        }
        if (t == 15) {
            EXPECT_NEAR(c.GlidedPosition(g_nowNs).x, 3328.0f, 1e-3f);
        }
    }
    EXPECT_EQ(c.forcedMove.startTick, -1);
    EXPECT_EQ(c.forcedMove.endTick, -1);
    // The node took the move's angle; the turn toward it begun while approaching has ended there.
    EXPECT_NEAR(RotationYaw(c.Node()->GetRotation()), 0.5f, 1e-5f);
}

// The forced move's start and end heights: the ground + 5 on the move's level, or on the level
// above on a bridge tile (bridge flag on level 1) while that level is at most 2; level 3 stays.
// Ground at 100 x the level; tile (4, 2) is the bridge, tile (6, 2) is not.
TEST_F(CharacterTest, AForcedMoveStandsOnTheLevelAboveABridgeUpToTheTopLevel)
{
    squares[0][0]->levelRise = 100;
    squares[0][0]->bridgeX = 4;
    squares[0][0]->bridgeZ = 2;
    struct Case {
        int32_t level;
        float startY, endY;  // start on the bridge (tile 4), end beside it (tile 6)
    };
    const Case cases[] = {{0, 105.0f, 5.0f}, {1, 205.0f, 105.0f}, {2, 305.0f, 205.0f}, {3, 305.0f, 305.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE("level " + std::to_string(k.level));
        TestCharacter& c = NewCharacter();
        // Standing at tile (5, 2); the move starts a tile west and ends a tile east.
        c.Teleport(At(5 * 512 + 256, 2 * 512 + 256, k.level), true);
        c.SetForcedMove(-1, 0, 1, 0, 0, 0.0f, 0, 5, 10, 1);
        EXPECT_EQ(c.forcedMove.startY, k.startY);
        EXPECT_EQ(c.forcedMove.endY, k.endY);
    }
}

// A forced move set while a step is queued: the step stays queued (collapsed to the last), so
// the character counts as moving while it approaches the start; its facing turns to the move's
// angle and keeps a face point the server set for when it stands.
TEST_F(CharacterTest, AForcedMoveWithAQueuedStepTurnsToItsAngleAndKeepsTheFacePoint)
{
    TestCharacter& c = NewCharacter();
    c.Teleport(At(1280, 1280), true);
    Step(c, 1);
    c.Teleport(At(1280 + 1024, 1280), false);
    ASSERT_GT(c.mover->Count(), 0u) << "queued as a walk";
    c.turnState.facePointX = 2.0f;
    c.turnState.facePointZ = 10.0f;
    c.SetForcedMove(1, 0, 3, 0, 0, 0.05f, 0, 5, 10, 1);
    ASSERT_EQ(c.mover->Count(), 1u) << "collapsed to the last step";
    Step(c, 2);
    EXPECT_EQ(c.turnState.turnMode, 2) << "turning to the move's angle";
    EXPECT_EQ(c.turnState.facePointX, 2.0f) << "the face point waits";
    EXPECT_EQ(c.turnState.facePointZ, 10.0f);
    for (int32_t t = 3; t <= 5; ++t) Step(c, t);
    EXPECT_NEAR(RotationYaw(c.Node()->GetRotation()), 0.05f, 1e-5f);
}

TEST_F(CharacterTest, AHoldingActionStallsTheWalkAndTheStallCatchesUpAtThirtyTwo)
{
    TestCharacter& c = NewCharacter(true);
    c.sequences[50] = DecodedRecord<AnimSequenceType>("ch_action_hold", 50);
    c.Teleport(At(1024, 1024), true);
    Step(c, 1);
    c.SetActionAnimation({50, 50, 50, 50}, 0, false, 1, 0);
    c.QueueStep(At(1536, 1024), &MoveSpeed::Walk, false);
    c.QueueStep(At(2048, 1024), &MoveSpeed::Walk, false);
    Step(c, 2);
    EXPECT_EQ(c.position.x, 1024.0f + 24.0f);  // two steps: 24; the walk entry is requested now
    EXPECT_EQ(c.modelComponent.BaseLayer().pending.sequenceId, 50);
    for (int32_t t = 3; t <= 5; ++t) {
        Step(c, t);
        EXPECT_EQ(c.position.x, 1048.0f) << t;  // while-moving mode 0 holds
    }
    EXPECT_EQ(c.mover->stalled, 3);
    c.SetActionAnimation({-1, -1, -1, -1}, 0, false, 5, 0);
    EXPECT_TRUE(c.actionAnimation.empty());
    const float expected[] = {1080, 1112, 1144, 1168};  // stalled 3, 2, 1: 32; then 24
    for (int32_t i = 0; i < 4; ++i) {
        Step(c, 6 + i);
        EXPECT_EQ(c.position.x, expected[i]) << i;
    }
}

TEST_F(CharacterTest, SetPositionGlidesBelow256SnapsBeyondAndTakesTheGroundHeight)
{
    BuildGround(0.25f);
    TestCharacter& c = NewCharacter();
    c.Teleport(At(1280, 1280), true);
    Step(c, 1);
    EXPECT_EQ(c.position.y, 325.0f);  // 1280 / 4 + 5
    const uint64_t t0 = g_nowNs;
    c.SetPosition(1280 + 200, 999.0f, 1280);
    EXPECT_EQ(c.position.y, 375.0f);  // the given y is ignored: 1480 / 4 + 5
    EXPECT_EQ(c.renderEnd.time, t0 + 40000000u);
    EXPECT_NEAR(c.GlidedPosition(t0 + 20000000).x, 1380.0f, 1e-3f);
    EXPECT_NEAR(c.GlidedPosition(t0 + 40000000).x, 1480.0f, 1e-3f);
    g_nowNs = t0 + 40000000;
    EXPECT_NEAR(c.GetInterpolatedPosition().y, 375.0f, 1e-3f);
    c.SetPosition(1480 + 256, 0.0f, 1280);  // 256 from the glided position: snaps
    EXPECT_EQ(c.renderEnd.time, 0u);
    EXPECT_EQ(c.GlidedPosition(g_nowNs).x, 1736.0f);
    c.SetPosition(1736 + 180, 0.0f, 1280 + 180);  // 254.6 diagonally: glides
    EXPECT_NE(c.renderEnd.time, 0u);

    // Size 1 to 3 moves the position and the queued steps by 512 on x and z.
    c.Teleport(At(2304, 2304), true);
    Step(c, 2);
    c.QueueStep(At(2816, 2304), &MoveSpeed::Walk, false);
    const uint64_t queued = c.mover->Count();
    const float lastX = c.mover->Last().x;
    c.SetSize(3);
    EXPECT_EQ(c.size, 3);
    EXPECT_EQ(c.position.x, 2816.0f);
    EXPECT_EQ(c.position.z, 2816.0f);
    EXPECT_EQ(c.position.y, 2816.0f / 4 + 5);
    EXPECT_EQ(c.mover->Count(), queued);
    EXPECT_EQ(c.mover->Last().x, lastX + 512.0f);
    EXPECT_EQ(c.mover->Last().z, 2304.0f + 512.0f);
    EXPECT_EQ(c.GetStepTile(true).x, 5.0f);
    EXPECT_EQ(c.GetStepTile(false).x, 4.0f);
}

TEST_F(CharacterTest, ActionRequestsByPriorityRestartAndClear)
{
    TestCharacter& c = NewCharacter();
    c.sequences[60] = DecodedRecord<AnimSequenceType>("ch_action_restart", 60);
    c.sequences[61] = DecodedRecord<AnimSequenceType>("ch_action_low", 61);
    c.sequences[62] = DecodedRecord<AnimSequenceType>("ch_action_high", 62);
    c.SetActionAnimation({60, 60, 60, 60}, 3, false, 7, 0);
    ASSERT_EQ(c.actionAnimation, (std::vector<int32_t>{60, 60, 60, 60}));
    SequenceLayer& base = c.modelComponent.BaseLayer();
    EXPECT_EQ(base.pending.delay, 3);
    EXPECT_EQ(base.pending.priority, 5);
    EXPECT_EQ(base.pending.startTick, 7);

    // Priority 3 everywhere (and -1 where nothing is asked) is below 5: refused.
    c.SetActionAnimation({61, 61, -1, 61}, 0, false, 8, 0);
    EXPECT_EQ(c.actionAnimation, (std::vector<int32_t>{60, 60, 60, 60}));
    // One position at 8: taken.
    c.SetActionAnimation({61, 62, 61, 61}, 0, false, 9, 0);
    EXPECT_EQ(c.actionAnimation, (std::vector<int32_t>{61, 62, 61, 61}));
    EXPECT_EQ(base.pending.priority, 8);

    // The same request again with restart mode 1 restarts the playing sequence after its delay.
    c.SetActionAnimation({60, 60, 60, 60}, 0, false, 10, 0);
    base.current.sequenceId = 60;
    base.current.state = CreatePooledSequenceState(nullptr, nullptr, 60, 0, false, false);
    base.current.state->sequence = c.sequences[60];
    base.current.state->player = CreatePooledSequencePlayer();
    SequencePlayer& player = *base.current.state->player;
    player.m_frame = 3;
    player.m_loopCount = 2;
    player.m_frameStartTick = 1;
    c.SetActionAnimation({60, 60, 60, 60}, 4, false, 50, 0);
    EXPECT_EQ(player.m_frame, 0u);
    EXPECT_EQ(player.m_loopCount, 0u);
    EXPECT_EQ(player.m_frameStartTick, 50);
    EXPECT_EQ(player.m_delayTicks, 4u);

    // All -1 clears the request and stops the action layer.
    c.SetActionAnimation({-1, -1, -1, -1}, 0, false, 11, 0);
    EXPECT_TRUE(c.actionAnimation.empty());
    EXPECT_EQ(base.current.sequenceId, -1);
    EXPECT_EQ(base.current.state, nullptr);
    EXPECT_EQ(base.pending.sequenceId, -1);
}

TEST_F(CharacterTest, MovementAnimationsByKindTurnAndStrafeQuadrantWithFallbacks)
{
    TestCharacter& c = NewCharacter();
    c.moveSet = DecodedRecord<MoveAnimSetType>("ch_moveset", 7);
    c.SetMoveAnimSetId(7);
    SceneEntity target;
    SequenceLayer& primary = c.modelComponent.PrimaryLayer();
    struct Case {
        const char* name;
        const MoveSpeed* kind;
        float angle;
        float turnToYaw;  // 0: no turn
        bool strafe;
        int32_t want;
    };
    // Walk 20-25 (forward, back, side A, side B, turn pair), run 30-35, crawl 40-43 with its
    // turn pair 44 and none; turn in place 10 and 11. A negative turn picks the first id.
    const Case cases[] = {
        {"turn in place, negative", &MoveSpeed::Instant, 0, -1.0f, false, 10},
        {"turn in place, positive", &MoveSpeed::Instant, 0, 1.0f, false, 11},
        {"walk", &MoveSpeed::Walk, 0, 0, false, 20},
        {"run", &MoveSpeed::Run, 0, 0, false, 30},
        {"crawl", &MoveSpeed::Crawl, 0, 0, false, 40},
        {"walk turning positive", &MoveSpeed::Walk, 0, 1.0f, false, 25},
        {"run turning negative", &MoveSpeed::Run, 0, -1.0f, false, 34},
        {"crawl turning negative", &MoveSpeed::Crawl, 0, -1.0f, false, 44},
        {"crawl turning positive falls back", &MoveSpeed::Crawl, 0, 1.0f, false, 40},
        {"strafe forward", &MoveSpeed::Walk, 0.5f, 0, true, 20},
        {"strafe side A", &MoveSpeed::Walk, kPi / 2, 0, true, 22},
        {"strafe side B", &MoveSpeed::Walk, -kPi / 2, 0, true, 23},
        {"strafe back", &MoveSpeed::Walk, 3.0f, 0, true, 21},
        {"run strafe side A edge", &MoveSpeed::Run, kPi / 4, 0, true, 32},
        {"run strafe back", &MoveSpeed::Run, -3.0f, 0, true, 31},
        {"crawl strafe side B", &MoveSpeed::Crawl, -2.0f, 0, true, 43},
    };
    for (const Case& k : cases) {
        c.modelComponent.StopPrimaryLayer();
        c.turnState.turn = TurnController();
        if (k.turnToYaw != 0) c.turnState.turn.StartToYaw({}, 0.1f, k.turnToYaw);
        c.turnState.faceTarget = k.strafe ? &target : nullptr;
        c.turnState.turnMode = k.strafe ? 0 : -1;
        c.ChooseMovementAnimation(k.kind, k.angle);
        EXPECT_EQ(primary.pending.sequenceId, k.want) << k.name;
    }

    // Standing still: one of the weighted idle variants.
    c.modelComponent.StopPrimaryLayer();
    c.turnState.turn = TurnController();
    c.turnState.faceTarget = nullptr;
    c.ChooseMovementAnimation(&MoveSpeed::Instant, 0);
    EXPECT_TRUE(primary.pending.sequenceId == 1 || primary.pending.sequenceId == 2) << primary.pending.sequenceId;

    // A set with only a walk forward: every group and side falls back to it.
    TestCharacter& plain = NewCharacter();
    plain.moveSet = DecodedRecord<MoveAnimSetType>("ch_moveset_walk_only", 7);
    plain.SetMoveAnimSetId(7);
    for (const MoveSpeed* kind : {&MoveSpeed::Walk, &MoveSpeed::Run, &MoveSpeed::Crawl}) {
        for (bool strafe : {false, true}) {
            plain.modelComponent.StopPrimaryLayer();
            plain.turnState.faceTarget = strafe ? &target : nullptr;
            plain.turnState.turnMode = strafe ? 0 : -1;
            plain.ChooseMovementAnimation(kind, 2.0f);
            EXPECT_EQ(plain.modelComponent.PrimaryLayer().pending.sequenceId, 20) << kind->value << strafe;
        }
    }
    // Nothing to idle on: the movement layer stops.
    plain.modelComponent.StopPrimaryLayer();
    plain.turnState.faceTarget = nullptr;
    plain.ChooseMovementAnimation(&MoveSpeed::Instant, 0);
    EXPECT_EQ(plain.modelComponent.PrimaryLayer().pending.sequenceId, -1);
}

TEST_F(CharacterTest, ANewCharacterIsSuppressedAndTheTintShowsStrictlyBetweenItsTicks)
{
    TestCharacter& c = NewCharacter();
    EXPECT_EQ(c.GetPickPriority(), -1);
    EXPECT_EQ(c.suppressed, 1);
    EXPECT_FALSE(c.IsVisible());
    EXPECT_EQ(c.position, (Vector3{0.0f, 0.0f, 0.0f}));  // placed at the origin by an instant step
    EXPECT_EQ(c.mover->smooth, 1);

    c.body = RenderableModel();
    EXPECT_EQ(c.SetTint(10, 20, 0xFF8040, 64), 255);
    for (int32_t t = 8; t <= 22; ++t) {
        Step(c, t);
        const std::shared_ptr<Model>& model = c.modelComponent.DisplayedModel();
        ASSERT_NE(model, nullptr);
        const bool shows = t >= 11 && t <= 19;
        EXPECT_EQ(model->tint[0], shows ? 1.0f : 0.0f) << t;
        EXPECT_EQ(model->tint[1], shows ? 128.0f / 255.0f : 0.0f) << t;
        EXPECT_EQ(model->tint[2], shows ? 64.0f / 255.0f : 0.0f) << t;
        EXPECT_EQ(model->tint[3], shows ? 0.5f : 0.0f) << t;
    }
    EXPECT_FALSE(FrameCharacterModels().empty());
    FrameCharacterModels().clear();
}

TEST_F(CharacterTest, TheOverheadTextClearsAtItsExpiry)
{
    TestCharacter& c = NewCharacter();
    EXPECT_EQ(c.GetOverheadText(), nullptr);
    // The message's times are on the frame clock.
    c.SetOverheadTextUntil("hello", 3, 4, 1000);
    FrameClock::UpdateAt(999000000);
    Step(c, 1);
    ASSERT_NE(c.GetOverheadText(), nullptr);
    EXPECT_EQ(*c.GetOverheadText(), "hello");
    FrameClock::UpdateAt(1000000000);
    Step(c, 2);
    EXPECT_EQ(c.GetOverheadText(), nullptr);
    EXPECT_TRUE(c.overheadText.text.empty());
    EXPECT_EQ(c.overheadText.endTime, 0u);
    EXPECT_EQ(c.overheadText.startTime, 0u);
    EXPECT_EQ(c.overheadText.tickCounter, 0);
    FrameCharacterModels().clear();
}

TEST_F(CharacterTest, AFadeInRunsOnTheFrameClockTheDrawReads)
{
    // The character's clock and the frame clock far apart, as in the running client.
    g_nowNs = 5000000000ull;
    FrameClock::Reset();
    FrameClock::UpdateAt(10000000000ull);
    TestCharacter& c = NewCharacter();
    c.body = RenderableModel();
    c.fadeInPending = 1;
    FrameCharacterModels().clear();  // as the world tick starts
    Step(c, 1);
    EXPECT_EQ(c.fadeInPending, 0);
    const std::shared_ptr<Model> model = c.modelComponent.DisplayedModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(std::find(FrameCharacterModels().begin(), FrameCharacterModels().end(), model),
              FrameCharacterModels().end());
    // The world view's first step at later frames: -1 + (0 - -1) x elapsed / 300 ms.
    struct Case {
        uint64_t elapsedMs;
        float fade;
    };
    for (const Case k : {Case{0, -1.0f}, Case{150, -0.5f}, Case{300, 0.0f}, Case{450, 0.0f}}) {
        FrameClock::UpdateAt(10000000000ull + k.elapsedMs * 1000000ull);
        for (const std::shared_ptr<Model>& m : FrameCharacterModels()) {
            m->AnimateWithFade(1, uint64_t(FrameClock::NowMs()));
        }
        EXPECT_NEAR(model->fade, k.fade, 1e-6f) << k.elapsedMs << " ms in";
    }
    FrameCharacterModels().clear();
    FrameClock::Reset();
}

// Each character drops the movement set it loaded and marks its model for new bounds.
TEST_F(CharacterTest, ADeviceLossResetsEveryCharactersModel)
{
    if (!test::InitHalTestProcess()) GTEST_SKIP() << "no display";
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(false);
    ASSERT_NE(device, nullptr);
    TestCharacter& a = NewCharacter();
    TestCharacter& b = NewCharacter();
    for (TestCharacter* c : {&a, &b}) {
        EXPECT_TRUE(device->IsDeviceListenerRegistered(c));
        c->moveSet = std::make_shared<MoveAnimSetType>(nullptr, 7);
        c->SetMoveAnimSetId(7);
        ASSERT_EQ(c->MoveAnimSet(), c->moveSet.get());
        c->modelDirty = 0;
    }
    device->NotifyDeviceLost();
    for (TestCharacter* c : {&a, &b}) {
        EXPECT_EQ(c->moveAnimSet, nullptr);
        EXPECT_EQ(c->modelDirty, 1);
    }
    characters.clear();
    EXPECT_FALSE(device->IsDeviceListenerRegistered(&a));
}

TEST_F(CharacterTest, VisibilityByModelCutAwayLevelAndHiddenTilesAndTheSupportLevel)
{
    TestCharacter& c = NewCharacter();
    c.body = RenderableModel();
    c.Teleport(At(1280, 1280, 1), true);
    Step(c, 1);
    EXPECT_FALSE(c.IsVisible());  // a displayed model without parts
    ASSERT_NE(c.modelComponent.DisplayedModel(), nullptr);
    AddBarePart(*c.modelComponent.DisplayedModel());
    EXPECT_TRUE(c.IsVisible());
    EXPECT_EQ(c.supportLevel, -1);

    // Tile (2, 2) of level 0 carries flag 0x4 under the level-1 character: its support level.
    squares[0][0]->supportX = 2;
    squares[0][0]->supportZ = 2;
    c.positionChanged = 1;
    Step(c, 2);
    EXPECT_EQ(c.supportLevel, 0);
    EXPECT_EQ(c.positionChanged, 0);
    struct Case {
        int32_t cutAway;
        int32_t support;
        bool visible;
    };
    // Hidden when the cut-away level is below the character's and the support at or above it.
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {3, 0, true}, {0, -1, true}};
    for (const Case& k : cases) {
        world->visibleLevelLimit = k.cutAway;
        c.supportLevel = k.support;
        EXPECT_EQ(c.IsVisible(), k.visible) << k.cutAway << " " << k.support;
    }
    world->visibleLevelLimit = EntityWorld::kAllLevelsVisible;
    c.supportLevel = -1;

    // With marked tiles, the tile under the node decides.
    world->hiddenArea.active = true;
    world->hiddenArea.markedTiles = 1;
    world->hiddenLevel = 1;
    world->hiddenX = 2;
    world->hiddenZ = 2;
    EXPECT_FALSE(c.IsVisible());
    world->hiddenX = 3;
    EXPECT_TRUE(c.IsVisible());
    world->hiddenArea.markedTiles = 0;
    world->hiddenX = 2;
    EXPECT_TRUE(c.IsVisible());

    // A square that is not in the grid ends the search without a change.
    c.Teleport(At(200000, 1280, 1), true);
    c.positionChanged = 1;
    c.supportLevel = 0;
    c.Update(0, 3, Matrix4x4::Identity());
    EXPECT_EQ(c.supportLevel, 0);
    FrameCharacterModels().clear();
}

TEST_F(CharacterTest, TheDisplayedModelTakesTheLightingOfTheSquareUnderTheCharacter)
{
    // Squares (1, 0) and (2, 1) carry lighting terms of their own; (0, 0) none.
    SHIrradianceTerms first, second;
    first.terms[0][3] = 0.25f;
    second.terms[0][3] = 0.75f;
    squares[0][1]->hasEnvironment = true;
    squares[0][1]->environment = first;
    squares[1][2]->hasEnvironment = true;
    squares[1][2]->environment = second;
    // The squares blend their lighting on the frame clock, which runs apart from the
    // character's own clock.
    FrameClock::Reset();
    FrameClock::UpdateAt(7000000000ull);

    TestCharacter& c = NewCharacter();
    c.body = RenderableModel();
    c.Teleport(At(32768 + 1280, 1280), true);
    Step(c, 1);
    const std::shared_ptr<Model> shown = c.modelComponent.DisplayedModel();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->irradiance.terms[0][3], 0.25f);
    EXPECT_EQ(squares[0][1]->askedAt, 7000u);

    // Each tick's update follows the character onto the next square.
    FrameClock::UpdateAt(7020000000ull);
    c.Teleport(At(65536 + 1280, 32768 + 1280), true);
    Step(c, 2);
    ASSERT_EQ(c.modelComponent.DisplayedModel(), shown);
    EXPECT_EQ(shown->irradiance.terms[0][3], 0.75f);
    EXPECT_EQ(squares[1][2]->askedAt, 7020u);

    // A square without lighting leaves the model's terms as they are.
    c.Teleport(At(1280, 1280), true);
    Step(c, 3);
    EXPECT_EQ(squares[0][0]->askedAt, 7020u);
    EXPECT_EQ(shown->irradiance.terms[0][3], 0.75f);
    FrameClock::Reset();
    FrameCharacterModels().clear();
}

TEST_F(CharacterTest, ARayHitsTheNodeBoundsUnderItsTransform)
{
    TestCharacter& c = NewCharacter();
    SceneNode* node = c.Node();
    node->SetLocalBounds(AABB({-64, 0, -64}, {64, 200, 64}));
    node->SetPosition({1000, 50, 1000});
    c.SetFacingNow(kPi / 4);
    struct Case {
        Vector3 from, to;
        bool hit;
    };
    // Turned by 45 degrees the box reaches 90.5 units along the diagonals.
    const Case cases[] = {{{0, 100, 1000}, {2000, 100, 1000}, true},
                          {{1000, 400, 1000}, {1000, 300, 1000}, true},  // the line from above
                          {{0, 100, 1080}, {2000, 100, 1080}, true},
                          {{0, 100, 1095}, {2000, 100, 1095}, false},
                          {{0, 300, 1000}, {2000, 300, 1000}, false},
                          {{0, 100, 1000}, {0, 100, 1000}, false}};
    for (const Case& k : cases) {
        EXPECT_EQ(c.IntersectsRay(k.from, k.to), k.hit) << k.from.z << " " << k.from.y;
    }
}

TEST_F(CharacterTest, FacingAnInstantAngleWhileStandingAndFollowingATarget)
{
    TestCharacter& c = NewCharacter();
    c.Teleport(At(1280, 1280), true);
    Step(c, 1);
    c.turnState.instantFaceAngle = 1.0f;
    Step(c, 2);
    EXPECT_EQ(c.turnState.turnMode, 3);
    EXPECT_EQ(c.turnState.instantFaceAngle, CharacterTurnState::kUnset);
    EXPECT_NEAR(c.turnState.turn.GetTargetYaw(), 1.0f, 1e-6f);
    // pi/32 a tick at rate factor 1: ten and a bit steps, the first taken. The blend at
    // t = pi/32 of identity and q(1) has yaw 2 atan2(t sin 0.5, 1 - t + t cos 0.5) = 0.0952081.
    EXPECT_EQ(c.turnState.turn.StepIndex(), 1);
    EXPECT_NEAR(RotationYaw(c.Node()->GetRotation()), 0.0952081f, 1e-5f);

    // A target at +x: the turn follows it, its back toward the target (yaw -pi/2).
    TestCharacter& other = NewCharacter();
    other.index = 9;
    other.Node()->SetPosition({2280, 0, 1280});
    c.turnState.faceTarget = &other;
    c.turnState.faceTargetKind = 2;
    Step(c, 3);
    EXPECT_EQ(c.turnState.turnMode, 0);
    EXPECT_EQ(c.turnState.faceTargetIndex, 9);
    EXPECT_NEAR(c.turnState.turn.GetTargetYaw(), -kPi / 2, 1e-5f);
    EXPECT_EQ(c.turnState.turn.StepIndex(), 1);
    Step(c, 4);
    EXPECT_EQ(c.turnState.turn.StepIndex(), 2);  // same target, same offset: no restart
    FrameCharacterModels().clear();
}

TEST_F(CharacterTest, TimedEntriesAreForwardedToTheWorldViewsStore)
{
    std::vector<std::string> calls;
    TimedEntries::s_factory = [&calls] { return std::make_unique<RecordingEntries>(&calls); };
    TestCharacter& c = NewCharacter();
    c.AddTimedEntry(1, 2, 3, 4, 5, 6);  // no store yet: nothing
    c.InitTimedEntries();
    c.AddTimedEntry(1, 2, 3, 4, 5, 6);
    c.StartTimedEntry(7, 8, 9, 10, 11);
    c.RemoveTimedEntry(7);
    TimedEntries::s_factory = nullptr;
    EXPECT_EQ(calls, (std::vector<std::string>{"init", "add 1 2 3 4 5 6", "bar 7 8 9 10 11", "remove 7"}));
}

TEST_F(CharacterTest, WalkingCancelsAStationaryModeOneActionAndAForcedTeleportEndsAFinishedHold)
{
    TestCharacter& c = NewCharacter();
    c.sequences[70] = DecodedRecord<AnimSequenceType>("ch_action_cancel", 70);
    c.sequences[50] = DecodedRecord<AnimSequenceType>("ch_action_hold", 50);
    c.Teleport(At(1280, 1280), true);
    Step(c, 1);
    SequenceLayer& base = c.modelComponent.BaseLayer();
    c.SetActionAnimation({70, 70, 70, 70}, 0, false, 1, 0);
    ASSERT_TRUE(c.modelComponent.RequestBaseSequence(false, 70, 0, false));
    c.QueueStep(At(1792, 1280), &MoveSpeed::Walk, false);
    EXPECT_EQ(base.pending.sequenceId, -1);  // cancelled on movement
    EXPECT_TRUE(c.actionAnimation.empty());

    // A holding action that has played through ends on a forced teleport; the glide snaps.
    c.SetActionAnimation({50, 50, 50, 50}, 0, false, 2, 0);
    base.current.sequenceId = 50;
    base.current.state = CreatePooledSequenceState(nullptr, nullptr, 50, 0, false, false);
    base.current.state->sequence = c.sequences[50];
    base.current.state->player = CreatePooledSequencePlayer();
    c.Teleport(At(1408, 1280), true);
    EXPECT_EQ(base.current.sequenceId, 50);  // not played through yet: keeps holding
    base.current.state->activationElapsed = 100;  // past its eight ticks
    c.Teleport(At(1536, 1280), true);
    EXPECT_EQ(base.current.sequenceId, -1);
    EXPECT_TRUE(c.actionAnimation.empty());
    EXPECT_EQ(c.renderEnd.time, 0u);
    EXPECT_EQ(c.GetInterpolatedPosition().x, 1536.0f);
}

}  // namespace
}  // namespace mrv
