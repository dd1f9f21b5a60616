// The scenery cell with real locs in one cell of square (50, 50): placement matching by shape
// class and second parts, server adds, changes, removals and zone resets over one-by-one,
// tiered and batched scenery (a recording batched group), the load progress by the scene's
// flags, and the detail tiers built one object at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/config/records/LocType.h"
#include "client/config/records/ModelOverride.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/LocRequest.h"
#include "client/scene/entities/LocEntityManager.h"

namespace mrv {
namespace {

// The square index serves both axes, and a square is 64 tiles wide, so kBase is 50 * 64 = 3200.
// Cell tile 5 is world tile 3205.
constexpr int32_t kSquare = 50;
constexpr int32_t kBase = kSquare * 64;

// A batched group of instances that records the calls the cell makes.
class RecordingGroup final : public LocBatchGroup {
public:
    // The tests fill this positionally, so the field order matters. Only RestoreInstancesIn reads
    // worldX and worldZ; tests without a zone reset leave them at zero.
    struct Instance {
        int32_t typeId, level, x, z;
        uint8_t shape, rotation;
        bool hidden = false;
        float worldX = 0.0f, worldZ = 0.0f;
    };
    std::vector<Instance> instances;
    std::vector<std::string> calls;
    bool modelBuilt = true;
    bool materialsReady = true;
    uint8_t builtDetail = 6;

    // Matches by shape class and also returns hidden instances, so a removed piece of batched
    // scenery can still be found by placement. Of the view, only the type and the shape are
    // filled.
    bool FindInstance(int32_t level, int32_t x, int32_t z, uint8_t shape, LocInstanceView& out) override
    {
        calls.push_back("find");
        for (const Instance& i : instances) {
            if (i.level == level && i.x == x && i.z == z &&
                LocEntityManager::ShapeClass(i.shape) == LocEntityManager::ShapeClass(shape)) {
                out.typeId = i.typeId;
                out.transform.shape = i.shape;
                return true;
            }
        }
        return false;
    }
    // Unlike FindInstance, this skips hidden instances, ignores the shape and leaves no entry in
    // calls.
    bool FindInstanceById(int32_t typeId, int32_t level, int32_t x, int32_t z, LocInstanceView& out) override
    {
        for (const Instance& i : instances) {
            if (!i.hidden && i.typeId == typeId && i.level == level && i.x == x && i.z == z) {
                out.typeId = typeId;
                return true;
            }
        }
        return false;
    }
    // Needs the exact shape, not just its class, while type -1 stands for any type. It hides the
    // first visible match only, so repeating the call on a single instance answers false.
    bool HideInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape) override
    {
        calls.push_back("hide");
        for (Instance& i : instances) {
            if (!i.hidden && (typeId == -1 || i.typeId == typeId) && i.level == level && i.x == x && i.z == z &&
                i.shape == shape) {
                i.hidden = true;
                return true;
            }
        }
        return false;
    }
    // Here -1 is no wildcard: type, shape and rotation must all be equal, and every hidden match
    // is shown again. An instance that is already visible does not count as restored.
    bool RestoreInstance(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape, uint8_t rotation) override
    {
        calls.push_back("restore");
        bool restored = false;
        for (Instance& i : instances) {
            if (i.hidden && i.typeId == typeId && i.level == level && i.x == x && i.z == z && i.shape == shape &&
                i.rotation == rotation) {
                i.hidden = false;
                restored = true;
            }
        }
        return restored;
    }
    // Selects by level and by the world position, with both edges inclusive, rather than by tile.
    // It clears the flag whether or not the instance was hidden.
    void RestoreInstancesIn(int32_t level, float minX, float minZ, float maxX, float maxZ) override
    {
        calls.push_back("area");
        for (Instance& i : instances) {
            if (i.level == level && i.worldX >= minX && i.worldX <= maxX && i.worldZ >= minZ && i.worldZ <= maxZ) {
                i.hidden = false;
            }
        }
    }
    bool ModelBuilt() const override { return modelBuilt; }
    bool MaterialsReady() const override { return materialsReady; }
    void OnRemove() override { calls.push_back("remove"); }
    // The fake group has no node in the scene, so it adds nothing to the cell node's child count.
    SceneNode* GroupNode() const override { return nullptr; }
    void SetBuiltDetail(uint8_t detail) override { builtDetail = detail; }
};

// A world that lists the announced cell rectangles.
class FootprintWorld final : public EntityWorld {
public:
    // Keeps the arguments in call order, so a test can compare one announcement with a plain list
    // of six numbers.
    void AddLocFootprint(int32_t squareX, int32_t squareZ, int32_t minX, int32_t minZ, int32_t maxX,
                         int32_t maxZ) override
    {
        footprints.push_back({squareX, squareZ, minX, minZ, maxX, maxZ});
    }
    std::vector<std::vector<int32_t>> footprints;
};

// Takes tiles relative to the cell and turns them into world tiles: local (2, 3) becomes (3202,
// 3203). Fields not set here, such as the kind, the transform and the animation, keep their
// defaults.
LocCellRequest Request(int32_t typeId, int32_t level, int32_t localX, int32_t localZ, uint8_t shape,
                       uint8_t rotation = 0)
{
    LocCellRequest r;
    r.typeId = typeId;
    r.level = level;
    r.x = kBase + localX;
    r.z = kBase + localZ;
    r.shape = shape;
    r.rotation = rotation;
    return r;
}

// The tile here stays relative to the square and must fit a byte, unlike the world tiles that
// Request produces. The record comes from the shared placement pool.
std::shared_ptr<LocPlacementRecord> Placement(int32_t locId, int32_t level, int32_t x, int32_t z, uint8_t shape)
{
    auto p = LocPlacementPool().Create();
    p->locId = locId;
    p->level = uint8_t(level);
    p->tileX = uint8_t(x);
    p->tileZ = uint8_t(z);
    p->transform.shape = shape;
    p->onGround = 1;
    return p;
}

// What the build leaves on a loc whose model got renderable and that replaced what it had to.
void MarkShown(LocEntity& loc)
{
    loc.model.result = std::make_shared<Model>();
    loc.model.result->buildState = ModelBuildState::Renderable;
    // Needed besides the model: an object that still holds a replace request does not count as
    // shown, even when its model is renderable.
    loc.replaceRequest.reset();
}

LocSetEntry Entry(std::shared_ptr<LocPlacementRecord> placement)
{
    LocSetEntry entry;
    entry.placement = std::move(placement);
    return entry;
}

// Gives each test a fresh cell over a recording world. Tests reach straight into the cell's lists
// and tiers, so they can set up states without running a real build.
class LocCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry has to exist before the first SceneNode, which is created as the cell's
        // node two lines below.
        SceneNodeRegistry::Create();
        world = std::make_shared<FootprintWorld>();
        // The last six arguments are the square and the rectangle the cell covers. They come back
        // unchanged as the footprint {50, 50, 0, 0, 7, 7} once a tier is built.
        cell = std::make_unique<LocEntityManager>(new SceneNode(8), world, nullptr, nullptr, kSquare, kSquare, 0, 0, 7, 7);
    }
    // The order runs from the users to what they use: the cell lets go of its objects, then the
    // cell and the world go, and the node registry goes last. OnRemove also has to bear a second
    // call, because one test has already made it by then.
    void TearDown() override
    {
        cell->OnRemove();
        cell.reset();
        world.reset();
        SceneNodeRegistry::Destroy();
    }
    // A one-by-one static object, attached under the cell, shown.
    std::shared_ptr<LocEntity> Standalone(int32_t typeId, int32_t level, int32_t x, int32_t z, uint8_t shape,
                                          int32_t decorOffset = -1)
    {
        LocShapeBlock transform;
        transform.shape = shape;
        // Three different offsets, none of them zero, so a test can tell an inherited transform
        // from the identity and one axis from another.
        transform.transform.offset[0] = 1.0f;
        transform.transform.offset[1] = 2.0f;
        transform.transform.offset[2] = 3.0f;
        auto* locNode = new SceneNode(0);
        auto loc = LocEntity::CreatePooled(locNode, world, level, typeId, transform, 0, 0, kBase + x, kBase + z, x, z,
                                           int8_t(0), decorOffset, 0);
        // The node gets a plain pointer to its loc; the shared ownership lies with standaloneLocs
        // and the returned pointer.
        locNode->SetOwner(loc.get());
        cell->Node()->AddChild(locNode);
        loc->wantedDetail = 0;
        // Without a model, builtDetail 0 is what makes IsShown answer true, and equal to
        // wantedDetail it also lets BuildLocs count the object as complete.
        loc->builtDetail = 0;
        cell->standaloneLocs.push_back(loc);
        return loc;
    }
    // The reference lives only as long as something holds the group. Clearing the tier or removing
    // the cell drops the tier's pointer, so a test that reads the group afterwards must keep its
    // own.
    RecordingGroup& Group(int32_t tier)
    {
        auto group = std::make_shared<RecordingGroup>();
        RecordingGroup& out = *group;
        cell->tiers[size_t(tier)].groups.push_back(std::move(group));
        return out;
    }
    // The map-square order over the tiers: 4 down to 0, built from the wanted level on.
    void BuildTiersFor(int32_t wanted)
    {
        // With wanted 2, tiers 4, 3 and 2 are built, then 1 and 0 are cleared. Wanted 5 clears all
        // five tiers.
        for (int32_t t = 4; t >= 0; --t) {
            if (t >= wanted) {
                cell->tiers[size_t(t)].CreateLocEntities(*cell, t);
            } else {
                cell->tiers[size_t(t)].ClearLevel(*cell, t);
                // The mark only rises here: clearing tier 1 and then tier 0 leaves it at 1 or at
                // whatever higher value it had.
                cell->detailMark = uint8_t(std::max<int32_t>(cell->detailMark, t));
            }
        }
    }

    std::shared_ptr<FootprintWorld> world;
    std::unique_ptr<LocEntityManager> cell;
};

TEST_F(LocCell, AnAddKeepsTheDecorationOffsetOnlyWithinTheWallDecorationClass)
{
    // Shape 5 is a wall decoration and 77 an offset no default would give, so finding 77 on the
    // new object shows that it was copied from this one.
    Standalone(11, 0, 2, 3, 5, 77);
    const auto overDecoration = cell->AddLoc(Request(12, 0, 2, 3, 5));
    ASSERT_NE(overDecoration.loc, nullptr);
    EXPECT_EQ(overDecoration.loc->GetDecorOffset(), 77);
    // The existing object's transform, as the request carries none.
    EXPECT_EQ(overDecoration.loc->translation.x, 1.0f);
    EXPECT_EQ(overDecoration.loc->translation.z, 3.0f);
    // Shape 9 is a central object: no match, no offset, the identity transform although the
    // request carries one.
    LocCellRequest central = Request(13, 0, 2, 3, 9);
    // Nothing of the central class stands on this tile yet, so the carried offset of 50 must not
    // show up: the expected x is 0 and the scale 1.
    central.hasTransform = 1;
    central.transform = LocTransform{{0.0f, 0.0f, 0.0f, 1.0f}, {50.0f, 60.0f, 70.0f}, {2.0f, 2.0f, 2.0f}};
    const auto overNothing = cell->AddLoc(central);
    ASSERT_NE(overNothing.loc, nullptr);
    EXPECT_EQ(overNothing.loc->GetDecorOffset(), -1);
    EXPECT_EQ(overNothing.loc->translation.x, 0.0f);
    EXPECT_EQ(overNothing.loc->scale.x, 1.0f);
    EXPECT_EQ(overNothing.loc->orientation.w, 1.0f);
    // Over an existing object a carried transform wins.
    LocCellRequest again = central;
    // Same placement and transform as before, but object 13 now stands there. With a match the
    // request's own values apply, giving x 50 and scale 2.
    again.typeId = 14;
    const auto overCentral = cell->AddLoc(again);
    EXPECT_EQ(overCentral.loc->translation.x, 50.0f);
    EXPECT_EQ(overCentral.loc->scale.y, 2.0f);
    // Server objects are attached under the cell, asked to build, and placed in cell tiles.
    EXPECT_EQ(overDecoration.loc->Node()->GetParent(), cell->Node());
    EXPECT_EQ(overDecoration.loc->wantedDetail, 0);
    EXPECT_EQ(overDecoration.loc->noFadeIn, 1);
    // Cell tiles are world tiles less the start of the square: 3202 - 3200 = 2.
    EXPECT_EQ(overDecoration.loc->cellTileX, 2);
    EXPECT_EQ(overDecoration.loc->cellTileZ, 3);
    EXPECT_EQ(overDecoration.loc->modelOptionFlag, 0);
}

TEST_F(LocCell, SecondPartsMatchOnlyTheirOwnShape)
{
    // Expected from the class rule by hand: 0-3 and 23 walls, 4-8 and 24 wall decorations,
    // 9-21 central, 22 and 25-31 ground decorations; 23 and 24 only match 23 and 24.
    struct Case {
        uint8_t object, request;
        bool match;
    };
    // Each exclusive pair is tried in both directions, as 23 against 0 and 0 against 23, because
    // object and request play different parts in the match. The edges of the classes are covered
    // too, for example 21 against 22 and 8 against 9.
    const Case cases[] = {{23, 23, true},  {23, 0, false},  {0, 23, false},  {3, 23, false}, {23, 24, false},
                          {24, 24, true},  {24, 5, false},  {8, 24, false},  {24, 23, false}, {0, 3, true},
                          {4, 8, true},    {9, 21, true},   {22, 25, true},  {21, 22, false}, {8, 9, false},
                          {31, 22, true},  {2, 1, true}};
    for (const Case& c : cases) {
        // Leaves a single candidate per case. An object from an earlier case on the same tile
        // could otherwise answer the request.
        cell->standaloneLocs.clear();
        Standalone(5, 1, 4, 4, c.object);
        EXPECT_EQ(bool(cell->FindLoc(Request(-1, 1, 4, 4, c.request), false)), c.match)
            << int(c.object) << " against " << int(c.request);
    }
}

TEST_F(LocCell, TwoAddsBeforeTheFirstShowsLeaveOnlyTheSecond)
{
    // Neither of the first two adds has a model or a finished build, so the first is not shown
    // when the second arrives and can be dropped at once. The local pointer keeps it alive for the
    // checks on its node.
    const auto first = cell->AddLoc(Request(20, 0, 1, 1, 10)).loc;
    const auto second = cell->AddLoc(Request(21, 0, 1, 1, 10)).loc;
    ASSERT_EQ(cell->addedLocs.size(), 1u);
    EXPECT_EQ(cell->addedLocs[0], second);
    EXPECT_EQ(first->Node()->GetParent(), nullptr) << "the dropped object's node is detached";
    EXPECT_EQ(first->scene, nullptr);
    // Once the second shows, a third add leaves it in place until the third shows.
    MarkShown(*second);
    // The second is visible now, so it has to stay until its successor can be drawn; dropping it
    // here would leave a gap in the scenery. Hence two entries, in the order they were added.
    const auto third = cell->AddLoc(Request(22, 0, 1, 1, 10)).loc;
    ASSERT_EQ(cell->addedLocs.size(), 2u);
    EXPECT_EQ(cell->addedLocs[0], second);
    EXPECT_EQ(cell->addedLocs[1], third);
}

TEST_F(LocCell, AnObjectShowsOnceItsModelIsRenderableAndNothingWaitsToBeReplaced)
{
    const auto added = cell->AddLoc(Request(23, 0, 2, 2, 10)).loc;
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added->replaceRequest, nullptr) << "a server add replaces what stands at its placement";
    // Location type -1 in the request means that whatever type stands at the placement is
    // replaced.
    EXPECT_EQ(added->replaceRequest->locId, -1);
    struct Case {
        const char* what;
        bool model;
        ModelBuildState state;
        bool replacing;
        uint8_t built;
        bool shown;
    };
    // A pending replacement blocks every case. Otherwise a model decides by its state, even at
    // built level 6, and without a model a completed build step, here level 0, is enough: such an
    // object has nothing to draw but must not hold up others.
    const Case cases[] = {
        {"no model, build not run", false, ModelBuildState::Empty, false, 6, false},
        {"no model, build step completed", false, ModelBuildState::Empty, false, 0, true},
        {"no model, completed but replacing", false, ModelBuildState::Empty, true, 0, false},
        {"model pieces built, not renderable", true, ModelBuildState::RenderPiecesBuilt, false, 0, false},
        {"renderable", true, ModelBuildState::Renderable, false, 6, true},
        {"renderable but still replacing", true, ModelBuildState::Renderable, true, 0, false},
    };
    // Held separately because the loop overwrites the object's field with null in the cases that
    // replace nothing.
    const std::shared_ptr<LocRequest> request = added->replaceRequest;
    for (const Case& c : cases) {
        // Clears the model of the previous case, so that a row without a model really runs without
        // one.
        added->model = {};
        if (c.model) {
            added->model.result = std::make_shared<Model>();
            added->model.result->buildState = c.state;
        }
        added->replaceRequest = c.replacing ? request : nullptr;
        added->builtDetail = c.built;
        EXPECT_EQ(LocEntityManager::IsShown(*added), c.shown) << c.what;
    }
}

TEST_F(LocCell, ABatchedRemovalHidesTheInstanceUntilAnExactReAddOrAZoneReset)
{
    RecordingGroup& group = Group(2);
    // Tile (5, 6) lies at world position (2560, 3072), since a tile is 512 units wide. The reset
    // further down finds the instance by that position, not by its tile.
    group.instances.push_back({30, 0, kBase + 5, kBase + 6, 10, 1, false, float((5) * 512), float(6 * 512)});
    EXPECT_TRUE(cell->RemoveLoc(Request(-1, 0, 5, 6, 10, 1), nullptr));
    EXPECT_TRUE(group.instances[0].hidden);
    EXPECT_FALSE(cell->FindById(0, kBase + 5, kBase + 6, 30)) << "a hidden instance is not found by id";
    // FindLoc asks the group by placement, hidden or not.
    EXPECT_TRUE(cell->FindLoc(Request(-1, 0, 5, 6, 10), false));
    // A re-add of another rotation does not restore it and makes an object.
    const auto other = cell->AddLoc(Request(30, 0, 5, 6, 10, 2));
    // Rotation 2 differs from the instance's 1, so the cell falls back to a separate server object
    // and the instance stays hidden beneath it.
    EXPECT_NE(other.loc, nullptr);
    EXPECT_TRUE(group.instances[0].hidden);
    // Exactly the same type, shape and rotation: restored, no object made, the added one gone.
    const auto exact = cell->AddLoc(Request(30, 0, 5, 6, 10, 1));
    // A null loc together with a set restored group is how AddLoc reports that a batched instance
    // came back. The object with rotation 2 has to go as well, or two pieces of scenery would
    // stand on one tile.
    EXPECT_EQ(exact.loc, nullptr);
    EXPECT_EQ(exact.restored, &group);
    EXPECT_FALSE(group.instances[0].hidden);
    EXPECT_TRUE(cell->addedLocs.empty());
    // Hidden again, then a zone reset over its tile restores it.
    EXPECT_TRUE(cell->RemoveLoc(Request(-1, 0, 5, 6, 10, 1), nullptr));
    ASSERT_TRUE(group.instances[0].hidden);
    // The corners are given as level, x, height and z in world units. The range 0 to 4096 spans
    // eight tiles and so takes in the instance at 2560 and 3072.
    cell->ResetArea({0, 0, 0, 0}, {0, 4096, 0, 4096});
    EXPECT_FALSE(group.instances[0].hidden);
    EXPECT_EQ(group.calls.back(), "area");
}

TEST_F(LocCell, RemovingOneByOneObjectsDestroysThemAndTheirTierMakesThemAgain)
{
    // Both objects have shape 0 while the removals ask for shape 1. They still match because both
    // shapes are in the wall class.
    const auto standalone = Standalone(40, 0, 3, 3, 0);
    const auto second = Standalone(42, 0, 4, 4, 0);
    // The cell node's children bit (0x10) stays while one object is attached and goes with the last.
    EXPECT_TRUE(cell->RemoveLoc(Request(-1, 0, 3, 3, 1), nullptr));
    EXPECT_EQ(cell->standaloneLocs.size(), 1u);
    EXPECT_EQ(standalone->Node()->GetParent(), nullptr);
    EXPECT_EQ(cell->Node()->Flags() & 0x10, 0x10);
    EXPECT_TRUE(cell->RemoveLoc(Request(-1, 0, 4, 4, 1), nullptr));
    EXPECT_TRUE(cell->standaloneLocs.empty());
    EXPECT_EQ(second->Node()->GetParent(), nullptr);
    EXPECT_EQ(cell->Node()->Flags() & 0x10, 0);
    // A tiered object: removed, then the tier's rebuild makes it once more.
    cell->tiers[1].placements.push_back(Entry(Placement(41, 0, 6, 2, 10)));
    // The tier keeps its placement list after creating the objects, and that list is what lets a
    // removed object return later.
    cell->tiers[1].CreateLocEntities(*cell, 1);
    ASSERT_EQ(cell->tieredLocs.size(), 1u);
    EXPECT_TRUE(cell->RemoveLoc(Request(-1, 0, 6, 2, 10), nullptr));
    EXPECT_TRUE(cell->tieredLocs.empty());
    EXPECT_FALSE(cell->RemoveLoc(Request(-1, 0, 6, 2, 10), nullptr)) << "nothing left to remove or hide";
    // Clearing comes first because a tier that is already built makes nothing when asked again.
    // Only after its built flag is reset does the placement give a new object 41.
    cell->tiers[1].ClearLevel(*cell, 1);
    cell->tiers[1].CreateLocEntities(*cell, 1);
    ASSERT_EQ(cell->tieredLocs.size(), 1u);
    EXPECT_EQ(cell->tieredLocs[0]->GetTypeId(), 41);
}

TEST_F(LocCell, ChangeOnNothingChangesNothingAndOnAnObjectStartsItsAnimation)
{
    LocCellRequest change = Request(-1, 0, 7, 7, 10);
    change.kind = 1;
    change.animationId = 99;
    change.animationDelay = 3;
    change.animationStart1 = 100;
    change.animationStart2 = 200;
    // A change that finds nothing still answers true, so the result does not tell whether an
    // object was there. The empty lists are the real check.
    EXPECT_TRUE(cell->ChangeLoc(change));
    EXPECT_TRUE(cell->addedLocs.empty());
    EXPECT_TRUE(cell->standaloneLocs.empty());
    // Shape 12 against the request's 10 is a match, as both are central shapes.
    const auto loc = Standalone(50, 0, 7, 7, 12);
    EXPECT_TRUE(cell->ChangeLoc(change));
    EXPECT_EQ(loc->requestedAnimation, 99);
    EXPECT_EQ(loc->animationDelay, 3);
    EXPECT_EQ(loc->animationStart1, 200) << "the start values trade places";
    EXPECT_EQ(loc->animationStart2, 100);
    // A batched instance cannot animate in place: a server object of its type takes over.
    RecordingGroup& group = Group(0);
    // The request carries type -1, so the type of the new server object, 51, can only come from
    // the instance found in the group.
    group.instances.push_back({51, 1, kBase + 1, kBase + 1, 22, 0});
    LocCellRequest onBatch = Request(-1, 1, 1, 1, 22);
    onBatch.animationId = 5;
    EXPECT_TRUE(cell->ChangeLoc(onBatch));
    ASSERT_EQ(cell->addedLocs.size(), 1u);
    EXPECT_EQ(cell->addedLocs[0]->GetTypeId(), 51);
    EXPECT_EQ(cell->addedLocs[0]->requestedAnimation, 5);
}

// A queued scenery-animation request as the handler of the server's packet fills it (its
// parameter, the table's tick and the client tick), applied to the cell the way the world tick
// applies queued requests: the object gets the delay, the client tick as its first start value
// (the start tick of its base request) and the tick-sync tick as its second (the request's
// sync tick).
TEST_F(LocCell, AQueuedAnimationRequestHandsItsDelayAndBothTicksToTheObject)
{
    const auto loc = Standalone(50, 0, 7, 7, 12);
    LocShapeBlock shape;
    shape.shape = 12;
    // Type -1 leaves the object's type open and 99 is the animation. The braces hold level and
    // world tile, and shape 12 equals that of the object made above.
    std::shared_ptr<LocRequest> request =
        CreateLocRequest(LocRequestKind::Change, -1, 99, {0, kBase + 7, kBase + 7}, shape, false);
    request->animationParam = 3;
    // The two ticks differ widely, 40 and 9000, so handing them over the wrong way round would
    // show in the checks.
    request->syncTick = 40;
    request->clientTick = 9000;
    request->Apply(*cell);
    EXPECT_EQ(loc->requestedAnimation, 99);
    EXPECT_EQ(loc->animationDelay, 3);
    EXPECT_EQ(loc->animationStart1, 9000);
    EXPECT_EQ(loc->animationStart2, 40);
}

// A custom add as the handler of the server's custom-add packet queues it (models 7 and 8,
// recolour 100, retexture 5), applied the way the world tick applies it: the new object builds
// with those lists as its model override; a plain add at the same placement afterwards carries
// none.
TEST_F(LocCell, ACustomAddHandsItsModelsAndColoursToTheNewObject)
{
    LocShapeBlock shape;
    shape.shape = 10;
    std::shared_ptr<LocRequest> custom =
        CreateLocRequest(LocRequestKind::AddCustom, 60, -1, {0, kBase + 3, kBase + 4}, shape, false);
    custom->customisation = LocCustomisation::Create({7, 8}, {100}, {5});
    custom->Apply(*cell);
    ASSERT_EQ(cell->addedLocs.size(), 1u);
    // This is a reference into the added object, not a copy. It must not be read after the plain
    // add below, which drops that object from the list.
    const std::shared_ptr<ModelOverride>& override = cell->addedLocs[0]->modelOverride;
    ASSERT_NE(override, nullptr);
    ASSERT_EQ(override->models.Size(), 2u);
    EXPECT_EQ(override->models[0], 7);
    EXPECT_EQ(override->models[1], 8);
    ASSERT_EQ(override->recolourReplacements.Count(), 1u);
    EXPECT_EQ(override->recolourReplacements[0], 100);
    ASSERT_EQ(override->retextureReplacements.Count(), 1u);
    EXPECT_EQ(override->retextureReplacements[0], 5);
    std::shared_ptr<LocRequest> plain =
        CreateLocRequest(LocRequestKind::Add, 61, -1, {0, kBase + 3, kBase + 4}, shape, false);
    // Object 60 has not shown yet, so the plain add at the same tile and shape removes it at once,
    // and the list holds one entry, not two.
    plain->Apply(*cell);
    ASSERT_EQ(cell->addedLocs.size(), 1u) << "the plain add replaces the custom one";
    EXPECT_EQ(cell->addedLocs[0]->GetTypeId(), 61);
    EXPECT_EQ(cell->addedLocs[0]->modelOverride, nullptr);
}

TEST_F(LocCell, HiddenObjectsAreNeverFoundAndAZoneResetShowsThem)
{
    const auto loc = Standalone(60, 2, 4, 5, 10);
    // Puts the node at x 2048 and z 2560: inside the zone from 0 to 4096 and outside the one
    // starting at x 4096, which the resets below tell apart.
    loc->Node()->SetPosition({4.0f * 512.0f, 0.0f, 5.0f * 512.0f});
    loc->Node()->MarkDirty(kNodeFullDirty);
    EXPECT_TRUE(cell->FindById(2, kBase + 4, kBase + 5, 60));
    EXPECT_FALSE(cell->FindById(2, kBase + 4, kBase + 5, 61));
    EXPECT_TRUE(cell->HideLoc(Request(60, 2, 4, 5, 10)));
    EXPECT_EQ(loc->hidden, 1);
    EXPECT_FALSE(cell->FindById(2, kBase + 4, kBase + 5, 60));
    EXPECT_FALSE(cell->FindLoc(Request(-1, 2, 4, 5, 10), false));
    EXPECT_FALSE(cell->HideLoc(Request(60, 2, 4, 5, 10))) << "already hidden";
    // A reset of another level or another zone leaves it hidden; its own zone shows it.
    cell->ResetArea({1, 0, 0, 0}, {1, 4096, 0, 4096});
    EXPECT_EQ(loc->hidden, 1);
    // The level is right this time but x starts at 4096, beyond the object's 2048, so it has to
    // stay hidden.
    cell->ResetArea({2, 4096, 0, 0}, {2, 8192, 0, 4096});
    EXPECT_EQ(loc->hidden, 1);
    cell->ResetArea({2, 0, 0, 0}, {2, 4096, 0, 4096});
    EXPECT_EQ(loc->hidden, 0);
    // Added objects in the zone are removed by the reset.
    const auto added = cell->AddLoc(Request(62, 2, 1, 1, 22)).loc;
    // An added object is treated differently from a static one: in its zone it is removed, not
    // shown again. It therefore needs a position inside the zone as well.
    added->Node()->SetPosition({512.0f, 0.0f, 512.0f});
    added->Node()->MarkDirty(kNodeFullDirty);
    cell->ResetArea({2, 0, 0, 0}, {2, 4096, 0, 4096});
    EXPECT_TRUE(cell->addedLocs.empty());
}

TEST_F(LocCell, LoadProgressWaitsForTieredObjectsThenCountsTheScenesFlags)
{
    cell->tiers[4].placements.push_back(Entry(Placement(70, 0, 1, 1, 10)));
    cell->tiers[4].CreateLocEntities(*cell, 4);
    RecordingGroup& group = Group(4);
    // Wanted and built level have to agree, or the progress is 0 for that reason alone and the
    // check on the tiered object proves nothing.
    cell->wantedDetail = 0;
    cell->builtDetail = 0;
    EXPECT_EQ(cell->GetLoadProgress(), 0.0f) << "the tiered object has not shown yet";
    MarkShown(*cell->tieredLocs[0]);
    struct Case {
        uint64_t flags;
        bool materials, models;
        float progress;
    };
    // k / n with n = 1 + (flag 8) + (flag 0x10), k counting what is ready.
    const Case cases[] = {{0, false, false, 1.0f},   {0x8, false, true, 0.5f},   {0x8, true, false, 1.0f},
                          {0x10, true, false, 0.5f}, {0x10, false, true, 1.0f},  {0x18, false, false, 1.0f / 3.0f},
                          {0x18, true, false, 2.0f / 3.0f}, {0x18, true, true, 1.0f}};
    // The first share always counts as ready. Flag 0x8 adds the groups' materials and 0x10 their
    // models: with 0x18 and only the materials ready that gives 2 of 3, while a part whose flag is
    // off has no effect.
    for (const Case& c : cases) {
        world->loadFlags = c.flags;
        group.materialsReady = c.materials;
        group.modelBuilt = c.models;
        EXPECT_FLOAT_EQ(cell->GetLoadProgress(), c.progress) << c.flags << " " << c.materials << c.models;
    }
    // Everything was ready in the last case, so the 0 comes only from the wanted level no longer
    // being the built one.
    cell->wantedDetail = 1;
    EXPECT_EQ(cell->GetLoadProgress(), 0.0f);
    world->loadFlags = EntityWorld::kLoadLocCells;
    EXPECT_EQ(cell->GetLoadWeight(), 10.0f);
    world->loadFlags = 0;
    EXPECT_EQ(cell->GetLoadWeight(), 0.0f);
}

TEST_F(LocCell, WantedLevelsBuildTheTiersFromThemOnAndClearTheRest)
{
    for (int32_t t = 0; t < 5; ++t) {
        // Type numbers 80 + t and 90 + t both end in the tier number, so the type modulo 10 can be
        // checked against the tier. Two placements in each of five tiers make ten objects.
        cell->tiers[size_t(t)].placements.push_back(Entry(Placement(80 + t, 0, t, 0, 10)));
        cell->tiers[size_t(t)].placements.push_back(Entry(Placement(90 + t, 0, t, 1, 22)));
    }
    BuildTiersFor(0);
    EXPECT_EQ(cell->tieredLocs.size(), 10u);
    for (int32_t t = 0; t < 5; ++t) EXPECT_EQ(cell->tiers[size_t(t)].built, 1) << t;
    // The objects wait unattached, know their tier and stand in the square's tiles.
    for (const auto& loc : cell->tieredLocs) {
        EXPECT_EQ(loc->Node()->GetParent(), nullptr);
        EXPECT_EQ(loc->GetTypeId() % 10, loc->tier);
        EXPECT_EQ(loc->tileX, kBase + loc->tier);
        EXPECT_EQ(loc->groundVariantFlag, 0);
    }
    ASSERT_FALSE(world->footprints.empty());
    // The footprint names the cell's whole rectangle, not the tiles of single objects.
    EXPECT_EQ(world->footprints[0], (std::vector<int32_t>{kSquare, kSquare, 0, 0, 7, 7}));
    EXPECT_EQ(cell->footprintRegistered, 1);
    // Building again makes nothing twice.
    BuildTiersFor(0);
    EXPECT_EQ(cell->tieredLocs.size(), 10u);
    // Level 2 clears tiers 0 and 1, exactly their objects.
    BuildTiersFor(2);
    // Tiers 2, 3 and 4 remain with two objects each, which makes six.
    EXPECT_EQ(cell->tieredLocs.size(), 6u);
    for (const auto& loc : cell->tieredLocs) EXPECT_GE(loc->tier, 2);
    EXPECT_EQ(cell->tiers[1].built, 0);
    // Level 5 keeps none; level 0 again makes the cleared ones anew, once each.
    BuildTiersFor(5);
    EXPECT_TRUE(cell->tieredLocs.empty());
    BuildTiersFor(0);
    EXPECT_EQ(cell->tieredLocs.size(), 10u);
    // Lower tiers are more urgent: the priority falls from 32768 for tier 0 to 4096 for tier 4,
    // and is 0 for 6, which is no tier of the cell.
    EXPECT_EQ(MapSquareLocSet::TierPriority(0), 32768);
    EXPECT_EQ(MapSquareLocSet::TierPriority(3), 16384);
    EXPECT_EQ(MapSquareLocSet::TierPriority(4), 4096);
    EXPECT_EQ(MapSquareLocSet::TierPriority(6), 0);
}

TEST_F(LocCell, ATierWithoutPlacementsIsCompleteAtOnceAndClearingDropsItsGroups)
{
    cell->tiers[3].CreateLocEntities(*cell, 3);
    // Complete does not mean built: with no placements the flag stays 0 and no footprint is
    // announced.
    EXPECT_EQ(cell->tiers[3].built, 0);
    EXPECT_TRUE(world->footprints.empty());
    Group(3);
    // Set by hand, since the tier has no placements that would set it. Without this the later
    // check for 0 would pass even if ClearLevel left the flag alone.
    cell->tiers[3].built = 1;
    cell->tiers[3].ClearLevel(*cell, 3);
    EXPECT_TRUE(cell->tiers[3].groups.empty());
    EXPECT_EQ(cell->tiers[3].built, 0);
}

TEST_F(LocCell, BuildLocsHoldsItsObjectsAndAnswersWhetherEveryOneCompleted)
{
    const auto a = Standalone(100, 0, 1, 1, 10);
    const auto b = Standalone(101, 0, 2, 2, 10);
    AssetWorkerPool workers{nullptr, nullptr, 1, 0, 16};
    EXPECT_TRUE(MapSquareLocSet::BuildLocs(*cell, cell->standaloneLocs, nullptr, nullptr, workers, 0));
    // Level 6 differs from the wanted 0, so one unfinished object is enough to make the whole list
    // incomplete. An empty list counts as complete.
    b->builtDetail = 6;
    EXPECT_FALSE(MapSquareLocSet::BuildLocs(*cell, cell->standaloneLocs, nullptr, nullptr, workers, 0));
    EXPECT_TRUE(MapSquareLocSet::BuildLocs(*cell, {}, nullptr, nullptr, workers, 0));
    workers.Shutdown();
}

TEST_F(LocCell, RemovalEmptiesEveryListAndTier)
{
    Standalone(110, 0, 1, 1, 10);
    cell->AddLoc(Request(111, 0, 2, 2, 10));
    cell->tiers[0].placements.push_back(Entry(Placement(112, 0, 3, 3, 10)));
    cell->tiers[0].CreateLocEntities(*cell, 0);
    RecordingGroup& group = Group(0);
    // OnRemove drops the tier's pointer to the group. This second one keeps the group alive, so
    // its call list can still be read through the reference.
    const std::shared_ptr<LocBatchGroup> heldGroup = cell->tiers[0].groups[0];
    // Set to another value first, so that the 6 expected after removal must have been written by
    // OnRemove.
    cell->builtDetail = 0;
    cell->OnRemove();
    EXPECT_TRUE(cell->standaloneLocs.empty());
    EXPECT_TRUE(cell->addedLocs.empty());
    EXPECT_TRUE(cell->tieredLocs.empty());
    EXPECT_TRUE(cell->tiers[0].groups.empty());
    EXPECT_EQ(cell->tiers[0].built, 0);
    EXPECT_EQ(group.calls.back(), "remove");
    EXPECT_EQ(cell->builtDetail, 6);
    EXPECT_EQ(cell->detailMark, 6);
    EXPECT_EQ(cell->footprintRegistered, 0);
    EXPECT_EQ(cell->Node()->ChildCount(), 0u);
}

// A batched tier job: its task hands over the given result, or the job fails in Update.
class TestBatchTask final : public AssetWorkerTask {
public:
    explicit TestBatchTask(std::shared_ptr<BatchedLocResult> r) : result(std::move(r)) {}
    int32_t GetKind() const override { return kBatchedLocBuildJobKind; }
    const ArchiveStatus* Run(void*) override
    {
        // The result was prepared by the factory, so the task only passes it on as its output; the
        // tier takes its groups and objects from there.
        m_output = result;
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<BatchedLocResult> result;
};

// Stands in for the real build in two ways: it either becomes ready on the first Update and yields
// a TestBatchTask, or it reports Missing there.
class TestBatchJob final : public AssetJob {
public:
    TestBatchJob(int32_t priority, std::shared_ptr<BatchedLocResult> r, bool failing)
        : AssetJob(kBatchedLocBuildJobKind, priority), result(std::move(r)), fail(failing)
    {
    }
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override
    {
        if (fail) return ArchiveStatus::Missing;
        m_input = result;
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return std::make_shared<TestBatchTask>(result); }
    const void* GetInput() const override { return m_input.get(); }

    std::shared_ptr<BatchedLocResult> result;
    bool fail;
};

// A job that never leaves the pending list.
class WaitingJob final : public AssetJob {
public:
    explicit WaitingJob(int32_t priority) : AssetJob(kBatchedLocBuildJobKind, priority) {}
    // Stays pending on every update, so it keeps its place in the pool until it is cancelled and
    // no worker task is asked of it.
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Pending; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
};

// Adds the job path to the cell: a factory that records each job it makes, and a pool the tests
// drive by hand through Step and PumpJobs.
class BatchedTiers : public LocCell {
protected:
    void SetUp() override
    {
        LocCell::SetUp();
        // The factory is one global function object, and the lambda captures this fixture. It must
        // be cleared in TearDown, or a later test would call into a destroyed object.
        BatchedLocBuildJobFactory() = [this](SceneRenderer*, int32_t priority, LocEntityManager& manager, int32_t tier,
                                             int32_t squareX, int32_t squareZ) {
            made.push_back({priority, tier, squareX, squareZ});
            EXPECT_EQ(&manager, cell.get());
            auto result = std::make_shared<BatchedLocResult>();
            result->groups.push_back(std::make_shared<RecordingGroup>());
            // The object is neither attached nor put in any list of the cell here. Finding type
            // 502 in tieredLocs later therefore shows that the tier installed the job's result.
            auto* locNode = new SceneNode(0);
            auto loc = LocEntity::CreatePooled(locNode, world, 0, 500 + tier, LocShapeBlock{}, 0, 0, kBase, kBase, 0,
                                               0, int8_t(0), -1, 0);
            locNode->SetOwner(loc.get());
            loc->tier = uint8_t(tier);
            result->locs.push_back(loc);
            // failNext is read when the job is made, so changing it afterwards does not affect a
            // job that already exists.
            auto job = std::make_shared<TestBatchJob>(priority, result, failNext);
            // The extra pointer lets tests cancel a job or inspect it after the tier has let it
            // go.
            jobs.push_back(job);
            return job;
        };
        cell->tiers[2].placements.push_back(Entry(Placement(120, 0, 1, 1, 10)));
    }
    void TearDown() override
    {
        BatchedLocBuildJobFactory() = nullptr;
        // The pool stops and the jobs are released before the base class tears down, because their
        // results hold objects and nodes that must be gone before the node registry is.
        workers.Shutdown();
        jobs.clear();
        LocCell::TearDown();
    }
    bool Step() { return cell->tiers[2].BuildBatchedLocs(*cell, nullptr, workers, 2, MapSquareLocSet::TierPriority(2)); }
    // Steps the tier and pumps the pool until the tier answers complete.
    int StepsUntilComplete()
    {
        // Step comes before the pump, so the first round can only submit the job. A return of 1
        // would mean the tier finished without one, and -1 that it never did; the callers' check
        // for more than 1 rejects both. The limit of 50 prevents an endless loop.
        for (int i = 1; i <= 50; ++i) {
            if (Step()) return i;
            workers.PumpJobs();
        }
        return -1;
    }

    // The pending list takes a single job, which lets one blocker fill it.
    AssetWorkerPool workers{nullptr, nullptr, 0, 1, 1};
    std::vector<std::vector<int32_t>> made;
    std::vector<std::shared_ptr<TestBatchJob>> jobs;
    bool failNext = false;
};

TEST_F(BatchedTiers, ADoneJobGivesTheTierItsGroupsAndObjects)
{
    EXPECT_TRUE(cell->tiers[0].BuildBatchedLocs(*cell, nullptr, workers, 0, 32768)) << "no placements: complete";
    EXPECT_GT(StepsUntilComplete(), 1);
    ASSERT_EQ(made.size(), 1u);
    // Tier 2 asks with priority 16384, and the job gets the square's numbers, not the cell's
    // tiles.
    EXPECT_EQ(made[0], (std::vector<int32_t>{16384, 2, kSquare, kSquare}));
    EXPECT_EQ(cell->tiers[2].built, 1);
    EXPECT_EQ(cell->tiers[2].jobRunning, 0);
    EXPECT_EQ(cell->tiers[2].job, nullptr);
    ASSERT_EQ(cell->tiers[2].groups.size(), 1u);
    ASSERT_EQ(cell->tieredLocs.size(), 1u);
    EXPECT_EQ(cell->tieredLocs[0]->GetTypeId(), 502);
    EXPECT_EQ(world->footprints.size(), 1u);
    EXPECT_EQ(cell->tiers[2].placements[0].flatState, 255);
    // Complete from now on, without another job.
    EXPECT_TRUE(Step());
    // The built flag ends the matter: further steps answer true without calling the factory.
    EXPECT_EQ(made.size(), 1u);
}

TEST_F(BatchedTiers, AFailedJobCompletesEmptyAndACancelledOneIsRemade)
{
    failNext = true;
    EXPECT_GT(StepsUntilComplete(), 1);
    // A failed job must not hold up loading, so the tier answers complete. With built still 0,
    // however, the next step starts over.
    EXPECT_EQ(cell->tiers[2].built, 0) << "complete without content";
    EXPECT_TRUE(cell->tieredLocs.empty());
    EXPECT_TRUE(cell->tiers[2].groups.empty());
    // The next call prepares the tier again; this time the job is cancelled while it runs.
    failNext = false;
    workers.PumpJobs();
    EXPECT_FALSE(Step());
    ASSERT_EQ(made.size(), 2u);
    ASSERT_EQ(cell->tiers[2].jobRunning, 1);
    // The tier itself is not told. It has to notice on its next step that its job was cancelled,
    // drop it and answer incomplete.
    jobs.back()->Cancel();
    EXPECT_FALSE(Step()) << "a cancelled job leaves the tier incomplete";
    EXPECT_EQ(cell->tiers[2].jobRunning, 0);
    EXPECT_EQ(cell->tiers[2].job, nullptr);
    EXPECT_GT(StepsUntilComplete(), 1);
    // One failed, one cancelled and one finished job make three.
    EXPECT_EQ(made.size(), 3u) << "remade";
    EXPECT_EQ(cell->tiers[2].built, 1);
}

TEST_F(BatchedTiers, ClearingATierCancelsItsRunningJobWhoseResultIsNeverInstalled)
{
    EXPECT_FALSE(Step());
    ASSERT_EQ(jobs.size(), 1u);
    // Clearing the tier resets its own pointer, so the job is held here to see that it was
    // cancelled and not merely forgotten.
    const std::shared_ptr<TestBatchJob> running = jobs[0];
    cell->tiers[2].ClearLevel(*cell, 2);
    EXPECT_TRUE(running->IsCancelled());
    EXPECT_EQ(cell->tiers[2].job, nullptr);
    // Gives a late result several chances to arrive. Installing it would bring back scenery of a
    // tier that was just cleared.
    for (int i = 0; i < 5; ++i) workers.PumpJobs();
    EXPECT_TRUE(cell->tieredLocs.empty());
    EXPECT_TRUE(cell->tiers[2].groups.empty());
    EXPECT_EQ(cell->tiers[2].built, 0);
}

TEST_F(BatchedTiers, AFullPoolThatOutranksTheTierGetsNoJobAndNoHeightIsSampled)
{
    auto type = std::make_shared<LocType>(nullptr, 120);
    type->contourMode = 1;
    // The type hangs on the placement record that the tier's entry shares, so the tier sees
    // contourMode 1 when it is stepped.
    cell->tiers[2].placements[0].placement->locType = type;
    // The pending list holds one job; its priority is above the tier's.
    auto blocker = std::make_shared<WaitingJob>(MapSquareLocSet::TierPriority(0));
    // The blocker has priority 32768 against the tier's 16384, so the tier cannot push it out of
    // the full list.
    ASSERT_TRUE(workers.Submit(blocker));
    ASSERT_FALSE(workers.CanAccept(MapSquareLocSet::TierPriority(2)));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(Step());
        workers.PumpJobs();
    }
    // The factory was not even called: the pool is asked for room before a job is made.
    EXPECT_TRUE(made.empty());
    const LocSetEntry& entry = cell->tiers[2].placements[0];
    // After five refused steps the entry still has its unsampled values, so the pool is asked
    // before any heights are worked out and waiting costs no repeated sampling.
    EXPECT_EQ(entry.groundHeight, LocSetEntry::kHeightUnknown);
    EXPECT_EQ(entry.flatState, 255);
    EXPECT_TRUE(entry.heightsA.empty());
    // The blocker would stay pending forever by itself, so it is cancelled before TearDown shuts
    // the pool down.
    blocker->Cancel();
}

TEST(LocEntityPoolReset, NeverDestroysALocStillHeld)
{
    SceneNodeRegistry::Create();
    {
        // The inner scope ends this pointer's life before the second Reset. That is the only
        // difference between the refused call and the one that succeeds.
        auto loc = LocEntity::CreatePooled(new SceneNode(0), nullptr, 1, 4242, LocShapeBlock{}, 0, 0, 1, 2, 1, 2,
                                           int8_t(0), -1, 0);
        // A refused reset must leave the pool as it was; the type and tile read next would be lost
        // if the storage had been replaced under the held object.
        EXPECT_FALSE(LocEntityPool().Reset(1024));
        EXPECT_EQ(loc->GetTypeId(), 4242) << "the held loc is untouched";
        EXPECT_EQ(loc->tileZ, 2);
    }
    // With no loc held any more the pool accepts the new size. This comes before the registry is
    // destroyed.
    EXPECT_TRUE(LocEntityPool().Reset(1024));
    EXPECT_EQ(LocEntityPool().Capacity(), 1024);
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv
