// Component styles over property tables the record packer wrote, served by the loopback content
// server in archive 60 and loaded by the definition manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/PropertyTable.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentStyles.h"
#include "client/ui/components/tests/ComponentTestSupport.h"
#include "client/ui/components/tests/ServedManifest.h"

namespace mrv {
namespace {

using test::Concrete;

// Drives both the served archive and the expected table count. An id added here needs a
// style_<id>.dat among the packed records.
constexpr uint32_t kStyleIds[] = {10, 14, 15, 16, 21, 22, 23, 24, 25, 26, 30};

std::string StyleArchiveJson()
{
    std::vector<std::string> groups;
    for (uint32_t id : kStyleIds) {
        // Each style is a group of its own with a single file 0, so the group id is the style id.
        groups.push_back("{\"id\": " + std::to_string(id) + ", \"files\": [{\"id\": 0, \"path\": \"" +
                         std::string(MRV_COMPONENT_RECORDS) + "/style_" + std::to_string(id) + ".dat\"}]}");
    }
    return test::ArchiveJson(60, groups);
}

// The definition set with archive 60 replaced by the packed styles, served and loaded once.
test::ServedDefinitions* Served()
{
    // Built on the first call and shared by the tests in this process. A null result is kept as
    // well, so after a failure each later SetUp stops at its assertion.
    static std::unique_ptr<test::ServedDefinitions> served = []() -> std::unique_ptr<test::ServedDefinitions> {
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        const std::string head = "{\"id\": 60, \"groups\": [";
        const size_t at = manifest.find(head);
        // The four characters close the files array, the group, the groups array and the archive.
        // Groups in between end in "]}, {" and do not match, so the first hit is the end of
        // archive 60. The search depends on the manifest's exact spacing.
        const size_t end = at == std::string::npos ? at : manifest.find("]}]}", at);
        // EXPECT and a null return, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_NE(end, std::string::npos) << "the definition set no longer has an archive 60";
        if (end == std::string::npos) return nullptr;
        manifest.replace(at, end + 4 - at, StyleArchiveJson());
        return test::ServeLoaded(manifest);
    }();
    return served.get();
}

class ServedStylesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ServedDefinitions* served = Served();
        ASSERT_NE(served, nullptr);
        // Points into the manager held by the static in Served(), so it stays valid from test to
        // test.
        styles = &served->manager->PropertyTables();
    }

    const PropertyTable& Style(int32_t id)
    {
        const PropertyTable* style = FindStyle(*styles, id);
        EXPECT_NE(style, nullptr) << id;
        // Stands in for a missing style, so the test records the failure and carries on without
        // dereferencing null.
        static const PropertyTable empty;
        return style != nullptr ? *style : empty;
    }

    const PropertyTableList* styles = nullptr;
};

TEST_F(ServedStylesTest, EveryPackedTableIsLoadedWithItsParent)
{
    ASSERT_EQ(styles->size(), std::size(kStyleIds));
    struct Case {
        int32_t id, parent;
    };
    for (const Case c : {Case{21, 10}, Case{22, 10}, Case{23, 10}, Case{24, 14}, Case{25, 15}, Case{26, 16},
                         Case{30, -1}, Case{10, -1}}) {
        const PropertyTable& style = Style(c.id);
        // Addresses are compared: the link must lead to the very table in the loaded list, and -1
        // expects no link.
        EXPECT_EQ(style.Parent().get(), c.parent == -1 ? nullptr : FindStyle(*styles, c.parent)) << c.id;
    }
}

TEST_F(ServedStylesTest, SpriteBordersComeFromTheTableThatNamesTheSprite)
{
    struct Case {
        const char* what;
        int32_t styleId;
        int32_t spriteId;
        int l, t, r, b;
    };
    // The last four figures are left, top, right and bottom. Borders come from one table and are
    // not merged along the chain: style 24 names sprite 42 itself and so ignores its parent's
    // sides, while style 25 takes sprite and pair together from its parent.
    const Case cases[] = {
        {"pair from 13", 21, 40, 6, 1, 6, 1},
        {"sides from 15 and 17", 22, 41, 3, 1, 9, 1},
        {"13 without 12", 23, -1, 1, 1, 1, 1},
        {"parent sides ignored", 24, 42, 1, 1, 1, 1},
        {"parent pair inherited", 25, 43, 1, 8, 1, 8},
        {"sprite and sides from the parent", 26, 44, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        Concrete<ButtonData> button;
        // Starting values that reveal what the style left alone. Style 21 sets left and right to
        // 6, and top and bottom keep their 1.
        button.sprite.borderLeft = button.sprite.borderTop = button.sprite.borderRight = button.sprite.borderBottom = 1;
        button.sprite.key = 99;
        button.ApplyStyleTable(Style(c.styleId));
        EXPECT_EQ(button.sprite.spriteId, c.spriteId) << c.what;
        // Taking a sprite from the style clears the key to kNoKey. Style 23 names none, so 99
        // survives.
        EXPECT_EQ(button.sprite.key, c.spriteId != -1 ? SpriteRef::kNoKey : 99) << c.what;
        EXPECT_EQ(button.sprite.borderLeft, c.l) << c.what;
        EXPECT_EQ(button.sprite.borderTop, c.t) << c.what;
        EXPECT_EQ(button.sprite.borderRight, c.r) << c.what;
        EXPECT_EQ(button.sprite.borderBottom, c.b) << c.what;
    }
}

TEST_F(ServedStylesTest, OpacityAndAlignmentPerClass)
{
    const PropertyTable& style = Style(30);
    Concrete<ButtonData> button;
    button.ApplyStyleTable(style);
    EXPECT_EQ(button.alpha, 128) << "opacity stays opacity";
    EXPECT_EQ(button.textStyle.alignX, 0) << "index 6: 2 is not 1";

    Concrete<InputFieldData> field;
    // The same table as for the button, so the different alignX comes from the class: the button
    // tests its index for 1 and gets 0, the field copies its own index and gets 2.
    field.ApplyStyleTable(style);
    EXPECT_EQ(field.alpha, 128);
    EXPECT_EQ(field.textStyle.alignX, 2) << "index 110 as it is";
}

}  // namespace
}  // namespace mrv
