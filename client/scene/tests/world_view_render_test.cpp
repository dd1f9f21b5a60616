// The world view's frame without GL: the projection and the distance fade against
// world_view_expected.py, the near distance switch, the early end without camera targets, the
// loading branch, the focal jump that turns loading on again and the world-entry report.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/MapSquareGeometryJob.h"
#include "client/audio/SoundManager.h"
#include "client/scene/ActivityTimerModule.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/lighting/StippleCutout.h"
#include "client/scene/EntityLists.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/PathLineModule.h"
#include "client/scene/world/WorldFrameState.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// SetUp multiplies this by a million and hands it to the frame clock, so each fixture test starts
// at 5000 ms. The "wave 5000" arguments and the elapsed times 4000 and 4294964104 further down are
// worked out from it and must change along with it.
constexpr uint64_t kNowMs = 5000;

// world_view_expected.py's values for the arguments, one float per line.
std::vector<float> Expected(const std::string& args)
{
    // Starts at a failing value, so a command that never reports a status cannot pass for a
    // success.
    int status = -1;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                 "/tests/world_view_expected.py " + args,
                                             &status);
    // This check does not stop the test, so after a failed script the caller still gets whatever
    // was parsed. That is why callers assert the number of values before they index into them.
    EXPECT_EQ(status, 0) << args;
    std::istringstream in(out);
    std::vector<float> values;
    // Every line becomes one value, and strtof gives 0 for text that is not a number. A blank or
    // stray line therefore shows up as an extra zero and breaks the callers' size checks.
    std::string line;
    while (std::getline(in, line)) values.push_back(std::strtof(line.c_str(), nullptr));
    return values;
}

TEST(WorldViewProjection, FieldOfView90AndTheOtherElementsFollowTheFormulas)
{
    OrbitCamera orbit{EntityResolver{}};
    ASSERT_EQ(orbit.GetVerticalFov(), 90.0f);
    const float halfFov = float(orbit.GetHalfFovRadians());
    const Matrix4x4 p = WorldViewProjection(halfFov, 1.6f, 460.0f, 7000.0f);
    // 2.4142136 is 1/tan(pi/8), while the angle passed in is pi/4 (90 degrees halved). The
    // projection therefore halves its argument once more; 1/tan(pi/4) would give 1 here.
    EXPECT_FLOAT_EQ(p(1, 1), 2.4142136f);
    const std::vector<float> expected = Expected("projection 0.785398163 1.6 460 7000");
    ASSERT_EQ(expected.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Elements the script gives as zero must be exactly zero, with no rounding residue. A
        // negative zero still passes, because it compares equal.
        if (expected[size_t(i)] == 0.0f) {
            EXPECT_EQ(p.m[i], 0.0f) << i;
        } else {
            EXPECT_FLOAT_EQ(p.m[i], expected[size_t(i)]) << i;
        }
    }
}

TEST(WorldViewFade, ClampedRoundedDistanceOverTheFadeRange)
{
    // The fractional entries exercise the rounding: 1860.4 sits next to the whole 1860, and 4000.5
    // is a tie between two whole distances.
    const std::vector<float> distances = {1000.0f, 1860.0f, 4000.0f, 7600.0f, 9000.0f, 1860.4f, 4000.5f, 0.0f};
    std::string args = "fade";
    for (float d : distances) args += " " + std::to_string(d);
    const std::vector<float> expected = Expected(args);
    ASSERT_EQ(expected.size(), distances.size());
    for (size_t i = 0; i < distances.size(); ++i) {
        EXPECT_NEAR(CameraDistanceFade(distances[i]), expected[i], 1e-6f) << distances[i];
    }
}

// Copies the sixteen values in storage order. In the tables used here x is multiplied by elements
// 0 to 2, z by 8 to 10, and the translation sits in 12 to 14, so a view-space depth is m[2] * x +
// m[6] * y + m[10] * z + m[14].
Matrix4x4 MatrixOf(const std::array<float, 16>& m)
{
    Matrix4x4 out;
    for (int i = 0; i < 16; ++i) out.m[i] = m[size_t(i)];
    return out;
}

std::string Join(const std::array<float, 16>& m)
{
    std::string out;
    for (float v : m) out += " " + std::to_string(v);
    return out;
}

// Checks that the far distance grows to the deepest view-space corner of the united world boxes,
// and only when both feature bits and a shadow block are present. It never shrinks: with 3000 the
// objects reach beyond it and extend it, with 60000 they do not.
TEST(WorldViewSunShadowFar, TheUnionOfTheObjectsWorldBoxesExtendsTheFarDistanceWithBothFeatureBits)
{
    // A view turned 20 degrees about y and moved; an object turned 30 degrees, scaled by 2 and
    // placed far ahead; a second one to the side; the third empty (skipped).
    const std::array<float, 16> view = {0.9396926f, 0, 0.3420201f, 0, 0, 1, 0, 0, -0.3420201f, 0, 0.9396926f, 0,
                                        -100, -30, -500, 1};
    // Two times cos 30 is 1.7320508 and two times sin 30 is 1, which gives the turned and scaled
    // entries of this matrix.
    const std::array<float, 16> first = {1.7320508f, 0, -1.0f, 0, 0, 2, 0, 0, 1.0f, 0, 1.7320508f, 0,
                                         1000, 50, 6000, 1};
    const std::array<float, 16> second = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -4000, 0, 2500, 1};
    SunlightShadows block(nullptr, nullptr);
    block.boundedObjects.push_back({AABB({-300, 0, -200}, {300, 400, 900}), MatrixOf(first)});
    block.boundedObjects.push_back({AABB({-50, -50, -50}, {50, 50, 50}), MatrixOf(second)});
    block.boundedObjects.push_back({AABB(), MatrixOf(first)});
    // Lists just the two boxes that have a volume. The empty third one is left out, so the
    // script's answer matches only if the function skips that box as well.
    std::string objects = " -300 0 -200 300 400 900" + Join(first) + " -50 -50 -50 50 50 50" + Join(second);
    // Spelled out as literals, so that the check below pins the renderer's constant to these two
    // bits instead of comparing it with itself.
    constexpr uint32_t kBoth = 0x20000000u | 0x40000000u;
    EXPECT_EQ(kBoth, SceneRenderer::kFeatureSunShadowFar);

    // The row with the extra bit 1 shows that unrelated flags do not matter. The rows after the
    // 60000 one take away one condition at a time: the second bit, the first bit, then the block,
    // which is passed as null.
    const struct {
        float far;
        uint32_t flags;
        bool block;
        bool extended;
    } cases[] = {
        {3000.0f, kBoth, true, true},           {3000.0f, kBoth | 1u, true, true},
        {60000.0f, kBoth, true, true},  // the objects lie nearer: far stays
        {3000.0f, 0x20000000u, true, false},    {3000.0f, 0x40000000u, true, false},
        {3000.0f, kBoth, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.far << " " << std::hex << c.flags << " " << c.block);
        const float got = SunShadowFarDistance(c.far, MatrixOf(view), c.flags, c.block ? &block : nullptr);
        if (!c.extended) {
            // Compared exactly, because a distance that is not extended has to come back unchanged
            // and not merely close.
            EXPECT_EQ(got, c.far);
            continue;
        }
        const std::vector<float> expected = Expected("shadowfar " + std::to_string(c.far) + Join(view) + objects);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_NEAR(got, expected[0], 0.01f);
    }
    // By hand: the union spans x -4050 to 2419.6 and z 2450 to 7858.8 (1.7320508 * 300 + 900 +
    // 1000 and 300 + 1.7320508 * 900 + 6000); its deepest corner lies at
    // 0.3420201 * 2419.6 + 0.9396926 * 7858.8 - 500 = 7712.4 in view space.
    EXPECT_NEAR(SunShadowFarDistance(3000.0f, MatrixOf(view), kBoth, &block), 7712.4f, 0.1f);
    // Only empty boxes: far stays.
    block.boundedObjects.erase(block.boundedObjects.begin(), block.boundedObjects.begin() + 2);
    // The two boxes with a volume were erased, so the list is not empty but holds nothing to
    // unite. Without the skip, an empty box would feed meaningless corners into the maximum.
    EXPECT_EQ(SunShadowFarDistance(3000.0f, MatrixOf(view), kBoth, &block), 3000.0f);
}

TEST(WorldViewCutout, TheSwitchNeedsThePreferenceThePlainCameraModeAndBothChannelsInMode1)
{
    // The first row is the only one that switches the cut-out on, and each other row changes one
    // of its values. The last row shows that the preference must be exactly 1: a 2 counts as off,
    // not as "more than on".
    const struct {
        int32_t preference, mode, lookAtType, positionType;
        bool on;
    } cases[] = {
        {1, 6, 1, 1, true},  {0, 6, 1, 1, false}, {1, 1, 1, 1, false}, {1, 3, 1, 1, false},
        {1, 6, 2, 1, false}, {1, 6, 1, 2, false}, {2, 6, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preference << " " << c.mode << " " << c.lookAtType << " "
                                        << c.positionType);
        Camera camera{EntityResolver{}};
        camera.SetLookAtControllerType(c.lookAtType, true);
        camera.SetPositionControllerType(c.positionType, true);
        // Confirms that the camera took the requested types. Otherwise an "off" result could come
        // from a refused controller instead of from the rule under test.
        ASSERT_EQ(camera.GetLookAtType(), c.lookAtType);
        ASSERT_EQ(camera.GetPositionType(), c.positionType);
        EXPECT_EQ(CanopyCutoutActive(c.preference, c.mode, camera), c.on);
    }
}

TEST(WorldViewCutout, TheDepthIsTheDeepestCornerInViewSpaceAndMinusOneWhenOff)
{
    const std::array<float, 16> view = {0.9396926f, 0, 0.3420201f, 0, 0, 1, 0, 0, -0.3420201f, 0, 0.9396926f, 0,
                                        -100, -30, -500, 1};
    const AABB box({900, 0, 2900}, {1100, 380, 3100});
    const std::vector<float> expected = Expected("cutoutdepth" + Join(view) + " 900 0 2900 1100 380 3100");
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_NEAR(CutoutDepth(true, box, MatrixOf(view)), expected[0], 0.01f);
    // By hand: the corner (1100, y, 3100): 0.3420201 * 1100 + 0.9396926 * 3100 - 500 = 2789.2.
    EXPECT_NEAR(expected[0], 2789.2f, 0.1f);
    // A valid box does not help when the switch is off, and the next check shows that an empty box
    // does not help when it is on. Both give -1, so a reader of the depth needs to test for one
    // value only.
    EXPECT_EQ(CutoutDepth(false, box, MatrixOf(view)), -1.0f);
    EXPECT_EQ(CutoutDepth(true, AABB(), MatrixOf(view)), -1.0f);
}

TEST(WorldViewNearDistance, OnlyTheTwoValuesSwitch)
{
    struct Case {
        int32_t before;
        bool close;
        double after;
    };
    // Only 460 and 204 trade places. A camera that already has the wanted value keeps it, and a
    // distance of 300 is left alone whichever way the flag points, so a distance set on purpose
    // survives the switch.
    const Case cases[] = {{460, true, 204.0}, {204, false, 460.0}, {204, true, 204.0},
                          {460, false, 460.0}, {300, true, 300.0}, {300, false, 300.0}};
    for (const Case& c : cases) {
        Camera camera{EntityResolver{}};
        camera.SetViewDistance(c.before);
        SwitchNearDistance(camera, c.close);
        EXPECT_EQ(camera.GetViewDistance(), c.after) << c.before << " " << c.close;
    }
}

TEST(WorldViewRects, OutputRectangleTurnsUpwardAndTheViewportFallsBackToTheFramebuffer)
{
    // The framebuffer is 720 * 1.5 = 1080 high. The rectangle's lower edge lies 20 + 200 = 220
    // below the top, so its upward y is 1080 - 220 = 860. The scale applies to the framebuffer
    // height alone; x, width and height pass through unscaled.
    const Viewport rect = WorldOutputRect(10, 20, 300, 200, 720, 1.5f);
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 1080 - 220);
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 200);
    EXPECT_EQ(rect.nearDepth, 0.0f);
    EXPECT_EQ(rect.farDepth, 1.0f);

    int32_t w = 0, h = 0;
    // With the flag set, the given 640 x 360 is used as it stands, and neither the framebuffer
    // size nor the scale of 2 plays a part.
    WorldViewportSize(true, 640, 360, 1280, 720, 2.0f, w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    // 1281 / 2 = 640.5 and 721 / 2 = 360.5 round away from zero.
    WorldViewportSize(false, 640, 360, 1281, 721, 2.0f, w, h);
    EXPECT_EQ(w, 641);
    EXPECT_EQ(h, 361);
}

TEST(WorldViewReport, ElapsedIsTheDifferenceOfTheLow32Bits)
{
    EXPECT_EQ(WorldEntryElapsed(5000, 1000), 4000u);
    // low32 5000 - low32 0x200002000 (8192) wraps: 2^32 - 3192.
    EXPECT_EQ(WorldEntryElapsed(5000, 0x200002000ull), 4294964104u);
}

// Controllers that hand out the events they are given, once.
class EventLookAt final : public ILookAtController {
public:
    explicit EventLookAt(std::vector<int32_t> events) : m_events(std::move(events)) {}
    bool IsActive() override { return true; }
    // Appends to the caller's list and then empties its own. What the list already held stays, and
    // a second call adds nothing, which lets the tests see whether events are taken twice.
    void TakeEvents(std::vector<int32_t>& out) override
    {
        out.insert(out.end(), m_events.begin(), m_events.end());
        m_events.clear();
    }
    // One stored point serves as the current and the target point. The remaining overrides only
    // satisfy the interface: the level point is reset, and Decode reports success without reading
    // the packet.
    Vector3d* GetPointRef() override { return &m_point; }
    Vector3d* GetBasePoint(Vector3d& out) override { return &out; }
    void GetLookAtPoint(Vector3d& out) override { out = m_point; }
    void SetCurrentPoint(const Vector3d& point) override { m_point = point; }
    void GetTargetPoint(Vector3d& out) override { out = m_point; }
    void GetPointOnLevel(LevelPoint& out) override { out = {}; }
    bool Decode(PacketT&, const EntityResolver&) override { return true; }

private:
    std::vector<int32_t> m_events;
    Vector3d m_point;
};

// The position channel's counterpart of the look-at controller above, with the same hand-out-once
// events. The time and scale arguments of its position queries are ignored, since the stored point
// does not move.
class EventPosition final : public IPositionController {
public:
    explicit EventPosition(std::vector<int32_t> events) : m_events(std::move(events)) {}
    bool IsActive() override { return true; }
    void TakeEvents(std::vector<int32_t>& out) override
    {
        out.insert(out.end(), m_events.begin(), m_events.end());
        m_events.clear();
    }
    void SetCurrentPoint(const Vector3d& point) override { m_point = point; }
    void GetCurrentPoint(Vector3d& out) override { out = m_point; }
    void GetTargetOffset(Vector3d& out) override { out = {}; }
    void GetPositionAt(Vector3d& out, uint64_t) override { out = m_point; }
    void GetScaledPositionAt(Vector3d& out, uint64_t, double) override { out = m_point; }
    void GetTargetPoint(Vector3d& out) override { out = m_point; }
    void GetPointOnLevel(LevelPoint& out, uint64_t) override { out = {}; }
    bool Decode(PacketT&, const EntityResolver&) override { return true; }

private:
    std::vector<int32_t> m_events;
    Vector3d m_point;
};

TEST(WorldViewCameraEvents, LookAtEventsFirstThePositionChannelsOnlyWithoutThem)
{
    struct Case {
        bool lookAt;
        std::vector<int32_t> lookAtEvents;
        bool position;
        std::vector<int32_t> positionEvents;
        std::vector<int32_t> run;
    };
    // The expected run in the first case lacks the 9. As long as the look-at channel has events,
    // the position channel's stay where they are, and a later call can still fetch them.
    const Case cases[] = {
        {true, {4, 5, 6}, true, {9}, {4, 5, 6}},  // the position channel is not asked
        {true, {}, true, {7, 8}, {7, 8}},
        {false, {}, true, {7}, {7}},
        {true, {1}, false, {}, {1}},
        {true, {}, true, {}, {}},
        {false, {}, false, {}, {}},
    };
    for (const Case& c : cases) {
        Camera camera{EntityResolver{}};
        // The handle is replaced directly, so the camera asks the test's controller instead of one
        // it made from a type. When the case leaves a channel out, its handle is not touched.
        if (c.lookAt) camera.GetLookAtControllerHandle() = std::make_shared<EventLookAt>(c.lookAtEvents);
        if (c.position) camera.GetPositionControllerHandle() = std::make_shared<EventPosition>(c.positionEvents);
        std::vector<int32_t> run;
        RunCameraTriggers(camera, [&](int32_t e) { run.push_back(e); });
        EXPECT_EQ(run, c.run);
        // Events are taken once.
        run.clear();
        // The look-at list is empty by now, so this second call falls through to the position
        // channel and gets its events for the first time: the 9 in the first case. Cases without
        // look-at events are left out, because their position events were already taken by the
        // first call.
        if (c.lookAt && !c.lookAtEvents.empty()) {
            RunCameraTriggers(camera, [&](int32_t e) { run.push_back(e); });
            EXPECT_EQ(run, c.positionEvents);
        }
    }
}

// A player the cameras can follow.
class FollowedPlayer final : public PlayerEntity {
public:
    // The kind and id must agree with how Follow registers this player, under index 4. The cameras
    // name their target by this pair, so changing one side alone would leave them without a
    // target.
    int32_t GetRefKind() const override { return WorldViewModule::kPlayerRefKind; }
    int32_t GetRefId() const override { return 4; }
    int32_t GetLevel() const override { return 0; }
    int32_t GetRenderLevel() const override { return 0; }
    Vector3 GetLocalPosition() const override { return position; }
    Quaternion GetLocalRotation() const override { return {}; }

    Vector3 position{1000.0f, 20.0f, 3000.0f};
};

// A player whose body model the test hands in.
class ModelledPlayer final : public PlayerEntity {
public:
    // Reports the body as missing until a test sets one. After that it hands the model over
    // through the request and says it is ready at once, so the model component can show it without
    // any loading.
    const ArchiveStatus* GetBodyModel(AssetRequestHandle& request) override
    {
        if (!body) return ArchiveStatus::Missing;
        request.result = body;
        return ArchiveStatus::Ready;
    }
    std::shared_ptr<Model> body;
};

// Wires a view, its frame inputs and a world manager without archives or GL. A test starts with no
// local player and no scene, adds what it needs through Follow and CreateScene, runs Frame and
// then reads the results from the objects themselves.
class WorldViewRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameClock::Reset();
        FrameClock::UpdateAt(kNowMs * 1000000ull);
        // The members above were already constructed by this point, but the registry exists before
        // a test body makes its first scene or NPC.
        SceneNodeRegistry::Create();
        // The lambda reads localIndex at the moment of the call. Follow can therefore set the
        // index later and the view sees it without being wired again.
        view.SetEntitySources(&players, &npcs, [this] { return localIndex; });
        parts.worldManager = &manager;
        parts.paths = &paths;
        parts.sound = &sound;
        parts.viewportWidth = 1280;
        parts.viewportHeight = 720;
        // The value is recorded before the result is returned, so a report shows up in the list
        // even when the callback says that there is no connection.
        parts.sendEntryReport = [this](uint32_t v) {
            reports.push_back(v);
            return connected;
        };
        parts.resetFrameStats = [this] { ++statResets; };
    }
    void TearDown() override
    {
        // Scenes are cleared while the node registry still exists. The fixture's members are
        // destroyed only after TearDown has returned, which would be too late for that.
        manager.ClearScenes();
        SceneNodeRegistry::Destroy();
        FrameClock::Reset();
    }

    // The orbit camera follows the local player, so it has targets.
    void Follow()
    {
        // The player and the index have to be in place before the camera is reset. A reset without
        // them leaves the camera without targets, as the first test of this fixture shows.
        players.Set(4, player);
        localIndex = 4;
        view.ResetCamera(false);
        ASSERT_TRUE(view.ViewCamera().HasTargets());
        parts.localPlayer = [this](Vector3& position, int32_t& level) {
            position = player->position;
            level = 0;
            return true;
        };
    }
    void Frame() { WorldViewRender(view, parts, 0, 0, 1280, 720); }
    // Drops the level from the view position, so tests that care about the level read
    // m_viewPosition directly.
    Vector3 ViewPosition() const { return {view.m_viewPosition.x, view.m_viewPosition.y, view.m_viewPosition.z}; }

    // Declaration order matters here: members are destroyed in reverse. The view goes first, while
    // the lists it was pointed at, the index its lambda reads and the sound manager it may have to
    // detach from are still alive.
    PlayerUpdateDecoder players;
    NpcEntityList npcs;
    PathLineModule paths{nullptr};
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    int32_t localIndex = -1;
    std::shared_ptr<FollowedPlayer> player = std::make_shared<FollowedPlayer>();
    WorldViewModule view;
    WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    WorldViewRenderParts parts;
    std::vector<uint32_t> reports;
    bool connected = true;
    int32_t statResets = 0;
};

TEST_F(WorldViewRenderTest, WithoutCameraTargetsTheFrameEndsAfterTheFocusAndThePathWave)
{
    view.ResetCamera(false);
    ASSERT_FALSE(view.ViewCamera().HasTargets());
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    // This value and the ones set below are markers. A frame that ran past its early end would
    // overwrite them, so finding them unchanged afterwards proves where it stopped.
    scene->renderedOnce = true;
    scene->cameraDistanceFactor = 0.25f;
    view.SetSceneFocus(0, 5, 5);
    view.m_entryReportPending = true;
    view.m_loading = true;
    view.m_viewPosition = {1, 2.0f, 3.0f, 4.0f};
    const double near = view.ViewCamera().GetViewDistance();
    // Models this tick's updates placed: one whose fade is over, one before its fade, one in the
    // middle of it (frame clock in ms).
    const uint64_t now = uint64_t(FrameClock::NowMs());
    auto over = std::make_shared<Model>(), waiting = std::make_shared<Model>(), fading = std::make_shared<Model>();
    for (const auto& m : {over, waiting, fading}) {
        m->fadeStartValue = -1.0f;
        m->fadeEndValue = 0.5f;
    }
    over->fadeStartTime = 0, over->fadeEndTime = 1;
    // The times are unsigned, so now - 1000 below would wrap to a huge start time if the clock
    // stood under one second.
    ASSERT_GE(now, 1000u);
    waiting->fadeStartTime = now + 100000, waiting->fadeEndTime = now + 200000;
    fading->fadeStartTime = now - 1000, fading->fadeEndTime = now + 1000;
    FrameCharacterModels() = {over, waiting, fading};

    Frame();
    // The placed models were animated first: end value, start value, and (-1 + 0.5) / 2 within
    // the frame's few milliseconds.
    EXPECT_EQ(over->fade, 0.5f);
    EXPECT_EQ(waiting->fade, -1.0f);
    // The fade runs 1.5 units in 2000 ms, or 0.00075 per millisecond, so the tolerance of 0.01
    // allows for about 13 ms of drift around the midpoint.
    EXPECT_NEAR(fading->fade, -0.25f, 1e-2f);
    // The list is reached through a free function and not through the fixture, so it would carry
    // these models into the next test.
    FrameCharacterModels().clear();
    // The focus ended and the path wave was written.
    EXPECT_EQ(view.m_sceneFocus.level, -1);
    EXPECT_EQ(view.m_sceneFocus.x, 0);
    EXPECT_EQ(view.m_sceneFocus.z, 0);
    const std::vector<float> wave = Expected("wave 5000");
    ASSERT_EQ(wave.size(), 1u);
    EXPECT_NEAR(paths.HeightOffset(), wave[0], 1e-4f);
    // Nothing after that: view position, near distance, scene fields, loading branch, report.
    EXPECT_EQ(ViewPosition(), (Vector3{2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(view.ViewCamera().GetViewDistance(), near);
    EXPECT_TRUE(scene->renderedOnce);
    EXPECT_EQ(scene->cameraDistanceFactor, 0.25f);
    EXPECT_TRUE(view.m_entryReportPending);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(statResets, 0);
    EXPECT_EQ(sound.listenerView, nullptr);
}

// The drawn frame's camera is what positional voices pan against: a voice east, north, west and
// south of the listener pans as sound_distance.py works out from the camera's yaw (before the
// frame, without a listener view, every voice is centred).
TEST_F(WorldViewRenderTest, TheDrawnFramesCameraTurnsThePanOfPositionalVoices)
{
    Follow();
    const Vector3 listener{6400.0f, 0.0f, 6400.0f};
    sound.listenerPosition = listener;
    const struct {
        float dx, dz;
    } cases[] = {{1000, 0}, {0, 1000}, {-1000, 0}, {0, -1000}};
    // Builds a fresh voice for every call, so no pan is left over from an earlier one. The inner
    // range 0, outer range 6000 and volume 1 are the same figures passed to the script, and the
    // offsets of 1000 lie well within that range.
    auto panOf = [&](float dx, float dz) {
        SoundVoice voice;
        voice.baseVolume = 1.0f;
        voice.rangeType = 0;
        voice.innerRange = 0;
        voice.outerRange = 6000;
        voice.position = Vector3(listener.x + dx, 0.0f, listener.z + dz);
        sound.UpdateVoiceDistance(voice);
        return voice.pan;
    };
    for (const auto& c : cases) EXPECT_EQ(panOf(c.dx, c.dz), 0.0f) << "no frame drawn yet";

    Frame();
    ASSERT_EQ(sound.listenerView, &view.m_listener);
    const double yaw = view.ViewCamera().GetYaw();
    EXPECT_EQ(sound.listenerView->ListenerYaw(), yaw);
    std::ostringstream args;
    // Seventeen significant digits bring a double through text unchanged, so the script works with
    // exactly the camera's yaw.
    args.precision(17);
    // All four voices go into one run of the script. Each contributes eight numbers, and the reply
    // is read back in the same order as a volume and a pan per voice.
    for (const auto& c : cases)
        args << ' ' << yaw << ' ' << listener.x << ' ' << listener.z << ' ' << listener.x + c.dx << ' '
             << listener.z + c.dz << " 0 6000 1";
    int status = -1;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                 "/../audio/tests/sound_distance.py" + args.str(),
                                             &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    // Guards against an empty success: if the script and the manager both gave a centred pan for
    // all voices, the comparisons would pass without showing that the yaw has any effect.
    bool turned = false;
    for (const auto& c : cases) {
        double volume = 0.0, pan = 0.0;
        ASSERT_TRUE(in >> volume >> pan) << out;
        SCOPED_TRACE(::testing::Message() << "voice at " << c.dx << ", " << c.dz << " yaw " << yaw);
        EXPECT_NEAR(panOf(c.dx, c.dz), pan, 0.001);
        turned = turned || std::abs(pan) > 0.1;
    }
    EXPECT_TRUE(turned) << "some voice must be off-centre for the case to show anything";
}

// A view that goes away leaves the manager without its listener view.
TEST_F(WorldViewRenderTest, AViewThatGoesTakesItsListenerViewFromTheSoundManager)
{
    {
        WorldViewModule other;
        // Registered by hand, without a frame, so the null below can only come from the view's own
        // end at the closing brace.
        sound.listenerView = &other.m_listener;
    }
    EXPECT_EQ(sound.listenerView, nullptr);
    Follow();
    Frame();
    ASSERT_EQ(sound.listenerView, &view.m_listener);
    {
        // This view was never registered. Its destructor must compare before it clears, or closing
        // any second view would silence the panning of the one still drawn.
        WorldViewModule other;
    }
    EXPECT_EQ(sound.listenerView, &view.m_listener) << "another view's end keeps this one's";
}

TEST_F(WorldViewRenderTest, LoadingClearsTheRenderedFlagAndWritesFocusAndFade)
{
    Follow();
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    scene->renderedOnce = true;
    view.m_loading = true;
    // The level getter of this player and the callback set in Follow both give 0, so the 2
    // expected after the frame can only come from this field.
    player->level = 2;

    Frame();
    EXPECT_EQ(sound.listenerView, &view.m_listener);
    // The roof removal takes the view position to the local player's level.
    EXPECT_EQ(view.m_viewPosition.level, 2);
    EXPECT_FALSE(scene->renderedOnce);
    EXPECT_TRUE(scene->Pickables().empty());
    // The focus is the local player; the fade follows the eye's distance to it.
    EXPECT_EQ(scene->focusPosition, player->position);
    Vector3d eye;
    ASSERT_TRUE(view.ViewCamera().GetEyePosition(eye));
    const Vector3 e{float(eye.x), float(eye.y), float(eye.z)};
    const std::vector<float> fade = Expected("fade " + std::to_string(Length(e - player->position)));
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_NEAR(scene->cameraDistanceFactor, fade[0], 1e-6f);

    // Without a local player the fade is 1 and the focus the camera's position.
    parts.localPlayer = nullptr;
    // Only the callback is gone. The player is still in the list, so the camera keeps its targets
    // and the frame does not end early; what is tested is the fallback for focus and fade.
    Frame();
    EXPECT_EQ(scene->cameraDistanceFactor, 1.0f);
    ASSERT_TRUE(view.ViewCamera().GetEyePosition(eye));
    EXPECT_EQ(scene->focusPosition, (Vector3{float(eye.x), float(eye.y), float(eye.z)}));
}

TEST_F(WorldViewRenderTest, AFocalJumpBeyondOneSquareInAPlacementSceneTurnsLoadingOn)
{
    Follow();
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->EnvironmentMode(), 3);
    // A first frame settles the view position on the focal point, which gives the cases below a
    // known place to jump away from.
    Frame();
    const Vector3 focal = ViewPosition();
    ASSERT_FALSE(view.m_loading);

    struct Case {
        float dx;
        int32_t mode;
        bool loading;
    };
    // The limit is exclusive: a move of exactly 32768, one square, is no jump, but 32769 is. The
    // distance counts without its sign, as -40000 shows, and in mode 5 even 40000 does not turn
    // loading on.
    const Case cases[] = {{32768.0f, 3, false}, {32769.0f, 3, true}, {-40000.0f, 3, true}, {40000.0f, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        if (c.mode != scene->EnvironmentMode()) scene->SetEnvironmentSource(nullptr, c.mode, false);
        ASSERT_EQ(scene->EnvironmentMode(), c.mode);
        view.m_loading = false;
        // Shifts the remembered position rather than the player, so the next frame sees a move of
        // dx along x and still ends at the same focal point.
        view.m_viewPosition.x = focal.x - c.dx;
        Frame();
        EXPECT_EQ(view.m_loading, c.loading);
        EXPECT_EQ(ViewPosition(), focal);
    }
}

TEST(ActivityTimerModule, RestartsTakeTheCurrentStampAndStates10And20ZeroEveryTimer)
{
    ActivityTimerModule activity;
    activity.currentStamp = 40;
    for (size_t i = 0; i < ActivityTimerModule::kTimerCount; ++i) activity.At(i).Restart();
    activity.currentStamp = 55;
    // Restarted alone at the later stamp, so its neighbour must keep the 40. That shows a restart
    // copies the stamp at that moment and does not follow it afterwards.
    activity.At(3).Restart();
    EXPECT_EQ(activity.At(2).startStamp, 40);
    EXPECT_EQ(activity.At(3).startStamp, 55);
    const struct {
        int32_t state;
        bool zeroed;
    } states[] = {{30, false}, {25, false}, {10, true}, {20, true}};
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        // Filled with 7 before each state, so a timer that was zeroed can be told from one that
        // was left alone. Without this, the zeros from state 10 would hide a failure for state 20.
        for (size_t i = 0; i < ActivityTimerModule::kTimerCount; ++i) activity.At(i).startStamp = 7;
        activity.OnMainStateChange(30, c.state);
        for (size_t i = 0; i < ActivityTimerModule::kTimerCount; ++i) {
            EXPECT_EQ(activity.At(i).startStamp, c.zeroed ? 0 : 7) << i;
        }
    }
}

TEST_F(WorldViewRenderTest, AnOrbitCameraChangeRestartsTheLastActivityTimerOutsideThePlainCameraMode)
{
    ActivityTimerModule activity;
    // A value other than the timers' initial 0, so a restart can be seen in the start stamp.
    activity.currentStamp = 90;
    parts.activity = &activity;
    ActivityTimerModule::Timer& last = activity.At(ActivityTimerModule::kTimerCount - 1);
    ASSERT_EQ(&last, &activity.At(ActivityTimerModule::kCameraTimer));
    OrbitCamera& orbit = view.GetOrbitCamera();
    EXPECT_FALSE(orbit.IsChanged());
    // No change: nothing restarts.
    Frame();
    EXPECT_EQ(last.startStamp, 0);
    // A change in the follow mode restarts the last timer only, and the flag is taken.
    orbit.SetControlMode(OrbitCamera::kModeFollow);
    orbit.MarkChanged();
    Frame();
    EXPECT_FALSE(orbit.IsChanged());
    EXPECT_EQ(last.startStamp, 90);
    EXPECT_EQ(activity.At(ActivityTimerModule::kTimerCount - 2).startStamp, 0);
    // In the plain camera's mode the flag stays and the timer keeps its start.
    activity.currentStamp = 120;
    orbit.SetControlMode(OrbitCamera::kModePlainCamera);
    orbit.MarkChanged();
    Frame();
    EXPECT_TRUE(orbit.IsChanged());
    EXPECT_EQ(last.startStamp, 90);
    // Back in another mode the pending change counts.
    orbit.SetControlMode(OrbitCamera::kModePath);
    Frame();
    EXPECT_FALSE(orbit.IsChanged());
    EXPECT_EQ(last.startStamp, 120);
    // A reset to the default camera clears the flag.
    orbit.MarkChanged();
    view.ResetCamera(false);
    EXPECT_FALSE(view.GetOrbitCamera().IsChanged());
}

TEST_F(WorldViewRenderTest, TheScenesSwitchesFollowThePlayerAndThePreferences)
{
    Follow();
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    struct Case {
        bool player;
        int32_t level;
        int32_t groundDecor;
        int32_t groundBlending;
        int32_t sceneLevel;
        bool hideDecor;
        bool blending;
    };
    // With a player the scene takes the level from the callback. Without one it gets -1, and the
    // levels 3 and 1 in those rows are never handed over. Decor is hidden when its preference is 0
    // and blending is on when its preference is 1, with or without a player.
    const Case cases[] = {
        {true, 2, 1, 1, 2, false, true},
        {true, 0, 0, 0, 0, true, false},
        {false, 3, 1, 0, -1, false, false},
        {false, 1, 0, 1, -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << " " << c.level << " " << c.groundDecor << " " << c.groundBlending);
        // A level that none of the cases expects, so a frame that forgot to write the field would
        // be noticed, above all in the two rows that expect -1.
        scene->playerLevel = 77;
        parts.groundDecor = c.groundDecor;
        parts.groundBlending = c.groundBlending;
        parts.localPlayer = [&](Vector3& position, int32_t& level) {
            if (!c.player) return false;
            position = player->position;
            level = c.level;
            return true;
        };
        Frame();
        EXPECT_EQ(scene->playerLevel, c.sceneLevel);
        EXPECT_EQ(scene->hideGroundDecor, c.hideDecor);
        EXPECT_EQ(scene->GroundBlending(), c.blending);
    }
}

// The "GroundBlending" preference reaches the ground the squares build: a frame that changes it
// starts every square of the scene over (its ground kept as the previous one until the new one
// is ready) and the square's next ground job carries the preference as its blend flag; a frame
// that keeps it touches no square.
TEST_F(WorldViewRenderTest, TheGroundBlendingPreferenceRebuildsTheGroundWithItsBlendFlag)
{
    Follow();
    manager.CreateScene(nullptr, 0, 0, 2, 2, false);
    WorldScene* scene = manager.CurrentScene();
    ASSERT_NE(scene, nullptr);
    SetCurrentDrawDistanceBand(0);
    // 1.5 * 32768 is the middle of the second square on both axes, which is why square (1, 1) can
    // be fetched right below.
    scene->UpdateSquares(1, {1.5f * 32768, 0.0f, 1.5f * 32768}, nullptr, 0);
    ASSERT_FALSE(scene->wantedSquares.empty());
    MapSquare* square = scene->SquareAt(1, 1);
    ASSERT_NE(square, nullptr);

    // No worker threads: the job stays pending with its input.
    AssetWorkerPool pool(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    MapSquareBuildInput input;
    input.workers = &pool;
    // The flag of the ground job the square's build step submits now.
    const auto jobFlag = [&]() -> int {
        int32_t band = 0;
        square->BuildGround(&band, input);
        if (!square->newestGround || !square->newestGround->pendingBuild) return -1;
        const auto* job = dynamic_cast<const MapSquareGeometryJob*>(square->newestGround->pendingBuild.get());
        return job != nullptr && job->Input() ? int(job->Input()->flag) : -1;
    };
    // A new scene already blends, so the first frame below, with preference 1, is one that changes
    // nothing.
    EXPECT_EQ(jobFlag(), 1);

    const struct {
        int32_t preference;
        bool rebuilt;
        int flag;
    } frames[] = {{1, false, 1}, {0, true, 0}, {0, false, 0}, {1, true, 1}};
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << f.preference << " " << f.rebuilt);
        // Holding a reference keeps the old ground alive. Its address cannot be reused by the new
        // one, so the pointer comparisons below are reliable.
        const std::shared_ptr<MapSquareGeometryEntity> built = square->newestGround;
        // A made-up detail level: it survives a frame that leaves the squares alone and is reset
        // by one that starts them over.
        square->builtDetail = 2;
        parts.groundBlending = f.preference;
        Frame();
        EXPECT_EQ(scene->GroundBlending(), f.preference == 1);
        scene->ForEachSquare([&](MapSquare& s) {
            EXPECT_EQ(s.buildOption, f.flag) << s.squareX << "," << s.squareZ;
        });
        if (!f.rebuilt) {
            EXPECT_EQ(square->newestGround, built);
            EXPECT_EQ(square->builtDetail, 2);
            continue;
        }
        EXPECT_EQ(square->newestGround, nullptr);
        EXPECT_EQ(square->previousGround, built);
        EXPECT_EQ(square->builtDetail, SceneEntity::kNothingBuilt);
        // Has to come after the checks above, because this call creates the new ground and
        // newestGround is no longer null afterwards. That ground is then the one the next pass
        // starts from.
        EXPECT_EQ(jobFlag(), f.flag);
        EXPECT_NE(square->newestGround, built);
    }
}

TEST_F(WorldViewRenderTest, TheCutoutBlockTakesThePlayersProjectionAndIsClearedWithoutAPlayer)
{
    Follow();
    StippleCutout block(nullptr, nullptr);
    float depth = 5.0f;
    parts.cutoutBlock = &block;
    parts.cutoutDepth = &depth;
    // With the player at (1000, 20, 3000) this box runs from (900, 0, 2900) to (1100, 380, 3100).
    const AABB box(player->position - Vector3{100, 20, 100}, player->position + Vector3{100, 360, 100});
    parts.localPlayerBounds = [&](AABB& bounds) {
        bounds = box;
        return true;
    };
    // Outside the plain camera's mode the cut-out is off: depth -1, the projection still goes
    // to the block with the visibility reached so far.
    parts.cutoutVisibility = 0.75f;
    Frame();
    EXPECT_EQ(depth, -1.0f);
    Matrix4x4 viewMatrix;
    view.ViewCamera().GetViewMatrix(viewMatrix);
    Vector3d eye;
    ASSERT_TRUE(view.ViewCamera().GetEyePosition(eye));
    OrbitCamera& camera = view.GetOrbitCamera();
    // Rebuilt after the frame from the same camera, because the frame itself may switch the near
    // distance that goes into this matrix.
    const Matrix4x4 projection =
        WorldViewProjection(float(camera.GetHalfFovRadians()), float(camera.GetAspectRatio()),
                            float(camera.GetViewDistance()), float(camera.GetEffectiveViewDistance(nullptr)));
    const StippleCutoutParams wanted = StippleCutout::Compute(
        box, Vector3{float(eye.x), float(eye.y), float(eye.z)}, viewMatrix, projection, 0.75f);
    EXPECT_NEAR(block.m_posDepthVisibility.x, wanted.screenX, 1e-5f);
    EXPECT_NEAR(block.m_posDepthVisibility.y, wanted.screenY, 1e-5f);
    EXPECT_NEAR(block.m_posDepthVisibility.z, wanted.distance, 1e-2f);
    // A cleared record would have 0 here, so this shows that the player's values really were
    // written.
    EXPECT_GT(block.m_posDepthVisibility.z, 0.0f);
    EXPECT_EQ(block.m_posDepthVisibility.w, 0.75f);
    EXPECT_EQ(block.m_startRangeMinAlpha.z, 0.1f);

    // Without a local player: depth -1 and the cleared record (range 1, everything else 0).
    parts.localPlayer = nullptr;
    // The bounds callback is still set and would return a box. The missing local player alone must
    // be enough to clear the record and put the depth back to -1.
    depth = 5.0f;
    Frame();
    EXPECT_EQ(depth, -1.0f);
    EXPECT_EQ(block.m_posDepthVisibility, (Vector4{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(block.m_startRangeMinAlpha, (Vector4{0.0f, 1.0f, 0.0f, 0.0f}));
}

TEST_F(WorldViewRenderTest, AViewOverrideStandsInForTheFocalPoint)
{
    Follow();
    Frame();
    const Vector3 focal = ViewPosition();
    view.SetPendingCameraTarget({5000.0f, 0.0f, 7000.0f});
    Frame();
    EXPECT_EQ(ViewPosition(), (Vector3{5000.0f, 0.0f, 7000.0f}));
    // A zero target does not move the view to the origin but ends the override, so the next frame
    // is back at the focal point.
    view.SetPendingCameraTarget({0.0f, 0.0f, 0.0f});
    Frame();
    EXPECT_EQ(ViewPosition(), focal);
}

TEST_F(WorldViewRenderTest, CloseModesSwitchTheNearDistance)
{
    Follow();
    OrbitCamera& orbit = view.GetOrbitCamera();
    ASSERT_EQ(orbit.GetViewDistance(), 460.0);
    orbit.SetControlMode(OrbitCamera::kModePath);
    Frame();
    EXPECT_EQ(orbit.GetViewDistance(), 204.0);
    orbit.SetControlMode(OrbitCamera::kModeFollow);
    Frame();
    EXPECT_EQ(orbit.GetViewDistance(), 460.0);
    // Neither of the two values the switch knows, so the path mode below must leave it alone.
    orbit.SetViewDistance(300);
    orbit.SetControlMode(OrbitCamera::kModePath);
    Frame();
    EXPECT_EQ(orbit.GetViewDistance(), 300.0);
}

TEST_F(WorldViewRenderTest, PlayersInViewGetTheShownBitOnEveryPartAndPieceOfTheirModel)
{
    // A player whose body is a model of two mesh parts and one render piece, displayed by its
    // model component; a second player with no model in view.
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::Renderable;
    model->serial = NextModelSerial();
    for (int i = 0; i < 2; ++i) {
        PartHandle<ModelPart> part;
        EmplaceInPool(ModelPartPool(), part, model.get(), 1u);
        model->parts.push_back(std::move(part));
    }
    PartHandle<ModelPiece> piece;
    EmplaceInPool(ModelPiecePool(), piece, model.get(), uint16_t(1));
    model->pieces.push_back(std::move(piece));
    auto shown = std::make_shared<ModelledPlayer>();
    shown->body = model;
    shown->modelComponent.Update(0, 0, false, 0);
    // The component shows its own instance of the body.
    const std::shared_ptr<Model> displayed = shown->modelComponent.DisplayedModel();
    ASSERT_NE(displayed, nullptr);
    ASSERT_EQ(displayed->parts.size(), 2u);
    ASSERT_EQ(displayed->pieces.size(), 1u);
    // The starting flags differ so that the result shows the lowest bit being added and not the
    // flags being replaced: 2 becomes 3, 0 becomes 1 and 4 becomes 5.
    displayed->parts[0]->flags = 2;
    displayed->parts[1]->flags = 0;
    displayed->pieces[0]->flags = 4;
    players.Set(6, shown);
    // This player has no body and so displays no model. The frame has to pass over it without
    // touching a null pointer.
    players.Set(7, std::make_shared<ModelledPlayer>());
    players.InViewIndexes().PushBack(6);
    players.InViewIndexes().PushBack(7);
    parts.players = &players;

    Frame();
    EXPECT_EQ(displayed->parts[0]->flags, 3);
    EXPECT_EQ(displayed->parts[1]->flags, 1);
    EXPECT_EQ(displayed->pieces[0]->flags, 5);
}

TEST_F(WorldViewRenderTest, NpcsInViewGoToTheirInterpolatedPositionsUpToTheFirstMissingIndex)
{
    parts.npcs = &npcs;
    const std::shared_ptr<NpcEntity> first = npcs.CreateNpc(3);
    const std::shared_ptr<NpcEntity> after = npcs.CreateNpc(5);
    ASSERT_TRUE(first && first->Node() && after && after->Node());
    ASSERT_TRUE(npcs.Add(3, first));
    ASSERT_TRUE(npcs.Add(5, after));
    // Index 99 has no NPC: the walk stops there.
    ASSERT_TRUE(npcs.AppendIndex(3) && npcs.AppendIndex(99) && npcs.AppendIndex(5));
    const Vector3 away{-7.0f, -7.0f, -7.0f};
    // Both nodes are put at a place no interpolation would give, so a node that the frame moved
    // differs from one it never reached.
    first->Node()->SetPosition(away);
    after->Node()->SetPosition(away);
    ASSERT_NE(first->GetInterpolatedPosition(), away);

    Frame();
    EXPECT_EQ(first->Node()->GetPosition(), first->GetInterpolatedPosition());
    EXPECT_EQ(first->Node()->GetWorldPosition(), first->GetInterpolatedPosition());
    // This NPC exists and is listed, but behind the missing index 99. Staying where it was shows
    // that the walk ends there instead of skipping the gap.
    EXPECT_EQ(after->Node()->GetPosition(), away);
    // The list belongs to the fixture and outlives TearDown, so it lets go of its NPCs here,
    // before the node registry is destroyed.
    npcs.Clear();
}

TEST_F(WorldViewRenderTest, TheEntryReportGoesOnceOnTheFirstFrameAfterLoading)
{
    Follow();
    view.m_entryReportPending = true;
    // Later than the clock, with low 32 bits of 8192. The report is then 5000 - 8192 modulo 2^32 =
    // 4294964104, which shows that the frame uses the wrapping difference.
    view.m_entryStartMs = 0x200002000ull;
    view.m_loading = true;
    Frame();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(view.m_entryReportPending);

    view.m_loading = false;
    Frame();
    // The second frame must add nothing, as the first one took the pending flag down.
    Frame();
    EXPECT_EQ(reports, (std::vector<uint32_t>{4294964104u}));
    EXPECT_EQ(statResets, 1);
    EXPECT_FALSE(view.m_entryReportPending);

    // Not connected: the report is dropped all the same.
    connected = false;
    view.m_entryReportPending = true;
    view.m_entryStartMs = 1000;
    Frame();
    Frame();
    EXPECT_EQ(reports, (std::vector<uint32_t>{4294964104u, 4000u}));
    EXPECT_FALSE(view.m_entryReportPending);
}

}  // namespace
}  // namespace mrv
