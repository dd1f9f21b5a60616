// The grid and stack arrangements, against hand-computed places and sizes.
#include <gtest/gtest.h>

#include <memory>

#include "client/ui/components/ComponentData.h"
#include "client/ui/components/tests/ComponentTestSupport.h"

namespace mrv {
namespace {

using test::Concrete;

// The cases below fill this by position, so the field order matters: {1, 2, 0, 8192} is width mode
// 1, height mode 2, base width 0, base height 8192. Trailing fields left out keep mode 0, offset 0
// and a 1:1 aspect.
struct ChildSizing {
    uint8_t widthMode = 0;
    uint8_t heightMode = 0;
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    uint8_t xMode = 0;
    int32_t baseX = 0;
    int32_t aspectWidth = 1;
    int32_t aspectHeight = 1;
};

std::shared_ptr<Component> AddChild(ContainerBase& parent, const ChildSizing& sizing)
{
    auto child = std::make_shared<Concrete<RectangleComponent>>();
    // The size is read before the push, so the index equals the child's own place in
    // staticChildren.
    child->componentIndex = uint16_t(parent.staticChildren.size());
    child->widthMode = sizing.widthMode;
    child->heightMode = sizing.heightMode;
    child->baseWidth = sizing.baseWidth;
    child->baseHeight = sizing.baseHeight;
    child->xMode = sizing.xMode;
    child->baseX = sizing.baseX;
    child->aspectWidth = sizing.aspectWidth;
    child->aspectHeight = sizing.aspectHeight;
    parent.staticChildren.push_back({0, child});
    // The parent is told only once the child is in its list. The list and the returned pointer
    // share ownership, so a test can read the child's rectangle after the layout ran.
    parent.OnChildAdded(child.get());
    return child;
}

struct Rect {
    int32_t x, y, width, height;
};

void ExpectRect(const Component& c, Rect r, const char* what)
{
    EXPECT_EQ(c.x, r.x) << what;
    EXPECT_EQ(c.y, r.y) << what;
    EXPECT_EQ(c.width, r.width) << what;
    EXPECT_EQ(c.height, r.height) << what;
}

TEST(GridLayout, PlacesChildrenRowByRowAndParksTheOverflow)
{
    Concrete<GridLayoutData> grid;
    grid.width = 90;
    grid.height = 60;
    grid.gridWidth = 3;
    grid.gridHeight = 2;
    std::shared_ptr<Component> children[7];
    for (auto& child : children) child = AddChild(grid, {});
    EXPECT_TRUE(grid.IsLayoutDirty());
    EXPECT_TRUE(grid.ArrangeChildren(false));
    // Cells are 90 / 3 = 30 wide and 60 / 2 = 30 high. Child 4 falls in column 4 % 3 = 1 and row 4
    // / 3 = 1, hence (30, 30). Mode 0 takes the base size, which is 0 here.
    const Rect expected[] = {{0, 0, 0, 0}, {30, 0, 0, 0}, {60, 0, 0, 0}, {0, 30, 0, 0}, {30, 30, 0, 0}, {60, 30, 0, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) ExpectRect(*children[i], expected[i], "cell");
    // Six cells take children 0 to 5; the seventh is put at the grid's own width and height, just
    // outside its rectangle.
    EXPECT_EQ(children[6]->x, 90);
    EXPECT_EQ(children[6]->y, 60);
    EXPECT_FALSE(grid.IsLayoutDirty());
    // Moving a child by hand does not mark the grid dirty, so the 7 survives an unforced call and
    // only the forced one puts the child back.
    children[0]->x = 7;
    EXPECT_FALSE(grid.ArrangeChildren(false)) << "clean";
    EXPECT_EQ(children[0]->x, 7);
    EXPECT_TRUE(grid.ArrangeChildren(true));
    EXPECT_EQ(children[0]->x, 0);
}

TEST(GridLayout, CellSizesModesAndFixedCells)
{
    // Fixed cells of 40 in 130 x 50: 3 columns, 1 row, offset (130 - 120) / 2 = 5 and (50 - 40) / 2.
    Concrete<GridLayoutData> fixed;
    fixed.width = 130;
    fixed.height = 50;
    fixed.gridWidth = 40;
    fixed.gridHeight = 40;
    fixed.fixedCellSize = true;
    const auto a = AddChild(fixed, {1, 2, 0, 8192});           // full cell width, half height
    const auto b = AddChild(fixed, {0, 4, 10, 0, 1, 0, 1, 2}); // aspect height, centred
    const auto c = AddChild(fixed, {0, 0, 6, 6, 2});           // right-aligned
    const auto d = AddChild(fixed, {});
    // Sizes in mode 2 are parts of 16384: 40 * 8192 / 16384 = 20 for a's height. b's height
    // follows its width, 10 * 2 / 1 = 20, and it sits (40 - 10) / 2 = 15 into its cell; c sits 40
    // - 6 = 34 into its own.
    fixed.ArrangeChildren(false);
    ExpectRect(*a, {5, 5, 40, 20}, "mode 1 width, mode 2 height");
    ExpectRect(*b, {5 + 40 + 15, 5, 10, 20}, "aspect 1:2, centred");
    ExpectRect(*c, {5 + 80 + 34, 5, 6, 6}, "right");
    ExpectRect(*d, {130, 50, 0, 0}, "beyond the one row");

    // gridWidth 0 arranges 1 x 1; an aspect of 0 gives size 0.
    Concrete<GridLayoutData> single;
    single.width = 50;
    single.height = 40;
    single.spacing = 4;
    // Width mode 4 would be 36 * 3 / 0 here; the zero divisor has to give width 0 and not a
    // division fault.
    const auto only = AddChild(single, {4, 1, 0, 0, 0, 0, 3, 0});
    single.ArrangeChildren(false);
    EXPECT_EQ(single.gridWidth, 1);
    EXPECT_EQ(single.gridHeight, 1);
    // cell 46 x 36, offsets (50 + 4 - 50) / 2 = 2 and (40 + 4 - 40) / 2 = 2.
    ExpectRect(*only, {2, 2, 0, 36}, "1 x 1");

    Concrete<GridLayoutData> empty;
    empty.OnChildrenChanged();
    EXPECT_TRUE(empty.ArrangeChildren(false));
    EXPECT_TRUE(empty.IsLayoutDirty()) << "no children: stays dirty";
}

TEST(StackLayout, SharesFreeSpaceAlongTheStack)
{
    struct Case {
        const char* what;
        bool vertical;
        int32_t spacing;
        ChildSizing first;
        ChildSizing second;
        Rect firstRect;
        Rect secondRect;
    };
    // Stacks are 60 x 100 when vertical, 100 x 60 when horizontal.
    const Case cases[] = {
        {"fixed then rest", true, 5, {0, 0, 0, 20}, {0, 1, 0, 0}, {0, 0, 60, 20}, {0, 25, 60, 75}},
        {"two halves", true, 0, {0, 2, 0, 8192}, {0, 2, 0, 8192}, {0, 0, 60, 50}, {0, 50, 60, 50}},
        {"cross modes", true, 0, {0, 0, 20, 30, 2}, {1, 0, 10, 30, 1}, {40, 0, 20, 30}, {5, 30, 50, 30}},
        {"aspect across", true, 0, {4, 0, 0, 30, 0, 0, 2, 1}, {4, 0, 0, 30, 0, 0, 1, 0}, {0, 0, 60, 30}, {0, 30, 0, 30}},
        {"horizontal", false, 10, {0, 0, 20, 0}, {1, 0, 0, 0}, {0, 0, 20, 60}, {30, 0, 70, 60}},
    };
    // The rest after a fixed child is 100 - 20 - 5 = 75, starting at 25. Across the stack, mode 0
    // with base 0 fills the whole extent, where a grid cell would give 0. Mode 1 subtracts the
    // base: 60 - 10 = 50, centred at (60 - 50) / 2 = 5.
    for (const Case& c : cases) {
        Concrete<StackLayoutData> stack;
        stack.vertical = c.vertical;
        stack.spacing = uint8_t(c.spacing);
        stack.width = c.vertical ? 60 : 100;
        stack.height = c.vertical ? 100 : 60;
        const auto first = AddChild(stack, c.first);
        const auto second = AddChild(stack, c.second);
        EXPECT_TRUE(stack.ArrangeChildren(false)) << c.what;
        ExpectRect(*first, c.firstRect, c.what);
        ExpectRect(*second, c.secondRect, c.what);
        EXPECT_FALSE(stack.ArrangeChildren(false)) << c.what;
    }
}

TEST(StackLayout, ScrollAreaAndDrawOrder)
{
    Concrete<StackLayoutData> stack;
    stack.width = 40;
    stack.height = 50;
    stack.scrollHeight = 200;
    const auto a = AddChild(stack, {0, 1, 0, 0});
    const auto b = AddChild(stack, {0, 0, 0, 20});
    // The draw order reverses the child order, and the stack follows the draw order: b comes first
    // although it was added second. The filling child then gets 200 - 20 = 180 from the scroll
    // height, not 50 - 20 from the visible height.
    stack.staticDrawOrder = {stack.staticChildren[1], stack.staticChildren[0]};
    stack.ArrangeChildren(true);
    ExpectRect(*b, {0, 0, 40, 20}, "drawn first");
    ExpectRect(*a, {0, 20, 40, 180}, "the rest of the scroll height");
}

}  // namespace
}  // namespace mrv
