// Hook table writes: reading a hook entry, storing a hook at run time, the bit rule and the
// 47-49 presence test.
#include <gtest/gtest.h>

#include <vector>

#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentHooks.h"

namespace mrv {
namespace {

PacketT Bytes(const std::vector<uint8_t>& bytes)
{
    PacketT packet(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) packet.Data()[i] = bytes[i];
    return packet;
}

ComponentHook Script(int32_t id)
{
    ComponentHook record;
    record.scriptId = id;
    return record;
}

bool Bit(const ComponentHooks& table, int n) { return (table.presentBits >> (n & 63) & 1) != 0; }

TEST(HookWrites, ReadHookEntries)
{
    ComponentHooks table;
    PacketT absent = Bytes({0, 9, 9});
    EXPECT_FALSE(table.ReadHook(5, absent));
    EXPECT_EQ(absent.position, 1u);
    EXPECT_TRUE(table.records.Empty());

    // Count 1 with script -2: kept, bit clear, not found.
    PacketT cleared = Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_TRUE(table.ReadHook(38, cleared));
    EXPECT_EQ(cleared.position, cleared.Size());
    ASSERT_EQ(table.records.Size(), 1u);
    EXPECT_EQ(table.records[0].hook, 38);
    EXPECT_TRUE(table.records[0].arguments.Empty());
    EXPECT_FALSE(Bit(table, 38));
    EXPECT_EQ(table.Find(38), nullptr);

    // Count 4: an integer, an empty argument (type 7, one byte) and a string.
    PacketT full = Bytes({4, 3, 0, 0, 0x01, 0x00, 0, 0xFF, 0xFF, 0xFF, 0xFB, 7, 1, 'h', 0xE9, 0, 0xAA});
    EXPECT_TRUE(table.ReadHook(6, full));
    EXPECT_EQ(full.position, full.Size() - 1);
    const ComponentHook* six = table.Find(6);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->scriptId, 256);
    ASSERT_EQ(six->arguments.Size(), 3u);
    EXPECT_EQ(six->arguments[0].AsInt(), -5);
    EXPECT_FALSE(six->arguments[1].HasValue());
    EXPECT_EQ(six->arguments[2].AsString(), "h\xc3\xa9");
    EXPECT_EQ(table.records[0].hook, 6);  // kept in hook order

    // Reading 38 again, then storing 38 at run time: one record with the new script.
    PacketT again = Bytes({1, 0, 0, 0, 0, 4});
    EXPECT_TRUE(table.ReadHook(38, again));
    EXPECT_EQ(table.Find(38)->scriptId, 4);
    table.SetHook(38, Script(9));
    EXPECT_EQ(table.records.Size(), 2u);
    EXPECT_EQ(table.Find(38)->scriptId, 9);
    EXPECT_TRUE(Bit(table, 38));
}

TEST(HookWrites, SetHookKeepsTheBitRule)
{
    ComponentHooks table;
    table.SetHook(6, Script(1));
    table.SetHook(60, Script(5));
    EXPECT_EQ(table.records.Size(), 2u);
    EXPECT_EQ(table.Find(60), nullptr);  // bit 60 is never set
    EXPECT_FALSE(Bit(table, 60));
    table.SetHook(70, Script(kNoHookScript));  // above 52: bit 6 untouched
    EXPECT_NE(table.Find(6), nullptr);
    EXPECT_EQ(table.Find(70), nullptr);
    table.SetHook(6, Script(kNoHookScript));
    EXPECT_EQ(table.Find(6), nullptr);
    EXPECT_EQ(table.records.Size(), 3u);

    // Arguments are copied; storing a record onto itself keeps them.
    ComponentHook source = Script(3);
    source.arguments.PushBack(Variant());
    source.arguments[0].SetInt(42);
    table.SetHook(10, source);
    EXPECT_EQ(table.Find(10)->arguments[0].AsInt(), 42);
    table.SetHook(10, *table.Find(10));
    ASSERT_EQ(table.Find(10)->arguments.Size(), 1u);
    EXPECT_EQ(table.Find(10)->arguments[0].AsInt(), 42);
    // A source from the same table under another number survives the insert.
    table.SetHook(1, *table.Find(10));
    EXPECT_EQ(table.Find(1)->arguments[0].AsInt(), 42);
    EXPECT_EQ(table.Find(10)->arguments[0].AsInt(), 42);
}

class Plain : public Component {
public:
    Plain() : Component(nullptr, 5, 0) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
    bool Decode(PacketT&, int32_t) override { return true; }
};

TEST(HookWrites, HooksFortySevenToFortyNine)
{
    Plain none;
    EXPECT_FALSE(none.HasGestureHook());
    Plain only49;
    only49.hooks = std::make_unique<ComponentHooks>();
    only49.hooks->SetHook(49, Script(2));
    EXPECT_TRUE(only49.HasGestureHook());
    Plain cleared48;
    cleared48.hooks = std::make_unique<ComponentHooks>();
    cleared48.hooks->SetHook(48, Script(kNoHookScript));
    EXPECT_FALSE(cleared48.HasGestureHook());
    cleared48.hooks->SetHook(47, Script(1));
    EXPECT_TRUE(cleared48.HasGestureHook());
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

TEST(HookWrites, ArgumentListsCopyAndShrink)
{
    // Copies into room in place (more elements than the target holds), then fewer.
    ScriptArgList three;
    for (int i = 0; i < 3; ++i) {
        three.PushBack(Variant());
        three[size_t(i)].AssignString("argument " + std::to_string(i));
    }
    ScriptArgList copy(three);
    ASSERT_EQ(copy.Size(), 3u);
    EXPECT_EQ(copy[2].AsString(), "argument 2");
    ScriptArgList one;
    one.PushBack(Variant());
    one[0].SetInt(7);
    copy = one;
    ASSERT_EQ(copy.Size(), 1u);
    EXPECT_EQ(copy[0].AsInt(), 7);
    copy = three;
    ASSERT_EQ(copy.Size(), 3u);
    EXPECT_EQ(copy[1].AsString(), "argument 1");
}

}  // namespace
}  // namespace mrv
