// The option menu of the running client over the standard world with the main interface's world
// view: a right press given to the client's mouse files the world under it through the view's
// input pass, and the frame draws the box the press opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GameClient.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/menu/Minimenu.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct MenuWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<MenuWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using ScriptAccess = ClientAppTestAccessT<MenuWorldTag>;

const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testing::PrivateHome);

struct Stacks {
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
};

// The NPC the server lists: index 5, type 0 (the Miller), two tiles east of the start tile.
constexpr int32_t kNpcIndex = 5;

class StandardWorldMenu : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        std::string plain;
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_standardworld_menu", s_dir, plain));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "main", s_script, "--interface main"));
        // One new NPC after the world-ready packet, in the region's 5-bit deltas.
        const std::string npcPath = s_dir + "/main/npc-update.json";
        std::ofstream(npcPath) << "{\"deltaBits\": 5, \"new\": [{\"index\": " << kNpcIndex
                               << ", \"type\": 0, \"dx\": 2, \"dz\": 0}]}";
        const std::string ready = "packet 130\n";
        const size_t at = s_script.find(ready);
        ASSERT_NE(at, std::string::npos);
        s_script.insert(at + ready.size(), "npc-update " + npcPath + "\n");
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    Stacks Run(const std::string& text)
    {
        ScriptSystem* scripts = ScriptAccess::Scripts(*app);
        EXPECT_NE(scripts, nullptr);
        Stacks out;
        if (scripts == nullptr) return out;
        std::string& bytes = m_assembled[text];
        if (bytes.empty()) bytes = test::Assemble("script \"t\"\n" + text);
        PacketT group = test::GroupOf(bytes);
        auto script = std::make_shared<Script>(1);
        EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << text;
        PooledScriptState* state = scripts->AcquireState(script);
        EXPECT_NE(state, nullptr);
        if (state == nullptr) return out;
        scripts->StartRun(script, ScriptSystem::kRunBudget, *state);
        out.strings.resize(state->StringCount());
        for (uint32_t i = 0; i < state->StringCount(); ++i) out.strings[i] = std::string(state->StringEntry(i).AsString());
        out.ints.resize(state->IntCount());
        for (size_t i = out.ints.size(); i-- > 0;) out.ints[i] = state->PopInt();
        return out;
    }

    bool RightPressAt(int32_t x, int32_t y)
    {
        GameClient* client = app->GetGameClient();
        Minimenu* menu = app->GetMinimenu();
        if (client == nullptr || menu == nullptr) return false;
        client->mouse.OnMove(float(x), float(y));
        Frame();
        client->mouse.OnRightDown(float(x), float(y));
        client->mouse.OnRightUp(float(x), float(y));
        return FramesUntil([&] { return menu->IsOpen() || menu->IsShown(); }, 30);
    }

    // The open box's entries as verb, target pairs, top row first.
    static std::vector<std::pair<std::string, std::string>> Listed(const Minimenu& menu)
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (size_t i = menu.Entries().size(); i-- > 0;) out.emplace_back(menu.Entries()[i]->m_verb, menu.Entries()[i]->m_target);
        return out;
    }
    static std::string Text(const std::vector<std::pair<std::string, std::string>>& list)
    {
        std::string out;
        for (const auto& [verb, target] : list) out += "\n  " + verb + " | " + target;
        return out;
    }

    // The frame's pixel at (x, y) from the top, 0xRRGGBB.
    static uint32_t Pixel(const std::vector<uint8_t>& rgba, int32_t x, int32_t y)
    {
        const size_t at = (size_t(kHeight - 1 - y) * size_t(kWidth) + size_t(x)) * 4;
        return uint32_t(rgba[at]) << 16 | uint32_t(rgba[at + 1]) << 8 | rgba[at + 2];
    }

    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script;
};

std::string StandardWorldMenu::s_dir, StandardWorldMenu::s_script;

// A right press on the Pale crate (world.py's first scenery box, at half its height) and one on
// the bare ground near the bottom left of the view: each box lists "Walk here" on top, then what
// the crate offers, and Cancel in the bottom row; the drawn box fills 0x5D5447 with a black title
// band. The served NPC is found by index.
TEST_F(StandardWorldMenu, ARightPressOverTheWorldFilesAndDrawsTheSceneEntries)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);

    const Stacks at = Run("push_int " + std::to_string(3196 << 14 | 3205) + "\npush_int 256\nop 334\npush_int 224\nop 140\nreturn\n");
    ASSERT_EQ(at.ints.size(), 4u);
    ASSERT_EQ(at.ints[0], 1) << "the scenery subject is found";
    const int32_t x = at.ints[1], y = at.ints[2];
    ASSERT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << x << ", " << y;

    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    std::vector<std::pair<std::string, std::string>> crate = Listed(*menu);
    ASSERT_GE(crate.size(), 2u) << Text(crate);
    EXPECT_EQ(crate.front().first, "Walk here") << Text(crate);
    EXPECT_EQ(crate.back().first, "Cancel") << Text(crate);

    const Minimenu::Box box = menu->MainBox();
    ASSERT_GT(box.width, 2);
    ASSERT_GT(box.height, 2);
    const std::vector<uint8_t> frame = CaptureFrame();
    ASSERT_FALSE(frame.empty());
    ASSERT_TRUE(menu->IsOpen());
    // The box's fill along its left column and above the band; the band inside it; the outline
    // around the rows one pixel in; between the outline and the row texts (3 pixels in) the fill.
    EXPECT_EQ(Pixel(frame, box.x, box.y + box.height - 1), 0x5D5447u) << box.x << ", " << box.y;
    EXPECT_EQ(Pixel(frame, box.x + box.width / 2, box.y), 0x5D5447u);
    EXPECT_EQ(Pixel(frame, box.x + 2, box.y + 2), 0x000000u) << "the title band";
    EXPECT_EQ(Pixel(frame, box.x + 1, box.y + box.height - 3), 0x000000u) << "the outline";
    EXPECT_EQ(Pixel(frame, box.x + 2, box.y + box.height - 4), 0x5D5447u);

    // Cancel closes the box; the bare ground files the walk entry and Cancel alone.
    menu->Close(false);
    ASSERT_FALSE(menu->IsOpen());
    ASSERT_TRUE(RightPressAt(40, 40)) << Dump();
    const std::vector<std::pair<std::string, std::string>> ground = Listed(*menu);
    EXPECT_EQ(ground, (std::vector<std::pair<std::string, std::string>>{{"Walk here", ""}, {"Cancel", ""}}))
        << Text(ground);
    menu->Close(false);

    // The NPC the server listed.
    EXPECT_EQ(Run("push_int " + std::to_string(kNpcIndex) + "\nop 1421\nreturn\n").ints, std::vector<int32_t>{1})
        << Dump();
}

}  // namespace
}  // namespace mrv
