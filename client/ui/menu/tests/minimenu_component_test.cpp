// Component options filed by the interface manager's walk over the record packer's interface:
// which option texts a component's settings and hooks offer, the target-mode entry and its
// parameter test, the continue option, and the one group they form.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/input/ControllerCapture.h"
#include "app/input/Input.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "client/config/DefinitionLists.h"
#include "client/config/ParamMap.h"
#include "client/config/records/QuestType.h"
#include "client/state/RequirementDefinitions.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ScriptEvent.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/ui/menu/tests/MenuTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Packets are pushed in file order, so a packet's position in group 1 is its component's number in
// the file name. A file that can't be opened reads as no bytes and still adds an empty packet,
// which keeps the later positions in place.
GroupTable InterfaceGroups()
{
    GroupTable table;
    // The position in groups is the interface id. Group 0 stays empty, so the packed interface
    // sits at 1, the id SetUp makes the root.
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

// Gives the manager a fixed 800 by 600 screen and main state 30. The pointers are borrowed from
// the fixture and stay null until SetUp fills them, which has to happen before the first update.
class WalkHost final : public IInterfaceHost {
public:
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
    IScriptRunner* Scripts() const override { return scripts; }
    int32_t MainState() const override { return 30; }

    MouseCapture* mouse = nullptr;
    IScriptRunner* scripts = nullptr;
    KeyboardCapture* keys = nullptr;
    ControllerCapture* pad = nullptr;
    IInterfaceMenu* menu = nullptr;
};

// Records the option indices of the option hooks (38) that selections run.
class OpHookLog final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent& event, int32_t) override
    {
        // 3800 is the script id the tests give to hook 38. A script on another hook, such as 4400
        // on hook 44, leaves no trace here, so ops counts selections alone.
        if (event.scriptId == 3800) ops.push_back(event.opIndex);
    }
    void RunInterfaceLoadHooks(uint32_t) override {}
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType&, int32_t, int32_t) override {}
    void RunTriggerWithArgs(const TriggerType&, int32_t, int32_t, int32_t, int32_t) override {}
    void RunCharacterTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<SceneEntity>, int32_t) override {}
    void RunLocTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<LocEntity>) override {}
    void RunItemStackTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<ItemStackEntity>) override {}
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override {}

    std::vector<int32_t> ops;
};

class ParamHost final : public test::MenuTestHost {
public:
    bool ParamDefault(int32_t paramId, int32_t& value) const override
    {
        // Parameter 77 exists with default 0. Another id also sets value to 0 but returns false,
        // so the return value is what tells the two apart.
        value = 0;
        return paramId == 77;
    }
    void ObjectQuestSprites(int32_t objectId, std::vector<int32_t>& out) const override
    {
        out.clear();
        if (objectId == 500) out = {31, 32};
    }
};

// Quests 1 to 3 with sprites 40, none, 42.
class Quests final : public RequirementDefinitions {
public:
    bool Ready() override { return ready; }
    VarTypeRef PlayerVarType(int32_t) override { return {}; }
    VarBitTypeRef VarBitType(int32_t) override { return {}; }
    std::shared_ptr<QuestType> Quest(int32_t id) override
    {
        // Ids outside 1 to 3 give null, which stands for an unknown quest. Inside the range, id 1
        // gives 40, id 3 gives 42, and id 2 gives -1 for no sprite.
        if (id < 1 || id > 3) return nullptr;
        auto quest = std::make_shared<QuestType>(nullptr, id);
        quest->linkedId = id == 2 ? -1 : 39 + id;
        return quest;
    }
    int32_t QuestCount() override { return 4; }
    std::shared_ptr<RequirementListType> RequirementList(int32_t, const ArchiveStatus**) override { return nullptr; }
    int32_t RequirementListCount() override { return 0; }
    const LevelTableEntry* StatDefinition(int32_t) override { return nullptr; }

    bool ready = true;
};

// Drives the real path from walk to menu: the manager's update looks at the component under the
// mouse, files its options through the host's menu pointer, and Filed() reads them back. Tests
// change the component's fields, call Tick() and compare the list.
class ComponentOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        walkHost.mouse = &mouse;
        walkHost.keys = &keys;
        walkHost.pad = &pad;
        walkHost.menu = &menu;
        walkHost.scripts = &opHooks;
        menuHost.interfaces = &manager;
        FrameClock::UpdateAt(now);
        groups = InterfaceGroups();
        manager.CreateInterfaceList(&groups, nullptr);
        manager.SetRootInterfaceId(1);
        // One update runs before the root interface is asked for, and it already needs the host
        // pointers, the groups and the root id set above.
        Tick();
        root = manager.RootInterface();
        ASSERT_TRUE(root);
        // The packer's rectangle (component 2) becomes the only root, under the mouse.
        const ArchiveStatus* status = nullptr;
        // The packed id holds the interface in the upper 16 bits and the component in the lower
        // ones: (1 << 16) | 2 is 65538. The last argument, -1, is the child index of a component
        // that is no child.
        component = manager.Interfaces()->GetComponent(status, (1 << 16) | 2, -1);
        ASSERT_TRUE(component);
        component->baseX = 10;
        component->baseY = 10;
        component->baseWidth = 100;
        component->baseHeight = 50;
        // From here the record's own options are wiped, so whatever a test finds filed comes from
        // the fields it sets itself.
        component->hidden = 0;
        component->opBase = "Lever";
        component->opTexts.clear();
        component->settings = 0;
        component->hooks.reset();
        root->roots.clear();
        root->rootDrawOrder.clear();
        root->roots.push_back(ComponentSlot{0, component});
        // The base fields were changed after loading, so the slot is laid out again. With base
        // place (10, 10) and base size 100 by 50, the mouse at (40, 30) falls inside.
        manager.LayoutSlots(root->roots, 800, 600, false);
        menu.OnMainStateChange(0, 30);
        mouse.OnMove(40.0f, 30.0f);
    }
    // The order matters: the clock moves first, then the old entries go, then the update files new
    // ones. Without the clear, entries of earlier ticks would pile up in the list that Filed()
    // reads.
    void Tick()
    {
        now += 20'000'000;
        FrameClock::UpdateAt(now);
        menu.Clear(false);
        manager.Update(true);
        // Takes the press off the queue after the update has had its chance to see it, so that it
        // doesn't count again in the next tick.
        mouse.PopPress();
    }
    // The filed entries after Cancel, last filed first, as "action:verb|target".
    std::vector<std::string> Filed() const
    {
        std::vector<std::string> out;
        const auto& entries = menu.Entries();
        // Entry 0 is Cancel, so the loop stops before it. Entries Cancel, A, B give B, A; a list
        // with Cancel alone, or an empty one, gives nothing.
        for (size_t i = entries.size(); i > 1; --i) {
            const MinimenuEntry& e = *entries[i - 1];
            out.push_back(std::to_string(e.ActionId()) + ":" + e.m_verb + "|" + e.m_target);
        }
        return out;
    }
    void Texts()
    {
        component->opTexts.clear();
        // Text 3 is left empty to show that an empty text is skipped: ten texts yield nine
        // options.
        for (int n = 0; n < 10; ++n) component->opTexts.push_back(n == 3 ? "" : "Op" + std::to_string(n));
    }

    // Members are built in this order and destroyed in reverse. The layer, the hosts and the
    // groups come before the objects that take their address, so keep them above mouse, menu and
    // manager.
    InputLayer layer;
    Input input;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    KeyboardCapture keys{layer};
    ControllerCapture pad{layer};
    OpHookLog opHooks;
    WalkHost walkHost;
    ParamHost menuHost;
    Minimenu menu{nullptr, &menuHost};
    GroupTable groups;
    InterfaceManager manager{nullptr, &walkHost};
    std::shared_ptr<Interface> root;
    std::shared_ptr<Component> component;
    uint64_t now = 1'000'000'000;
};

TEST_F(ComponentOptions, SettingsAndHooksChooseTheOptionsOffered)
{
    Texts();
    // No hook table: every non-empty text, options 9..5 late, then 4..0. (A settings bit that
    // enables no option lets the walk look at the component.)
    component->settings = 1u << 21;
    Tick();
    // Options 0 to 4 carry action 57 and options 5 to 9 carry 1007. The late ones are filed first,
    // and since Filed() reads backwards they end up at the end here.
    EXPECT_EQ(Filed(), (std::vector<std::string>{"57:Op0|Lever", "57:Op1|Lever", "57:Op2|Lever", "57:Op4|Lever",
                                                 "1007:Op5|Lever", "1007:Op6|Lever", "1007:Op7|Lever",
                                                 "1007:Op8|Lever", "1007:Op9|Lever"}));
    // One group, option 0 at its head, the late ones after it.
    ASSERT_EQ(menu.GroupOrder().size(), 2u);
    // The two groups are Cancel's and the Lever group. Its entries run in option order, the
    // reverse of the filing.
    EXPECT_EQ(menu.GroupOrder().front()->m_entries.front()->m_verb, "Op0");
    EXPECT_EQ(menu.GroupOrder().front()->m_entries.back()->m_verb, "Op9");
    const MinimenuEntry& op0 = *menu.Entries().back();
    // The option index is stored from 1, so option 0 gives 1. The next two arguments are the child
    // index and the packed id, 65538, which makes the group key 65538 - 5 = 65533.
    EXPECT_EQ(op0.m_args[1], 1);
    EXPECT_EQ(op0.m_args[2], -1);
    EXPECT_EQ(op0.m_args[3], (1 << 16) | 2);
    EXPECT_EQ(op0.m_groupKey, ((1 << 16) | 2) - 5) << "packed id + 5 x child index (-1)";

    // A hook table without hook 38 and settings enabling options 1 and 7: those two.
    component->hooks = std::make_unique<ComponentHooks>();
    ComponentHook other;
    other.scriptId = 1200;
    component->hooks->SetHook(12, other);
    // Option n is enabled by bit n + 1, since bit 0 belongs to the continue option. So option 1
    // needs bit 2 and option 7 needs bit 8.
    component->settings = (1u << 2) | (1u << 8);
    Tick();
    EXPECT_EQ(Filed(), (std::vector<std::string>{"57:Op1|Lever", "1007:Op7|Lever"}));
    EXPECT_EQ(menu.GetComponentOpText(*component, 7), "Op7");
    // Text 6 is "Op6", but its bit 7 is clear, so the lookup returns an empty text by the same
    // rule the filing follows.
    EXPECT_EQ(menu.GetComponentOpText(*component, 6), "");
    // Hook 38 with a script offers them all again.
    ComponentHook ops;
    ops.scriptId = 3800;
    component->hooks->SetHook(38, ops);
    // The settings still enable just options 1 and 7; the script on hook 38 outweighs them, and
    // nine of the ten texts come back.
    Tick();
    EXPECT_EQ(Filed().size(), 9u);
}

TEST_F(ComponentOptions, ContinueAndTheTargetVerb)
{
    // Bit 0 offers the continue option and bit 11 is the lowest bit of the target mask. With no
    // option texts set, these two make up the whole list.
    component->settings = 1u | (1u << 11);
    component->targetVerb = "Use";
    component->targetVerbCursor = -1;
    Tick();
    EXPECT_EQ(Filed(), (std::vector<std::string>{"30:Continue|", "25:Use|Lever"})) << "an empty pause text";
    component->bit0OpText = "Pull";
    Tick();
    EXPECT_EQ(Filed().front(), "30:Pull|");
    menuHost.language = 2;
    menu.OnMainStateChange(30, 30);
    // With its own text gone the component falls back to the default word, now in the language set
    // before the main state call.
    component->bit0OpText.clear();
    Tick();
    EXPECT_EQ(Filed().front(), "30:Continuer|");
}

TEST_F(ComponentOptions, TheTargetParameterDecidesTheUseOnEntry)
{
    // Target mode from another component whose settings target interface components (bit 5
    // of the mask) and name parameter 77 (default 0).
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Component> source = manager.Interfaces()->GetComponent(status, (1 << 16) | 3, -1);
    ASSERT_TRUE(source);
    // The target mask starts at bit 11, so its bit 5 is settings bit 16.
    source->settings = 1u << (11 + 5);
    source->targetParam = 77;
    source->opBase = "Key";
    source->targetVerb = "Use";
    const std::string name = "Key<col=ffffff>";
    manager.EnterTargetMode(source, &name);
    ASSERT_TRUE(manager.TargetMode());
    // Bit 22 lets this component be a target. It enables no option of its own, so the use-on entry
    // is the one thing that can be filed.
    component->settings = 1u << 22;

    struct Case {
        bool hasParams;
        int32_t value;
        bool filed;
    };
    // A component without the parameter counts as having the default, 0, so the first two cases
    // agree and file nothing. The value 5 differs and files the entry.
    for (const Case& c : {Case{false, 0, false}, Case{true, 0, false}, Case{true, 5, true}}) {
        component->params.reset();
        if (c.hasParams) {
            component->params = std::make_unique<ParamMap>();
            Variant v;
            v.SetInt(c.value);
            component->params->Insert(77, std::move(v));
        }
        Tick();
        const std::vector<std::string> filed = Filed();
        EXPECT_EQ(filed.size(), c.filed ? 1u : 0u) << c.value;
        // The size check above doesn't stop the test when it fails, so the list is tested again
        // before back() is called on it.
        if (c.filed && !filed.empty()) {
            EXPECT_EQ(filed.back(), "58:Use|Key<col=ffffff> -> Lever") << "the source's target verb, then its name";
        }
    }
    // Without bit 22 no entry.
    component->settings = 0;
    Tick();
    EXPECT_TRUE(Filed().empty());
}

TEST_F(ComponentOptions, ASelectOnAMouseTrackedComponentRunsWhenTheTrackingEnds)
{
    // A component with a mouse hook (44) takes the press into mouse tracking; its one option
    // runs hook 38 when selected.
    component->hooks = std::make_unique<ComponentHooks>();
    for (uint8_t hook : {uint8_t(44), uint8_t(38)}) {
        ComponentHook record;
        // Gives 4400 for the mouse hook and 3800 for the option hook; the log keeps the second.
        record.scriptId = hook * 100;
        component->hooks->SetHook(hook, record);
    }
    component->opTexts = {"Pull"};
    component->settings = 1u << 1;
    // SetUp gives the menu host no click conditions and no font. This test selects through Build,
    // so it supplies both.
    menuHost.UseStandardConditions();
    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    menuHost.font = font.font;

    // The client tick: clear while closed, the interface update, the menu's build.
    auto tick = [&] {
        Tick();
        menu.Build();
    };
    mouse.OnLeftDown(40.0f, 30.0f);
    // The press goes in twice at the same place: the mouse capture feeds the manager's tracking,
    // and the menu host feeds the menu's click test.
    menuHost.Press(0, 40.0f, 30.0f);
    tick();
    ASSERT_TRUE(manager.HasMouseTrackedComponent());
    EXPECT_EQ(menu.PendingAction(), 1) << "the select waits while the press is tracked";
    EXPECT_TRUE(opHooks.ops.empty());

    mouse.OnLeftUp(40.0f, 30.0f);
    menuHost.Move(40.0f, 30.0f);
    // The waiting select has to run during the interface update inside this tick, because a Build
    // that finds nothing busy drops a pending click.
    tick();
    EXPECT_FALSE(manager.HasMouseTrackedComponent());
    EXPECT_EQ(opHooks.ops, (std::vector<int32_t>{1})) << "option 0 ran once, when the tracking ended";
    EXPECT_EQ(menu.PendingAction(), 0);
}

TEST_F(ComponentOptions, AnObjectsQuestSpritesGoWithItsOptions)
{
    Quests quests;
    std::vector<int32_t> ids;
    // Traced through Quests: 3 gives 42, 2 has no sprite, 9 is unknown, 1 gives 40.
    const int32_t list[] = {3, 2, 9, 1};
    Minimenu::CollectSpriteIds(quests, list, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{42, 40})) << "in list order, none and unknown left out";
    quests.ready = false;
    // Emptied by hand, so that the empty result below shows the call added nothing while the
    // definitions weren't ready.
    ids.clear();
    Minimenu::CollectSpriteIds(quests, list, ids);
    EXPECT_TRUE(ids.empty());

    auto button = std::make_shared<ButtonComponent>(nullptr, 0);
    button->interfaceId = 1;
    button->componentIndex = 9;
    button->SetObjectId(500);
    button->opBase = "Rune";
    button->opTexts = {"Read"};
    // Bit 0 adds the continue option. "Read" needs no bit because the button has no hook table, so
    // with Cancel the list holds three entries.
    button->settings = 1;
    menu.AddComponentEntries(button);
    ASSERT_EQ(menu.Entries().size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(menu.Entries()[i]->m_spriteIds, (std::vector<int32_t>{31, 32}));
        EXPECT_EQ(menu.Entries()[i]->m_args[0], 500);
    }
    // Two entries with two sprites make four uses but two requests.
    EXPECT_EQ(menuHost.textureRequests, 2) << "each sprite requested once, then cached";
    std::string hover;
    menu.Build();
    menu.GetHoverText(hover);
    // Continue was filed last and is the default. Of three entries, Cancel and the default are not
    // counted, which leaves 1 more.
    EXPECT_EQ(hover, "Continue <sprite=31> <sprite=32><col=ffffff> / 1 more options") << "each sprite after the separator";
}

}  // namespace
}  // namespace mrv
