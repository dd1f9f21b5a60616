// The world text list: inline entries, heap entries beyond 50 and the reuse of freed inline
// nodes, the 16-bit end tick compared in wrapping arithmetic, and the main-state clear.
#include <gtest/gtest.h>

#include <string>

#include "client/ui/WorldTextList.h"

namespace mrv {
namespace {

WorldTextList::Entry Text(const std::string& text, uint32_t endTick)
{
    WorldTextList::Entry e;
    e.text = text;
    e.endTick = uint16_t(endTick);
    return e;
}

TEST(WorldTextList, FiftyEntriesFromThePoolThenTheHeapAndFreedPoolNodesAreReused)
{
    WorldTextList list(nullptr);
    for (int i = 0; i < 60; ++i) list.Add(Text(std::to_string(i), i < 50 ? 100 : 200 + i));
    ASSERT_EQ(list.Entries().size(), 60u);
    int inlineCount = 0;
    int index = 0;
    for (const WorldText& e : list.Entries()) {
        EXPECT_EQ(e.text, std::to_string(index)) << "entries keep their order of addition";
        EXPECT_EQ(list.IsInline(e), index < 50) << index;
        inlineCount += list.IsInline(e) ? 1 : 0;
        ++index;
    }
    EXPECT_EQ(inlineCount, 50);
    // The heap entries end at 250..259: the pool ones go at tick 101.
    list.ExpireTexts(101);
    ASSERT_EQ(list.Entries().size(), 10u);
    list.Add(Text("again", 300));
    EXPECT_TRUE(list.IsInline(list.Entries().back())) << "a returned pool node is taken again";
    list.ExpireTexts(256);
    ASSERT_EQ(list.Entries().size(), 5u) << "256..259 and the new one";
    EXPECT_EQ(list.Entries().front().text, "56");
    EXPECT_EQ(list.Entries().back().text, "again");
}

TEST(WorldTextList, EndTicksCompareInSixteenBitsAcrossTheWrap)
{
    struct Case {
        uint32_t now;
        uint32_t end;
        uint32_t checkAt;
        bool kept;
    } cases[] = {
        {100, 110, 110, true},                     // kept while equal
        {100, 110, 111, false},                    // dropped once passed
        {70000, (70000 + 10) % 65536, 70010, true},
        {70000, (70000 + 10) % 65536, 70011, false},
        {65530, (65530 + 10) % 65536, 65540, true},  // end tick wrapped before the counter
        {65530, (65530 + 10) % 65536, 65541, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkAt);
        WorldTextList list(nullptr);
        list.Add(Text("t", c.end));
        for (uint32_t tick = c.now; tick <= c.checkAt; ++tick) list.ExpireTexts(tick);
        EXPECT_EQ(list.Entries().size(), c.kept ? 1u : 0u);
    }
}

TEST(WorldTextList, AMainStateChangeEmptiesTheList)
{
    WorldTextList list(nullptr);
    list.Add(Text("a", 5));
    list.Add(Text("b", 6));
    list.OnMainStateChange(30, 25);
    EXPECT_TRUE(list.Entries().empty());
}

}  // namespace
}  // namespace mrv
