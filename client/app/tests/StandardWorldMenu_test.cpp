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
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/script/Script.h"
#include "client/script/ScriptState.h"
#include "client/script/ScriptSystem.h"
#include "client/scene/WorldManager.h"
#include "client/ui/InterfaceManager.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/config/records/LocType.h"
#include "client/config/records/NpcType.h"
#include "client/config/NpcTypeList.h"
#include "client/config/DefinitionManager.h"
#include "client/scene/EntityLists.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/OverheadChat.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/world/LocBatchInstanceEntity.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/OverheadOverlay.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/menu/MinimenuStyle.h"
#include "client/text/Font.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct MenuWorldTag {};
}  // namespace

template <>
class ClientAppTestAccessT<MenuWorldTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
    static OverheadOverlay* Overlay(ClientApp& a) { return a.m_OverheadOverlay.get(); }
    static NpcEntityList* Npcs(ClientApp& a) { return dynamic_cast<NpcEntityList*>(a.m_NpcEntityList.get()); }
};

namespace {

using ScriptAccess = ClientAppTestAccessT<MenuWorldTag>;

using Stacks = test::ScriptStacks;

// The NPC the server lists: index 5, type 0 (the Miller), two tiles east of the start tile.
constexpr int32_t kNpcIndex = 5;
// And index 9, type 5 (content.py's Beacon keeper: no model, an overlay icon), two tiles north.
constexpr int32_t kBeaconIndex = 9;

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
                               << ", \"type\": 0, \"dx\": 2, \"dz\": 0}, {\"index\": " << kBeaconIndex
                               << ", \"type\": 5, \"dx\": 0, \"dz\": 2}]}";
        const std::string ready = "packet 130\n";
        const size_t at = s_script.find(ready);
        ASSERT_NE(at, std::string::npos);
        s_script.insert(at + ready.size(), "npc-update " + npcPath + "\n");
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    Stacks Run(const std::string& text) { return test::RunWorldScript(ScriptAccess::Scripts(*app), m_assembled, text); }

    bool RightPressAt(int32_t x, int32_t y) { return test::RightPressWorldAt(*this, x, y); }

    // The served NPC found by its index (1421) with its type's name (1048), its screen point
    // (493), once its model is built and the frame offers it for picking.
    void ServedNpcOnScreen(int32_t& x, int32_t& y)
    {
        const Stacks at =
            Run("push_int " + std::to_string(kNpcIndex) + "\nop 1421\npush_int 128\nop 493\nop 1048\nreturn\n");
        ASSERT_EQ(at.ints.size(), 4u) << Dump();
        ASSERT_EQ(at.ints[0], 1) << "the served NPC is found";
        EXPECT_EQ(at.strings, std::vector<std::string>{"Miller"});
        x = at.ints[1];
        y = at.ints[2];
        ASSERT_TRUE(x > 0 && x < kWidth && y > 0 && y < kHeight) << x << ", " << y;
        // The Miller's model (content.py's models 30 and 31) has to be built before a press can
        // pick it.
        ASSERT_TRUE(FramesUntil(
            [&] {
                for (const auto& e : Scene()->Pickables())
                    if (dynamic_cast<const NpcEntity*>(e.get()) != nullptr) return true;
                return false;
            },
            600))
            << "the served NPC is never offered for picking";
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

    // The ground tile menu_tiles.py puts under a window pixel (the world test's camera model).
    static std::pair<int32_t, int32_t> PythonTile(int32_t x, int32_t y)
    {
        int status = -1;
        const std::string out = test::RunCommand("python3 " + std::string(MRV_SOURCE_DIR) + "/client/app/tests/menu_tiles.py " +
                                               std::to_string(x) + "," + std::to_string(y),
                                           &status);
        std::istringstream in(out);
        int32_t px = 0, py = 0;
        std::pair<int32_t, int32_t> tile{-1, -1};
        in >> px >> py >> tile.first >> tile.second;
        EXPECT_EQ(status, 0) << out;
        return tile;
    }
    // The walk entry's tile, (-1, -1) without one.
    static std::pair<int32_t, int32_t> WalkTile(const Minimenu& menu)
    {
        for (const auto& e : menu.Entries()) {
            if (e->ActionId() == 23) return {e->m_args[2], e->m_args[3]};
        }
        return {-1, -1};
    }

    std::map<std::string, std::string> m_assembled;
    static std::string s_dir, s_script;
};

std::string StandardWorldMenu::s_dir, StandardWorldMenu::s_script;

// A right press on the Pale crate (world.py's first scenery box, at half its height) and one on
// bare ground: each box lists "Walk here" and Cancel in the bottom row; the drawn box fills
// 0x5D5447 with a black title band and outline. The frame's render offered the crate for picking:
// the scene's pick at the press finds the one batched loc of world.py's tile (3196, 3205), whose
// definition carries content.py's option "Search".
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
    // The crate's own verb above the walk entry, its examine below (attack and examine sort
    // last but Cancel), Cancel in the bottom row.
    const std::vector<std::pair<std::string, std::string>> crate = Listed(*menu);
    EXPECT_EQ(crate, (std::vector<std::pair<std::string, std::string>>{{"Search", "<col=00ffff>Pale crate"},
                                                                       {"Walk here", ""},
                                                                       {"Examine", "<col=00ffff>Pale crate"},
                                                                       {"Cancel", ""}}))
        << Text(crate);
    {
        WorldScene* scene = Scene();
        ASSERT_NE(scene, nullptr);
        std::vector<std::shared_ptr<SceneEntity>> hits;
        WorldScene::PickEntities(hits, 0, *scene, x, y, 0, kWidth, kHeight);
        ASSERT_EQ(hits.size(), 1u) << "of " << scene->Pickables().size() << " pickable";
        const auto* loc = dynamic_cast<const LocBatchInstanceEntity*>(hits[0].get());
        ASSERT_NE(loc, nullptr) << "kind " << hits[0]->kind;
        EXPECT_EQ(std::make_pair(loc->tileX, loc->tileZ), std::make_pair(3196, 3205));
        ASSERT_NE(loc->definition, nullptr);
        EXPECT_EQ(loc->definition->name.View(), "Pale crate");
        EXPECT_EQ(loc->definition->options[0].View(), "Search");
        // Bare ground a quarter of the view away offers nothing.
        hits.clear();
        WorldScene::PickEntities(hits, 0, *scene, 1000, 300, 0, kWidth, kHeight);
        EXPECT_TRUE(hits.empty()) << hits.size();
        // The drawn local player is offered with its screen bounds, and a pick at its circle's
        // centre (y from the bottom there) finds it.
        const auto player = std::find_if(scene->Pickables().begin(), scene->Pickables().end(),
                                         [](const auto& e) { return dynamic_cast<const PlayerEntity*>(e.get()) != nullptr; });
        ASSERT_NE(player, scene->Pickables().end());
        const SceneEntity& drawn = **player;
        ASSERT_TRUE(drawn.screenRect.valid);
        ASSERT_TRUE(drawn.screenCircle.valid);
        EXPECT_GT(drawn.screenRect.y1, drawn.screenRect.y0) << "the top face above the bottom one";
        hits.clear();
        WorldScene::PickEntities(hits, 0, *scene, drawn.screenCircle.x, kHeight - drawn.screenCircle.y, 0, kWidth, kHeight);
        EXPECT_NE(std::find(hits.begin(), hits.end(), *player), hits.end()) << hits.size();
    }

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

    // While the box is open the scene's highlight settings hold a flash at its peak; closing
    // lets it go on.
    ASSERT_NE(Scene(), nullptr);
    EXPECT_EQ(Scene()->Highlight().hold, 1);

    // Cancel closes the box; the bare ground files the walk entry to the tile the camera model
    // puts there, and Cancel; past the loaded squares there is no ground to walk to.
    menu->Close(false);
    ASSERT_FALSE(menu->IsOpen());
    EXPECT_EQ(Scene()->Highlight().hold, 0);
    ASSERT_TRUE(RightPressAt(1000, 300)) << Dump();
    const std::vector<std::pair<std::string, std::string>> ground = Listed(*menu);
    EXPECT_EQ(ground, (std::vector<std::pair<std::string, std::string>>{{"Walk here", ""}, {"Cancel", ""}}))
        << Text(ground);
    EXPECT_EQ(WalkTile(*menu), PythonTile(1000, 300));
    menu->Close(false);
    ASSERT_EQ(PythonTile(40, 40).first, 3133) << "west of the first loaded tile, 3136";
    ASSERT_TRUE(RightPressAt(40, 40)) << Dump();
    EXPECT_EQ(Listed(*menu), (std::vector<std::pair<std::string, std::string>>{{"Cancel", ""}})) << Text(Listed(*menu));
    menu->Close(false);
}

// The box stays on the logical screen of the interface scale a script sets (preference 11): 100 %
// keeps the 1280 x 720 window; 50 % asks for 2 units per pixel, 2560 x 1440; 200 % asks for 0.5,
// which the 800 x 600 minimum raises to 1067 x 600, 1067 / 1280 = 0.83359375 units per pixel. A
// right press on the ground at window pixel (1275, 450) opens the box at the press's height in
// units (450, 900, 375) and pushes it left against the screen's right edge, where it stays open
// under the mouse.
TEST_F(StandardWorldMenu, TheBoxIsKeptOnTheScreenTheInterfaceScaleGives)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    InterfaceManager* interfaces = app->GetInterfaceManager();
    ASSERT_TRUE(menu != nullptr && interfaces != nullptr);
    struct Case {
        int32_t scale, width, height, y;
    };
    for (const Case& c : {Case{100, 1280, 720, 450}, Case{50, 2560, 1440, 900}, Case{200, 1067, 600, 375}}) {
        EXPECT_TRUE(Run("push_int 11\npush_int " + std::to_string(c.scale) + "\nop 717\nreturn\n").ints.empty());
        std::pair<int32_t, int32_t> root;
        FramesUntil([&] { interfaces->RootSize(root.first, root.second); return root.first == c.width; }, 60);
        ASSERT_EQ(root, std::make_pair(c.width, c.height)) << c.scale;
        ASSERT_TRUE(RightPressAt(1275, 450)) << c.scale << Dump();
        const std::vector<std::pair<std::string, std::string>> listed = Listed(*menu);
        EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Walk here", ""}, {"Cancel", ""}}))
            << c.scale << Text(listed);
        const Minimenu::Box box = menu->MainBox();
        EXPECT_EQ(box.x + box.width, c.width) << c.scale;
        EXPECT_EQ(box.y, c.y) << c.scale;
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_TRUE(menu->IsOpen()) << c.scale;
        menu->Close(false);
    }
}

// The NPC the server lists after the world-ready packet is found by its index (1421) with its
// type's name (1048), an index without an NPC gives 0; once its model is built the frame offers
// it for picking, and a right press on it files its options under its name and level.
TEST_F(StandardWorldMenu, TheServedNpcIsFoundByItsIndex)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Run("push_int " + std::to_string(kNpcIndex + 1) + "\nop 1421\nreturn\n").ints, std::vector<int32_t>{0});
    int32_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(ServedNpcOnScreen(x, y));
    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    // content.py's Miller: level 12, options 1 "Talk-to" and 3 "Trade" (and the type's default
    // examine); world_entry.py's local player is level 3, so 3 - 12 = -9 takes the colour of
    // -10 < d <= -7, 0xff3000. Its ordinary verbs, first option on top, above the walk entry.
    const std::string target = "<col=ffff00>Miller<col=0xff3000> (level: 12)";
    const std::vector<std::pair<std::string, std::string>> listed = Listed(*menu);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"Talk-to", target}, {"Trade", target}, {"Walk here", ""}, {"Examine", target}, {"Cancel", ""}}))
        << Text(listed);
    menu->Close(false);
}

// The screen point of an entity (493) is taken in the rectangle the world view publishes on its
// input pass: moving the main interface's world view (component 0 of interface 20) by (100, 40)
// with its size kept leaves the camera's projection as it was, so the served NPC's point moves by
// exactly that offset.
TEST_F(StandardWorldMenu, TheSubjectsScreenPointFollowsTheWorldViewsRectangle)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    int32_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(ServedNpcOnScreen(x, y));
    constexpr int32_t kWorldView = 20 << 16;
    Run("push_int 100\npush_int 40\npush_int 0\npush_int 0\npush_int " + std::to_string(kWorldView) + "\nop 139\nreturn\n");
    WorldManager* world = app->GetWorldManager();
    ASSERT_NE(world, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return world->viewRect.x == 100 && world->viewRect.y == 40; }, 600))
        << "the world view never publishes its moved rectangle";
    const Stacks at = Run("push_int " + std::to_string(kNpcIndex) + "\nop 1421\npush_int 128\nop 493\nreturn\n");
    ASSERT_EQ(at.ints.size(), 4u) << Dump();
    EXPECT_EQ(at.ints[1], x + 100);
    EXPECT_EQ(at.ints[2], y + 40);
}

// An NPC option without a cursor of its own takes the value the scripts set beside the default
// cursor (instruction 1679's second value). content.py's Miller has no cursor list: a right press
// on it files its options without a cursor, and after the script's 4242 and 77 with cursor 77
// (the walk entry keeps its own); with the box closed and the mouse over the Miller, its top
// option is the default entry, whose cursor the frame shows.
TEST_F(StandardWorldMenu, NpcOptionsWithoutACursorTakeTheScriptsValueBesideTheDefaultCursor)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    InterfaceManager* interfaces = app->GetInterfaceManager();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(interfaces, nullptr);
    int32_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(ServedNpcOnScreen(x, y));
    const std::string target = "<col=ffff00>Miller<col=0xff3000> (level: 12)";
    // The cursors of the Miller's entries, top row first, then the walk entry's.
    const auto cursors = [&] {
        std::vector<int32_t> out;
        for (size_t i = menu->Entries().size(); i-- > 0;)
            if (menu->Entries()[i]->m_target == target) out.push_back(menu->Entries()[i]->m_cursor);
        for (const auto& e : menu->Entries())
            if (e->ActionId() == 23) out.push_back(e->m_cursor);
        return out;
    };

    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    const std::vector<int32_t> before = cursors();
    ASSERT_EQ(before.size(), 4u) << "Talk-to, Trade, Examine, the walk";
    EXPECT_EQ(before, (std::vector<int32_t>{-1, -1, -1, before[3]}));
    menu->Close(false);

    constexpr int32_t kValue = 77;
    EXPECT_TRUE(Run("push_int 4242\npush_int " + std::to_string(kValue) + "\nop 1679\nreturn\n").ints.empty());
    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    EXPECT_EQ(cursors(), (std::vector<int32_t>{kValue, kValue, kValue, before[3]}));
    menu->Close(false);
    ASSERT_FALSE(menu->IsOpen());

    app->GetGameClient()->mouse.OnMove(float(x), float(y));
    EXPECT_TRUE(FramesUntil([&] { return interfaces->CurrentCursor() == kValue; }, 120))
        << "current cursor " << interfaces->CurrentCursor() << ", the menu's " << menu->GetCursor();
}

// The first game's launch is the live launch mode: the Miller, whose type has no mode opcode,
// takes mode flag 1. Held, the command key (modifier bit 3) makes a left press count as a right
// one, so content.py's open condition (a right press) opens the box over the served NPC with the
// entries a right press files; without it the same left press runs the default entry and opens
// nothing.
TEST_F(StandardWorldMenu, ACommandLeftPressOverTheServedNpcOpensItsBox)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    GameClient* client = app->GetGameClient();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(client, nullptr);
    int32_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(ServedNpcOnScreen(x, y));
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<NpcType> miller = *app->GetDefinitionManager()->Npcs()->Get(0, &status);
    ASSERT_NE(miller, nullptr);
    EXPECT_EQ(miller->modeFlag, 1);

    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    const std::vector<std::pair<std::string, std::string>> byRightPress = Listed(*menu);
    menu->Close(false);
    ASSERT_FALSE(menu->IsOpen());

    const auto leftPress = [&](bool command) {
        client->mouse.OnMove(float(x), float(y));
        Frame();
        if (command) client->keyboard.OnKeyDown(55);  // the left command key
        client->mouse.OnLeftDown(float(x), float(y));
        client->mouse.OnLeftUp(float(x), float(y));
        const bool opened = FramesUntil([&] { return menu->IsOpen(); }, 30);
        if (command) client->keyboard.OnKeyUp(55);
        Frame();
        return opened;
    };
    ASSERT_TRUE(leftPress(true)) << Dump();
    EXPECT_EQ(Listed(*menu), byRightPress) << Text(Listed(*menu));
    menu->Close(false);
    ASSERT_FALSE(menu->IsOpen());
    EXPECT_FALSE(leftPress(false)) << "a plain left press runs the default entry";
}

// content.py's select-second condition is the pending key pair (7, 2): game key 7 pressed with
// the Option modifier (bit 2). Pressed through the client's keyboard in the tick of a left press
// over the served Miller, the press runs the second row, "Trade" (NPC option 3: packet 46);
// without the key it runs the top row, "Talk-to" (NPC option 1: packet 112).
TEST_F(StandardWorldMenu, AnOptionKeyPressWithALeftPressRunsTheSecondEntry)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    GameClient* client = app->GetGameClient();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(client, nullptr);
    struct Case {
        const char* what;
        bool key;
        std::string sent;
        std::string notSent;
    };
    const Case cases[] = {
        {"Option and game key 7", true, "world recv 46 3 ", "world recv 112 3 "},
        {"no key", false, "world recv 112 3 ", "world recv 46 3 "},
    };
    constexpr int kOptionKey = 58;     // the left option key
    constexpr int kGameKey7 = 0xF70A;  // the window layer's key of game key 7
    const auto count = [&](const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : game.LogLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(ServedNpcOnScreen(x, y));
        const size_t sentBefore = count(c.sent), otherBefore = count(c.notSent);
        client->mouse.OnMove(float(x), float(y));
        Frame();
        if (c.key) {
            client->keyboard.OnKeyDown(kOptionKey);
            client->keyboard.OnKeyDown(kGameKey7);
            client->keyboard.OnKeyUp(kGameKey7);
        }
        client->mouse.OnLeftDown(float(x), float(y));
        client->mouse.OnLeftUp(float(x), float(y));
        const bool sent = FramesUntil([&] { return count(c.sent) > sentBefore; }, 120);
        if (c.key) client->keyboard.OnKeyUp(kOptionKey);
        EXPECT_TRUE(sent) << Dump();
        EXPECT_EQ(count(c.notSent), otherBefore);
        EXPECT_FALSE(menu->IsOpen());
        client->mouse.OnMove(2.0f, 2.0f);
        for (int i = 0; i < 5; ++i) Frame();
    }
}

// An NPC whose overhead icon is under the mouse: the overlay hands it to the client's menu, which
// files the served Miller's options as secondary entries (the NPC is on the local player's level).
// content.py's Miller: option 0 "Talk-to", option 2 "Trade", the type's default option 5
// "Examine", mode flag 1. The session's NPC ranking byte is 1 until a server message sets it.
// Options 5 down to 0: Examine waits (mode 1 with the flag), Trade (11) and Talk-to (9) are
// filed; then the waiting Examine, in its second form (3003) since the Miller's level 12 is above
// the local player's 3.
TEST_F(StandardWorldMenu, TheOverlayFilesTheNpcUnderItsIconAsSecondaryEntries)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    OverheadOverlay* overlay = ScriptAccess::Overlay(*app);
    NpcEntityList* npcs = ScriptAccess::Npcs(*app);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(npcs, nullptr);
    INpcOptionEntries* entries = overlay->Services().menu;
    ASSERT_NE(entries, nullptr) << "the overlay reaches the client's menu";
    ASSERT_TRUE(FramesUntil([&] { return npcs->Find(kNpcIndex) != nullptr; }, 600)) << Dump();
    const std::shared_ptr<NpcEntity> miller = npcs->Find(kNpcIndex);
    // The mouse away from the world's characters, so the scene pass of this tick picks none.
    app->GetGameClient()->mouse.OnMove(2.0f, 2.0f);
    Frame();
    Frame();
    ASSERT_TRUE(menu->SecondaryEntries().empty());

    entries->AddNpcEntries(*miller);
    const std::string target = "<col=ffff00>Miller<col=0xff3000> (level: 12)";
    std::vector<std::string> filed;
    for (const auto& e : menu->SecondaryEntries()) {
        filed.push_back(std::to_string(e->ActionId()) + " " + e->m_verb + " | " + e->m_target);
        EXPECT_EQ(e->m_owner.lock(), miller);
        EXPECT_EQ(e->m_args[1], kNpcIndex);
    }
    EXPECT_EQ(filed, (std::vector<std::string>{"11 Trade | " + target, "9 Talk-to | " + target,
                                               "3003 Examine | " + target}));
    // Once per tick: the same tick files nothing more.
    entries->AddNpcEntries(*miller);
    EXPECT_EQ(menu->SecondaryEntries().size(), 3u);
}

// The Pale crate is batched scenery: its "Search" is filed with the crate's tile and id, and
// performed it sends packet 52 as z (short), the Control byte, x (short, low byte + 128) and the
// loc id (int, bytes 16-23, 24-31, 0-7, 8-15): z 3205 = 0C 85, 00, x 3196 = 0C 7C -> 0C FC,
// id 256 (group 1, file 0 of the loc archive) -> 00 00 00 01.
TEST_F(StandardWorldMenu, TheBatchedCrateFilesItsSearchAndSendsTheLocOption)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    const Stacks at = Run("push_int " + std::to_string(3196 << 14 | 3205) + "\npush_int 256\nop 334\npush_int 224\nop 140\nreturn\n");
    ASSERT_EQ(at.ints.size(), 4u);
    ASSERT_EQ(at.ints[0], 1);
    const int32_t x = at.ints[1], y = at.ints[2];
    ASSERT_TRUE(RightPressAt(x, y)) << Dump();
    std::shared_ptr<MinimenuEntry> search;
    for (const auto& e : menu->Entries())
        if (e->m_verb == "Search") search = e;
    ASSERT_NE(search, nullptr) << Text(Listed(*menu));
    EXPECT_EQ(search->m_target, "<col=00ffff>Pale crate");
    EXPECT_EQ(search->ActionId(), 3);
    EXPECT_EQ((std::vector<int32_t>{search->m_args[1], search->m_args[2], search->m_args[3]}),
              (std::vector<int32_t>{256, 3196, 3205}));
    EXPECT_NE(search->m_owner.lock(), nullptr) << "the crate owns the entry";

    menu->InvokeEntry(search, float(x), float(y));
    menu->Close(false);
    const std::string sent = "world recv 52 9 0C85000CFC00000001";
    EXPECT_TRUE(FramesUntil(
        [&] {
            const std::vector<std::string> lines = game.LogLines();
            return std::find(lines.begin(), lines.end(), sent) != lines.end();
        },
        300))
        << Dump();
}

// The script operations over the menu a script-driven right press at the world view's centre
// builds. The camera looks at the centre of world.py's LOOK_TILE (3201, 3207) on flat ground, so
// the walk entry there names that tile; performed, it sends packet 117 as x (short, low byte
// + 128), the Control byte 0 and z: 0C 01 00 0C 07.
TEST_F(StandardWorldMenu, ScriptOperationsOnTheMenuBuiltAtTheViewCentre)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(Run("push_int 1\nop 1384\nreturn\n").ints.empty());
    ASSERT_TRUE(RightPressAt(kWidth / 2, kHeight / 2)) << Dump();

    const Stacks shown = Run("op 1553\nop 21\nreturn\n");
    EXPECT_EQ(shown.ints, (std::vector<int32_t>{0, 0})) << "script-driven";
    EXPECT_EQ(shown.strings, std::vector<std::string>(6, ""));
    // From the end: the walk entry (kind 0 reads 5, no trailing space), Cancel, then nothing.
    const Stacks walk = Run("push_int -1\npush_int 0\nop 373\nreturn\n");
    ASSERT_EQ(walk.ints.size(), 2u);
    EXPECT_EQ(walk.ints[0], 5);
    EXPECT_EQ(walk.strings, std::vector<std::string>{"Walk here"});
    const Stacks cancel = Run("push_int -1\npush_int 1\nop 373\nreturn\n");
    ASSERT_EQ(cancel.ints.size(), 2u);
    EXPECT_EQ(cancel.ints[0], 5);
    EXPECT_EQ(cancel.strings, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(Run("push_int -1\npush_int 2\nop 373\nreturn\n").ints, (std::vector<int32_t>{-1, -1}));
    // Two groups of one entry each (Cancel's and the walk entry's, empty targets); row 2 is missing.
    const Stacks group = Run("push_int 0\nop 952\npush_int 1\nop 952\npush_int 2\nop 952\nreturn\n");
    EXPECT_EQ(group.ints, (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(group.strings, (std::vector<std::string>{"", "", ""}));
    // The walk entry is not an NPC's, a player's, a loc's, a pile's or a component's.
    EXPECT_EQ(Run("push_int -1\npush_int 0\nop 1326\npush_int -1\npush_int 0\nop 1030\npush_int -1\npush_int 0\n"
                  "op 254\npush_int -1\npush_int 0\nop 637\npush_int -1\npush_int 0\nop 1740\nreturn\n")
                  .ints,
              (std::vector<int32_t>{0, 0, 0, 0, 0}));

    EXPECT_EQ(Run("push_int -1\npush_int 0\npush_int " + std::to_string(kWidth / 2) + "\npush_int " +
                  std::to_string(kHeight / 2) + "\nop 613\nreturn\n")
                  .ints,
              std::vector<int32_t>{1});
    ASSERT_EQ(PythonTile(kWidth / 2, kHeight / 2), (std::pair<int32_t, int32_t>{3201, 3207}));
    const std::string sent = "world recv 117 5 0C01000C07";
    EXPECT_TRUE(FramesUntil(
        [&] {
            const std::vector<std::string> lines = game.LogLines();
            return std::find(lines.begin(), lines.end(), sent) != lines.end();
        },
        300))
        << Dump();

    // A script style, then the built-in one again.
    EXPECT_TRUE(Run("push_int 0\nop 1384\nreturn\n").ints.empty());
    EXPECT_TRUE(Run("push_int 1\npush_int 2\npush_int 3\npush_int 4\npush_int -1\npush_int -1\npush_int -1\n"
                    "push_int -1\npush_int -1\npush_int 0\npush_int 0\npush_int -1\nop 1334\nreturn\n")
                    .ints.empty());
    EXPECT_EQ(menu->Style(), menu->ScriptStyle());
    EXPECT_TRUE(Run("op 188\nreturn\n").ints.empty());
    EXPECT_EQ(menu->Style(), menu->DefaultStyle());
}

// The script's default cursor (instruction 1679) shows while neither the option menu nor target
// mode asks for one: the frame hands it to the cursor update, which takes an id without a sprite
// as the current one.
TEST_F(StandardWorldMenu, TheScriptsDefaultCursorShowsWhereNothingElseAsks)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    InterfaceManager* interfaces = app->GetInterfaceManager();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(interfaces, nullptr);
    ASSERT_NE(menu, nullptr);
    app->GetGameClient()->mouse.OnMove(float(kWidth / 2), float(kHeight / 2));
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_EQ(menu->GetCursor(), -1);
    ASSERT_FALSE(interfaces->TargetMode());
    EXPECT_EQ(interfaces->CurrentCursor(), -1);
    constexpr int32_t kCursor = 4242;
    EXPECT_TRUE(Run("push_int " + std::to_string(kCursor) + "\npush_int 3\nop 1679\nreturn\n").ints.empty());
    EXPECT_TRUE(FramesUntil([&] { return interfaces->CurrentCursor() == kCursor; }, 120))
        << "current cursor " << interfaces->CurrentCursor();
    EXPECT_TRUE(Run("push_int -1\npush_int 0\nop 1679\nreturn\n").ints.empty());
    EXPECT_TRUE(FramesUntil([&] { return interfaces->CurrentCursor() == -1; }, 120))
        << "current cursor " << interfaces->CurrentCursor();
}

// The Beacon keeper has no model to pick but an overlay icon: the interface update places its
// 18 x 18 hover square over its head, and a right press inside the square (its far corner
// included) opens the box on the keeper's options alone, filed as the secondary list: content.py's
// first option "Talk-to" over the type's examine; no level for a type without one, no Cancel
// (that is the main list's), each option once although the frame may run several ticks. A press
// one pixel right of the square shows the ground under it instead.
TEST_F(StandardWorldMenu, TheHoveredOverlayIconOfAnNpcOffersItsOptions)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    Minimenu* menu = app->GetMinimenu();
    ASSERT_NE(menu, nullptr);
    NpcEntityList* npcs = ScriptAccess::Npcs(*app);
    ASSERT_NE(npcs, nullptr);
    const std::shared_ptr<NpcEntity> keeper = npcs->Find(kBeaconIndex);
    ASSERT_NE(keeper, nullptr) << Dump();
    // Placed once its sprite is ready: the square's corner is the projected head, in the view.
    ASSERT_TRUE(FramesUntil(
        [&] {
            const std::shared_ptr<OverheadIcon> icon = keeper->GetOverlayIcon();
            return icon != nullptr && icon->x > 0 && icon->y > 0;
        },
        600))
        << "the keeper's icon is never placed";
    const std::shared_ptr<OverheadIcon> icon = keeper->GetOverlayIcon();
    ASSERT_TRUE(icon->x + 18 < kWidth && icon->y + 18 < kHeight) << icon->x << ", " << icon->y;

    ASSERT_TRUE(RightPressAt(icon->x + 18, icon->y + 18)) << Dump();
    const std::string target = "<col=ffff00>Beacon keeper";
    // The open box's ticks put the late class (examine's descriptor 1003) below the ordinary one.
    const std::vector<std::pair<std::string, std::string>> rows = {{"Talk-to", target}, {"Examine", target}};
    FramesUntil([&] { return !menu->IsOpen() || Listed(*menu) == rows; }, 30);
    ASSERT_TRUE(menu->IsOpen());
    EXPECT_EQ(Listed(*menu), rows) << Text(Listed(*menu));
    // Each of the keeper's rows carries its quest's sprite (content.py's quest 4 links sprite 30)
    // and is measured wider than its text by the sprite's frame: offset 1 + width 3 + trailing 1.
    const auto talk = std::find_if(menu->Entries().begin(), menu->Entries().end(),
                                   [](const auto& e) { return e->m_verb == "Talk-to"; });
    ASSERT_NE(talk, menu->Entries().end());
    EXPECT_EQ((*talk)->m_spriteIds, std::vector<int32_t>{30});
    const std::shared_ptr<Font> font = menu->Style() != nullptr ? menu->Style()->GetFont() : nullptr;
    ASSERT_TRUE(font != nullptr && font->Face() != nullptr);
    const std::string text = menu->ComposeEntryText(**talk);
    const int32_t plain =
        Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *font->Face(), -1, false);
    int32_t extra = 0;
    EXPECT_TRUE(FramesUntil([&] { return (extra = menu->EntryWidth(**talk, *font) - plain) == 5; }, 60)) << extra;
    menu->Close(false);

    ASSERT_TRUE(RightPressAt(icon->x + 19, icon->y + 18)) << Dump();
    const std::vector<std::pair<std::string, std::string>> outside = Listed(*menu);
    EXPECT_TRUE(std::none_of(outside.begin(), outside.end(), [&](const auto& e) { return e.second == target; }))
        << Text(outside);
    EXPECT_TRUE(std::any_of(outside.begin(), outside.end(), [](const auto& e) { return e.first == "Walk here"; }))
        << Text(outside);
    menu->Close(false);
}

// A script's field-of-view limits (op 848: 23040 / 576 = 40 degrees wide, 35318.805 / 706 =
// 50.03 degrees the widest horizontal) narrow the orbit camera's image of the 1280 x 720 view
// to 720 x 50.03 / 40 = 900.48, the even width below it: 900. The world view takes that image
// size from the camera and masks the 380 pixels left out with a black bar of 190 at each side.
TEST_F(StandardWorldMenu, TheWorldViewMasksTheSidesTheCameraImageLeavesOut)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    const std::vector<int32_t> masked = {0, 60, 189, 1090, 1200, 1279};
    // A row clear of the main interface's panels (tools and chat above it, the bottom bar below).
    const int32_t row = 450;
    const std::vector<uint8_t> before = CaptureFrame();
    ASSERT_FALSE(before.empty());
    int32_t lit = 0;
    for (int32_t x : masked) lit += Pixel(before, x, row) != 0 ? 1 : 0;
    ASSERT_EQ(lit, int32_t(masked.size())) << "the world shows at the columns the masks will take";

    EXPECT_TRUE(Run("push_int 576\npush_int 576\npush_int 1000\npush_int 706\nop 848\nreturn\n").ints.empty());
    // The input pass takes the new image size, the next draw masks with it.
    std::vector<uint8_t> after;
    EXPECT_TRUE(FramesUntil([&] { after = CaptureFrame(); return !after.empty() && Pixel(after, 0, row) == 0; }, 30));
    ASSERT_FALSE(after.empty());
    for (int32_t x : masked) EXPECT_EQ(Pixel(after, x, row), 0u) << x;
    int32_t inside = 0;
    for (int32_t x = 190; x < 1090; x += 30) inside += Pixel(after, x, row) != 0 ? 1 : 0;
    EXPECT_EQ(inside, 30) << "the image between the bars";
}

// The NPC ranking byte the server sends (id 170, 128 - v, written by the game server's encoder
// after the world-ready packet) decides how the Miller's Examine is filed: 0 waits for the other
// options and files the first form (1003); 2 waits and files the second form (3003) whatever the
// levels; 3 files it at once; any other value files it at once too.
struct RankingCase {
    int32_t value;
    std::vector<std::string> actions;
};

class StandardWorldMenuRanking : public StandardWorldMenu, public ::testing::WithParamInterface<RankingCase> {};

TEST_P(StandardWorldMenuRanking, TheServersNpcRankingByteOrdersTheExamineOption)
{
    std::string script = s_script;
    const std::string ready = "packet 130\n";
    const size_t at = script.find(ready);
    ASSERT_NE(at, std::string::npos);
    script.insert(at + ready.size(), "control value-b " + std::to_string(GetParam().value) + "\n");
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, script, s_dir));
    Minimenu* menu = app->GetMinimenu();
    OverheadOverlay* overlay = ScriptAccess::Overlay(*app);
    NpcEntityList* npcs = ScriptAccess::Npcs(*app);
    ASSERT_TRUE(menu != nullptr && overlay != nullptr && npcs != nullptr);
    INpcOptionEntries* entries = overlay->Services().menu;
    ASSERT_NE(entries, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return npcs->Find(kNpcIndex) != nullptr; }, 600)) << Dump();
    ASSERT_NE(app->GetLoginReplyRecord(), nullptr);
    EXPECT_EQ(app->GetLoginReplyRecord()->pairB, GetParam().value);
    const std::shared_ptr<NpcEntity> miller = npcs->Find(kNpcIndex);
    app->GetGameClient()->mouse.OnMove(2.0f, 2.0f);
    Frame();
    Frame();
    ASSERT_TRUE(menu->SecondaryEntries().empty());

    entries->AddNpcEntries(*miller);
    std::vector<std::string> filed;
    for (const auto& e : menu->SecondaryEntries()) filed.push_back(std::to_string(e->ActionId()) + " " + e->m_verb);
    EXPECT_EQ(filed, GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(Values, StandardWorldMenuRanking,
                         ::testing::Values(RankingCase{0, {"11 Trade", "9 Talk-to", "1003 Examine"}},
                                           RankingCase{2, {"11 Trade", "9 Talk-to", "3003 Examine"}},
                                           RankingCase{3, {"1003 Examine", "11 Trade", "9 Talk-to"}},
                                           RankingCase{7, {"1003 Examine", "11 Trade", "9 Talk-to"}}),
                         [](const ::testing::TestParamInfo<RankingCase>& info) {
                             return "Byte" + std::to_string(info.param.value);
                         });

}  // namespace
}  // namespace mrv
