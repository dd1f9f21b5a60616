// Filing entries: refusals, the priority of a verb, the grouping by target text and key, the
// display order of the three order classes, and the removal of an interface's entries.
#include <gtest/gtest.h>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/LocEntity.h"
#include "client/ui/menu/tests/MenuTestSupport.h"

namespace mrv {
namespace {

// Files entries through AddEntry and reads the result in two forms: the flat list, which grows at
// its back until Build() reorders it, and the groups, whose order is that of the box from the top.
// The fixture runs a change to main state 30 before each test, which leaves Cancel as the first
// entry, so the expected counts include it. File() shortens the filing call and Rows() turns the
// groups into text for comparison. Tests that hang a scenery object on an entry also need the
// scene node registry, created before the first node and destroyed after the last holder has gone.
class MinimenuFiling : public ::testing::Test {
protected:
    void SetUp() override { menu.OnMainStateChange(0, 30); }

    // The default priority 3 asks the menu to work the priority out from the verb; a smaller
    // number passed here is kept. Group key -1 is used where a test does not care about grouping
    // by key.
    void File(const std::string& verb, const std::string& target, int32_t action, int32_t groupKey = -1,
              bool ungrouped = false, int32_t arg3 = 0, int32_t priority = 3)
    {
        menu.AddEntry(verb, target, -1, GetMinimenuAction(action), nullptr, 0, 0, 0, arg3, true, false, groupKey,
                      ungrouped, false, nullptr, false, priority);
    }
    // The rows of the grouped box, top first: each group's head verb and target.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        // A group is listed under its front entry, so a later entry that takes over the front
        // changes the text of the row.
        for (const auto& g : menu.GroupOrder()) rows.push_back(g->m_entries.front()->m_verb + "|" + g->m_target);
        return rows;
    }

    // Declared before the menu, which takes its address and is destroyed first.
    test::MenuTestHost host;
    Minimenu menu{nullptr, &host};
};

TEST_F(MinimenuFiling, The501stAndAnyWhileOpenAreRefused)
{
    // Cancel already holds one place, so the loop starts at 1: 499 filings and Cancel make 500.
    for (int i = 1; i < 500; ++i) File("Walk here", "", 23);
    ASSERT_EQ(menu.Entries().size(), 500u) << "Cancel and 499";
    File("Walk here", "", 23);
    EXPECT_EQ(menu.Entries().size(), 500u);

    // Open (not script-driven): refused; script-driven: filed.
    menu.Clear(true);
    host.font = nullptr;
    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    host.font = font.font;
    // After the full clear the list holds Cancel alone, so the single-entry setting is turned on
    // before the box is opened.
    host.objectDefaults.menuShowsSingleEntry = true;
    menu.Open(10.0f, 10.0f);
    ASSERT_TRUE(menu.IsOpen());
    File("Take", "Coins", 18);
    EXPECT_EQ(menu.Entries().size(), 1u);
    menu.SetScriptDriven(true);
    File("Take", "Coins", 18);
    EXPECT_EQ(menu.Entries().size(), 2u);
}

TEST_F(MinimenuFiling, PriorityComesFromTheVerbInTheLanguage)
{
    // The verb is compared with its exact case: "Attack" gives 0, but "attack" falls to 2 like any
    // ordinary verb.
    const std::vector<std::pair<std::string, int32_t>> cases = {{"Attack", 0}, {"Examine", 1}, {"attack", 2},
                                                                 {"Walk here", 2}};
    for (const auto& [verb, priority] : cases) {
        File(verb, "Goblin", 9);
        EXPECT_EQ(menu.Entries().back()->m_priority, priority) << verb;
    }
    File("Attack", "Goblin", 9, -1, false, 0, 1);
    EXPECT_EQ(menu.Entries().back()->m_priority, 1) << "a given priority is kept";
    host.language = 1;
    // The language is taken up at a main-state change, so the repeated 30 is needed before the
    // German verb can match.
    menu.OnMainStateChange(30, 30);
    File("Angreifen", "Goblin", 9);
    EXPECT_EQ(menu.Entries().back()->m_priority, 0);
    File("Attack", "Goblin", 9);
    EXPECT_EQ(menu.Entries().back()->m_priority, 2);
}

TEST_F(MinimenuFiling, TargetOrdinaryLateRowsWithCancelLast)
{
    File("Walk here", "", 23);
    File("Examine", "Door", 1001);
    // Within a class the newest group comes first: filed as Goblin, Guard, Cow, they are shown as
    // Cow, Guard, Goblin.
    for (const char* npc : {"Goblin", "Guard", "Cow"}) File("Use", std::string("Knife -> ") + npc, 8);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Use|Knife -> Cow", "Use|Knife -> Guard", "Use|Knife -> Goblin",
                                                "Walk here|", "Examine|Door", "Cancel|"}));

    // The built list: late ones first (Cancel at the front), then ordinary, then target ones.
    menu.Build();
    std::vector<int32_t> ids;
    for (const auto& e : menu.Entries()) ids.push_back(e->ActionId());
    // The built list runs from the bottom row up; read from the back it gives 8, 8, 8, 23, 1001,
    // 1006, the same order as the rows above.
    EXPECT_EQ(ids, (std::vector<int32_t>{1006, 1001, 23, 8, 8, 8}));
}

TEST_F(MinimenuFiling, EqualTextAndKeyShareAGroup)
{
    File("Open", "Door", 3, 7);
    File("Close", "Door", 4, 7);
    EXPECT_EQ(menu.GroupOrder().size(), 2u) << "one group and Cancel";
    EXPECT_EQ(menu.GroupOrder().front()->m_entries.front()->m_verb, "Close") << "the newer ordinary one heads it";
    File("Examine", "Door", 1002, 7);
    EXPECT_EQ(menu.GroupOrder().front()->m_entries.size(), 3u);
    EXPECT_EQ(menu.GroupOrder().front()->m_entries.back()->m_verb, "Examine");
    EXPECT_EQ(Rows().front(), "Close|Door") << "a late entry leaves the group where it is";

    File("Open", "Door", 3, 8);
    // Door with key 7, Door with key 8 and Cancel make three groups.
    EXPECT_EQ(menu.GroupOrder().size(), 3u) << "another key, another group";
    File("Open", "Door", 3, 7, true);
    EXPECT_EQ(menu.GroupOrder().size(), 4u) << "ungrouped";
    // Both filings have the same empty text and the same key, yet each adds a group: 4 becomes 6.
    File("Walk here", "", 23, 7);
    File("Walk here", "", 23, 7);
    EXPECT_EQ(menu.GroupOrder().size(), 6u) << "an empty target never shares";
}

TEST_F(MinimenuFiling, RemoveInterfaceEntriesLeavesOtherInterfaces)
{
    // The last argument packs the interface id above the low 16 bits: (12 << 16) | 3 is component
    // 3 of interface 12.
    File("Wield", "Sword", 57, -1, false, (12 << 16) | 3);
    File("Drop", "Sword", 57, -1, false, (13 << 16) | 3);
    // Carries the same number as the Wield entry but stays, so the number alone does not make an
    // entry belong to the interface.
    File("Walk here", "", 23, -1, false, (12 << 16) | 3);
    menu.RemoveInterfaceEntries(12);
    std::vector<std::string> verbs;
    for (const auto& e : menu.Entries()) verbs.push_back(e->m_verb);
    EXPECT_EQ(verbs, (std::vector<std::string>{"Cancel", "Drop", "Walk here"}));
}

// A script-driven menu keeps where the scenery object stood (shape low, rotation high byte, the
// identity transform whatever the object's) and the level of an entity; a plain menu keeps neither.
TEST_F(MinimenuFiling, AScriptDrivenMenuKeepsTheOwnersPlacement)
{
    SceneNodeRegistry::Create();
    {
        LocShapeBlock placed;
        placed.shape = 10;
        placed.rotation = 2;
        // Offset and scale differ from the identity, so a snapshot that copied the object's
        // transform would fail the comparison below.
        placed.transform.offset[0] = 7.0f;
        placed.transform.scale[1] = 2.0f;
        std::shared_ptr<SceneEntity> loc = LocEntity::CreatePooled(new SceneNode(0), nullptr, 1, 4242, placed, 0, 0,
                                                                   5, 9, 5, 9, int8_t(0), -1, 0);
        auto fileFor = [&](int32_t action) {
            menu.AddEntry("Open", "Door", -1, GetMinimenuAction(action), loc, 4242, 0, 3205, 3210, true, false, -1,
                          false, false, nullptr, false, 3);
            return menu.Entries().back();
        };
        const auto plain = fileFor(3);
        EXPECT_FALSE(plain->m_locSnapshot.filled);
        EXPECT_EQ(plain->m_locSnapshot.level, -1);
        EXPECT_EQ(plain->m_locSnapshot.id, -1);

        menu.SetScriptDriven(true);
        const auto scripted = fileFor(3);
        const MinimenuLocSnapshot& s = scripted->m_locSnapshot;
        EXPECT_TRUE(s.filled);
        EXPECT_EQ(s.level, 1);
        EXPECT_EQ(s.tileX, 3205) << "the entry's argument 2, not the object's tile";
        EXPECT_EQ(s.tileZ, 3210);
        // Rotation 2 in the high byte and shape 10 in the low one: 2 * 256 + 10 = 0x020A.
        EXPECT_EQ(s.shapeRotation, 0x020A);
        EXPECT_EQ(s.transform, LocTransform());
        EXPECT_EQ(s.id, 4242);
        EXPECT_EQ(scripted->m_ownerLevel, 0) << "a scenery subject keeps no owner level";

        const auto stack = fileFor(18);
        EXPECT_EQ(stack->m_ownerLevel, 1);
        EXPECT_FALSE(stack->m_locSnapshot.filled) << "an item-stack subject is no scenery object";
        // The entries share ownership of the scenery object, so the menu has to let go of them
        // before the registry is destroyed.
        menu.Clear(true);
    }
    SceneNodeRegistry::Destroy();
}

}  // namespace
}  // namespace mrv
