// Tagged conditions: reading, evaluation, writing back and cut fields.
#include <gtest/gtest.h>

#include <vector>

#include "client/config/records/TaggedCondition.h"
#include "client/config/tests/RecordFixtures.h"

namespace mrv {
namespace {

using test::PacketOf;
using test::ReadFixture;

// Checks that the read took in the whole fixture without failing, then returns whatever Read gave.
// That may be null, so callers assert on it before use.
std::unique_ptr<TaggedCondition> ReadFixtureCondition(const char* name)
{
    PacketT packet = PacketOf(ReadFixture(name));
    auto condition = TaggedCondition::Read(packet);
    EXPECT_FALSE(packet.Failed()) << name;
    EXPECT_EQ(packet.Remaining(), 0u) << name;
    return condition;
}

// Sets the listed flags to 1 and leaves the others as a new context has them. Each flag number is
// used directly as an index, so it must lie within context.flags.
ConditionContext ContextWith(std::initializer_list<int> flags, uint8_t mode = 0)
{
    ConditionContext context;
    for (int f : flags) context.flags[f] = 1;
    context.mode = mode;
    return context;
}

TEST(TaggedCondition, EmptyFlagListIsAlwaysTrue)
{
    // Tag 2 followed by a flag count of 0. With no flag to check, neither the subject nor the mode
    // nor the flags set can make the condition false.
    PacketT packet = PacketOf({0x02, 0x00});
    auto condition = TaggedCondition::Read(packet);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetTag(), 2);
    const ConditionSubject subject{7, 1};
    EXPECT_TRUE(condition->Evaluate(nullptr, {}, 0, ConditionContext()));
    EXPECT_TRUE(condition->Evaluate(&subject, {}, 0, ContextWith({1, 2}, 8)));
}

TEST(TaggedCondition, FlagListNeedsEveryFlag)
{
    auto condition = ReadFixtureCondition("condition_flag_list");
    ASSERT_NE(condition, nullptr);
    EXPECT_TRUE(condition->Evaluate(nullptr, {}, 0, ContextWith({1, 2, 200})));
    // Flag 3 is not asked for and must not matter, while leaving out flag 2 in the next line is
    // enough to fail.
    EXPECT_TRUE(condition->Evaluate(nullptr, {}, 0, ContextWith({1, 2, 3, 200})));
    EXPECT_FALSE(condition->Evaluate(nullptr, {}, 0, ContextWith({1, 200})));
}

TEST(TaggedCondition, KindMinusOneAppliesOnlyWithoutSubject)
{
    auto condition = ReadFixtureCondition("condition_no_subject");
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetTag(), 0);
    EXPECT_TRUE(condition->Evaluate(nullptr, {}, 0, ConditionContext()));
    const ConditionSubject subject{0, 50};
    EXPECT_FALSE(condition->Evaluate(&subject, {}, 0, ConditionContext()));
    // Mode 8 makes some kinds count as others, but it must not let a subject pass a condition that
    // requires that there is none.
    EXPECT_FALSE(condition->Evaluate(&subject, {}, 0, ContextWith({}, 8)));
}

TEST(TaggedCondition, KindLevelTable)
{
    auto condition = ReadFixtureCondition("condition_kind_level");  // kind 2, level 5, flags 7 and 8
    ASSERT_NE(condition, nullptr);
    struct Case {
        const char* name;
        bool hasSubject;
        ConditionSubject subject;
        ConditionContext context;
        bool result;
    };
    // Each row changes one input of a passing case. Kind 0 passes as kind 2 only when bit 8 of the
    // mode is set; 0xF7 has every bit except that one, so a test for any non-zero mode would be
    // caught. Level 5 is a minimum: 4 fails and 9 passes. Level -1 is compared as unsigned and so
    // lies far above 5.
    const Case cases[] = {
        {"no subject", false, {}, ContextWith({7, 8}), false},
        {"kind 2", true, {2, 5}, ContextWith({7, 8}), true},
        {"kind 2 in mode 8", true, {2, 9}, ContextWith({7, 8}, 8), true},
        {"kind 0 without mode bit", true, {0, 5}, ContextWith({7, 8}), false},
        {"kind 0 with mode bit", true, {0, 5}, ContextWith({7, 8}, 8), true},
        {"kind 0 with other mode bits", true, {0, 5}, ContextWith({7, 8}, 0xF7), false},
        {"level too low", true, {2, 4}, ContextWith({7, 8}), false},
        {"negative level is large unsigned", true, {2, -1}, ContextWith({7, 8}), true},
        {"flag missing", true, {2, 5}, ContextWith({7}), false},
    };
    for (const Case& c : cases) {
        // The subject is passed by pointer, and null stands for its absence; a default subject
        // would be a different case.
        EXPECT_EQ(condition->Evaluate(c.hasSubject ? &c.subject : nullptr, {}, 0, c.context), c.result) << c.name;
    }
    // Kind 3 counts as 5 in mode 8.
    PacketT five = PacketOf({0x00, 0x05, 0x00, 0x00});
    // Reads tag 0 with kind 5, level 0 and no flags, so only the kind can decide the two results
    // below.
    auto kindFive = TaggedCondition::Read(five);
    const ConditionSubject three{3, 0};
    EXPECT_TRUE(kindFive->Evaluate(&three, {}, 0, ContextWith({}, 8)));
    EXPECT_FALSE(kindFive->Evaluate(&three, {}, 0, ContextWith({})));
}

TEST(TaggedCondition, EntryPairLooksWithinTheLimit)
{
    auto condition = ReadFixtureCondition("condition_entry_pair");  // 5, 7
    ASSERT_NE(condition, nullptr);
    // The matching pair is last. {5, 6} shares the first number only, so both numbers have to be
    // compared.
    const std::vector<ConditionEntry> entries = {{1, 1}, {5, 6}, {5, 7}};
    EXPECT_TRUE(condition->Evaluate(nullptr, entries, 3, ConditionContext()));
    // A limit beyond the list is allowed and the search ends with the list. A limit of 2 stops
    // just before the match at index 2, and a limit of 0 looks at nothing.
    EXPECT_TRUE(condition->Evaluate(nullptr, entries, 100, ConditionContext()));
    EXPECT_FALSE(condition->Evaluate(nullptr, entries, 2, ConditionContext()));
    EXPECT_FALSE(condition->Evaluate(nullptr, entries, 0, ConditionContext()));
    // The span ends after two entries while the matching third still follows in memory. Reading up
    // to the limit of 100 and past the span would find it and give true.
    EXPECT_FALSE(condition->Evaluate(nullptr, std::span<const ConditionEntry>(entries.data(), 2), 100,
                                     ConditionContext()));
}

TEST(TaggedCondition, UnknownTagConsumesOneByte)
{
    PacketT packet = PacketOf(ReadFixture("condition_unknown_tag"));
    // An unknown tag gives null but doesn't mark the packet as failed; a cut field gives null and
    // does. Callers can tell the two apart only by Failed(). Just the tag byte has been consumed.
    EXPECT_EQ(TaggedCondition::Read(packet), nullptr);
    EXPECT_FALSE(packet.Failed());
    EXPECT_EQ(packet.position, 1u);
}

TEST(TaggedCondition, WriteGivesTheReadBytesBack)
{
    for (const char* name : {"condition_flag_list", "condition_kind_level", "condition_no_subject",
                             "condition_entry_pair"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        PacketT in = PacketOf(bytes);
        auto condition = TaggedCondition::Read(in);
        ASSERT_NE(condition, nullptr) << name;
        PacketT out(bytes.size());
        // Write and GetWriteSize leave out the tag, so it has to be written first, and the final
        // position is the write size plus one.
        ASSERT_TRUE(out.WriteU8(condition->GetTag()));
        ASSERT_TRUE(condition->Write(out)) << name;
        EXPECT_EQ(out.position, condition->GetWriteSize() + 1) << name;
        EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.position), bytes) << name;
    }
}

TEST(TaggedCondition, EveryCutIsRefused)
{
    for (const char* name : {"condition_flag_list", "condition_kind_level", "condition_no_subject",
                             "condition_entry_pair"}) {
        const std::vector<uint8_t> bytes = ReadFixture(name);
        // Runs from no bytes at all, where even the tag is missing, to one byte short of the
        // whole. Both checks are needed, because a null result alone could also mean an unknown
        // tag.
        for (size_t count = 0; count < bytes.size(); ++count) {
            PacketT packet = PacketOf(bytes, count);
            EXPECT_EQ(TaggedCondition::Read(packet), nullptr) << name << " cut to " << count;
            EXPECT_TRUE(packet.Failed()) << name << " cut to " << count;
        }
    }
}

}  // namespace
}  // namespace mrv
