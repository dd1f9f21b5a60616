// A use on a player by name (1744) on the running client in the standard world: the interface
// manager's target mode names the source component, and the packet reaches the game server.
#include <gtest/gtest.h>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldSubjectsFixture.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {

namespace {
struct TargetUseTag {};
}  // namespace

template <>
class ClientAppTestAccessT<TargetUseTag> {
public:
    static MarkerEntityList* Markers(ClientApp& a) { return static_cast<MarkerEntityList*>(a.m_MarkerEntityList.get()); }
};

namespace {

// The source component of the target mode: primary id 0x1234, child 5, component 0x00030004.
// Packet 100 (11 bytes, by hand from the packet's layout): the Control flag + 128 (80), the
// primary id as a little-endian short (34 12), the child as a big-endian short (00 05), the
// component with its halves swapped, each big-endian (03 00 04 00, the 0x0003 half's low byte
// first), then the player's index as a short whose low byte has 128 added: 7 gives 00 87, the
// local player's 291 (0x123) gives 01 A3.
constexpr const char* kToWanderer = "world recv 100 11 8034120005030004000087";
constexpr const char* kToLocal = "world recv 100 11 80341200050300040001A3";

// Outside target mode nothing is sent. A target that allows other players (settings bit 14, mask
// 8) sends on "Wanderer" (index 7) but not on the local player "Ada"; one that allows the local
// player (bit 15, mask 16) sends on "Ada" and not on "Wanderer", and sets no ground marker.
TEST_F(StandardWorldServedPlayer, AUseOnAPlayerByNameInTargetModeReachesTheServer)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_playerScript, s_playerDir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    InterfaceManager* interfaces = app->GetInterfaceManager();
    ASSERT_NE(interfaces, nullptr);
    MarkerEntityList* markers = ClientAppTestAccessT<TargetUseTag>::Markers(*app);
    ASSERT_NE(markers, nullptr);
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    // The served player is listed (at index 7) before the uses.
    int32_t index = -1;
    ASSERT_TRUE(FramesUntil([&] { return menu->FindPlayerByName("Wanderer", index) != nullptr; }, 600)) << Dump();
    EXPECT_EQ(index, kIndex);

    const auto count100 = [&] {
        int32_t n = 0;
        for (const std::string& line : game.LogLines())
            if (line.rfind("world recv 100 ", 0) == 0) ++n;
        return n;
    };
    const auto logged = [&](const char* line) {
        const std::vector<std::string> lines = game.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const auto use = [&](const std::string& name) {
        EXPECT_TRUE(Run("push_string \"" + name + "\"\nop 1744\nreturn\n").ints.empty());
    };

    auto source = std::make_shared<GraphicComponent>(nullptr, 0);
    source->interfaceId = 3;
    source->componentIndex = 4;
    source->childIndex = 5;
    source->objectId = 0x1234;

    struct Case {
        uint32_t settings;
        int32_t mask;
        const char* sentTo;      // the name that sends
        const char* notSentTo;   // the name that sends nothing
        const char* packet;
    };
    const Case cases[] = {
        {1u << 14, 8, "Wanderer", "Ada", kToWanderer},
        {1u << 15, 16, "Ada", "Wanderer", kToLocal},
    };

    use("Wanderer");
    for (int32_t i = 0; i < 30; ++i) Frame();
    EXPECT_EQ(count100(), 0) << "outside target mode";

    int32_t sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentTo);
        source->settings = c.settings;
        interfaces->EnterTargetMode(source, nullptr);
        ASSERT_TRUE(interfaces->TargetMode());
        EXPECT_EQ(interfaces->TargetMask(), c.mask);
        const size_t markersBefore = markers->List().Size();
        use(c.notSentTo);
        use(c.sentTo);
        ++sent;
        EXPECT_TRUE(FramesUntil([&] { return logged(c.packet); }, 300)) << c.packet << "\n" << Dump();
        for (int32_t i = 0; i < 10; ++i) Frame();
        EXPECT_EQ(count100(), sent) << "only the allowed name sends";
        if (c.mask == 16) {
            EXPECT_EQ(markers->List().Size(), markersBefore) << "no ground marker on the local player";
        }
        interfaces->ExitTargetMode();
    }
}

}  // namespace
}  // namespace mrv
