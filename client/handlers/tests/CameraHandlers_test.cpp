// The camera packets from the loopback game server over a ciphered world connection: against
// a recording camera face for the moves, angles and shakes, and against the real world view
// for its resets, report flag and hidden-area focus.
#include <gtest/gtest.h>

#include <cmath>

#include "client/renderer/core/SceneNode.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/camera/AnchoredControllers.h"
#include "client/camera/CameraEffects.h"
#include "client/camera/PointControllers.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

using test::RecordingCameraControl;
using test::WorldPacketsTest;

int32_t Centre(int32_t tile) { return tile * 512 + 256; }

// The local player of the real-view tests, in slot 7 on level 0.
class LocalPlayer final : public PlayerEntity {
public:
    int32_t GetRefKind() const override { return WorldViewModule::kPlayerRefKind; }
    int32_t GetRefId() const override { return 7; }
    int32_t GetLevel() const override { return 0; }
    int32_t GetRenderLevel() const override { return 0; }
    Vector3 GetLocalPosition() const override { return {1638656.0f, 1000.0f, 1672448.0f}; }
    Quaternion GetLocalRotation() const override { return {}; }
};

// A built, loaded square with flat ground at 1000 on level 0 (the surface the camera's ground
// query reads).
void PlaceFlatSquare(WorldScene& scene, int32_t x, int32_t z)
{
    auto square = std::make_shared<MapSquare>(nullptr, nullptr, x, z, nullptr);
    auto ground = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
    for (int32_t level = 0; level < 4; ++level) {
        ground->heights.push_back(std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 1000)));
        ground->tileFlags.push_back(std::make_shared<TileByteGrid>(66, std::vector<uint8_t>(66, 0)));
    }
    ground->upperSurface = std::make_shared<HeightGrid>(66, std::vector<int32_t>(66, 1000));
    square->newestGround = ground;
    scene.MutableCell(x, z)->square = square;
    scene.MutableCell(x, z)->status = ArchiveStatus::Ready;
    scene.squaresInRange.push_back({x, z, 0});
}

TEST_F(WorldPacketsTest, CameraAnglesReachTheFaceAsSent)
{
    struct Case {
        int32_t pitch, yaw;
    } cases[] = {{100, 0}, {500, 2048}, {0, 1024}, {65535, 65535}};
    int32_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        ASSERT_TRUE(Serve("encode 29 " + std::to_string(c.pitch) + " " + std::to_string(c.yaw) + "\n"));
        ASSERT_EQ(camera.angles.size(), size_t(++count));
        EXPECT_EQ(camera.angles.back(), (RecordingCameraControl::Angles{c.pitch, c.yaw}));
        EXPECT_EQ(keyed.ReceiveCount(), count);
    }
    // Pitch big-endian, yaw little-endian.
    EXPECT_EQ(&Run(29, "0102 0304"), &HandlerStatus::Handled);
    EXPECT_EQ(camera.angles.back(), (RecordingCameraControl::Angles{0x0102, 0x0403}));
    EXPECT_EQ(&Run(29, "0064 00"), &HandlerStatus::Failed);
    EXPECT_EQ(keyed.ReceiveCount(), count + 1);
}

TEST_F(WorldPacketsTest, CameraMoveAndTurnAimAtZoneTileCentresAndRetryUnloadedGround)
{
    camera.failures = 2;
    // 116: z 0, speed 1, acceleration 2, x byte 80 (0), height 10 x 4; then z 3, x 5.
    ASSERT_TRUE(Serve("packet 116 00 7F FE 80 8A 00\n"
                      "encode 116 3 0 0 5 0\n"));
    using Move = RecordingCameraControl::Move;
    ASSERT_EQ(camera.moves.size(), 4u) << "two answers of Retry, then both moves";
    EXPECT_EQ(camera.moves[0], (Move{Centre(kBaseX), Centre(kBaseZ), 40, 1, 2, 1}));
    EXPECT_EQ(camera.moves[2], camera.moves[0]);
    EXPECT_EQ(camera.moves[3], (Move{Centre(kBaseX + 5), Centre(kBaseZ + 3), 0, 0, 0, 1}));
    EXPECT_EQ(keyed.ReceiveCount(), 2) << "no change counted for a Retry";

    // 22: x byte 80 gives 0, 7F gives 1.
    ASSERT_TRUE(Serve("packet 22 80 008A 80 7F 00\n"
                      "packet 22 7F 0080 7F 80 04\n"));
    ASSERT_EQ(camera.turns.size(), 2u);
    EXPECT_EQ(camera.turns[0], (Move{Centre(kBaseX), Centre(kBaseZ), 40, 1, 0, 0}));
    EXPECT_EQ(camera.turns[1], (Move{Centre(kBaseX + 1), Centre(kBaseZ + 4), 0, 0, 1, 0}));

    camera.failures = 1;
    ASSERT_TRUE(Serve("packet 17\n"));
    EXPECT_EQ(camera.retargets, 2);
    EXPECT_EQ(keyed.ReceiveCount(), 5);
    EXPECT_EQ(&Run(116, "00 7F FE 80 8A"), &HandlerStatus::Failed);
}

TEST_F(WorldPacketsTest, CameraMessageShakeResetsAndFocusOnTheFace)
{
    changes.UpdateTick(55);
    // Flag clear, then set; a shake while the plain camera is active; the resets.
    ASSERT_TRUE(Serve("packet 120 00 0102\n"
                      "packet 120 01 0304\n"));
    ASSERT_EQ(camera.messages.size(), 2u);
    EXPECT_EQ(camera.messages[0], (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(camera.speedResets, 1) << "only for the message with its flag clear";
    EXPECT_EQ(changes.GetStamp(9).tick, 55u);

    camera.mode = 6;
    ASSERT_TRUE(Serve("encode 104 3 4 0x0102 1 5\n"
                      "encode 69 2\nencode 69 1\nencode 69 0\npacket 38\n"
                      "packet 119 FFFFFFFF\n"
                      "encode 119 " + std::to_string(1 << 28 | 5 << 14 | 6) + "\n"));
    using Shake = RecordingCameraControl::Shake;
    using Focus = RecordingCameraControl::Focus;
    EXPECT_EQ(camera.shakes, (std::vector<Shake>{{1, 3, 4, 0x0102, 5}}));
    EXPECT_EQ(camera.resets, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(camera.focus, (std::vector<Focus>{{false, -1, 0, 0}, {true, 1, 5, 6}}));
    EXPECT_EQ(keyed.ReceiveCount(), 4) << "104, 38 and both 119";
}

TEST_F(WorldPacketsTest, CameraMovesAndAnglesOnTheWorldView)
{
    SceneNodeRegistry::Create();
    context.camera = &view;
    view.SetEntitySources(&players, &npcs, [] { return 7; });
    view.SetFocusSources(&world, nullptr, &ticks);
    players.Set(7, std::make_shared<LocalPlayer>());
    // The zone base (3200, 3264) is square (50, 51); square (51, 51) is not built yet.
    world.CreateScene(nullptr, 50, 51, 51, 51, false);
    WorldScene& scene = *world.CurrentScene();
    PlaceFlatSquare(scene, 50, 51);
    view.ResetCamera(false);

    // 29: pitch 500 and yaw 65535 are held to 384 and 2047 while the eye is anchored.
    view.cameraReportFlag = false;
    ASSERT_TRUE(Serve("encode 29 500 65535\n"));
    auto* eye = dynamic_cast<AnchoredPositionController*>(view.GetOrbitCamera().GetPositionControllerHandle().get());
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->m_angles, (std::pair<int32_t, int32_t>{384, 1024 - 2047}));
    EXPECT_TRUE(view.cameraReportFlag);

    // 116 to zone tile (70, 2): retried while its square is unbuilt, the target kept as the view
    // override; once the square is there the move goes through and the override is cleared.
    std::array<float, 3> seen{};
    ASSERT_TRUE(Serve("encode 116 2 5 100 70 10\n", [&] {
        if (view.PendingCameraTarget()[0] != 0.0f && seen[0] == 0.0f) {
            seen = view.PendingCameraTarget();
            PlaceFlatSquare(scene, 51, 51);
        }
    }));
    EXPECT_EQ(seen, (std::array<float, 3>{float(Centre(kBaseX + 70)), 0.0f, float(Centre(kBaseZ + 2))}));
    EXPECT_EQ(view.PendingCameraTarget(), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    auto* moved = dynamic_cast<PointPositionController*>(view.GetOrbitCamera().GetPositionControllerHandle().get());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->m_target, Vector3d(Centre(kBaseX + 70), 1040.0, Centre(kBaseZ + 2)));
    EXPECT_EQ(moved->m_current, moved->m_target) << "the packet's move is forced: rate 100 snaps";
    EXPECT_EQ(view.CameraMode(), 2);

    // 22 to zone tile (3, 4) at 20 x 4 above the ground.
    ASSERT_TRUE(Serve("packet 22 7E 0094 7D 7F 04\n"));
    auto* look = dynamic_cast<PointLookAtController*>(view.GetOrbitCamera().GetLookAtControllerHandle().get());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(look->m_target, Vector3d(Centre(kBaseX + 3), 1080.0, Centre(kBaseZ + 4)));
    EXPECT_EQ(view.GetOrbitCamera().GetLookAtMinTurn(), 1);
    EXPECT_EQ(view.GetOrbitCamera().GetLookAtMoveRate(), 2);

    scene.DropAllSquares();
    world.ClearScenes();
    SceneNodeRegistry::Destroy();
}

TEST_F(WorldPacketsTest, CameraPacketsOnTheWorldView)
{
    context.camera = &view;
    ASSERT_TRUE(Serve("encode 69 2\n"));
    EXPECT_EQ(view.CameraMode(), 1) << "byte 2 acts as 0";
    view.cameraReportFlag = false;
    ASSERT_TRUE(Serve("encode 69 1\n"
                      "encode 29 100 0\n"
                      "encode 119 " + std::to_string(2 << 28 | 7 << 14 | 9) + "\n"));
    EXPECT_EQ(view.CameraMode(), 6);
    EXPECT_TRUE(view.cameraReportFlag);
    EXPECT_TRUE(view.hiddenAreaFocusSet);
    EXPECT_EQ(view.hiddenAreaFocusLevel, 2);
    EXPECT_EQ(view.hiddenAreaFocusX, 7);
    EXPECT_EQ(view.hiddenAreaFocusZ, 9);
    ASSERT_TRUE(Serve("packet 119 FFFFFFFF\n"));
    EXPECT_FALSE(view.hiddenAreaFocusSet);
    EXPECT_EQ(view.hiddenAreaFocusLevel, -1);
    EXPECT_EQ(view.hiddenAreaFocusX, 0);

    // 104 reaches the orbit camera while the plain one is active: amplitude 3, speed 4, phase
    // 0x0102, type 1, jitter 5 is a shake on axis 1; a second of type 1 replaces it.
    ASSERT_TRUE(Serve("encode 104 3 4 0x0102 1 5\n"
                      "encode 104 9 8 7 2 6\n"
                      "encode 104 200 1 0 1 0\n"));
    EXPECT_EQ(view.CameraMode(), 6);
    const OrbitCamera& orbit = view.GetOrbitCamera();
    EXPECT_EQ(orbit.Effects().Size(), 2u);
    struct Expected { int32_t type; float amplitude, frequency, phase, jitter; };
    for (const Expected& e : {Expected{1, 200.0f, 1.0f, 0.0f, 0.0f}, Expected{2, 9.0f, 8.0f, 7.0f, 6.0f}}) {
        SCOPED_TRACE(e.type);
        const auto* shake = dynamic_cast<const CameraShake*>(orbit.FindEffect(e.type));
        ASSERT_NE(shake, nullptr);
        EXPECT_EQ(shake->m_amplitude, e.amplitude);
        EXPECT_EQ(shake->m_frequency, e.frequency);
        EXPECT_EQ(shake->m_phase, e.phase);
        EXPECT_EQ(shake->m_jitter, e.jitter);
    }
}

}  // namespace
}  // namespace mrv
