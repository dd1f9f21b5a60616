// The small operations every scene entity kind answers through its base: the scenery queries of
// single locs, batched locs and whole batches (asked through LocEntityBase), the highlight flash
// and tick of locs, piles and NPCs (asked through SceneEntity), and the characters' variable
// domain descriptors. Expected values are worked out by hand from the record fields.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/LocType.h"
#include "client/config/tests/VarDomainTestSupport.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/LocBatchInstanceEntity.h"

namespace mrv {
namespace {

// The tests pass unequal sizes where rotation matters, so an exchange of X and Z shows up in the
// result.
std::shared_ptr<LocType> TypeOfSize(int32_t id, int32_t sizeX, int32_t sizeZ)
{
    auto type = std::make_shared<LocType>(nullptr, id);
    type->sizeX = sizeX;
    type->sizeZ = sizeZ;
    return type;
}

// What a scenery object should answer, written out by hand.
struct SceneryAnswers {
    // Label for the trace, so a failure inside the shared Check names the object and rotation it
    // came from.
    std::string what;
    int32_t locId;
    bool canApplyChange;
    uint8_t shape, rotation;
    int32_t sizeX, sizeZ;
    int32_t extraValue;
    // Definitions are compared by address, not by content: the entity must return the very record
    // it was given, or null.
    const LocType* definition;
    const LocType* secondDefinition;
    std::array<float, 12> transform;  // rotation xyzw, translation xyzw, scale xyzw
};

// The registry exists before a test body makes its first SceneNode and goes only after the body's
// local entities have been destroyed.
class EntityOperations : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override { SceneNodeRegistry::Destroy(); }

    // Puts the three four-component parts into one array, so a single equality covers the whole
    // transform, including the fourth translation and scale components.
    static std::array<float, 12> Flatten(const LocBatchTransform& t)
    {
        return {t.rotation[0],    t.rotation[1],    t.rotation[2],    t.rotation[3],
                t.translation[0], t.translation[1], t.translation[2], t.translation[3],
                t.scale[0],       t.scale[1],       t.scale[2],       t.scale[3]};
    }
    // Takes the base type on purpose: every getter is reached through LocEntityBase, as a caller
    // that doesn't know the concrete kind would reach it. Floats are compared exactly, which works
    // because the expected values are small binary fractions or whole numbers that pass through
    // without arithmetic.
    static void Check(const LocEntityBase& entity, const SceneryAnswers& want)
    {
        SCOPED_TRACE(want.what);
        EXPECT_EQ(entity.GetLocId(), want.locId);
        EXPECT_EQ(entity.CanApplyChange(), want.canApplyChange);
        EXPECT_EQ(entity.GetShape(), want.shape);
        EXPECT_EQ(entity.GetRotation(), want.rotation);
        EXPECT_EQ(entity.GetSizeX(), want.sizeX);
        EXPECT_EQ(entity.GetSizeZ(), want.sizeZ);
        EXPECT_EQ(entity.GetExtraValue(), want.extraValue);
        EXPECT_EQ(entity.GetDefinitionRef().get(), want.definition);
        EXPECT_EQ(entity.GetSecondDefinitionRef().get(), want.secondDefinition);
        EXPECT_EQ(Flatten(entity.GetPlacementTransform()), want.transform);
    }

    // The rotation is deliberately not of unit length (its squares add up to 1.125), so a getter
    // that normalised it would fail the comparison. Translation and scale name three components
    // each; the fourth is expected to read 0.
    static LocShapeBlock Placement(uint8_t shape, uint8_t rotation)
    {
        LocShapeBlock block;
        block.shape = shape;
        block.rotation = rotation;
        block.transform = {{0.5f, -0.5f, 0.25f, 0.75f}, {7.0f, 8.0f, 9.0f}, {2.0f, 3.0f, 4.0f}};
        return block;
    }
};

TEST_F(EntityOperations, SceneryQueriesThroughTheSharedBase)
{
    const auto placed = TypeOfSize(12, 2, 5);
    const auto variant = TypeOfSize(13, 3, 7);
    const std::array<float, 12> given = {0.5f, -0.5f, 0.25f, 0.75f, 7.0f, 8.0f, 9.0f, 0.0f, 2.0f, 3.0f, 4.0f, 0.0f};
    const std::array<float, 12> identity = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0};

    // A single loc of each rotation: its footprint is the shown variant's (3 x 7), the two sizes
    // trading places for rotations 1 and 3.
    for (uint8_t rotation = 0; rotation < 4; ++rotation) {
        // With neither type set, the loc must still answer its id, shape, rotation and transform,
        // while both definitions are null and the footprint falls back to 1 x 1 for every
        // rotation.
        LocEntity loc(new SceneNode(0), nullptr, 0, 12, Placement(10, rotation), 0, 0, 0, 0, 0, 0);
        Check(loc, {"a loc before its build, rotation " + std::to_string(rotation), 12, true, 10, rotation, 1, 1, -1,
                    nullptr, nullptr, given});
        // Setting the two references by hand takes the place of a build. The types differ in id
        // and in both sizes, so the checks can tell which one an answer came from.
        loc.baseType = placed;
        loc.activeType = variant;
        const bool odd = rotation == 1 || rotation == 3;
        // The id stays 12, the placed one, although the shown variant has id 13. The size does
        // follow the variant: rotation 0 gives 3 x 7 and rotation 1 gives 7 x 3, never the placed
        // type's 2 x 5.
        Check(loc, {"a built loc, rotation " + std::to_string(rotation), 12, true, 10, rotation, odd ? 7 : 3,
                    odd ? 3 : 7, -1, placed.get(), variant.get(), given});
    }

    // A batched loc: one definition for both references, 16-bit extra value sign-extended.
    for (uint8_t rotation : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        // Only two components leave their defaults, and one is the normally idle fourth scale
        // component: the 5 must come back unchanged in the last place of the expected array.
        LocBatchTransform transform;
        transform.translation[1] = 12.0f;
        transform.scale[3] = 5.0f;
        LocBatchInstanceEntity batched(nullptr, nullptr, 0, 0, 0, placed, 4, rotation, transform, 0, 0, 0, AABB(),
                                       -3);
        const bool odd = rotation == 1 || rotation == 3;
        // Unlike the single loc, this one refuses changes. Its size comes from the placed type, 2
        // x 5, turned to 5 x 2 for rotations 1 and 3.
        Check(batched, {"a batched loc, rotation " + std::to_string(rotation), 12, false, 4, rotation, odd ? 5 : 2,
                        odd ? 2 : 5, -3, placed.get(), placed.get(),
                        {0, 0, 0, 1, 0, 12, 0, 0, 1, 1, 1, 5}});
    }

    // A whole batch is no single loc.
    const std::vector<LocBatchInstance> none;
    // The instance list is passed by address, so the empty vector is declared first and outlives
    // both batches.
    LocBatchEntity::Arguments arguments;
    arguments.node = new SceneNode(8);
    arguments.instances = &none;
    auto batch = LocBatchEntity::Construct(arguments);
    Check(*batch, {"a batch", -1, false, 0, 0, 0, 0, -1, nullptr, nullptr, identity});
    // The arguments are reused for the second batch, but the node is replaced so that the two
    // batches don't share one.
    arguments.node = new SceneNode(8);
    auto other = LocBatchEntity::Construct(arguments);
    // Compares the addresses of the returned references rather than the pointers they hold. Two
    // batches and two different getters must lead to the same empty object, which also shows that
    // the reference isn't to a temporary.
    EXPECT_EQ(&batch->GetDefinitionRef(), &other->GetSecondDefinitionRef()) << "one shared empty reference";
}

TEST_F(EntityOperations, BuildParametersReachOnlyTheSingleLoc)
{
    LocEntity loc(new SceneNode(0), nullptr, 0, 12, Placement(10, 0), 0, 0, 0, 0, 0, 0);
    // Built and wanted detail start out equal, so the difference seen after the call can only come
    // from SetBuildParameters.
    loc.builtDetail = loc.wantedDetail = 2;
    LocEntityBase& single = loc;
    single.SetBuildParameters(55, 3, 100, 120);
    EXPECT_EQ(loc.requestedAnimation, 55);
    EXPECT_EQ(loc.animationDelay, 3);
    EXPECT_EQ(loc.animationStart1, 100);
    EXPECT_EQ(loc.animationStart2, 120);
    EXPECT_EQ(loc.builtDetail, 3) << "the build runs again";

    LocBatchInstanceEntity batched(nullptr, nullptr, 0, 0, 0, TypeOfSize(1, 1, 1), 4, 0, {}, 0, 0, 0, AABB(), 0);
    // Same call and same starting details as above, but here the built detail must stay at 2,
    // still equal to the wanted one.
    batched.builtDetail = batched.wantedDetail = 2;
    static_cast<LocEntityBase&>(batched).SetBuildParameters(55, 3, 100, 120);
    EXPECT_EQ(batched.builtDetail, 2) << "nothing to rebuild";
}

// The menu's chosen entry starts a flash from the current value (fade = value - 1, tick kept);
// a hover only stores the tick. The NPC re-evaluates its style first.
TEST_F(EntityOperations, HighlightFlashAndTickThroughTheBase)
{
    // Pairs a factory with an accessor for the same concrete type. The accessor's static_cast is
    // unchecked, so an entry whose two functions name different types would have undefined
    // behaviour.
    struct Kind {
        const char* what;
        std::function<std::shared_ptr<SceneEntity>()> make;
        std::function<EntityHighlightState&(SceneEntity&)> state;
    };
    const Kind kinds[] = {
        {"loc",
         [] { return std::make_shared<LocEntity>(new SceneNode(0), nullptr, 0, 1, LocShapeBlock{}, 0, 0, 0, 0, 0, 0); },
         [](SceneEntity& e) -> EntityHighlightState& { return static_cast<LocEntity&>(e).highlight; }},
        {"item pile", [] { return std::make_shared<ItemStackEntity>(); },
         [](SceneEntity& e) -> EntityHighlightState& { return static_cast<ItemStackEntity&>(e).highlight; }},
        {"npc", [] { return std::make_shared<NpcEntity>(); },
         [](SceneEntity& e) -> EntityHighlightState& { return static_cast<NpcEntity&>(e).highlight; }},
    };
    // One call and the state expected after it. The steps run in order on one entity, so each
    // expectation also depends on the steps before it: the hover at tick 45 must leave the -0.75
    // set by the flash at tick 41, even though alpha is 0.5 by then.
    struct Step {
        bool flash;
        int32_t tick;
        float alphaBefore;
        float progress;
        int32_t hoverTick;
    };
    // progress: -2 (no flash) until the first flash; alpha - 1 at each flash.
    const Step steps[] = {{false, 40, 0.0f, -2.0f, 40},
                          {true, 41, 0.25f, -0.75f, 41},
                          {false, 45, 0.5f, -0.75f, 45},
                          {true, 50, 1.0f, 0.0f, 50},
                          {true, 51, 0.0f, -1.0f, 51}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        // A fresh entity for each kind, since the first step expects the initial progress of -2.
        std::shared_ptr<SceneEntity> entity = kind.make();
        EntityHighlightState& state = kind.state(*entity);
        for (const Step& step : steps) {
            // Alpha is written directly because no entity tick runs here to move it. A flash at
            // 0.25 must then give 0.25 - 1 = -0.75.
            state.alpha = step.alphaBefore;
            if (step.flash) {
                entity->OnMenuEntryInvoked(step.tick);
            } else {
                entity->OnHovered(step.tick);
            }
            EXPECT_EQ(state.progress, step.progress) << "tick " << step.tick;
            EXPECT_EQ(state.hoverFrame, step.hoverTick) << "tick " << step.tick;
        }
    }
}

// A fixture apart from EntityOperations, because the domain lookup below relies on the setup of
// VarDefinitionsTest; it adds none of its own.
class CharacterDomains : public test::VarDefinitionsTest {};

TEST_F(CharacterDomains, NpcsAnswerDomainOnePlayersDomainZeroOthersNone)
{
    NpcEntity first, second;
    PlayerEntity player;
    ItemStackEntity pile;
    // The queries go through const base references, so the answers come from each kind's override
    // and not from the static type.
    const SceneEntity& a = first;
    const SceneEntity& b = second;
    const SceneEntity& p = player;
    // ASSERT rather than EXPECT: the next line dereferences the result, so a null has to end the
    // test here.
    ASSERT_NE(a.GetVarDomain(), nullptr);
    EXPECT_EQ(a.GetVarDomain()->Domain(), 1);
    EXPECT_EQ(a.GetVarDomain(), b.GetVarDomain()) << "one descriptor for every NPC";
    // The NPC's descriptor must be the same object that the lookup by number returns, not an equal
    // copy.
    EXPECT_EQ(a.GetVarDomain(), FindVarDomain(1));
    ASSERT_NE(p.GetVarDomain(), nullptr);
    EXPECT_EQ(p.GetVarDomain()->Domain(), 0);
    // A pile has no variable domain and answers null, so code that holds a plain SceneEntity has
    // to test the pointer before using it.
    EXPECT_EQ(static_cast<const SceneEntity&>(pile).GetVarDomain(), nullptr);
}

}  // namespace
}  // namespace mrv
