// Component styles: properties of a style table and its parents over the decoded members.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "client/config/PropertyTable.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentStyles.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

using test::Concrete;

// A table of (property index, value) entries with the parent id, as the archive stores it.
std::shared_ptr<PropertyTable> Table(int32_t id, int16_t parent, std::initializer_list<std::pair<int32_t, int32_t>> props)
{
    // The layout is a 2-byte parent id, a 2-byte entry count, then 9 bytes for each entry: a zero
    // byte, a 4-byte key and a 4-byte value. Two entries make 22 bytes.
    std::vector<uint8_t> bytes;
    const auto put = [&](uint64_t v, int n) {
        // Most significant byte first: put(0x0104, 2) appends 01, then 04.
        for (int k = n - 1; k >= 0; --k) bytes.push_back(uint8_t(v >> (8 * k)));
    };
    put(uint16_t(parent), 2);
    put(props.size(), 2);
    for (const auto& [index, value] : props) {
        put(0, 1);
        // Entries carry the key, not the index, so the small numbers in these tests are positions
        // in PropertyKeyTable and must lie within it.
        put(PropertyKeyTable[index], 4);
        put(uint32_t(value), 4);
    }
    auto table = std::make_shared<PropertyTable>();
    PacketT packet = test::BytesPacket(bytes.data(), bytes.size());
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return the table.
    EXPECT_TRUE(table->Decode(id, packet));
    return table;
}

// The member order matters: the cases fill it by position as left, top, right, bottom.
struct Borders {
    int l, t, r, b;
};

Borders BordersOf(const SpriteRef& s) { return {s.borderLeft, s.borderTop, s.borderRight, s.borderBottom}; }

void ExpectBorders(const SpriteRef& s, Borders want, const char* what)
{
    const Borders got = BordersOf(s);
    EXPECT_EQ(got.l, want.l) << what;
    EXPECT_EQ(got.t, want.t) << what;
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.b, want.b) << what;
}

TEST(ComponentStyles, SpriteBordersComeFromTheTableThatNamesTheSprite)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int32_t, int32_t>> child;
        std::initializer_list<std::pair<int32_t, int32_t>> parent;
        int32_t spriteId;
        Borders borders;
    };
    // 12 names the sprite, 13 sets left and right, 14 top and bottom, 15 to 17 left, top and right
    // alone. Single sides count only in the table that holds 12, so the parent's 5s are dropped,
    // while the pair {14, 8} is inherited. With no 12 in either table no border changes.
    const Case cases[] = {
        {"pair from 13", {{12, 40}, {13, 6}}, {}, 40, {6, 1, 6, 1}},
        {"sides from 15 and 17", {{12, 41}, {15, 3}, {17, 9}}, {}, 41, {3, 1, 9, 1}},
        {"13 without 12", {{13, 6}, {14, 7}}, {}, -1, {1, 1, 1, 1}},
        {"parent sides ignored", {{12, 42}}, {{15, 5}, {16, 5}, {17, 5}, {18, 5}}, 42, {1, 1, 1, 1}},
        {"parent pair inherited", {{12, 43}}, {{14, 8}}, 43, {1, 8, 1, 8}},
        {"sprite and sides from the parent", {{0, 7}}, {{12, 44}, {16, 2}}, 44, {1, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        const auto parent = Table(1, -1, c.parent);
        const auto child = Table(2, 1, c.child);
        // The child names its parent only by id 1; this call finds that id in the list, and
        // without it the inherited cases would see the child's entries alone.
        ASSERT_TRUE(child->ResolveParent({{1, parent}, {2, child}}));
        Concrete<ButtonData> button;
        // 1 is not a border value in any table above, so a side that still reads 1 was left alone.
        button.sprite.borderLeft = button.sprite.borderTop = button.sprite.borderRight = button.sprite.borderBottom = 1;
        button.sprite.key = 99;
        button.ApplyStyleTable(*child);
        EXPECT_EQ(button.sprite.spriteId, c.spriteId) << c.what;
        // Taking a sprite id from the style also resets the key; without one the 99 set above
        // survives.
        EXPECT_EQ(button.sprite.key, c.spriteId != -1 ? SpriteRef::kNoKey : 99) << c.what;
        ExpectBorders(button.sprite, c.borders, c.what);
    }
}

TEST(ComponentStyles, ConversionsPerClass)
{
    // One table serves every class below, so the test also shows which indexes each class reads
    // and which it passes over.
    const auto style = Table(3, -1,
                             {{1, 128}, {0, 0x123456}, {6, 2}, {7, 1}, {5, 3}, {8, 0x104}, {11, 9}, {110, 2}, {105, 128},
                              {112, 0x00FF00}, {31, 0x1FE}, {32, 20}, {22, 0xABCDEF}, {24, 77}, {155, 6}, {156, 4},
                              {49, 0x11223344}, {35, 5}, {38, 12}, {74, 50}, {75, 3}});
    Concrete<ButtonData> button;
    button.ApplyStyleTable(*style);
    EXPECT_EQ(button.alpha, 128) << "opacity stays opacity";
    EXPECT_EQ(button.colour, 0x123456u);
    EXPECT_EQ(button.textStyle.alignX, 0) << "2 is not 1";
    EXPECT_EQ(button.textStyle.alignY, 1);
    EXPECT_FALSE(button.textStyle.shadow);
    // 0x104 is 260; only its low byte, 4, is kept.
    EXPECT_EQ(button.insets[0], 4) << "low byte";
    EXPECT_EQ(button.insets[3], 9);
    EXPECT_EQ(button.textStyle.fontId, -1) << "absent keeps the decoded value";

    Concrete<InputFieldData> field;
    field.ApplyStyleTable(*style);
    // The same style gives 2 here, where the button's alignment became 0.
    EXPECT_EQ(field.textStyle.alignX, 2);
    EXPECT_EQ(field.alpha, 128);
    // The table holds 0x00FF00; the colour moves up one byte and FF fills the low one.
    EXPECT_EQ(field.caretColour, 0x00FF00FFu);
    EXPECT_EQ(field.hintColour, 0x777777FFu);

    Concrete<CheckBoxData> box;
    box.ApplyStyleTable(*style);
    // 0x1FE keeps FE, which is 254 unsigned and -2 as a signed byte.
    EXPECT_EQ(box.boxSide, -2) << "sign-extended low byte";
    EXPECT_EQ(box.boxSize, 20);
    // The box takes its colour from 22, not from index 0 as the button does.
    EXPECT_EQ(box.colour, 0xABCDEFu);
    EXPECT_EQ(box.sprite.spriteId, 77);

    Concrete<StackLayoutData> stack;
    Concrete<GridLayoutData> grid;
    stack.ApplyStyleTable(*style);
    grid.ApplyStyleTable(*style);
    EXPECT_EQ(stack.spacing, 6);
    EXPECT_EQ(grid.spacing, 4);
    EXPECT_TRUE(stack.IsLayoutDirty());
    EXPECT_TRUE(grid.IsLayoutDirty());
    // The spacing property is a whole integer, not a byte as in the type block.
    const auto wide = Table(4, -1, {{155, 300}, {156, 0x1FF}});
    stack.ApplyStyleTable(*wide);
    grid.ApplyStyleTable(*wide);
    // Cut to a byte, 300 would read 44 and the grid's 511 would read 255.
    EXPECT_EQ(stack.spacing, 300);
    EXPECT_EQ(grid.spacing, 511);

    Concrete<DropDownData> drop;
    drop.ApplyStyleTable(*style);
    // Stored as it stands, with no FF added, unlike the caret colour above.
    EXPECT_EQ(drop.hoverTextColour, 0x11223344u);
    // No entry holds this colour, so the value from before the style remains.
    EXPECT_EQ(drop.selectedTextColour, 0xFFEE88FFu);
    EXPECT_EQ(drop.visibleRows, 5);
    EXPECT_EQ(drop.arrowSprite.spriteId, 12);
    EXPECT_EQ(drop.scrollBar.arrow.spriteId, 50);
    EXPECT_EQ(drop.scrollBar.arrow.borderLeft, 3);
}

TEST(ComponentStyles, LookupByIdAndComponentsWithoutStyle)
{
    const auto a = Table(4, -1, {{1, 10}});
    const auto b = Table(9, -1, {{1, 20}});
    // Id 7 is listed with a null table and id 5 is not listed; a lookup answers null for both.
    const PropertyTableList styles = {{4, a}, {7, nullptr}, {9, b}};
    EXPECT_EQ(FindStyle(styles, 4), a.get());
    EXPECT_EQ(FindStyle(styles, 9), b.get());
    EXPECT_EQ(FindStyle(styles, 7), nullptr);
    EXPECT_EQ(FindStyle(styles, 5), nullptr);
    EXPECT_EQ(FindStyle({}, 4), nullptr);

    // Without a client there is no style list: the decoded values stay.
    Concrete<ButtonData> button;
    button.styleId = 4;
    button.alpha = 200;
    button.ApplyStyle();
    EXPECT_EQ(button.alpha, 200);

    // Through the client's registered list: found ids apply, others and -1 keep the values.
    static const PropertyTableList* s_styles = nullptr;
    // The lambda captures nothing, so it reaches the local list through this static pointer.
    s_styles = &styles;
    RegisterComponentStyles([](ClientApp*) { return s_styles; });
    // These bytes only supply a non-null client address; the registered lambda ignores its
    // argument.
    alignas(8) static char s_client[8];
    struct Case {
        int32_t styleId;
        uint8_t alpha;
    };
    for (const Case c : {Case{4, 10}, Case{9, 20}, Case{7, 200}, Case{5, 200}, Case{-1, 200}}) {
        Concrete<ButtonData> styled;
        styled.client = reinterpret_cast<ClientApp*>(s_client);
        styled.styleId = c.styleId;
        styled.alpha = 200;
        styled.ApplyStyle();
        EXPECT_EQ(styled.alpha, c.alpha) << c.styleId;
    }
    // The registration would outlast the test while s_styles points at a local list, so it has to
    // be withdrawn before returning.
    RegisterComponentStyles(nullptr);
}

}  // namespace
}  // namespace mrv
