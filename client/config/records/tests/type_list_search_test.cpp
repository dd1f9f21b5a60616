// The requirement-list searches and the script cursor over the lists the definition manager
// loads from the archive store, its content worker and the loopback content server: cached
// answers, the cases that must not share or keep one, answers built while the lists were
// still loading, and the day number the release search is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/SearchResultCursor.h"
#include "client/config/records/tests/ServedSequenceRequirementSets.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace test;

class TypeListSearchTest : public ServedSetTest {
protected:
    RequirementLists* Lists() const { return ListAt<RequirementLists>(RequirementListType::kOrdinal); }
};

TEST_F(TypeListSearchTest, AnswersAreWalkedOnceAndKept)
{
    Start();
    ASSERT_TRUE(LoadAll());
    RequirementLists* lists = Lists();
    ASSERT_NE(lists, nullptr);
    const uint64_t walk = uint64_t(lists->IdEnd());
    ASSERT_EQ(walk, SearchedRequirementFixtures().size());

    uint64_t fetched = TypeListSearch::RecordsFetched();
    const IdVectorRef category5 = TypeListSearch::FindIdsByCategory(5, lists);
    EXPECT_EQ(*category5, (IdVector{0, 1, 5})) << "2 is disabled";
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched + walk);
    fetched = TypeListSearch::RecordsFetched();
    EXPECT_EQ(TypeListSearch::FindIdsByCategory(5, lists), category5) << "the same vector";
    EXPECT_EQ(TypeListSearch::CountByCategory(5, lists), 3);
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched) << "a kept answer fetches no record";

    struct SubcategoryCase {
        int32_t category;
        int32_t subcategory;
        IdVector ids;
    };
    // Subcategory -1 (none given) is a key of its own, beside category 4's keys.
    const SubcategoryCase subcategories[] = {
        {5, -1, {0}}, {4, -1, {}}, {4, 7, {3}}, {5, 2, {1, 5}}, {5, 7, {}}, {6, -1, {4}},
    };
    for (const SubcategoryCase& c : subcategories) {
        SCOPED_TRACE(std::to_string(c.category) + "/" + std::to_string(c.subcategory));
        EXPECT_EQ(*TypeListSearch::FindIdsByCategoryAndSubcategory(c.category, c.subcategory, lists), c.ids);
        EXPECT_EQ(TypeListSearch::CountByCategoryAndSubcategory(c.category, c.subcategory, lists),
                  int32_t(c.ids.size()));
    }
    fetched = TypeListSearch::RecordsFetched();
    for (const SubcategoryCase& c : subcategories) {
        EXPECT_EQ(*TypeListSearch::FindIdsByCategoryAndSubcategory(c.category, c.subcategory, lists), c.ids);
    }
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched);

    // Once per matching completion step; prerequisites and disabled records do not count.
    EXPECT_EQ(*TypeListSearch::FindIdsByNestedList(0, lists), (IdVector{4, 4, 5}));
    EXPECT_EQ(*TypeListSearch::FindIdsByNestedList(3, lists), (IdVector{4}));
    EXPECT_EQ(TypeListSearch::CountByNestedList(2, lists), 0);

    fetched = TypeListSearch::RecordsFetched();
    EXPECT_EQ(*TypeListSearch::FindIdsNotYetReleased(7000, lists), (IdVector{0, 3}));
    EXPECT_EQ(*TypeListSearch::FindIdsNotYetReleased(7001, lists), (IdVector{0}));
    EXPECT_EQ(*TypeListSearch::FindIdsNotYetReleased(7000, lists), (IdVector{0, 3}));
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched + 3 * walk) << "one day is kept at a time";
    EXPECT_EQ(TypeListSearch::CountNotYetReleased(7000, lists), 2);
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched + 3 * walk);
    EXPECT_EQ(*TypeListSearch::FindIdsNotYetReleased(6999, lists), (IdVector{0, 1, 3}));

    // No list, no answer, and nothing kept for when there is one.
    EXPECT_TRUE(TypeListSearch::FindIdsByCategory(6, nullptr)->empty());
    EXPECT_EQ(*TypeListSearch::FindIdsByCategory(6, lists), (IdVector{4}));
}

// The search instructions hand the cursor each answer and read its count.
int32_t Started(SearchResultCursor& cursor, IdVectorRef answer)
{
    cursor.SetResult(std::move(answer));
    return cursor.ResultCount();
}

TEST_F(TypeListSearchTest, TheCursorWalksItsAnswerUntilReset)
{
    Start();
    ASSERT_TRUE(LoadAll());
    SearchResultCursor cursor;
    EXPECT_EQ(cursor.Reset(), 0);
    EXPECT_EQ(cursor.NextResult(), -1);
    ASSERT_EQ(Started(cursor, TypeListSearch::FindIdsByCategoryAndSubcategory(5, 2, Lists())), 2);
    EXPECT_EQ(cursor.NextResult(), 1);
    EXPECT_EQ(cursor.NextResult(), 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cursor.NextResult(), -1);
    EXPECT_EQ(cursor.Reset(), 2);
    EXPECT_EQ(cursor.NextResult(), 1);
    EXPECT_EQ(cursor.Result(), TypeListSearch::FindIdsByCategoryAndSubcategory(5, 2, Lists())) << "shared";

    EXPECT_EQ(Started(cursor, TypeListSearch::FindIdsByCategory(5, Lists())), 3);
    EXPECT_EQ(cursor.NextResult(), 0);
    EXPECT_EQ(Started(cursor, TypeListSearch::FindIdsByNestedList(0, Lists())), 3);
    EXPECT_EQ(cursor.NextResult(), 4);
    EXPECT_EQ(cursor.NextResult(), 4);
    EXPECT_EQ(Started(cursor, TypeListSearch::FindIdsNotYetReleased(7001, Lists())), 1);
    EXPECT_EQ(cursor.NextResult(), 0);
    EXPECT_EQ(cursor.NextResult(), -1);
}

TEST_F(TypeListSearchTest, AnAnswerBuiltWhileTheListsLoadIsNotKept)
{
    Start({"--hold", "57/0"});
    ASSERT_TRUE(LoadUntil([&] { return Lists() != nullptr && served.content.Has("fault hold 57/0"); }));
    RequirementLists* lists = Lists();
    SearchResultCursor cursor;
    EXPECT_EQ(Started(cursor, TypeListSearch::FindIdsByCategory(5, lists)), 0) << "nothing is loaded yet";
    const IdVectorRef early = cursor.Result();
    EXPECT_TRUE(TypeListSearch::FindIdsNotYetReleased(7000, lists)->empty());
    EXPECT_TRUE(TypeListSearch::FindIdsByCategoryAndSubcategory(5, 2, lists)->empty());
    EXPECT_TRUE(TypeListSearch::FindIdsByNestedList(0, lists)->empty());

    ReleaseHeld();
    ASSERT_TRUE(LoadAll());
    const IdVectorRef category5 = TypeListSearch::FindIdsByCategory(5, lists);
    EXPECT_NE(category5, early);
    EXPECT_EQ(*category5, (IdVector{0, 1, 5}));
    EXPECT_EQ(*TypeListSearch::FindIdsNotYetReleased(7000, lists), (IdVector{0, 3}));
    EXPECT_EQ(*TypeListSearch::FindIdsByCategoryAndSubcategory(5, 2, lists), (IdVector{1, 5}));
    EXPECT_EQ(*TypeListSearch::FindIdsByNestedList(0, lists), (IdVector{4, 4, 5}));
    EXPECT_TRUE(cursor.Result()->empty()) << "the cursor keeps the answer it was given";
    EXPECT_EQ(cursor.NextResult(), -1);

    // Reloaded lists are walked again; an answer handed out before stays valid.
    served.manager->Reset();
    ASSERT_TRUE(LoadAll());
    lists = Lists();
    ASSERT_NE(lists, nullptr);
    const uint64_t fetched = TypeListSearch::RecordsFetched();
    const IdVectorRef reloaded = TypeListSearch::FindIdsByCategory(5, lists);
    EXPECT_EQ(TypeListSearch::RecordsFetched(), fetched + uint64_t(lists->IdEnd()));
    EXPECT_NE(reloaded, category5);
    EXPECT_EQ(*reloaded, (IdVector{0, 1, 5}));
    EXPECT_EQ(*category5, (IdVector{0, 1, 5}));
}

TEST(GameDay, CountsWholeDaysFromTheTwentySeventhOfFebruary2002)
{
    const int64_t dayZero = std::atoll(RunCommand("date -u -d 2002-02-27 +%s").c_str());
    ASSERT_GT(dayZero, 0);
    EXPECT_EQ(dayZero / 86400, TypeListSearch::kFirstGameDay);
    EXPECT_EQ(dayZero % 86400, 0);
    const int64_t later = std::atoll(RunCommand("date -u -d 2021-03-04T13:00:00 +%s").c_str());
    const int32_t laterDay = std::atoi(
        RunCommand("python3 -c 'import datetime; print((datetime.date(2021, 3, 4) - datetime.date(2002, 2, 27)).days)'")
            .c_str());
    ASSERT_GT(laterDay, 0);

    // A time on the server's clock: whole seconds since 1970 and the milliseconds past them.
    struct DayCase {
        int64_t seconds;
        int64_t ms;
        int32_t day;
    };
    const DayCase cases[] = {
        {dayZero, 0, 0},
        {dayZero + 86399, 999, 0},    // the last millisecond of day 0
        {dayZero + 86400, 500, 1},
        {dayZero - 1, 999, -1},       // the last millisecond before day 0
        {later, 0, laterDay},
        {later - 13 * 3600, 0, laterDay},  // 13 hours back is still the same day (from 13:00)
        {later - 13 * 3600 - 1, 999, laterDay - 1},
    };
    for (const DayCase& c : cases) {
        EXPECT_EQ(TypeListSearch::GameDay(c.seconds * 1000 + c.ms), c.day) << c.seconds << " s " << c.ms << " ms";
    }
}

}  // namespace
}  // namespace mrv
