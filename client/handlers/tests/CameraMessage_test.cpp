// The camera message (packet 120) from the loopback game server through the real dispatcher
// into the world view's plain camera; the message bytes come from the server's encoder
// (tools/gameserver/gamesrv/camera.py message JSON).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "client/camera/CameraEffects.h"
#include "client/camera/FreeLookAtController.h"
#include "client/camera/PointControllers.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "core/log/Logger.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::RunCommand;
using test::Trimmed;
using test::WorldPacketsTest;

// The encoder beside the game server script.
std::string EncoderPath()
{
    // Cuts at the last slash and appends the encoder's place below the same folder:
    // "/x/tools/server.py" becomes "/x/tools/gamesrv/camera.py". The path must hold a slash, since
    // without one rfind gives npos and substr keeps the whole text.
    std::string path = MRV_GAMESERVER_PATH;
    return path.substr(0, path.rfind('/')) + "/gamesrv/camera.py";
}

// The hex of one camera message from the server's encoder.
std::string MessageHex(const std::string& json)
{
    // Starts at -1 so the check below passes only when RunCommand has written an exit status of 0.
    int status = -1;
    // The JSON goes to the shell in single quotes, so its double quotes and line breaks survive,
    // but an apostrophe inside it would end the argument early. The check is EXPECT because
    // gtest's fatal ASSERT cannot be used in a function that returns a value.
    const std::string hex = Trimmed(RunCommand("python3 " + EncoderPath() + " message '" + json + "'", &status));
    EXPECT_EQ(status, 0) << json;
    return hex;
}

// Encodes one controller or effect payload. Unlike the JSON above, the arguments are unquoted, so
// the shell splits "a 1 2 3" into four words. The hex that comes back is pasted into a JSON string
// and encoded once more by MessageHex as part of a whole message.
std::string PayloadHex(const std::string& args)
{
    int status = -1;
    const std::string hex = Trimmed(RunCommand("python3 " + EncoderPath() + " " + args, &status));
    EXPECT_EQ(status, 0) << args;
    return hex;
}

void Put(std::ostream& out, const Vector3d& v) { out << v.x << ',' << v.y << ',' << v.z << ' '; }

// Every camera field a message can write, controllers and effects by identity and contents.
std::string Snapshot(Camera& camera)
{
    std::ostringstream out;
    // Nine significant digits tell any two 32-bit floats apart. Doubles that differ only beyond
    // the ninth digit print alike and would compare as unchanged.
    out.precision(9);
    // Controllers are printed by address, so swapping one for a new object with the same contents
    // still changes the text. The tests rely on this to prove that a refused message replaced
    // nothing.
    out << camera.IsEnabled() << ' ' << camera.GetLookAtType() << ' ' << camera.GetPositionType() << ' '
        << camera.GetLookAtControllerHandle().get() << ' ' << camera.GetPositionControllerHandle().get() << ' ';
    for (const ChannelParameters& p : {camera.GetLookAtParameters(), camera.GetPositionParameters()}) {
        Put(out, p.maxSpeed);
        Put(out, p.acceleration);
        Put(out, p.spring);
        out << p.springFactor << ' ';
    }
    const SmoothingSettings s = camera.GetSmoothingSettings();
    out << s.accelReferenceDistance << ' ' << s.accelScale << ' ' << camera.GetSmoothingMode() << ' '
        << camera.GetViewDistance() << ' ' << camera.GetEffectiveViewDistance(nullptr) << ' '
        << camera.IsViewDistanceDirty() << ' ' << camera.GetHorizontalFovRadians() << ' '
        << camera.GetVerticalFovRadians() << ' ' << camera.GetServerMode() << ' ' << camera.GetGroundQueryFlag()
        << ' ' << camera.GetAvoidGround() << ' ' << camera.GetLookAtBlend() << ' ' << camera.GetPositionBlend()
        << " effects ";
    // The walk order is part of the text, as are the effect addresses: an effect removed and made
    // again normally shows up even when its numbers are equal.
    for (const CameraEffectMap::Entry& e : camera.Effects()) {
        out << e.id << ':' << e.effect.get() << ':' << e.effect->m_kind;
        if (auto* o = dynamic_cast<CameraOscillation*>(e.effect.get())) {
            out << ':' << o->m_axis << ':' << o->m_amplitude << ':' << o->m_frequency;
        }
        if (auto* r = dynamic_cast<CameraRoll*>(e.effect.get())) out << ':' << r->m_angle;
        out << ' ';
    }
    // Contents are added for point controllers alone. Controllers of another class are covered by
    // type and address, so a test that edits their inner state needs more fields here.
    if (auto* p = dynamic_cast<PointLookAtController*>(camera.GetLookAtControllerHandle().get())) {
        out << "look " << p->m_active << ' ';
        Put(out, p->m_target);
    }
    if (auto* p = dynamic_cast<PointPositionController*>(camera.GetPositionControllerHandle().get())) {
        out << "eye " << p->m_active << ' ';
        Put(out, p->m_target);
    }
    return out.str();
}

class CameraMessageTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        WorldPacketsTest::SetUp();
        // The handler reaches the camera through the context, so the view has to be set after the
        // base class has built the fixture and before the first Send.
        context.camera = &view;
    }
    Camera& Plain() { return view.GetCamera(); }
    // Wraps the encoded message in one game server script line; the newline ends that line. The
    // result is Serve's, so callers wrap it in ASSERT_TRUE.
    bool Send(const std::string& json) { return Serve("packet 120 " + MessageHex(json) + "\n"); }
};

TEST_F(CameraMessageTest, EnableFlagAndTypeSwitches)
{
    Camera& camera = Plain();
    camera.SetLookAtControllerType(kLookAtPoint, true);
    camera.SetEnabled(false);
    // Taken while the camera is disabled. The comparison further down therefore has to disable it
    // again first.
    const std::string before = Snapshot(camera);

    // 0x01 alone: enabled, nothing else.
    ASSERT_TRUE(Send(R"({"enabled": 1})"));
    EXPECT_TRUE(camera.IsEnabled());
    EXPECT_TRUE(view.CameraMessageFlag());
    // Takes back the one change the message was expected to make. Any other field it touched then
    // still differs from the snapshot.
    camera.SetEnabled(false);
    EXPECT_EQ(Snapshot(camera), before);

    // 0x00 disables; script switches are then ignored, the message's own still apply.
    ASSERT_TRUE(Send(R"({})"));
    EXPECT_FALSE(camera.IsEnabled());
    EXPECT_FALSE(view.CameraMessageFlag());
    camera.SetLookAtControllerType(kLookAtFree, false);
    camera.SetPositionControllerType(kPositionPoint, false);
    EXPECT_EQ(camera.GetLookAtType(), kLookAtPoint);
    EXPECT_EQ(camera.GetPositionType(), kPositionAnchored);
    ASSERT_TRUE(Send(R"({"look_at_type": 3, "position_type": 0})"));
    EXPECT_FALSE(camera.IsEnabled());
    EXPECT_EQ(camera.GetLookAtType(), kLookAtFree);
    EXPECT_NE(dynamic_cast<FreeLookAtController*>(camera.GetLookAtControllerHandle().get()), nullptr);
    EXPECT_EQ(camera.GetPositionType(), kPositionPoint);
    EXPECT_NE(dynamic_cast<PointPositionController*>(camera.GetPositionControllerHandle().get()), nullptr);

    // The current types again: the same controller objects.
    const ILookAtController* look = camera.GetLookAtControllerHandle().get();
    // Raw pointers serve for identity checks alone; the camera keeps ownership. They are compared
    // again after the message with the unknown types, so neither message may rebuild a controller.
    const IPositionController* eye = camera.GetPositionControllerHandle().get();
    ASSERT_TRUE(Send(R"({"enabled": 1, "look_at_type": 3, "position_type": 0})"));
    EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
    EXPECT_EQ(camera.GetPositionControllerHandle().get(), eye);

    // A look-at type above 6 is only recorded; an unknown position type changes nothing.
    ASSERT_TRUE(Send(R"({"enabled": 1, "look_at_type": 9, "position_type": 7})"));
    EXPECT_EQ(camera.GetLookAtType(), 9);
    EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look);
    EXPECT_EQ(camera.GetPositionType(), kPositionPoint);
    EXPECT_EQ(camera.GetPositionControllerHandle().get(), eye);
}

TEST_F(CameraMessageTest, SettingsViewDistancesAndControllerData)
{
    Camera& camera = Plain();
    // A switch and its controller's data in one message; (100, 900) stores 460 and 900.
    ASSERT_TRUE(Send(R"({"enabled": 1, "look_at_type": 0, "view_distances": [100, 900],
        "look_at_data": ")" + PayloadHex("a 1 2 3") + R"("})"));
    // The first distance is raised from 100 to 460, while 600.5 in the next message is kept as
    // sent. The second distance is stored unchanged even when it is 1.
    EXPECT_EQ(camera.GetViewDistance(), 460.0);
    EXPECT_EQ(camera.GetEffectiveViewDistance(nullptr), 900.0);
    EXPECT_TRUE(camera.IsViewDistanceDirty());
    // This pointer is kept across the next message, which carries look-at data but no type, to
    // show that the existing controller is filled and not replaced.
    auto* look = dynamic_cast<PointLookAtController*>(camera.GetLookAtControllerHandle().get());
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(look->m_active);
    EXPECT_EQ(look->m_target, Vector3d(1.0, 2.0, 3.0));

    ASSERT_TRUE(Send(R"({"enabled": 1, "look_at_max_speed": [1, 2, 3], "position_max_speed": [4, 5, 6],
        "look_at_acceleration": [7, 8, 9], "position_acceleration": [10, 11, 12], "view_distances": [600.5, 1],
        "fields_of_view": [1, 0.5], "server_mode": 3, "reserved": "DEADBEEF", "ground_flags": 2,
        "mode1_smoothing": [40000, 2.5], "smoothing_mode": 2, "springs": [1, 2, 3, 4, 5, 6, 0.5, 0.25],
        "look_at_blend": 0.125, "position_blend": 0.75, "look_at_data": ")" + PayloadHex("a -1 0 1") + R"("})"));
    // The numbers used here are exact in binary (0.5, 0.125, 600.5), so plain equality is enough.
    // The eight spring values split into three for look-at, three for position, then one factor
    // for each.
    const ChannelParameters l = camera.GetLookAtParameters(), p = camera.GetPositionParameters();
    EXPECT_EQ(l.maxSpeed, Vector3d(1, 2, 3));
    EXPECT_EQ(p.maxSpeed, Vector3d(4, 5, 6));
    EXPECT_EQ(l.acceleration, Vector3d(7, 8, 9));
    EXPECT_EQ(p.acceleration, Vector3d(10, 11, 12));
    EXPECT_EQ(l.spring, Vector3d(1, 2, 3));
    EXPECT_EQ(p.spring, Vector3d(4, 5, 6));
    EXPECT_EQ(l.springFactor, 0.5);
    EXPECT_EQ(p.springFactor, 0.25);
    EXPECT_EQ(camera.GetViewDistance(), 600.5);
    EXPECT_EQ(camera.GetEffectiveViewDistance(nullptr), 1.0);
    EXPECT_EQ(camera.GetHorizontalFovRadians(), 1.0f);
    EXPECT_EQ(camera.GetVerticalFovRadians(), 0.5f);
    EXPECT_EQ(camera.GetServerMode(), 3);
    // ground_flags was 2: bit 0 is clear, which gives a false query flag, and bit 1 is set, which
    // gives avoid ground true.
    EXPECT_FALSE(camera.GetGroundQueryFlag());
    EXPECT_TRUE(camera.GetAvoidGround());
    // 40000 lies above 32767; read as a signed 16-bit number it would come out as -25536.
    EXPECT_EQ(camera.GetSmoothingSettings().accelReferenceDistance, 40000) << "unsigned 16 bits";
    EXPECT_EQ(camera.GetSmoothingSettings().accelScale, 2.5);
    EXPECT_EQ(camera.GetSmoothingMode(), 2);
    EXPECT_EQ(camera.GetLookAtBlend(), 0.125);
    EXPECT_EQ(camera.GetPositionBlend(), 0.75);
    EXPECT_EQ(camera.GetLookAtControllerHandle().get(), look) << "data without a switch fills the same controller";
    EXPECT_EQ(look->m_target, Vector3d(-1.0, 0.0, 1.0));
}

TEST_F(CameraMessageTest, EffectEntriesCreateDecodeAndRemove)
{
    Camera& camera = Plain();
    // Each effect entry is present flag, id, kind and payload. Kind 0 builds an oscillation from
    // axis, amplitude and frequency, and kind 1 a roll from one angle.
    const std::string oscillation = PayloadHex("e 1 10 2");
    ASSERT_TRUE(Send(R"({"enabled": 1, "effects": [[1, 7, 0, ")" + oscillation + R"("], [1, 8, 1, ")" +
                     PayloadHex("f -1") + R"("]]})"));
    auto* made = dynamic_cast<CameraOscillation*>(camera.FindEffect(7));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_key, 7);
    EXPECT_EQ(made->m_axis, 1);
    EXPECT_EQ(made->m_amplitude, 10.0f);
    EXPECT_EQ(made->m_frequency, 2.0f);
    auto* roll = dynamic_cast<CameraRoll*>(camera.FindEffect(8));
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->m_angle, -1.0f);

    // Kind 1 for the existing id 7: the oscillation reads its own nine bytes.
    ASSERT_TRUE(Send(R"({"enabled": 1, "effects": [[1, 7, 1, ")" + PayloadHex("e 2 0.5 4") + R"("]],
        "smoothing_mode": 0})"));
    // The pointer must be equal: an id that is already held keeps its object, and the kind in the
    // entry does not turn it into a roll.
    EXPECT_EQ(camera.FindEffect(7), made);
    EXPECT_EQ(made->m_axis, 2);
    EXPECT_EQ(made->m_amplitude, 0.5f);
    EXPECT_EQ(made->m_frequency, 4.0f);
    EXPECT_EQ(camera.GetSmoothingMode(), 0) << "the field after the list is read from its place";

    // Present 0 removes; the same id made again within one message reads as new.
    ASSERT_TRUE(Send(R"({"enabled": 1, "effects": [[0, 7], [0, 8], [1, 8, 0, ")" + oscillation + R"("]]})"));
    EXPECT_EQ(camera.FindEffect(7), nullptr);
    EXPECT_NE(dynamic_cast<CameraOscillation*>(camera.FindEffect(8)), nullptr);
    EXPECT_EQ(camera.Effects().Size(), 1u);
}

// Each message's every prefix is refused with a log line naming packet 120 and leaves every
// camera field as it was; the whole message then applies. The second round finds the effects
// and controllers already there, so their payloads are read into existing objects.
TEST_F(CameraMessageTest, EveryPrefixIsFailedAndChangesNothing)
{
    Camera& camera = Plain();
    // Fills all the optional fields the encoder is given in this test, so the cuts fall inside and
    // between each of them. The entry [0, 9] removes an id that was never added, which must be
    // harmless: two effects remain at the end.
    const std::string full = MessageHex(
        R"({"enabled": 1, "look_at_type": 0, "position_type": 0, "look_at_max_speed": [1, 2, 3],
            "position_max_speed": [4, 5, 6], "look_at_acceleration": [7, 8, 9],
            "position_acceleration": [10, 11, 12], "view_distances": [600, 900], "fields_of_view": [1, 0.5],
            "server_mode": 3, "reserved": "DEADBEEF", "ground_flags": 1,
            "effects": [[1, 3, 0, ")" + PayloadHex("e 1 10 2") + R"("], [1, 4, 1, ")" + PayloadHex("f -1") +
        R"("], [0, 9]], "mode1_smoothing": [7, 2.5], "smoothing_mode": 2, "springs": [1, 2, 3, 4, 5, 6, 0.5, 0.25],
            "look_at_blend": 0.5, "position_blend": 0.75, "look_at_data": ")" + PayloadHex("a 1 2 3") +
        R"(", "position_data": ")" + PayloadHex("a 4 5 6") + R"("})");
    // Two hex digits make a byte; the loop below cuts at bytes * 2 and counts size / 2 prefixes.
    ASSERT_EQ(full.size() % 2, 0u);
    // The message enables the camera, so starting disabled makes an early write of that first
    // field visible in the snapshot.
    camera.SetEnabled(false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string before = Snapshot(camera);
        // Begins with the empty payload and stops one byte short of the whole message, which is
        // run on its own after the loop.
        for (size_t bytes = 0; bytes < full.size() / 2; ++bytes) {
            SCOPED_TRACE(bytes);
            // Output is switched on just around the handler call, because the log line is read
            // from captured stderr. gtest allows one stderr capture at a time, so each must be
            // collected before the next pass starts one.
            Logger::Instance().SetOutputEnabled(true);
            ::testing::internal::CaptureStderr();
            const PacketHandlerResult& result = Run(120, full.substr(0, bytes * 2));
            const std::string logged = ::testing::internal::GetCapturedStderr();
            Logger::Instance().SetOutputEnabled(false);
            // Handler results are shared status objects, so the addresses are compared, not the
            // contents.
            EXPECT_EQ(&result, &HandlerStatus::Failed);
            EXPECT_NE(logged.find("Server packet 120"), std::string::npos) << logged;
            EXPECT_EQ(Snapshot(camera), before);
        }
        ASSERT_EQ(&Run(120, full), &HandlerStatus::Handled);
        EXPECT_NE(Snapshot(camera), before);
        EXPECT_EQ(camera.GetPositionType(), kPositionPoint);
        auto* eye = dynamic_cast<PointPositionController*>(camera.GetPositionControllerHandle().get());
        ASSERT_NE(eye, nullptr);
        EXPECT_EQ(eye->m_target, Vector3d(4.0, 5.0, 6.0));
        EXPECT_EQ(camera.Effects().Size(), 2u);
        // The second round starts from a changed camera.
        camera.SetEnabled(false);
        // Moves values away from what the message writes: mode 1 against 2, amplitude 0 against
        // 10, a zero eye target against (4, 5, 6). Without this a prefix that wrote into the
        // existing objects in round two would leave the snapshot equal and pass unnoticed.
        camera.SetSmoothingMode(1);
        dynamic_cast<CameraOscillation&>(*camera.FindEffect(3)).m_amplitude = 0.0f;
        eye->m_target = {};
    }
}

TEST_F(CameraMessageTest, UnreadableEffectOrControllerDataRefusesTheWholeMessage)
{
    Camera& camera = Plain();
    // One snapshot serves all the cases, since each must leave the camera untouched for the next.
    const std::string before = Snapshot(camera);
    struct Case {
        const char* name;
        std::string json;
    } cases[] = {
        // Kind 2 for a new id has no known data length.
        {"unknown kind", R"({"enabled": 1, "server_mode": 5, "effects": [[1, 7, 2, "00"]]})"},
        // No look-at controller to read its data, with the position data after it.
        {"no look-at reader", R"({"enabled": 1, "look_at_data": "00", "position_type": 0, "position_data": ")" +
                                  PayloadHex("a 4 5 6") + R"("})"},
        // A camera path with a non-finite point.
        {"bad path", R"({"enabled": 1, "look_at_type": 5, "look_at_data": "02)" +
                         std::string(14 * 8, 'F') + R"("})"},
    };
    // Each message is complete, so it fails on content and not on length. The first carries a
    // readable server mode 5 that must not stick. The path case appends 14 * 8 F digits, which is
    // 56 bytes or fourteen 32-bit floats that are all NaN.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(&Run(120, MessageHex(c.json)), &HandlerStatus::Failed);
        EXPECT_EQ(Snapshot(camera), before);
    }
}

}  // namespace
}  // namespace mrv
