// The world's options under the mouse: the ground entry from the pick ray over flat ground (the
// tiles a python script computes from the camera matrices), NPC and player option texts and
// forms, item stacks and scenery, the target-mode entries and their parameter test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "app/input/ControllerCapture.h"
#include "app/input/Input.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "client/config/DefinitionLists.h"
#include "client/config/ParamMap.h"
#include "client/config/records/LocType.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/PlayerUpdateBlocks.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/menu/tests/MenuTestSupport.h"
#include "core/time/FrameClock.h"
#include "client/text/tests/TextExpected.h"

namespace mrv {
namespace {

// Records with parameters (the decoder's opcode 249 is not what these tests are about).
template <typename Record>
struct WithParams : Record {
    using Record::Record;
    // Hands the record a fresh map with this one pair in it. The key stays absent until the first
    // call, which lets a test compare a record without the parameter with one that has it.
    void Give(int32_t key, int32_t value)
    {
        auto map = std::make_shared<ParamMap>();
        Variant v;
        v.SetInt(value);
        map->Insert(key, std::move(v));
        this->SetParams(std::move(map));
    }
};

// Answers the menu's questions from plain fields, so a test can change the scene, the attack modes
// or the object definitions between two filings. The scene is a raw pointer to an object the test
// owns.
class SceneHost final : public test::MenuTestHost {
public:
    WorldScene* CurrentWorldScene() const override { return scene; }
    void ActiveNpcs(std::vector<std::shared_ptr<SceneEntity>>& out) const override { out = npcs; }
    int32_t NpcAttackMode() const override { return npcMode; }
    int32_t PlayerAttackMode() const override { return playerMode; }
    std::shared_ptr<ObjType> ObjectType(int32_t id) const override
    {
        const auto it = objects.find(id);
        // An unknown id gives a null definition; the stack test relies on this with object 99.
        return it != objects.end() ? it->second : nullptr;
    }
    // Parameter 77 has the default 0.
    bool ParamDefault(int32_t paramId, int32_t& value) const override
    {
        // The value is written even for an unknown parameter; the return value tells whether the
        // parameter exists.
        value = 0;
        return paramId == 77;
    }
    // Two colours that appear nowhere else in these tests, so the filed text shows which kind of
    // object the menu asked about.
    int32_t ObjectNameColour(bool members) const override { return members ? 0x123456 : 0xabcdef; }

    WorldScene* scene = nullptr;
    std::vector<std::shared_ptr<SceneEntity>> npcs;
    int32_t npcMode = 0;
    int32_t playerMode = 0;
    std::map<int32_t, std::shared_ptr<ObjType>> objects;
};

void SetText(ByteString& s, const std::string& text) { s.Assign(text.data(), text.size()); }

// Holds a menu in main state 30 and a level-5 local player named "Me" at index 0, with the tick
// fixed at 100. The helpers build NPCs, load a camera and turn the entry list into text, so a test
// can compare whole lists in one step.
class SceneOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu.OnMainStateChange(0, 30);
        local = std::make_shared<PlayerEntity>();
        local->name = "Me";
        // The first slot is the level that the NPC tests change and that the colour of a level
        // text is measured from.
        local->levels = {5, 5, -1, 0};
        host.localPlayer = local;
        host.localIndex = 0;
        host.players = {local};
        host.tick = 100;
    }

    // Each call makes its own definition, so a flag changed for one NPC does not reach another.
    // The index is also the entry's argument 1 and group key, as the option index test checks.
    std::shared_ptr<NpcEntity> Npc(const std::string& name, int32_t level, const std::vector<std::string>& options,
                                   int32_t index = 3)
    {
        // Built as WithParams although it is stored as an NpcType, which is what makes the cast to
        // WithParams in the parameter test valid.
        auto type = std::make_shared<WithParams<NpcType>>(nullptr, 700 + index);
        // Every option given, option 5 (the examine text by default) included.
        for (size_t i = 0; i < type->options.size(); ++i) SetText(type->options[i], i < options.size() ? options[i] : "");
        auto npc = std::make_shared<NpcEntity>();
        npc->name = name;
        npc->combatLevel = level;
        npc->index = uint32_t(index);
        npc->baseType = type;
        return npc;
    }
    NpcType& TypeOf(NpcEntity& npc) { return *npc.baseType; }

    // The filed entries after Cancel, top row first, as "action:verb|target".
    std::vector<std::string> Filed() const
    {
        std::vector<std::string> out;
        const auto& entries = menu.Entries();
        // Runs from the back and stops before index 0, where Cancel stands: with Cancel, A and B
        // in the list the result is B, A.
        for (size_t i = entries.size(); i > 1; --i) {
            const MinimenuEntry& e = *entries[i - 1];
            out.push_back(std::to_string(e.ActionId()) + ":" + e.m_verb + "|" + e.m_target);
        }
        return out;
    }
    // Returns the earliest filed match, or null when the action is absent. The pointer belongs to
    // the menu and must not be used after a clear.
    const MinimenuEntry* Find(int32_t action) const
    {
        for (const auto& e : menu.Entries())
            if (e->ActionId() == action) return e.get();
        return nullptr;
    }

    // The python script's camera in the scene's kept view, and its points: mouse x, mouse y,
    // then the tiles under them for a size-1 and a size-2 player.
    std::vector<std::array<int32_t, 6>> LoadCamera(WorldScene& scene)
    {
        const std::string path = test::ScratchDir() + "/scene_expected.txt";
        // Needs python3 on the path. The script writes the file in the order it is read below: a
        // line for the view matrix, a line for the projection, then six numbers for each point.
        EXPECT_EQ(std::system(("python3 " MRV_SCENE_EXPECTED " " + path).c_str()), 0);
        std::ifstream in(path);
        std::string line;
        for (Matrix4x4* m : {&scene.pickViewTransform, &scene.pickProjection}) {
            EXPECT_TRUE(std::getline(in, line));
            std::istringstream values(line);
            for (float& v : m->m) values >> v;
        }
        // Marks the matrices as kept, which a pick ray needs; it is set once both have been read.
        scene.pickViewKept = true;
        std::vector<std::array<int32_t, 6>> points;
        // Ends at the first incomplete group of six, so a missing or empty file gives no points.
        // Callers have to check for that, or their loops would pass without testing anything.
        for (std::array<int32_t, 6> p; in >> p[0] >> p[1] >> p[2] >> p[3] >> p[4] >> p[5];) points.push_back(p);
        return points;
    }

    // Declared before the menu, which keeps its address and is destroyed first.
    SceneHost host;
    Minimenu menu{nullptr, &host};
    std::shared_ptr<PlayerEntity> local;
};

// The argument is the local level minus the other character's, so negative values stand for a
// stronger opponent and run towards red. The cases take both edges of every band, for example -9
// and -7 for ff3000 with -10 and -6 as its neighbours.
TEST_F(SceneOptions, LevelColoursFollowTheDifferenceBands)
{
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {-30, "ff0000"}, {-10, "ff0000"}, {-9, "ff3000"}, {-7, "ff3000"}, {-6, "ff7000"}, {-4, "ff7000"},
        {-3, "ffb000"}, {-1, "ffb000"}, {0, "ffff00"},   {1, "c0ff00"},  {3, "c0ff00"},  {4, "80ff00"},
        {6, "80ff00"},  {7, "40ff00"},  {9, "40ff00"},   {10, "00ff00"}, {99, "00ff00"}};
    for (const auto& [d, colour] : cases) EXPECT_EQ(Minimenu::LevelColour(d), "<col=0x" + colour + ">") << d;
}

TEST_F(SceneOptions, NpcNamesCarryTheirLevelInTheDifferenceColour)
{
    struct Case {
        int32_t localLevel, npcLevel;
        std::string target;
    };
    // A level of 0 leaves the level text out. Otherwise the colour follows local minus NPC: 15 - 5
    // = 10 gives green, 5 - 15 = -10 gives red and 0 gives yellow.
    const std::vector<Case> cases = {
        {5, 0, "<col=ffff00>Goblin"},
        {15, 5, "<col=ffff00>Goblin<col=0x00ff00> (level: 5)"},
        {5, 15, "<col=ffff00>Goblin<col=0xff0000> (level: 15)"},
        {5, 5, "<col=ffff00>Goblin<col=0xffff00> (level: 5)"},
    };
    int32_t stamp = 1;
    for (const Case& c : cases) {
        menu.Clear(true);
        local->levels[0] = c.localLevel;
        // The stamp goes up with each case, so the once-per-stamp rule cannot suppress a filing
        // here.
        menu.AddNpcEntries(Npc("Goblin", c.npcLevel, {"Talk-to"}), false, ++stamp);
        EXPECT_EQ(Filed(), (std::vector<std::string>{"9:Talk-to|" + c.target})) << c.npcLevel;
    }
}

// Runs the same three options through the NPC attack modes and the definition's flag. The table
// shows three effects: Examine moved to the top, Attack and Examine in their late forms, and
// Attack left out altogether in mode 3.
TEST_F(SceneOptions, AttackModesPlaceAttackAndExamine)
{
    // Options 0 Attack, 1 Talk-to, 5 Examine; the NPC is above the local player.
    const std::vector<std::string> options = {"Attack", "Talk-to", "", "", "", "Examine"};
    struct Case {
        int32_t mode;
        int32_t priorityFlag;
        std::vector<std::string> filed;
    };
    // Local level 5 minus 7 is -2, which lies in the band of ffb000.
    const std::string t = "|<col=ffff00>Goblin<col=0xffb000> (level: 7)";
    // Filing order, last filed first: the deferred options come after the plain ones, and the
    // second form takes the late descriptors that the build sinks below the others.
    const std::vector<Case> cases = {
        {0, 0, {"9:Attack" + t, "10:Talk-to" + t, "1003:Examine" + t}},
        {0, 1, {"1003:Examine" + t, "9:Attack" + t, "10:Talk-to" + t}},
        {1, 1, {"3003:Examine" + t, "2009:Attack" + t, "10:Talk-to" + t}},
        {1, 0, {"9:Attack" + t, "10:Talk-to" + t, "1003:Examine" + t}},
        {2, 0, {"3003:Examine" + t, "2009:Attack" + t, "10:Talk-to" + t}},
        {3, 0, {"10:Talk-to" + t, "1003:Examine" + t}},
    };
    int32_t stamp = 1;
    for (const Case& c : cases) {
        // Starts each case from Cancel alone, since the expected lists are complete ones.
        menu.Clear(true);
        host.npcMode = c.mode;
        auto npc = Npc("Goblin", 7, options);
        TypeOf(*npc).modeFlag = c.priorityFlag;
        menu.AddNpcEntries(npc, false, ++stamp);
        EXPECT_EQ(Filed(), c.filed) << "mode " << c.mode << " flag " << c.priorityFlag;
        if (c.mode == 2) {
            // Filing alone puts 3003 and 2009 above 10. The build moves them down, so read from
            // the back the list is now Talk-to, Examine, Attack, Cancel.
            menu.Build();
            std::vector<int32_t> ids;
            for (const auto& e : menu.Entries()) ids.push_back(e->ActionId());
            EXPECT_EQ(ids, (std::vector<int32_t>{1006, 2009, 3003, 10})) << "late ones below Talk-to";
        }
        if (c.mode == 3) {
            const MinimenuEntry* examine = Find(1003);
            ASSERT_NE(examine, nullptr);
            // Examine has priority 1 here too, the value its verb gets in the filing tests.
            EXPECT_EQ(examine->m_priority, 1);
        }
    }
}

TEST_F(SceneOptions, NpcOptionIndexesAndTheirLatePartners)
{
    // Options 0 to 4 map to actions 9 to 13 and option 5 to 1003. The late form adds 2000, so
    // index 3 gives 12 and then 2012. An index outside the range, such as 7 or -1, falls back to
    // the action of option 0.
    const std::vector<std::tuple<int32_t, bool, int32_t>> cases = {
        {0, false, 9},   {1, false, 10},  {4, false, 13},  {5, false, 1003}, {7, false, 9},
        {7, true, 2009}, {3, true, 2012}, {5, true, 3003}, {-1, true, 2009}};
    auto npc = Npc("Cow", 0, {});
    for (const auto& [index, late, action] : cases) {
        menu.Clear(true);
        menu.AddNpcOption(npc, index, 44, "<col=ffff00>Cow", "Milk", late, nullptr, false, 2);
        // Cancel and the one option, so back() below is certain to be the entry just filed.
        ASSERT_EQ(menu.Entries().size(), 2u);
        const MinimenuEntry& e = *menu.Entries().back();
        EXPECT_EQ(e.ActionId(), action) << index << late;
        EXPECT_EQ(e.m_args[1], 3);
        // The group key is the NPC's index, so two NPCs with the same name and level text still
        // get separate groups.
        EXPECT_EQ(e.m_groupKey, 3);
        EXPECT_EQ(e.m_cursor, 44);
    }
}

// The stamp is remembered per character: a second call with stamp 7 files nothing, and stamp 8
// files the option again, which brings the count to 2.
TEST_F(SceneOptions, ACharacterIsFiledOncePerStamp)
{
    auto npc = Npc("Goblin", 0, {"Talk-to"});
    menu.AddNpcEntries(npc, false, 7);
    menu.AddNpcEntries(npc, false, 7);
    EXPECT_EQ(Filed().size(), 1u);
    menu.AddNpcEntries(npc, false, 8);
    EXPECT_EQ(Filed().size(), 2u);
    // A definition without the interactive flag offers nothing.
    auto shy = Npc("Shy", 0, {"Talk-to"}, 4);
    TypeOf(*shy).flag107 = false;
    menu.AddNpcEntries(shy, false, 9);
    EXPECT_EQ(Filed().size(), 2u);
}

TEST_F(SceneOptions, PlayerLevelTextsFormsAndTheWalkEntrysName)
{
    // The table slot picks the action, 44 plus the slot, and the second form adds 2000. Slot 2
    // with its flag set therefore files 2046, while slot 0 files 44 or 2044 depending on teams and
    // the attack-low flag.
    for (int32_t slot : {0, 2}) menu.Table()[size_t(slot)].text = slot == 0 ? "Attack" : "Follow";
    menu.Table()[2].flag = true;
    struct Case {
        std::array<int32_t, 4> levels;
        int32_t localTeam, team, attackLow;
        std::string target;
        std::vector<int32_t> actions;
    };
    // The fourth level decides the text in these cases: 25 shows a skill, 0 shows the combat level
    // and -1 shows nothing. With levels 90 and 99 the text is "90+9", the second number being the
    // difference, and 5 - 90 makes it red.
    const std::vector<Case> cases = {
        {{30, 30, -1, 25}, 0, 0, 0, "<col=ffffff>Zed (skill: 25)", {2046, 44}},
        {{90, 99, -1, 0}, 0, 0, 0, "<col=ffffff>Zed<col=0xff0000> (level: 90+9)", {2046, 44}},
        {{5, 5, -1, -1}, 0, 0, 0, "<col=ffffff>Zed", {2046, 44}},
        // Both teams set: the attack option's second form exactly for equal numbers.
        {{5, 5, -1, -1}, 3, 3, 0, "<col=ffffff>Zed", {2046, 2044}},
        {{5, 5, -1, -1}, 3, 4, 0, "<col=ffffff>Zed", {2046, 44}},
        {{5, 5, -1, -1}, 3, 4, 1, "<col=ffffff>Zed", {2046, 44}},
        // Otherwise the attack-low flag gives the second form.
        {{5, 5, -1, -1}, 0, 0, 1, "<col=ffffff>Zed", {2046, 2044}},
        {{5, 5, -1, -1}, 3, 0, 1, "<col=ffffff>Zed", {2046, 2044}},
    };
    int32_t stamp = 1;
    for (const Case& c : cases) {
        menu.Clear(true);
        // Filed before the player, because adding the player's options is what writes the name
        // into a walk entry already in the list.
        menu.AddWalkHereEntry(10, 11, 0);
        local->groupId = c.localTeam;
        auto player = std::make_shared<PlayerEntity>();
        player->name = "Zed";
        player->index = 9;
        player->levels = c.levels;
        player->groupId = c.team;
        PlayerBlockGroup state;
        // The attack-low flag reaches the player through an update block, as the value of the one
        // group marked in the mask.
        state.mask = PlayerBlockBit::kStateB;
        state.stateB = c.attackLow;
        ApplyPlayerUpdateBlocks(state, *player, PlayerBlockTargets{});
        menu.AddPlayerEntries(player, ++stamp);
        std::vector<int32_t> actions;
        const auto& entries = menu.Entries();
        for (size_t i = entries.size(); i-- > 0;) {
            if (entries[i]->ActionId() == 23 || entries[i]->ActionId() < 0) continue;
            // The target text picks out this player's options, which leaves Cancel out of the
            // comparison.
            if (entries[i]->m_target == c.target) actions.push_back(entries[i]->ActionId());
        }
        // Sorted downwards, so the case table does not depend on the order in which the options
        // were filed.
        std::sort(actions.begin(), actions.end(), std::greater<>());
        EXPECT_EQ(actions, c.actions) << c.target << " teams " << c.localTeam << "/" << c.team << " flag " << c.attackLow;
        const MinimenuEntry* walk = Find(23);
        ASSERT_NE(walk, nullptr);
        // The colour tag is 12 characters long; it is cut off and put back, so the walk entry is
        // expected to carry the full name and level text of the player.
        EXPECT_EQ(walk->m_extraText, "<col=ffffff>" + c.target.substr(12)) << c.target;
    }
    // The local player itself files nothing outside target mode.
    menu.Clear(true);
    menu.AddPlayerEntries(local, 99);
    EXPECT_TRUE(Filed().empty());
}

// Puts three objects on one tile, one for each source of the name colour: the definition's own,
// the host's colour for members' objects and the host's colour for the rest.
TEST_F(SceneOptions, StacksTakeTheirNameColourAndGroundOptions)
{
    auto own = std::make_shared<ObjType>(nullptr, 10);
    SetText(own->name, "Coins");
    own->nameColourGiven = true;
    own->nameColour = 0xff9040;
    // Ground option 2 files action 20 and option 5 files 1004, as the list below shows.
    SetText(own->groundOptions[2], "Take");
    auto members = std::make_shared<ObjType>(nullptr, 11);
    SetText(members->name, "Rune");
    members->members = true;
    SetText(members->groundOptions[2], "Take");
    auto other = std::make_shared<ObjType>(nullptr, 12);
    SetText(other->name, "Bones");
    SetText(other->groundOptions[2], "Take");
    SetText(other->groundOptions[5], "Examine");
    host.objects = {{10, own}, {11, members}, {12, other}};
    SceneNodeRegistry::Create();
    auto stack = std::make_shared<ItemStackEntity>();
    stack->node = new SceneNode(0);
    // A tile is 512 units wide and the offset inside it is dropped: 3684 / 512 gives tile 7 and
    // 4908 / 512 gives tile 9.
    stack->SetPosition(512.0f * 7 + 100, 0.0f, 512.0f * 9 + 300);
    for (int32_t id : {10, 11, 12}) stack->AddEntry(id, 1);
    menu.AddStackEntries(stack);
    // The last object first; each object's options 5 down to 0.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"20:Take|<col=ff9040>Coins", "20:Take|<col=123456>Rune",
                                                 "20:Take|<col=abcdef>Bones", "1004:Examine|<col=abcdef>Bones"}));
    const MinimenuEntry& coins = *menu.Entries().back();
    EXPECT_EQ(coins.m_args[1], 10);
    EXPECT_EQ(coins.m_args[2], 7);
    EXPECT_EQ(coins.m_args[3], 9);
    EXPECT_EQ(coins.m_groupKey, 0);
    // An object without a definition ends the stack's options.
    menu.Clear(true);
    // Added last, so it is the first object visited. The walk ends there, and the three objects
    // with definitions file nothing either.
    stack->AddEntry(99, 1);
    menu.AddStackEntries(stack);
    EXPECT_TRUE(Filed().empty());
    stack.reset();
    // The entries may still hold the stack and through it the node, so both the stack pointer and
    // the list are emptied before the registry goes.
    menu.Clear(true);
    SceneNodeRegistry::Destroy();
}

// A view of size 0 would divide by zero: it files nothing, however the camera stands.
TEST_F(SceneOptions, AViewWithoutAreaFilesNothing)
{
    WorldScene scene;
    // The view counts as kept, so the missing area is the one reason left for filing nothing.
    scene.pickViewKept = true;
    host.scene = &scene;
    for (auto [w, h] : {std::pair{0, 600}, std::pair{800, 0}, std::pair{0, 0}}) {
        menu.Clear(true);
        menu.AddSceneEntries(0, 0, w, h);
        EXPECT_TRUE(Filed().empty()) << w << "x" << h;
    }
}

// The python script's tiles under mouse points of a fixed camera over flat ground (height 0
// outside any loaded square), for a size-1 and a size-2 local player.
TEST_F(SceneOptions, WalkHereFilesTheTileUnderTheMouse)
{
    WorldScene scene;
    const std::vector<std::array<int32_t, 6>> expected = LoadCamera(scene);
    host.scene = &scene;
    int32_t points = 0;
    for (const auto& [mx, my, x1, z1, x2, z2] : expected) {
        for (int32_t size : {1, 2}) {
            local->size = size;
            menu.Clear(true);
            menu.AddSceneEntries(mx, my, 800, 600);
            const int32_t x = size == 1 ? x1 : x2, z = size == 1 ? z1 : z2;
            const MinimenuEntry* walk = Find(23);
            ASSERT_NE(walk, nullptr) << mx << "," << my;
            EXPECT_EQ(walk->m_verb, "Walk here");
            EXPECT_EQ(walk->m_args[1], 0);
            EXPECT_EQ(walk->m_args[2], x) << mx << "," << my << " size " << size;
            EXPECT_EQ(walk->m_args[3], z) << mx << "," << my << " size " << size;
            // The tile's x stands above the low 16 bits and z within them, so entries for one tile
            // share a key.
            EXPECT_EQ(walk->m_groupKey, x << 16 | z);
            ++points;
        }
    }
    // Guards against an empty script output: more than 40 checks need at least 21 points, each
    // tried with two sizes.
    EXPECT_GT(points, 40);

    // Face-here mode files the other verb on the same tile.
    local->size = 1;
    // The mode swaps the action of the ground entry, 60 for 23. It is switched back afterwards so
    // that the last check differs from the normal case by the missing player alone.
    menu.SetFaceHereMode(true);
    menu.Clear(true);
    menu.AddSceneEntries(400, 300, 800, 600);
    EXPECT_NE(Find(60), nullptr);
    EXPECT_EQ(Find(23), nullptr);
    menu.SetFaceHereMode(false);

    // Without a local player there is no level to march the ground on.
    host.localPlayer = nullptr;
    menu.Clear(true);
    menu.AddSceneEntries(400, 300, 800, 600);
    EXPECT_TRUE(Filed().empty());
}

// Target mode from a component of the record packer's interface: the mask bits choose what is
// offered, the parameter test what qualifies, and a closed source ends target mode.
class InterfaceHost final : public IInterfaceHost {
public:
    // A fixed 800 by 600 buffer, the same size as the view the scene tests pass to
    // AddSceneEntries.
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    MouseCapture* Mouse() const override { return mouse; }
    KeyboardCapture* Keyboard() const override { return keys; }
    ControllerCapture* Controller() const override { return pad; }
    IInterfaceMenu* Menu() const override { return menu; }
    // The same main state the menu was put into by the fixture.
    int32_t MainState() const override { return 30; }
    // Null until SceneTargets::SetUp points them at the fixture's own members, which this host
    // does not own.
    MouseCapture* mouse = nullptr;
    KeyboardCapture* keys = nullptr;
    ControllerCapture* pad = nullptr;
    IInterfaceMenu* menu = nullptr;
};

// Adds a live interface manager to the scene fixture, with interface 1 loaded from component
// records on disk. One of its components serves as the source of target mode, and the menu learns
// of that mode through the host's manager pointer.
class SceneTargets : public SceneOptions {
protected:
    void SetUp() override
    {
        SceneOptions::SetUp();
        // The pointers are filled in before the manager's first update, as the manager works
        // through this host.
        walkHost.mouse = &mouse;
        walkHost.keys = &keys;
        walkHost.pad = &pad;
        walkHost.menu = &menu;
        host.interfaces = &manager;
        // Sets the frame clock to a fixed time before the manager's first update, so the run does
        // not depend on the real clock.
        FrameClock::UpdateAt(1'000'000'000);
        // Groups are looked up by interface id, so interface 1 needs two places, the first of them
        // empty.
        groups.groups.resize(2);
        // The records are appended in the order of their file numbers, which makes igroup1_3 the
        // component with index 3 that is fetched below.
        for (int32_t f = 0; f < 5; ++f) {
            std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat",
                             std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            PacketT packet(bytes.size());
            std::copy(bytes.begin(), bytes.end(), packet.Data());
            groups.groups[1].push_back(std::move(packet));
        }
        manager.CreateInterfaceList(&groups, nullptr);
        manager.SetRootInterfaceId(1);
        manager.Update(true);
        const ArchiveStatus* status = nullptr;
        // The id packs the interface above the component: (1 << 16) | 3 is component 3 of
        // interface 1. It can be fetched once the list exists and interface 1 has been made the
        // root.
        source = manager.Interfaces()->GetComponent(status, (1 << 16) | 3, -1);
        ASSERT_TRUE(source);
        source->targetVerb = "Use";
        source->opBase = "Key";
    }
    // Target mode with the mask bits and parameter 77 (default 0), or -1.
    void Target(int32_t mask, int32_t param)
    {
        // The target mask sits in the settings from bit 11 up, so mask bit 6 is bit 17 of the
        // settings. It has to be written before target mode is entered.
        source->settings = uint32_t(mask) << 11;
        source->targetParam = param;
        const std::string name = "Key";
        manager.EnterTargetMode(source, &name);
        ASSERT_TRUE(manager.TargetMode());
        // A failed check here returns from this helper alone, not from the test that called it.
        ASSERT_EQ(manager.TargetMask(), mask);
    }

    // The captures take this layer by reference, and the manager takes the host. The order of
    // these members keeps each of them alive longer than its users.
    InputLayer layer;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    KeyboardCapture keys{layer};
    ControllerCapture pad{layer};
    InterfaceHost walkHost;
    GroupTable groups;
    InterfaceManager manager{nullptr, &walkHost};
    std::shared_ptr<Component> source;
};

TEST_F(SceneTargets, TheParameterTestDecidesTheNpcsUseOnEntry)
{
    struct Case {
        int32_t mask, param;
        bool hasParam;
        int32_t value;
        bool filed;
    };
    // Bit 1 offers NPCs, and bit 2 alone does not. With parameter 77 the value must differ from
    // its default 0: a 3 passes, a 0 fails, and a missing parameter reads as the default and fails
    // as well. Parameter -1 means no test.
    const std::vector<Case> cases = {
        {1 << 1, 77, true, 3, true},   {1 << 1, 77, true, 0, false}, {1 << 1, 77, false, 0, false},
        {1 << 1, -1, false, 0, true},  {1 << 2, -1, false, 0, false},
    };
    int32_t stamp = 1;
    for (const Case& c : cases) {
        menu.Clear(true);
        Target(c.mask, c.param);
        auto npc = Npc("Goblin", 0, {"Attack", "Talk-to"});
        if (c.hasParam) static_cast<WithParams<NpcType>&>(*npc->baseType).Give(77, c.value);
        menu.AddNpcEntries(npc, false, ++stamp);
        // Nothing but the target entry in target mode.
        EXPECT_EQ(Filed(), c.filed ? std::vector<std::string>{"8:Use|Key -> <col=ffff00>Goblin"}
                                   : std::vector<std::string>{})
            << c.mask << " " << c.param << " " << c.value;
        // Leaves target mode, so that the next case enters it anew with its own mask and
        // parameter.
        manager.ExitTargetMode();
    }
}

// The source's two target cursors as its record (or script 1106) gives them: the first goes to
// the target entries, the second to entries without a cursor of their own, and outside target
// mode those have none.
TEST_F(SceneTargets, TargetEntriesTakeTheTargetModeCursorOthersTheDefaultCursor)
{
    // Both cursors are set before target mode is entered, which is when the source's values come
    // into use.
    source->targetOptionCursor = 7;
    source->targetModeCursor = 9;
    auto npc = Npc("Goblin", 0, {"Attack", "Talk-to"});
    menu.Clear(true);
    Target(1 << 1, -1);
    menu.AddNpcEntries(npc, false, 2);
    const MinimenuEntry* use = Find(8);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->m_cursor, 7);
    // Filed by hand with cursor -1, the mark for an entry that has none of its own.
    menu.AddEntry("Look", "", -1, GetMinimenuAction(1006), nullptr, -1, 0, 0, 0, false, false, -1, false, true, nullptr,
                  false, 2);
    EXPECT_EQ(menu.Entries().back()->m_cursor, 9) << "no cursor of its own, in target mode";
    manager.ExitTargetMode();

    menu.Clear(true);
    menu.AddNpcEntries(npc, false, 3);
    ASSERT_EQ(Filed().size(), 2u) << "attack and talk-to";
    // Starts at 1 to leave out Cancel, which is not filed by the NPC.
    for (size_t i = 1; i < menu.Entries().size(); ++i)
        EXPECT_EQ(menu.Entries()[i]->m_cursor, -1) << "outside target mode the last source's cursors are gone";
}

// The scene-entry cursor the scripts set beside the default cursor (instruction 1679) goes to
// every scene option without a cursor of its own, an NPC's, a scenery object's and a ground
// item's alike; a cursor the definition gives is kept.
TEST_F(SceneTargets, SceneOptionsWithoutACursorTakeTheScriptsSceneEntryCursor)
{
    // The second value, 12, is the one expected on the scene entries below; the first, 4, must not
    // turn up on any of them.
    manager.SetDefaultCursor(4, 12);
    SceneNodeRegistry::Create();
    {
        auto npc = Npc("Goblin", 0, {"Talk-to"});
        LocShapeBlock placed;
        std::shared_ptr<LocEntity> loc =
            LocEntity::CreatePooled(new SceneNode(0), nullptr, 0, 4242, placed, 0, 0, 50, 60, 50, 60, int8_t(0), -1, 0);
        auto door = std::make_shared<LocType>(nullptr, 4242);
        SetText(door->name, "Oak door");
        SetText(door->options[0], "Open");
        SetText(door->options[1], "Knock");
        // A cursor for option 0 only.
        ASSERT_TRUE(door->values190.Resize(2, 0));
        // Cursors are looked up by option index, and -1 stands for no cursor, so "Knock" has to
        // take the script's 12 while "Open" keeps 33.
        door->values190[0] = 33;
        door->values190[1] = -1;
        loc->activeType = door;
        loc->baseType = door;
        auto coins = std::make_shared<ObjType>(nullptr, 10);
        SetText(coins->name, "Coins");
        SetText(coins->groundOptions[2], "Take");
        auto bones = std::make_shared<ObjType>(nullptr, 12);
        SetText(bones->name, "Bones");
        SetText(bones->groundOptions[2], "Bury");
        ASSERT_TRUE(bones->groundCursors.Resize(3, 0));
        // Resize filled the new places with 0, so they are set to -1 to mean "none" before option
        // 2 gets its cursor.
        for (int32_t& c : bones->groundCursors) c = -1;
        bones->groundCursors[2] = 7;
        host.objects = {{10, coins}, {12, bones}};
        auto stack = std::make_shared<ItemStackEntity>();
        stack->node = new SceneNode(0);
        stack->SetPosition(512.0f * 7, 0.0f, 512.0f * 9);
        for (int32_t id : {10, 12}) stack->AddEntry(id, 1);

        menu.Clear(true);
        menu.AddNpcEntries(npc, false, 2);
        menu.AddLocEntries(loc);
        menu.AddStackEntries(stack);
        std::map<std::string, int32_t> cursors;
        // Keyed by verb, which is why the two objects have different ones: "Take" on both would
        // leave a single element. "Examine" comes from the door's default option 5.
        for (size_t i = 1; i < menu.Entries().size(); ++i) cursors[menu.Entries()[i]->m_verb] = menu.Entries()[i]->m_cursor;
        EXPECT_EQ(cursors, (std::map<std::string, int32_t>{
                               {"Talk-to", 12}, {"Open", 33}, {"Knock", 12}, {"Examine", 12}, {"Take", 12}, {"Bury", 7}}));
        // The object, the stack and the entries that may hold them go before the registry does.
        loc.reset();
        stack.reset();
        menu.Clear(true);
    }
    SceneNodeRegistry::Destroy();
}

TEST_F(SceneTargets, TilesNeedTheirBitAndALiveSource)
{
    WorldScene scene;
    const std::vector<std::array<int32_t, 6>> expected = LoadCamera(scene);
    ASSERT_FALSE(expected.empty());
    const auto [mx, my, tileX, tileZ, x2, z2] = expected.front();
    (void)x2, (void)z2;
    host.scene = &scene;

    menu.AddSceneEntries(mx, my, 800, 600);
    // The baseline: the same press files a walk entry here, so an empty list in the next step is
    // due to target mode.
    const MinimenuEntry* walk = Find(23);
    ASSERT_NE(walk, nullptr) << "outside target mode";
    EXPECT_EQ(walk->m_args[2], tileX);
    EXPECT_EQ(walk->m_args[3], tileZ);

    // Target mode without the tile bit: no ground entry at all.
    menu.Clear(true);
    Target(1 << 1, -1);
    menu.AddSceneEntries(mx, my, 800, 600);
    EXPECT_TRUE(Filed().empty());
    manager.ExitTargetMode();

    // With it: the tile target entry.
    menu.Clear(true);
    Target(1 << 6, -1);
    menu.AddSceneEntries(mx, my, 800, 600);
    // The tile entry has a bare arrow as its target, with no name on either side of it.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"59:Use| -> "}));
    EXPECT_EQ(menu.Entries().back()->m_args[2], tileX);

    // A source the interface list does not hold (a closed one): target mode ends and nothing
    // is filed.
    manager.ExitTargetMode();
    // The interface id 5 was never loaded, so the list cannot find this component although the
    // test still holds it alive.
    auto gone = std::make_shared<ButtonComponent>(nullptr, 0);
    gone->interfaceId = 5;
    gone->componentIndex = 9;
    gone->settings = 1u << (11 + 6);
    gone->targetVerb = "Use";
    const std::string name = "Key";
    manager.EnterTargetMode(gone, &name);
    // Entering succeeds with such a source; the lookup that ends the mode happens when scene
    // entries are filed.
    ASSERT_TRUE(manager.TargetMode());
    menu.Clear(true);
    menu.AddSceneEntries(mx, my, 800, 600);
    EXPECT_TRUE(Filed().empty());
    EXPECT_FALSE(manager.TargetMode());
}

// A scenery object's options (last first), its cursors, and in target mode only its target entry
// with the placed definition's id.
TEST_F(SceneTargets, SceneryOptionsAndItsTargetEntry)
{
    SceneNodeRegistry::Create();
    {
        LocShapeBlock placed;
        std::shared_ptr<LocEntity> loc =
            LocEntity::CreatePooled(new SceneNode(0), nullptr, 0, 4242, placed, 0, 0, 50, 60, 50, 60, int8_t(0), -1, 0);
        // The object has two definitions with different ids. The active one, 4243, supplies the
        // name, the options and the parameters, and the placed one, 4242, supplies the id in the
        // entry.
        auto current = std::make_shared<WithParams<LocType>>(nullptr, 4243);
        SetText(current->name, "Oak door");
        SetText(current->options[0], "Open");
        SetText(current->options[1], "Knock");
        loc->activeType = current;
        loc->baseType = std::make_shared<LocType>(nullptr, 4242);
        menu.AddLocEntries(loc);
        // Option 5 is the examine text by default.
        EXPECT_EQ(Filed(), (std::vector<std::string>{"3:Open|<col=00ffff>Oak door", "4:Knock|<col=00ffff>Oak door",
                                                     "1002:Examine|<col=00ffff>Oak door"}));
        const MinimenuEntry& open = *menu.Entries().back();
        EXPECT_EQ(open.m_args[1], 4242) << "the placed definition's id";
        EXPECT_EQ(open.m_args[2], 50);
        EXPECT_EQ(open.m_args[3], 60);
        // Tile (50, 60) gives 50 * 65536 + 60 = 3276860.
        EXPECT_EQ(open.m_groupKey, 50 << 16 | 60);

        menu.Clear(true);
        // Scenery is offered by bit 2. The active definition has no parameter 77 yet, so it reads
        // as the default 0 and does not qualify.
        Target(1 << 2, 77);
        menu.AddLocEntries(loc);
        EXPECT_TRUE(Filed().empty()) << "without the parameter";
        // The value 3 differs from the default. The same object files its target entry on the next
        // call, so scenery has no once-per-stamp rule in the way here.
        current->Give(77, 3);
        menu.AddLocEntries(loc);
        EXPECT_EQ(Filed(), (std::vector<std::string>{"2:Use|Key -> <col=00ffff>Oak door"}));
        loc.reset();
        menu.Clear(true);
    }
    SceneNodeRegistry::Destroy();
}

TEST_F(SceneTargets, PlayersInTargetMode)
{
    // Two bits, so that the other player and the local player are both offered, with actions 15
    // and 16.
    Target((1 << 3) | (1 << 4), -1);
    menu.Table()[0].text = "Follow";
    auto player = std::make_shared<PlayerEntity>();
    player->name = "Zed";
    player->index = 9;
    player->levels = {5, 5, -1, -1};
    menu.AddPlayerEntries(player, 5);
    // The same stamp as for the other player does no harm, as it is kept per character. The entry
    // says "Self" in place of the name "Me".
    menu.AddPlayerEntries(local, 5);
    // The other player's target entry and (unlike NPCs) its options; the local player's own.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"16:Use|Key -> <col=ffffff>Self", "44:Follow|<col=ffffff>Zed",
                                                 "15:Use|Key -> <col=ffffff>Zed"}));
}

// The operations the scripts and the interface runtime call.
TEST_F(SceneOptions, NpcsUnderTheMouseNeedASceneAndTheLocalLevel)
{
    auto npc = Npc("Goblin", 0, {"Talk-to"});
    menu.AddNpcEntriesOnLevel(npc);
    EXPECT_TRUE(Filed().empty()) << "no world scene";
    WorldScene scene;
    host.scene = &scene;
    npc->level = 1;
    menu.AddNpcEntriesOnLevel(npc);
    EXPECT_TRUE(Filed().empty()) << "another level";
    // The earlier refusals must not count as a filing for this tick, since the call below still
    // has to succeed with the tick unchanged at 100.
    npc->level = local->level;
    menu.AddNpcEntriesOnLevel(npc);
    menu.AddNpcEntriesOnLevel(npc);
    ASSERT_EQ(menu.SecondaryEntries().size(), 1u) << "secondary, once per tick stamp";
    EXPECT_EQ(menu.SecondaryEntries().back()->m_verb, "Talk-to");
}

// An NPC the scene pass picks under the mouse is filed again, as the secondary list, when its
// overhead icon is under the mouse in the same tick (once per tick however often the icon asks),
// and a right press then opens the box on its options alone.
TEST_F(SceneOptions, TheNpcThePassFiledIsFiledAgainUnderItsIcon)
{
    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    host.font = font.font;
    host.UseStandardConditions();
    WorldScene scene;
    const std::vector<std::array<int32_t, 6>> expected = LoadCamera(scene);
    ASSERT_FALSE(expected.empty());
    const auto [mx, my, tileX, tileZ, x2, z2] = expected.front();
    (void)x2, (void)z2;
    host.scene = &scene;
    SceneNodeRegistry::Create();
    {
        // Standing on the tile under the mouse, its screen circle around the mouse (y from the
        // bottom), the camera beside it.
        auto npc = Npc("Miller", 0, {"Talk-to", "Trade"});
        npc->level = local->level;
        npc->node = new SceneNode(0);
        // The middle of the tile: 512 units for each tile and half a tile on top.
        const Vector3 at{512.0f * float(tileX) + 256.0f, 0.0f, 512.0f * float(tileZ) + 256.0f};
        npc->node->SetPosition(at);
        npc->position = at;
        // The circle counts y from the bottom of the 600-high view while the mouse counts from the
        // top, hence 600 - my. The radius is 8.
        npc->screenCircle = {mx, 600 - my, 8, true};
        scene.lastRenderPosition = at;
        scene.focusLevel = npc->level;
        scene.AddPickable(npc);
        ASSERT_EQ(scene.Pickables().size(), 1u);

        menu.Clear(true);
        menu.AddSceneEntries(mx, my, 800, 600);
        const std::string target = "|<col=ffff00>Miller";
        ASSERT_EQ(Filed(), (std::vector<std::string>{"9:Talk-to" + target, "10:Trade" + target, "23:Walk here|"}))
            << "the pass picks the NPC";
        // The scene pass has just filed this NPC in the same tick, so the icon's filing must not
        // be blocked by that; the second icon call must be.
        menu.AddNpcEntriesOnLevel(npc);
        menu.AddNpcEntriesOnLevel(npc);
        std::vector<std::string> secondary;
        for (const auto& e : menu.SecondaryEntries()) secondary.push_back(std::to_string(e->ActionId()) + ":" + e->m_verb);
        EXPECT_EQ(secondary, (std::vector<std::string>{"10:Trade", "9:Talk-to"}));

        // The press has to be in place before the build, since the build is what opens the box in
        // answer to it.
        host.Press(2, float(mx), float(my));
        menu.Build();
        ASSERT_TRUE(menu.IsOpen());
        std::vector<std::string> rows;
        // Runs down to index 0, unlike Filed(), so that a Cancel entry or the walk entry left in
        // the box would show up.
        for (size_t i = menu.Entries().size(); i-- > 0;) rows.push_back(menu.Entries()[i]->m_verb);
        EXPECT_EQ(rows, (std::vector<std::string>{"Talk-to", "Trade"})) << "the box shows the NPC's options alone";
        menu.Close(false);
        // The scene, the test and the menu can each hold the NPC, so all three let go before the
        // registry is destroyed.
        scene.ClearPickables();
        npc.reset();
        menu.Clear(true);
    }
    SceneNodeRegistry::Destroy();
}

TEST_F(SceneOptions, TheAttackOptionIndexFollowsTheTexts)
{
    struct Step {
        size_t slot;
        const char* text;
        int32_t index;
    };
    // The steps share one table. The second "Attack" in slot 4 does not displace slot 2. When slot
    // 2 becomes "Follow" the index falls to -1 although slot 4 still says "Attack"; it is found
    // once slot 4 itself is updated. Lower-case "attack" does not count.
    for (const Step& s : {Step{2, "Attack", 2}, Step{4, "Attack", 2}, Step{2, "Follow", -1}, Step{4, "Attack", 4},
                          Step{5, "attack", 4}}) {
        menu.Table()[s.slot].text = s.text;
        // Called after the text is written, as it reads the slot's new text.
        menu.UpdateAttackPlayerOp(s.slot);
        EXPECT_EQ(menu.TableIndex(), s.index) << s.slot << " " << s.text;
    }
}

// Checks two rules of the menu's outer calls: a switch to script driving closes an open box first,
// and the target-mode getters return null until target mode is on.
TEST_F(SceneTargets, ScriptDrivingClosesTheBoxAndTheSecondEntryNeedsTargetMode)
{
    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    host.font = font.font;
    host.objectDefaults.menuShowsSingleEntry = true;
    menu.AddWalkHereEntry(3, 4, 0);
    menu.Build();
    menu.Open(10.0f, 10.0f);
    ASSERT_TRUE(menu.IsOpen());
    menu.SetScriptDriven(true);
    EXPECT_FALSE(menu.IsOpen()) << "closed before switching";
    EXPECT_TRUE(menu.IsScriptDriven());
    menu.SetScriptDriven(false);

    menu.Clear(true);
    // Two entries, so that the build has both a default and a second one to choose.
    menu.AddWalkHereEntry(3, 4, 0);
    menu.AddWalkHereEntry(5, 6, 0);
    menu.Build();
    EXPECT_EQ(menu.GetTargetSecondEntry(), nullptr) << "outside target mode";
    EXPECT_EQ(menu.GetTargetDefaultEntry(), nullptr);
    // Entered after the build and without another one, so the getters test the mode at the time of
    // the call.
    Target(1 << 6, -1);
    // Without this check the comparison below would also hold for two null pointers.
    ASSERT_NE(menu.SecondEntry(), nullptr);
    EXPECT_EQ(menu.GetTargetSecondEntry(), menu.SecondEntry());
    EXPECT_EQ(menu.GetTargetDefaultEntry(), menu.DefaultEntry());
}

}  // namespace
}  // namespace mrv
