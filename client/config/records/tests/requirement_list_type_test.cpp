// The requirement-list decoder over the record packer's files: every field form, the group
// and step lists of the seven kinds, and the required counts the fix-ups fill in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/config/records/RequirementListType.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

// Decodes packed requirement-list fixtures and checks the fields, lists and counts that result.
// Decoded turns a fixture name into a filled record, while Values and Of flatten its custom arrays
// into standard vectors and plain Entry values that gtest can compare and print. The tests hold
// these against hand-written tables, from bare defaults through groups, steps and texts to a file
// with every kind. Each test decodes its own records, so they share no state and can run in any
// order.
std::vector<int32_t> Values(const Array<int32_t>& a) { return std::vector<int32_t>(a.begin(), a.end()); }

// Uses EXPECT because a function that returns a value cannot hold a fatal gtest assertion. After a
// failed decode the caller still gets the record, and its own checks run on whatever that holds.
// When at is given, it receives the number of bytes read.
std::unique_ptr<RequirementListType> Decoded(const std::string& fixture, uint64_t* at = nullptr)
{
    auto record = std::make_unique<RequirementListType>(nullptr, 2);
    EXPECT_EQ(test::DecodeFixture(*record, fixture, at), ArchiveStatus::Ready) << fixture;
    return record;
}

// An entry as (index, ids, value, text, bit).
struct Entry {
    int32_t index;
    std::vector<int32_t> ids;
    int32_t value;
    std::string text;
    int32_t bit;
    // Compares all five fields, so one wrong id or bit makes the whole entry unequal. Comparing
    // vectors of entries relies on it.
    bool operator==(const Entry&) const = default;
};
Entry Of(const RequirementEntry& e) { return Entry{e.index, Values(e.ids), e.value, e.text, e.bit}; }
std::vector<Entry> Of(const Array<RequirementEntry>& entries)
{
    std::vector<Entry> out;
    for (const RequirementEntry& e : entries) out.push_back(Of(e));
    return out;
}
std::vector<Entry> Of(const RequirementGroup& group)
{
    std::vector<Entry> out;
    for (const RequirementEntry& e : group) out.push_back(Of(e));
    return out;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Entry.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{" << e.index << ", [";
    for (int32_t id : e.ids) *os << id << " ";
    *os << "], " << e.value << ", \"" << e.text << "\", " << e.bit << "}";
}

TEST(RequirementListType, AFileOfOnlyTheEndKeepsTheDefaultsAndGetsItsCounts)
{
    auto empty = Decoded("req_empty");
    EXPECT_TRUE(empty->name.empty());
    EXPECT_TRUE(empty->description.empty());
    EXPECT_TRUE(empty->texts.empty());
    for (int32_t kind = 0; kind < kRequirementKinds; ++kind) {
        EXPECT_TRUE(empty->prerequisites[size_t(kind)].empty()) << kind;
        EXPECT_TRUE(empty->steps[size_t(kind)].Empty()) << kind;
    }
    EXPECT_TRUE(empty->groupRequiredCounts.Empty());
    EXPECT_EQ(empty->requiredGroupCount, 0);
    // Without any step given there is still one step, with 0 entries and a required count of 0,
    // while the groups above stay at none at all.
    EXPECT_EQ(Values(empty->stepRequiredCounts), (std::vector<int32_t>{0}));
    EXPECT_EQ(empty->requiredStepCount, 1);
    EXPECT_EQ(Values(empty->stepEntryCounts), (std::vector<int32_t>{0}));
    const int32_t defaults[] = {empty->category, empty->subcategory, empty->id4,         empty->points,
                                empty->value18,  empty->trackedKind, empty->trackedStep, empty->trackedIndex,
                                empty->value26,  empty->releaseDay};
    // Paired by position with the array above, so a field added there needs its value at the same
    // place here.
    const int32_t expected[] = {-1, -1, -1, 0, 0, -1, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(defaults[i], expected[i]) << i;
    EXPECT_FALSE(empty->disabled);
    EXPECT_TRUE(empty->flag19);
    EXPECT_FALSE(empty->flag27);
}

TEST(RequirementListType, PrerequisiteGroups)
{
    auto stats = Decoded("req_stat_groups");
    const auto& groups = stats->prerequisites[kStatRequirement];
    ASSERT_EQ(groups.size(), 3u) << "group 1 stays as an empty group";
    // The id 65535 comes back as a positive number, not as -1. The extra parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Of(groups[0]), (std::vector<Entry>{{0, {10}, 1, "", -1}, {0, {11, 65535}, 3, "", -1}}));
    EXPECT_TRUE(groups[1].empty());
    EXPECT_EQ(Of(groups[2]), (std::vector<Entry>{{2, {}, 2, "Two", -1}}));
    EXPECT_EQ(Values(stats->groupRequiredCounts), (std::vector<int32_t>{3}));
    EXPECT_EQ(stats->requiredGroupCount, 1);
    EXPECT_EQ(stats->CountPrerequisiteEntries(), 3u);

    // Opcode 9 first makes exactly n groups, then index 5 grows them to six.
    auto variables = Decoded("req_op9_resize");
    const auto& resized = variables->prerequisites[kVariableRequirement];
    ASSERT_EQ(resized.size(), 6u);
    EXPECT_EQ(Of(resized[0]), (std::vector<Entry>{{0, {}, 5, "", -1}}));
    EXPECT_EQ(Of(resized[5]), (std::vector<Entry>{{5, {3}, 32767, "", -1}}));
    for (size_t g = 1; g < 5; ++g) EXPECT_TRUE(resized[g].empty()) << g;
}

TEST(RequirementListType, CompletionStepsAndTheirRequiredCounts)
{
    auto steps = Decoded("req_steps");
    EXPECT_EQ(Of(steps->steps[kStatRequirement]), (std::vector<Entry>{{0, {}, 1, "", -1}, {1, {}, 1, "", -1}}));
    EXPECT_EQ(Of(steps->steps[kVariableRequirement]), (std::vector<Entry>{{1, {}, 100, "", -1}}));
    EXPECT_EQ(Of(steps->steps[kNestedListRequirement]), (std::vector<Entry>{{1, {4}, -1, "", -1}, {2, {5}, -1, "", -1}}));
    // Step 0 keeps its count of 2 although it has just one entry, so a count above the number of
    // entries is not cut down. Step 1's three entries are one each from the stat, variable and
    // nested lists.
    EXPECT_EQ(Values(steps->stepRequiredCounts), (std::vector<int32_t>{2, 3, 1})) << "step 1's 0 becomes its 3 entries";
    EXPECT_EQ(Values(steps->stepEntryCounts), (std::vector<int32_t>{1, 3, 1}));
    EXPECT_EQ(steps->requiredStepCount, 3);
    EXPECT_EQ(steps->CountStepEntries(), 5u);

    auto single = Decoded("req_steps_single");
    EXPECT_EQ(Values(single->stepRequiredCounts), (std::vector<int32_t>{0})) << "a single count stays, even 0";
    // With one count there is one step, and all three entries belong to it even though their
    // indexes are 0, 1 and 4.
    EXPECT_EQ(Values(single->stepEntryCounts), (std::vector<int32_t>{3}));
    EXPECT_EQ(single->requiredStepCount, 1);
    EXPECT_EQ(Of(single->steps[kQuestRequirement]),
              (std::vector<Entry>{{0, {1}, -1, "", -1}, {1, {2}, -1, "", -1}, {4, {3}, -1, "", -1}}));

    // Steps given twice replace their list, prerequisites add to theirs, counts keep the last.
    auto twice = Decoded("req_twice");
    EXPECT_EQ(Of(twice->steps[kQuestRequirement]), (std::vector<Entry>{{0, {3}, -1, "", -1}}));
    ASSERT_EQ(twice->prerequisites[kQuestRequirement].size(), 2u);
    EXPECT_EQ(Of(twice->prerequisites[kQuestRequirement][0]), (std::vector<Entry>{{0, {1}, -1, "", -1}}));
    EXPECT_EQ(Of(twice->prerequisites[kQuestRequirement][1]), (std::vector<Entry>{{1, {2}, -1, "", -1}}));
    EXPECT_EQ(Values(twice->groupRequiredCounts), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(twice->requiredGroupCount, 2);
}

TEST(RequirementListType, TextsAndOptionalStrings)
{
    auto texts = Decoded("req_texts");
    EXPECT_EQ(texts->texts, (std::vector<std::pair<int32_t, std::string>>{{3, "three"}, {5, ""}, {7, "first"}}));
    EXPECT_EQ(texts->Text(7), "first") << "a repeated key keeps its first text";
    // A missing key gives an empty text, the same answer as key 5, whose stored text is empty.
    EXPECT_EQ(texts->Text(9), "");

    // Marker 0 with an empty text is two bytes, marker 1 one: points is read right after.
    uint64_t at = 0;
    auto strings = Decoded("req_strings", &at);
    EXPECT_EQ(at, 8u) << "01 00 00 | 07 01 | 05 09 | 00";
    EXPECT_TRUE(strings->name.empty());
    EXPECT_TRUE(strings->description.empty());
    EXPECT_EQ(strings->points, 9);

    auto names = Decoded("req_names");
    EXPECT_EQ(names->name, "Caf\xc3\xa9");
    EXPECT_TRUE(names->description.empty()) << "a marker of 1 clears the earlier text";
}

TEST(RequirementListType, BigSmartIdsAndValuesAndUnknownOpcodes)
{
    auto shortForm = Decoded("req_bigsmart");
    EXPECT_EQ(shortForm->id4, -1);
    ASSERT_EQ(shortForm->prerequisites[kBitVariableRequirement].size(), 1u);
    EXPECT_EQ(shortForm->prerequisites[kBitVariableRequirement][0][0].value, 32767);

    auto longForm = Decoded("req_bigsmart_long");
    // 40000 and the 70000 below lie above 32767, the value in the short record, and 70000 would
    // not fit in 16 bits either.
    EXPECT_EQ(longForm->id4, 40000);
    ASSERT_EQ(longForm->steps[kVariableRequirement].Count(), 1u);
    EXPECT_EQ(longForm->steps[kVariableRequirement][0].value, 70000);

    uint64_t at = 0;
    auto unknown = Decoded("req_unknown_ops", &at);
    EXPECT_EQ(unknown->points, 3) << "33 and 200 read nothing";
    // One byte for each unknown opcode, two for points and one for the end: 2 + 2 + 1 = 5.
    EXPECT_EQ(at, 5u);
}

TEST(RequirementListType, EveryKindAndEverySingleValue)
{
    auto full = Decoded("req_full");
    // From here to flag27 each expected value differs from the default checked in the first test,
    // so a field left unread would show. For value26 that means 65535 must not turn into -1.
    EXPECT_EQ(full->category, 12);
    EXPECT_EQ(full->subcategory, 34);
    EXPECT_EQ(full->releaseDay, 7777);
    EXPECT_TRUE(full->disabled);
    EXPECT_EQ(full->value18, 4);
    EXPECT_FALSE(full->flag19);
    EXPECT_EQ(full->value26, 65535);
    EXPECT_TRUE(full->flag27);
    EXPECT_EQ(full->requiredGroupCount, 2);
    EXPECT_EQ(full->requiredStepCount, 1);
    EXPECT_EQ(full->trackedKind, 1);
    EXPECT_EQ(full->trackedStep, 2);
    EXPECT_EQ(full->trackedIndex, 3);
    EXPECT_EQ(Values(full->groupRequiredCounts), (std::vector<int32_t>{1, 1}));

    // Indexed by kind, with one entry for each. An entry's first number is its group, so index 3
    // of the last kind makes the loop expect four groups with the entry in the last one.
    const std::vector<Entry> prerequisites[kRequirementKinds] = {
        {{0, {100}, 10, "", -1}}, {{0, {200}, 20, "", -1}}, {{0, {300}, 30, "", -1}}, {{1, {400}, 1, "", 7}},
        {{0, {500}, 0, "Bit", 31}}, {{0, {9}, -1, "", -1}}, {{3, {44}, -1, "", -1}},
    };
    const std::vector<Entry> steps[kRequirementKinds] = {
        {{0, {101}, 11, "", -1}}, {{0, {201}, 21, "", -1}}, {{0, {301}, 31, "", -1}}, {{0, {401}, 1, "", 2}},
        {{0, {501}, 0, "", 3}},   {{0, {10}, -1, "", -1}},  {{0, {45}, -1, "", -1}},
    };
    for (int32_t kind = 0; kind < kRequirementKinds; ++kind) {
        SCOPED_TRACE(kind);
        const auto& groups = full->prerequisites[size_t(kind)];
        const Entry& want = prerequisites[kind][0];
        // Fatal, because the next line indexes the group and would run past the end of a shorter
        // list.
        ASSERT_EQ(groups.size(), size_t(want.index) + 1);
        EXPECT_EQ(Of(groups[size_t(want.index)]), prerequisites[kind]);
        EXPECT_EQ(Of(full->steps[size_t(kind)]), steps[kind]);
    }
    // One entry for each of the seven kinds; the empty groups before indexes 1 and 3 add nothing.
    EXPECT_EQ(full->CountPrerequisiteEntries(), 7u);
    EXPECT_EQ(full->CountStepEntries(), 7u);
    EXPECT_EQ(Values(full->stepRequiredCounts), (std::vector<int32_t>{7}));
    EXPECT_EQ(Values(full->stepEntryCounts), (std::vector<int32_t>{7}));
}

}  // namespace
}  // namespace mrv
