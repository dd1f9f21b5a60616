// The world scene's grid and its queries, the visible-level switch, and the scene objects:
// detaching, the light map's sweep, the pickable list and the footprint list.
#include <gtest/gtest.h>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/models/Model.h"
#include "client/scene/world/LocBatchEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

// Fixture for the whole file. The node registry is created before the first scene and destroyed
// after the last one, so nodes are made and released only while it exists. Helpers fill the grid
// by hand, which lets a case set up squares without running the upkeep.
class WorldSceneTest : public ::testing::Test {
protected:
    void SetUp() override { SceneNodeRegistry::Create(); }
    void TearDown() override
    {
        // The scene's cells hold the squares, and each square was created with the scene's shared
        // pointer. Dropping the squares first empties the cells, so the reset that follows is not
        // left with squares still hanging on the scene.
        if (scene) scene->DropAllSquares();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    // The bounds are inclusive square coordinates: 0..98 gives 99 columns. A case may call this
    // more than once; the previous scene gives up its squares before it is replaced. The constant
    // 3 comes back from EnvironmentMode().
    std::shared_ptr<WorldScene> Make(int32_t minX, int32_t minZ, int32_t maxX, int32_t maxZ)
    {
        if (scene) scene->DropAllSquares();
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, minX,
                                             minZ, maxX, maxZ, nullptr);
        return scene;
    }
    // A square in its cell, attached under the root, as the upkeep places one.
    std::shared_ptr<MapSquare> Place(int32_t x, int32_t z)
    {
        // The node passes to the square, so no case deletes it. The 8 asks for room for children,
        // which makes the node a group that the render walks can descend into.
        auto square = MapSquare::Create(new SceneNode(8), scene, x, z, nullptr);
        square->node->SetOwner(square.get());
        scene->RootNode()->AddChild(square->node);
        scene->MutableCell(x, z)->square = square;
        // Set by hand, since no build has run. Ready here says nothing about ground data: cases
        // that need another status overwrite it, and a square placed this way still has no ground.
        scene->MutableCell(x, z)->status = ArchiveStatus::Ready;
        return square;
    }
    std::shared_ptr<WorldScene> scene;
};

TEST_F(WorldSceneTest, TheGridCoversTheBoundsAndAnswersMissingOutside)
{
    Make(0, 0, 98, 198);
    EXPECT_EQ(scene->GridSize(), (std::array<int32_t, 3>{98, 198, 198}));
    // Both ends of each range count: 0..98 and 0..198 give 99 x 199 = 19701 cells.
    EXPECT_EQ(scene->cells.size(), size_t(99) * 199);
    EXPECT_EQ(scene->GetCellState(98, 198), ArchiveStatus::Missing);
    EXPECT_EQ(scene->RootNode(), scene->entityRoot);
    EXPECT_EQ(scene->EnvironmentMode(), 3);
    EXPECT_EQ(scene->hiddenAreaWindow, (std::array<int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(scene->cameraZone, (std::array<int32_t, 2>{-1, -1}));
    EXPECT_TRUE(scene->VisibleLevel());
    EXPECT_TRUE(scene->firstEnvironmentUpdate);

    auto square = Place(98, 198);
    // Place left the cell Ready. Overwriting the status while the square stays shows that
    // GetCellState reads the cell's status and does not infer it from the presence of a square.
    scene->MutableCell(98, 198)->status = ArchiveStatus::Pending;
    EXPECT_EQ(scene->GetCellState(98, 198), ArchiveStatus::Pending);
    // GetCellAt takes a world position, and a square is 32768 units wide. The offset 32767 on z is
    // the last whole unit of square 198; one more would fall in row 199, outside the grid.
    EXPECT_EQ(scene->GetCellAt({98.0f * 32768 + 100, 0, 198.0f * 32768 + 32767}).square.get(),
              static_cast<SquareGround*>(square.get()));

    // Left of, below and beyond the bounds.
    const struct {
        int32_t x, z;
    } outside[] = {{-1, 0}, {0, -1}, {99, 0}, {0, 199}, {99, 199}, {-1, -1}};
    // One unit left of the origin has to round down to column -1. Truncation toward zero would
    // give column 0 and return a real cell of the grid, which the address comparison below would
    // reveal.
    const SquareCell& empty = scene->GetCellAt({-1.0f, 0, 0});
    for (const auto& o : outside) {
        SCOPED_TRACE(testing::Message() << o.x << "," << o.z);
        EXPECT_EQ(scene->GetCellState(o.x, o.z), ArchiveStatus::Missing);
        // The added unit puts the point just inside the square: for -1 it is -32767, for 99 it is
        // 3244033. Comparing addresses checks that all outside positions share one empty cell.
        const SquareCell& cell = scene->GetCellAt({float(o.x) * 32768 + 1, 0, float(o.z) * 32768 + 1});
        EXPECT_EQ(&cell, &empty);
        EXPECT_EQ(cell.square, nullptr);
        EXPECT_EQ(scene->SquareAt(o.x, o.z), nullptr);
    }
}

TEST_F(WorldSceneTest, FindSquareAnswersThePresentSquareOfATileInsideTheBounds)
{
    // The minimum is not zero, so the lookup has to subtract it: square (11, 21) sits in the
    // middle of a 3 x 3 grid. Tiles divide by 64 to give the square, as 704 / 64 = 11 and 1344 /
    // 64 = 21.
    Make(10, 20, 12, 22);
    auto square = Place(11, 21);
    // Square (11, 21) covers tiles 704..767 x 1344..1407; (12, 21) is an empty cell inside the
    // bounds, (13, 21) and (9, 21) lie outside them.
    const struct {
        int32_t x, z;
        bool found;
    } cases[] = {{704, 1344, true}, {767, 1407, true}, {735, 1370, true}, {703, 1344, false}, {768, 1344, false},
                 {704, 1343, false}, {704, 1408, false}, {832, 1344, false}, {639, 1344, false}, {-1, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        // A null answer covers both kinds of miss: 703 falls in square 10, which is in the grid
        // but empty, while 639 falls in square 9, which has no cell at all.
        EXPECT_EQ(scene->FindSquare(c.x, c.z), c.found ? square.get() : nullptr);
    }
}

TEST_F(WorldSceneTest, WantedSquaresAreReadyWhenEachHasTileDataAtItsStage)
{
    Make(0, 0, 3, 3);
    // With nothing wanted there is nothing to wait for, so the answer is true. A caller that needs
    // squares to exist has to look at the wanted list as well.
    EXPECT_TRUE(scene->AreWantedSquaresReady());
    scene->wantedSquares = {{1, 1, 0, 0}};
    EXPECT_FALSE(scene->AreWantedSquaresReady());  // no square
    auto square = Place(1, 1);
    // The cell is already marked Ready by Place, yet the answer stays false: readiness is judged
    // by the square's newest ground, not by the cell's status.
    EXPECT_FALSE(scene->AreWantedSquaresReady());  // no tile data
    square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
    // Built 2 against wanted 1 is refused although 2 is the larger number, so a test of built >=
    // wanted would not do. Once both are 2, the square counts as ready.
    square->newestGround->builtDetail = 2;
    square->newestGround->wantedDetail = 1;
    EXPECT_FALSE(scene->AreWantedSquaresReady());  // not at its wanted stage
    square->newestGround->wantedDetail = 2;
    EXPECT_TRUE(scene->AreWantedSquaresReady());
}

TEST_F(WorldSceneTest, TheVisibleLevelSwitchRestartsEverySquareOnlyWhenItChanges)
{
    Make(0, 0, 2, 2);
    std::shared_ptr<MapSquare> squares[2] = {Place(0, 0), Place(2, 1)};
    std::shared_ptr<MapSquareGeometryEntity> grounds[2];
    for (int i = 0; i < 2; ++i) {
        grounds[i] = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        squares[i]->newestGround = grounds[i];
        // Recognisable state that a restart must wipe: a finished detail stage and a pending probe
        // request. Without it the checks after the switch could pass on untouched defaults.
        squares[i]->builtDetail = 2;
        squares[i]->probeRequested = true;
    }
    // A new scene already has the visible level on, so this repeats the current value. The loop
    // below proves that a repeated value leaves the built state alone, which spares a rebuild of
    // the whole grid.
    scene->SetVisibleLevel(true);
    for (auto& square : squares) {
        EXPECT_EQ(square->builtDetail, 2);
        EXPECT_TRUE(square->probeRequested);
        EXPECT_NE(square->newestGround, nullptr);
    }
    scene->SetVisibleLevel(false);
    EXPECT_FALSE(scene->VisibleLevel());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(squares[i]->buildOption, 0);
        // The restart marks the square as having nothing built, so its build begins again from the
        // first stage.
        EXPECT_EQ(squares[i]->builtDetail, SceneEntity::kNothingBuilt);
        EXPECT_FALSE(squares[i]->probeRequested);
        EXPECT_EQ(squares[i]->newestGround, nullptr);
        // The old ground is moved to previousGround, not released: it is the very same object.
        // Code that clears newestGround on a restart has to keep this hand-over.
        EXPECT_EQ(squares[i]->previousGround, grounds[i]);
    }
    // The visit order: columns in x order, cells in z order.
    std::vector<std::pair<int32_t, int32_t>> visited;
    // Placed last but expected second. The visit follows the grid, not the order of creation or of
    // the root's children, and the six empty cells of the 3 x 3 grid are passed over.
    Place(1, 0);
    scene->ForEachSquare([&](MapSquare& s) { visited.push_back({s.squareX, s.squareZ}); });
    EXPECT_EQ(visited, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 1}}));
}

TEST_F(WorldSceneTest, TheGroundBlendingSwitchReachesEverySquareOnlyWhenItChanges)
{
    Make(0, 0, 2, 2);
    std::shared_ptr<MapSquare> squares[2] = {Place(0, 0), Place(2, 1)};
    EXPECT_TRUE(scene->GroundBlending());
    // The same value again touches no square.
    squares[0]->buildOption = 0;
    scene->SetGroundBlending(true);
    EXPECT_EQ(squares[0]->buildOption, 0);
    EXPECT_EQ(squares[1]->buildOption, 1);
    // A change reaches each square, whatever it held.
    scene->SetGroundBlending(false);
    EXPECT_FALSE(scene->GroundBlending());
    for (const auto& square : squares) EXPECT_EQ(square->buildOption, 0);
    // Now one square holds 1 and the other 0. Both must end at 1, so the switch writes the value
    // into each square and does not flip what is there.
    squares[1]->buildOption = 1;
    scene->SetGroundBlending(true);
    for (const auto& square : squares) EXPECT_EQ(square->buildOption, 1);
}

TEST_F(WorldSceneTest, DroppingAllSquaresDetachesThemAndEmptiesEveryCell)
{
    Make(0, 0, 1, 1);
    // Place's own shared pointers are temporaries that end with this line. After it only the scene
    // holds the squares, so the weak pointers can show whether the drop really released them.
    std::weak_ptr<MapSquare> a = Place(0, 0), b = Place(1, 1);
    // A second strong reference inside the scene. The drop has to clear focusSquare too; emptying
    // the cells alone would keep square a alive.
    scene->focusSquare = a.lock();
    ASSERT_EQ(scene->RootNode()->ChildCount(), 2u);
    scene->DropAllSquares();
    EXPECT_TRUE(a.expired());
    EXPECT_TRUE(b.expired());
    EXPECT_EQ(scene->focusSquare, nullptr);
    EXPECT_EQ(scene->RootNode()->ChildCount(), 0u);
    // The status must go back to Missing together with the square, or a cell would go on reporting
    // Ready with nothing in it.
    for (const SquareCell& cell : scene->cells) {
        EXPECT_EQ(cell.square, nullptr);
        EXPECT_EQ(cell.status, ArchiveStatus::Missing);
    }
}

TEST_F(WorldSceneTest, DetachingClearsTheParentEvenOutsideTheRootAndTheRootsChildFlag)
{
    Make(0, 0, 1, 1);
    SceneNode* root = scene->RootNode();
    auto attached = std::make_shared<SceneEntity>(new SceneNode(0), scene, 1, 0);
    root->AddChild(attached->node);
    // An entity under another parent: not among the root's children.
    SceneNode other(8);
    auto elsewhere = std::make_shared<SceneEntity>(new SceneNode(0), scene, 1, 0);
    other.AddChild(elsewhere->node);
    // A raw pointer taken early, because DetachEntity empties the slot it is given. It stays
    // usable as long as elsewhere holds the entity.
    SceneNode* node = elsewhere->node;
    std::shared_ptr<SceneEntity> slot = elsewhere;
    // Two holders, elsewhere and slot. The count falls to 1 after the call, which shows that the
    // detach releases just the reference passed in.
    ASSERT_EQ(elsewhere.use_count(), 2);
    scene->DetachEntity(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(elsewhere.use_count(), 1);
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->Flags() & kNodeParentChanged, kNodeParentChanged);
    // The detach cleared the node's parent link but left this list as it was. The entry has to go
    // before elsewhere is reset, or other would keep a pointer to a node that is gone.
    other.RemoveChild(node);  // the other parent still lists it
    elsewhere.reset();
    // Detaching an entity that was never under the root must not disturb the root's flag: one
    // child is still attached there.
    EXPECT_TRUE((root->Flags() & NodeHasChildren) != 0);
    EXPECT_EQ(root->ChildCount(), 1u);

    SceneNode* last = attached->node;
    // Keeps the entity, and with it the node behind last, alive past the detach, so the node's
    // parent and flags can still be read.
    std::shared_ptr<SceneEntity> keep = attached;
    scene->DetachEntity(attached);
    EXPECT_EQ(attached, nullptr);
    EXPECT_EQ(last->GetParent(), nullptr);
    EXPECT_EQ(last->Flags() & kNodeParentChanged, kNodeParentChanged);
    // The root's last child has left, so the children flag goes off along with the count. The flag
    // has to follow the list: set with one child left, as above, and clear with none.
    EXPECT_EQ(root->Flags() & NodeHasChildren, 0);
    EXPECT_EQ(root->ChildCount(), 0u);
    // The slot of an empty reference: nothing.
    std::shared_ptr<SceneEntity> none;
    scene->DetachEntity(none);
}

TEST_F(WorldSceneTest, ALightHeldElsewhereOutlivesTheSweepAndDiesAtTheNextUpkeep)
{
    Make(0, 0, 1, 1);
    auto light = std::make_shared<PointLightEntity>(new SceneNode(0), scene, 11, 0);
    light->light = std::make_shared<PointLight>();
    light->lightId = 7;
    // The key packs three numbers into separate bit ranges: 1 x 65536 + 1 x 256 + 3 = 65795. The
    // last one has the low 8 bits to itself, so a value above 255 there would run into the middle
    // one.
    const int32_t key = WorldScene::LightKey(1, 1, 3);
    EXPECT_EQ(key, (1 << 16) | (1 << 8) | 3);
    EXPECT_EQ(scene->FindOrInsertLight(key, light), light);
    // A second light under the same key: the first is found again.
    EXPECT_EQ(scene->FindOrInsertLight(key, std::make_shared<PointLightEntity>()), light);
    // This light hangs under the root while the first one has no parent, so the two differ in
    // attachment. They share the id 7 but have different keys, which makes the id search return
    // both.
    auto attachedLight = std::make_shared<PointLightEntity>(new SceneNode(0), scene, 11, 0);
    attachedLight->lightId = 7;
    scene->RootNode()->AddChild(attachedLight->node);
    scene->FindOrInsertLight(WorldScene::LightKey(0, 0, 0), attachedLight);
    EXPECT_EQ(scene->CollectObjectsById(7).size(), 2u);
    EXPECT_TRUE(scene->CollectObjectsById(8).empty());

    std::weak_ptr<PointLightEntity> watch = light;
    // The local pointer and the map both hold the light, so the sweep leaves it in place and
    // queues nothing.
    scene->SweepLightMap();  // still held here
    EXPECT_EQ(scene->LightCount(), 2u);
    EXPECT_TRUE(scene->releaseQueue.empty());

    light.reset();
    // With the local pointer gone, the map is the last holder of a light that has no parent
    // either. The sweep takes the entry out of the map and hands the entity to the release queue.
    scene->SweepLightMap();  // retired: only the release queue holds it
    EXPECT_EQ(scene->LightCount(), 1u);
    ASSERT_EQ(scene->releaseQueue.size(), 1u);
    EXPECT_FALSE(watch.expired());
    // The inner light is released during the sweep itself; only the entity around it waits in the
    // queue. Whoever reads a queued entity must expect a null light.
    EXPECT_EQ(watch.lock()->light, nullptr);
    scene->releaseQueue.clear();  // what the next upkeep does first
    EXPECT_TRUE(watch.expired());
    // The attached light stays.
    scene->SweepLightMap();
    EXPECT_EQ(scene->LightCount(), 1u);
    scene->RootNode()->RemoveChild(attachedLight->node);
    // The light holds its scene and the scene its light map: a reset ends both.
    scene->Reset();
}

// Records the render walks' calls.
class WalkedEntity final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;
    // Stores the last call and counts all of them. m[12] is the x translation of the matrix handed
    // in, so one number is enough to tell which transform the walk passed.
    void OnDrawnInView(EntityWorld& world, const Matrix4x4& transform) override
    {
        drawnIn = &world;
        drawnAt = transform.m[12];
        ++drawn;
    }
    // Keeps each value in order instead of a flag, so a case can check both that the highlight was
    // switched off and that it happened exactly once.
    void SetHighlight(bool on) override { resets.push_back(on); }
    EntityWorld* drawnIn = nullptr;
    float drawnAt = 0.0f;
    int32_t drawn = 0;
    std::vector<bool> resets;
};

TEST_F(WorldSceneTest, RenderWalksFollowTheViewStampAndDescendOnlyIntoGroups)
{
    Make(0, 0, 1, 1);
    SceneNode* root = scene->RootNode();
    // A node made with room for children is a group; a leaf's children are not walked.
    auto make = [&](SceneNode* parent, int32_t stamp, int hint = 4) {
        // The hint decides whether the node becomes a group: 4 by default, 0 for the leaf. The
        // stamp written to m_layerTags[1] is the number DrawNodesForView compares with its
        // argument.
        auto entity = std::make_shared<WalkedEntity>(new SceneNode(hint), scene, 11, 0);
        entity->node->SetOwner(entity.get());
        entity->node->m_layerTags[1] = stamp;
        parent->AddChild(entity->node);
        return entity;
    };
    // The root is checked like any other node, so without this stamp the walk for view 5 would end
    // before reaching a child.
    root->m_layerTags[1] = 5;
    auto group = make(root, 5);
    auto inGroup = make(group->node, 5);
    auto otherView = make(group->node, 6);
    auto belowOther = make(otherView->node, 5);
    auto leaf = make(root, 5, 0);
    auto belowLeaf = make(leaf->node, 5);
    group->node->SetPosition({512.0f, 0.0f, 0.0f});
    ASSERT_NE(group->node->Flags() & NodeGroup, 0);
    ASSERT_EQ(leaf->node->Flags() & NodeGroup, 0);

    scene->DrawNodesForView(5);
    EXPECT_EQ(group->drawn, 1);
    EXPECT_EQ(group->drawnIn, scene.get());
    EXPECT_EQ(group->drawnAt, 512.0f);
    EXPECT_EQ(inGroup->drawn, 1);
    // This node has no position of its own. The 512 comes from its group, so the walk passes a
    // world transform with the parents' movement included.
    EXPECT_EQ(inGroup->drawnAt, 512.0f);
    EXPECT_EQ(otherView->drawn, 0);
    EXPECT_EQ(belowOther->drawn, 0) << "skipped with its parent's subtree";
    EXPECT_EQ(leaf->drawn, 1);
    EXPECT_EQ(belowLeaf->drawn, 0);
    scene->DrawNodesForView(6);
    EXPECT_EQ(otherView->drawn, 0) << "the root carries view 5";
    // Starting lower down does not skip the check on the starting node: the group carries 5, so
    // view 6 stops there and never reaches otherView, although that one carries 6.
    scene->DrawNodesForView(6, group->node);
    EXPECT_EQ(group->drawn, 1);

    // A light the map square made, offered as a shadow caster in the last frame.
    auto light = std::make_shared<PointLightEntity>(new SceneNode(0), scene, kEntityPointLight, 0);
    light->node->SetOwner(light.get());
    inGroup->node->AddChild(light->node);
    light->SetShadowRequested(true);
    // This walk takes no view number and ignores the stamps, so otherView and belowOther are
    // reached as well. It still descends only into groups, which is why belowLeaf records nothing.
    scene->ResetNodeOwners();
    EXPECT_FALSE(light->HasHighlight()) << "a light's highlight is its shadow request";
    light->node->RemoveFromParent();
    for (const auto* entity : {group.get(), inGroup.get(), otherView.get(), belowOther.get(), leaf.get()}) {
        EXPECT_EQ(entity->resets, std::vector<bool>{false}) << "the highlight switched off once";
    }
    EXPECT_TRUE(belowLeaf->resets.empty());
    // Children come before their parents in this list, so each node is unlinked while the parent
    // it leaves still exists.
    for (const auto* entity : {belowLeaf.get(), leaf.get(), belowOther.get(), otherView.get(), inGroup.get(), group.get()}) {
        entity->node->RemoveFromParent();
    }
    scene->Reset();
}

// A batch in a reflection view (pass bit 2) asks the scene once whether it stands near flagged
// scenery; no scenery type carries the flag, so the answer is final and near at once, whether
// the squares around it are built or not, and the batch stays in the reflection.
TEST_F(WorldSceneTest, ABatchInAReflectionViewStaysDrawnOnceItsSquaresAreBuilt)
{
    Make(0, 0, 3, 3);
    SceneRenderer renderer(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
    RenderQueueSet queues(&renderer, std::initializer_list<RenderQueueConfig>{}, 0, 0);
    RenderViewDesc reflection;
    reflection.passMask = 1u << 2;
    auto model = std::make_shared<Model>();
    // The arguments carry only a pointer to this vector. It is declared before the batch and
    // therefore outlives it.
    const std::vector<LocBatchInstance> none;
    LocBatchEntity::Arguments arguments;
    arguments.node = new SceneNode(8);
    // 40000 / 32768 = 1.22 on both axes, so the batch stands in square (1, 1) and the squares
    // around it are 0..2, the ones filled below.
    arguments.node->SetPosition({40000.0f, 0.0f, 40000.0f});
    arguments.node->SetLocalBounds({{0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 100.0f}});
    arguments.scene = scene;
    arguments.model = model;
    arguments.instances = &none;
    auto batch = LocBatchEntity::Construct(arguments);
    // Reports whether Render drew the batch. The model's matrix is zeroed first, so a 1 in its
    // last element can only have been written by this call; a skipped batch leaves the 0.
    auto drawn = [&](RenderViewDesc& view) {
        model->worldTransform = Matrix4x4::Zero();
        batch->Render(queues.Slots(), renderer, Matrix4x4::Identity(), view, renderer.EffectBlocks());
        return model->worldTransform(3, 3) == 1.0f;
    };
    // Every square around it built, with scenery of its own 1000 units off.
    for (int32_t x = 0; x < 3; ++x) {
        for (int32_t z = 0; z < 3; ++z) {
            auto square = Place(x, z);
            square->hasNearCells = 1;
            square->nearCellsComplete = 1;
        }
    }
    auto scenery = std::make_shared<WalkedEntity>(new SceneNode(0), scene, 11, 0);
    // The node stays at the origin, so these local bounds are also its world bounds. The batch's
    // box ends at 40100, which leaves a gap of 900 units on x.
    scenery->node->SetLocalBounds({{41000.0f, 0.0f, 40000.0f}, {41050.0f, 50.0f, 40050.0f}});
    scene->SquareAt(1, 1)->sceneryCells.resize(1);
    scene->SquareAt(1, 1)->sceneryCells[0].push_back(scenery);
    // Starts from the opposite answer, so a true after the first frame must have come from Render.
    batch->nearFlaggedScenery = false;
    // The second frame runs with nearCheckDone already 1 and must keep both the answer and the
    // drawing.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(drawn(reflection)) << "frame " << frame;
        EXPECT_EQ(batch->nearCheckDone, 1);
        EXPECT_TRUE(batch->nearFlaggedScenery);
    }
    // Views without the reflection bit do not ask.
    RenderViewDesc main;
    main.passMask = 1u << 4;
    // Cleared so that the check could run again. It is still 0 after the main view's draw, so that
    // draw did not ask the scene.
    batch->nearCheckDone = 0;
    EXPECT_TRUE(drawn(main));
    EXPECT_EQ(batch->nearCheckDone, 0);
    batch->OnRemove();
    scenery->node->RemoveFromParent();
    scene->Reset();
}

TEST_F(WorldSceneTest, PickablesOfTheFocusLevelUpTo1024)
{
    Make(0, 0, 1, 1);
    scene->focusLevel = 1;
    // The last constructor argument is the level: 2 here against the focus level 1, so the entity
    // is turned away without an error.
    auto other = std::make_shared<SceneEntity>(nullptr, nullptr, 1, 2);
    scene->AddPickable(other);
    EXPECT_TRUE(scene->Pickables().empty());
    std::vector<std::shared_ptr<SceneEntity>> entities;
    // One more than the list takes. The extra entity shows what happens on overflow.
    for (int i = 0; i < 1025; ++i) entities.push_back(std::make_shared<SceneEntity>(nullptr, nullptr, 1, 1));
    for (auto& e : entities) scene->AddPickable(e);
    ASSERT_EQ(scene->Pickables().size(), 1024u);
    // The last entry is number 1023, so the list refuses newcomers once full and does not push out
    // older entries. The refusal is silent: the caller gets no sign that entity 1024 was left out.
    EXPECT_EQ(scene->Pickables().back(), entities[1023]);
    scene->ClearPickables();
    EXPECT_TRUE(scene->Pickables().empty());
    // Only the local vector still holds the entity, so clearing the list releases its shared
    // references and does not merely reset a counter.
    EXPECT_EQ(entities[0].use_count(), 1);
}

TEST_F(WorldSceneTest, FootprintsAreWorldTileRectanglesWithTheirEdges)
{
    LocFootprintList list;
    // A square and two corners inside it become world tiles: 50 x 64 + 3 = 3203 and 51 x 64 + 4 =
    // 3268. The size is the difference of the corners, 5 - 3 = 2 and 8 - 4 = 4.
    list.Add(50, 51, 3, 4, 5, 8);
    ASSERT_EQ(list.Records().size(), 1u);
    const LocFootprint& r = list.Records()[0];
    EXPECT_EQ((std::array<int32_t, 5>{r.kind, r.tileX, r.tileZ, r.width, r.length}),
              (std::array<int32_t, 5>{0, 3203, 3268, 2, 4}));
    const struct {
        int32_t x, z;
        bool inside;
    } cases[] = {{3203, 3268, true}, {3205, 3272, true}, {3206, 3268, false}, {3203, 3273, false}, {3202, 3270, false}};
    // The far edge belongs to the footprint: x runs 3203..3205 and z 3268..3272, so a width of 2
    // covers three tiles. A half-open comparison would lose (3205, 3272).
    for (const auto& c : cases) EXPECT_EQ(list.Contains(c.x, c.z), c.inside) << c.x << "," << c.z;
    list.Clear();
    EXPECT_FALSE(list.Contains(3203, 3268));
}

// Upkeep ticks over a scene without definitions: squares are made and stepped, never finish.
class WorldSceneUpkeep : public WorldSceneTest {
protected:
    void TearDown() override
    {
        // The band is shared state outside the scene, so it is put back here; otherwise one case's
        // draw distance would leak into the next.
        SetCurrentDrawDistanceBand(band);
        WorldSceneTest::TearDown();
    }
    // Read while the fixture is constructed, before a test body can change it. GoogleTest makes a
    // new fixture for each test, so this is the value from before that test.
    uint8_t band = CurrentDrawDistanceBand();
};

using Wanted = std::array<int32_t, 4>;
// Turns the list into plain arrays, which compare with == and print their numbers when an
// expectation fails.
std::vector<Wanted> Flatten(const std::vector<WorldScene::WantedSquare>& list)
{
    std::vector<Wanted> out;
    for (const auto& w : list) out.push_back({w.x, w.z, w.priority, w.edgeFlags});
    return out;
}

TEST_F(WorldSceneUpkeep, TheNearBlockComesFirstThenManhattanDistanceWithTheEdgeFlags)
{
    // Camera at squares (3.3, 5.8): near block x 2..3, z 5..6, camera square (3, 5).
    const Vector3 camera{3.3f * 32768, 0.0f, 5.8f * 32768};
    // The camera's fraction picks the near block: 0.3 on x takes the left neighbour, 0.8 on z the
    // next row. Those four have priority 0, the rest their distance from (3, 5), so (4, 4) gets 1
    // + 1 = 2. Ties go by x, then z. Only the window's corners carry edge flags, one bit per side:
    // 8 for minimum x, 4 for minimum z, 2 for maximum x, 1 for maximum z. Corner (2, 6) is 8 + 1 =
    // 9.
    const auto list = WorldScene::BuildWantedList({2, 4, 4, 6}, camera);
    EXPECT_EQ(Flatten(list), (std::vector<Wanted>{{2, 5, 0, 0},
                                                  {2, 6, 0, 9},
                                                  {3, 5, 0, 0},
                                                  {3, 6, 0, 0},
                                                  {3, 4, 1, 0},
                                                  {4, 5, 1, 0},
                                                  {2, 4, 2, 12},
                                                  {4, 4, 2, 6},
                                                  {4, 6, 2, 3}}));
    // A window whose minimum x lies beyond its maximum contains no squares and gives an empty
    // list.
    EXPECT_TRUE(WorldScene::BuildWantedList({3, 0, 2, 0}, camera).empty());
    const int32_t radii[] = {1, 1, 2, 2, 2, 1, 1};
    for (uint8_t b = 0; b < 7; ++b) EXPECT_EQ(WorldScene::LoadRadius(b), radii[b]) << int(b);
}

TEST_F(WorldSceneUpkeep, WindowsByBandClippedToTheBounds)
{
    const struct {
        uint8_t band;
        float x, z;
        std::array<int32_t, 4> window;
    } cases[] = {
        {0, 5.5f, 5.5f, {4, 4, 6, 6}}, {1, 5.5f, 5.5f, {4, 4, 6, 6}}, {2, 5.5f, 5.5f, {3, 3, 7, 7}},
        {3, 5.5f, 5.5f, {3, 3, 7, 7}}, {4, 5.5f, 5.5f, {3, 3, 7, 7}}, {2, 0.5f, 9.5f, {0, 7, 2, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.band));
        SetCurrentDrawDistanceBand(c.band);
        Make(0, 0, 9, 9);
        // The window is the camera's square plus and minus the band's radius, cut to the bounds.
        // Band 2 at (0.5, 9.5) spans -2..2 and 7..11, which the 0..9 grid cuts to 0..2 and 7..9.
        scene->UpdateSquares(1, {c.x * 32768, 0.0f, c.z * 32768}, nullptr, 0);
        EXPECT_EQ(scene->activeWindow, c.window);
        const size_t count = size_t(c.window[2] - c.window[0] + 1) * size_t(c.window[3] - c.window[1] + 1);
        EXPECT_EQ(scene->wantedSquares.size(), count);
        // One child for each wanted square: the upkeep attaches the nodes in the same tick that
        // fills the list. The cells stay Pending, since nothing has finished building.
        EXPECT_EQ(scene->RootNode()->ChildCount(), count);
        for (const auto& w : scene->wantedSquares) {
            EXPECT_EQ(scene->GetCellState(w.x, w.z), ArchiveStatus::Pending);
            ASSERT_NE(scene->SquareAt(w.x, w.z), nullptr);
            EXPECT_EQ(scene->SquareAt(w.x, w.z)->node->GetPosition().x, float(w.x * 32768));
        }
        scene->DropAllSquares();
        scene.reset();
    }
}

TEST_F(WorldSceneUpkeep, SquaresMadeByTheUpkeepTakeTheScenesGroundBlending)
{
    SetCurrentDrawDistanceBand(0);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        Make(0, 0, 4, 4);
        scene->SetGroundBlending(on);
        scene->UpdateSquares(1, {2.5f * 32768, 0.0f, 2.5f * 32768}, nullptr, 0);
        // Without this check an empty list would let the loop below pass without looking at a
        // single square.
        ASSERT_FALSE(scene->wantedSquares.empty());
        for (const auto& w : scene->wantedSquares) {
            ASSERT_NE(scene->SquareAt(w.x, w.z), nullptr);
            EXPECT_EQ(scene->SquareAt(w.x, w.z)->buildOption, on ? 1 : 0);
        }
    }
}

// Build steps that finish at once (a ground step of 0) or never (2).
struct FinishingSteps final : MapSquareBuildSteps {
    // Several squares share one steps object, so flipping this once changes the outcome for all of
    // them at their next tick.
    bool finish = true;
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return finish ? 0 : 2; }
};

TEST_F(WorldSceneUpkeep, ThePercentageCountsReadySquaresAndCapsAtThreeQuartersWhileProbesQueue)
{
    SetCurrentDrawDistanceBand(1);
    Make(0, 0, 2, 2);
    auto finishing = std::make_shared<FinishingSteps>();
    auto unfinished = std::make_shared<FinishingSteps>();
    unfinished->finish = false;
    // Squares placed before the upkeep with ready ground; (2, 2) and (2, 1) never finish.
    std::vector<std::shared_ptr<MapSquare>> squares;
    for (int32_t x = 0; x <= 2; ++x) {
        for (int32_t z = 0; z <= 2; ++z) {
            auto square = Place(x, z);
            square->newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
            // Two of the nine squares, (2, 1) and (2, 2), get the steps that never finish. Squares
            // are stored as x x 3 + z, so index 0 is (0, 0) and index 8 is (2, 2).
            square->SetBuildSteps(x == 2 && z >= 1 ? unfinished : finishing);
            squares.push_back(square);
        }
    }
    // The attached squares must not lower the root's own load fraction, so the percentages below
    // depend on the ready squares and the probe queue alone.
    ASSERT_EQ(scene->RootLoadFraction(), 1.0f);
    // Camera at (1.4, 1.4) squares: the window 0..2 on both axes, the near block x 0..1, z 0..1,
    // all of it finishing.
    const Vector3 camera{1.4f * 32768, 0.0f, 1.4f * 32768};
    const uint64_t noCap = 0, cap = 0x20;
    // Mode 0: 7 of 9 ready.
    EXPECT_EQ(scene->UpdateSquares(1, camera, &noCap, 0), 77);
    // Place had marked this cell Ready. The upkeep sets the status again from the real progress of
    // the build, so an unfinished square goes back to Pending.
    EXPECT_EQ(scene->GetCellState(2, 2), ArchiveStatus::Pending);
    EXPECT_EQ(scene->GetCellState(0, 0), ArchiveStatus::Ready);
    EXPECT_FALSE(squares[0]->probeRequested) << "mode 0 asks for no probes";
    // Mode 1: the finished squares' probes are asked for and counted.
    EXPECT_EQ(scene->UpdateSquares(2, camera, &noCap, 1), 77);
    EXPECT_TRUE(squares[0]->probeRequested);
    // A probe is asked for only once its square is finished; this one is still held back by its
    // ground step.
    EXPECT_FALSE(squares[8]->probeRequested);
    // Under flag 0x20 with probes queued: min(0.75, (1 - queued / 9) x 7 / 9).
    scene->queuedProbes = 1;
    EXPECT_EQ(scene->UpdateSquares(3, camera, &cap, 1), 69);  // 8/9 x 7/9 = 0.691
    // Both held-back squares now finish in the next tick, making 9 of 9 ready. From here on only
    // the probe queue keeps the result below 100.
    unfinished->finish = true;
    EXPECT_EQ(scene->UpdateSquares(4, camera, &cap, 1), 75);  // 8/9 capped
    scene->queuedProbes = 3;
    EXPECT_EQ(scene->UpdateSquares(5, camera, &cap, 1), 66);  // 6/9
    EXPECT_EQ(scene->UpdateSquares(6, camera, &noCap, 1), 100) << "without the flag no cap";
    EXPECT_EQ(scene->UpdateSquares(7, camera, &cap, 0), 100) << "mode 0 ignores the queue";
    scene->queuedProbes = 0;
    // With the queue empty even flag 0x20 lets the value reach 100: the three-quarter limit
    // applies only while probes are waiting.
    EXPECT_EQ(scene->UpdateSquares(8, camera, &cap, 1), 100);
    EXPECT_TRUE(scene->allSquaresReady);
    scene->Reset();
}

// Build steps whose records and ground are ready at once; the lights and scenery steps are the
// square's own (without a store: no lights and empty scenery cells).
struct GroundReadySteps final : MapSquareBuildSteps {
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return ArchiveStatus::Ready; }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return 3; }
    bool Layer(MapSquare&, const MapSquareBuildInput&) override { return true; }
};

TEST_F(WorldSceneUpkeep, TheDrawDistanceCodeIsTheFarthestBandThatBuildsSceneryAndLights)
{
    // Camera at squares (2.1, 2.5). By the horizontal distance to each square's box and the
    // thresholds 16384 / 32768 / 49152: square (1, 2) lies 3277 units off (band 0), (3, 2)
    // 29491 (band 1), (3, 3) sqrt(29491^2 + 16384^2) = 33737 (band 2).
    const Vector3 camera{2.1f * 32768, 0.0f, 2.5f * 32768};
    const std::array<std::array<int32_t, 3>, 3> squares = {{{1, 2, 0}, {3, 2, 1}, {3, 3, 2}}};
    // The draw-distance setting's levels 0 to 3 give the codes 0, 1, 2 and 4 that the client
    // stores for the scene; each code is the farthest band with scenery and lights.
    for (const uint8_t code : {0, 1, 2, 4}) {
        SCOPED_TRACE(int(code));
        SetCurrentDrawDistanceBand(code);
        Make(0, 0, 4, 4);
        ASSERT_EQ(scene->distanceBands.CurrentBand(), code);
        // The first tick creates the squares. Their steps can be swapped only after that, so a
        // second tick is needed to run the build with them.
        scene->UpdateSquares(1, camera, nullptr, 0);
        auto steps = std::make_shared<GroundReadySteps>();
        for (const auto& w : scene->wantedSquares) scene->SquareAt(w.x, w.z)->SetBuildSteps(steps);
        scene->UpdateSquares(2, camera, nullptr, 0);
        for (const auto& [x, z, band] : squares) {
            SCOPED_TRACE(testing::Message() << x << ", " << z);
            MapSquare* square = scene->SquareAt(x, z);
            ASSERT_NE(square, nullptr);
            // The wanted detail depends on distance alone and is the same for each code. The code
            // decides only whether that band also gets scenery and lights.
            EXPECT_EQ(square->wantedDetail, band);
            // Code 1, for example, admits squares (1, 2) and (3, 2) with bands 0 and 1 but not (3,
            // 3) with band 2. Code 4 admits all three.
            const bool within = band <= code;
            EXPECT_EQ(!square->sceneryCells.empty(), within);
            EXPECT_EQ(square->sceneryDistributed, within);
            EXPECT_EQ(square->lightsBuilt, within);
        }
        scene->DropAllSquares();
        scene.reset();
    }
}

TEST_F(WorldSceneUpkeep, TheOriginChangesNothingInsideAZoneKeepsTheListAndAZoneChangeDrops)
{
    SetCurrentDrawDistanceBand(0);
    Make(0, 0, 20, 20);
    // The queue accepts objects of any type, since it only keeps them alive until the next tick.
    scene->releaseQueue.push_back(std::make_shared<int>(1));
    // A camera exactly at the origin ends the tick early: no window, list or zone is set and the
    // result is 0. The release queue is emptied all the same, so that step has to come before the
    // early return.
    EXPECT_EQ(scene->UpdateSquares(1, {0, 0, 0}, nullptr, 0), 0);
    EXPECT_TRUE(scene->releaseQueue.empty());
    EXPECT_EQ(scene->activeWindow, (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(scene->wantedSquares.empty());
    EXPECT_EQ(scene->cameraZone, (std::array<int32_t, 2>{-1, -1}));

    const uint64_t flags = 0x1234;
    scene->UpdateSquares(1, {3.5f * 32768, 0, 3.5f * 32768}, &flags, 0);
    EXPECT_EQ(scene->loadFlags, 0x1234u);
    // A zone is 4096 units wide: 3.5 x 32768 = 114688, and 114688 / 4096 = 28. Moving 100 units on
    // still gives 28, so the next tick keeps its list and squares.
    EXPECT_EQ(scene->cameraZone, (std::array<int32_t, 2>{28, 28}));
    ASSERT_NE(scene->focusSquare, nullptr);
    EXPECT_EQ(scene->focusSquare.get(), scene->SquareAt(3, 3));
    const auto before = Flatten(scene->wantedSquares);
    MapSquare* kept = scene->SquareAt(2, 2);
    // 100 units on, the same zone.
    scene->UpdateSquares(2, {3.5f * 32768 + 100, 0, 3.5f * 32768}, nullptr, 0);
    EXPECT_EQ(Flatten(scene->wantedSquares), before);
    EXPECT_EQ(scene->SquareAt(2, 2), kept);
    EXPECT_EQ(scene->RootNode()->ChildCount(), 9u);
    // Three squares on: the old window's squares leave the root and their cells are Missing.
    std::weak_ptr<MapSquare> watch = std::dynamic_pointer_cast<MapSquare>(scene->MutableCell(2, 2)->square);
    // The camera moves to zone 52 and the window from columns 2..4 to 5..7. The two do not
    // overlap, so all nine old squares go and nine new ones come, which keeps the child count at
    // 9.
    scene->UpdateSquares(3, {6.5f * 32768, 0, 3.5f * 32768}, nullptr, 0);
    EXPECT_EQ(scene->activeWindow, (std::array<int32_t, 4>{5, 2, 7, 4}));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(scene->GetCellState(2, 2), ArchiveStatus::Missing);
    EXPECT_EQ(scene->SquareAt(4, 3), nullptr);
    EXPECT_EQ(scene->RootNode()->ChildCount(), 9u);
}

TEST_F(WorldSceneUpkeep, DetailLevelsFollowTheHorizontalDistanceToTheSquaresBox)
{
    SetCurrentDrawDistanceBand(2);
    Make(0, 0, 9, 9);
    // Square (0, 0) lies 49498 units off on both axes: 70001 units; square (1, 2) 20000 on x.
    const float at = 32768.0f + 49498.0f;
    // The camera is in square (2, 2), since 82266 / 32768 = 2.51, and band 2 loads two squares
    // each way, so (0, 0) is just inside the window.
    scene->UpdateSquares(1, {at, 0, at}, nullptr, 0);
    ASSERT_NE(scene->SquareAt(0, 0), nullptr);
    EXPECT_EQ(scene->SquareAt(0, 0)->wantedDetail, 5);
    EXPECT_EQ(scene->SquareAt(2, 2)->wantedDetail, 0);  // the camera's own square
    scene->DropAllSquares();
    Make(0, 0, 9, 9);
    // Square (1, 2) ends at x 65536, 20000 units from the camera, and the camera is level with it
    // on z. 20000 lies between 16384 and 32768, which gives detail 1.
    scene->UpdateSquares(1, {2.0f * 32768 + 20000, 0, 2.5f * 32768}, nullptr, 0);
    EXPECT_EQ(scene->SquareAt(1, 2)->wantedDetail, 1);
    EXPECT_EQ(scene->SquareAt(2, 2)->wantedDetail, 0);
}

// A node owner with a load weight and fraction.
struct LoadingOwner : ISceneNodeOwner {
    float GetModelResource() const override { return 2.0f; }
    float GetLoadProgress() const override { return 0.25f; }
};

TEST_F(WorldSceneUpkeep, BoundsMissingTheCameraReportTheRootsLoadFraction)
{
    Make(10, 10, 12, 12);
    // The bounds start at square 10, far beyond what a radius of 2 around square 1 reaches, so
    // nothing is wanted. The result is then the root's load fraction, which is complete for a root
    // without children.
    EXPECT_EQ(scene->UpdateSquares(1, {1.5f * 32768, 0, 1.5f * 32768}, nullptr, 0), 100);
    EXPECT_TRUE(scene->wantedSquares.empty());
    EXPECT_TRUE(scene->allSquaresReady);
    LoadingOwner owner;
    SceneNode* node = new SceneNode(0);
    node->SetOwner(&owner);
    scene->RootNode()->AddChild(node);
    // A one-time request: the tick takes it back even when there are no squares to refresh.
    scene->refreshAllSquares = true;
    // The owner is the root's only weighted child: 2 x 0.25 over a total weight of 2 is 0.25,
    // reported as 25.
    EXPECT_EQ(scene->UpdateSquares(2, {1.5f * 32768, 0, 1.5f * 32768}, nullptr, 0), 25);
    EXPECT_FALSE(scene->refreshAllSquares);
    // This node has no entity to release it, so the case deletes it by hand. It leaves the root
    // first, or the root would go on listing a deleted node.
    scene->RootNode()->RemoveChild(node);
    delete node;
    // Squares that are wanted but unbuilt: 0.
    Make(0, 0, 3, 3);
    EXPECT_EQ(scene->UpdateSquares(1, {1.5f * 32768, 0, 1.5f * 32768}, nullptr, 0), 0);
    EXPECT_FALSE(scene->AreWantedSquaresReady());
}

}  // namespace
}  // namespace mrv
