// Phrase menus and phrases over data sets of the record packer's files: the text split, the
// rebuilt texts, the written values, the slot tables, the two caches and the search index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/PhraseType.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

using test::PacketOf;
using test::ReadFixture;

PacketT Bytes(const std::vector<uint8_t>& bytes) { return PacketOf(bytes); }
PacketT File(const char* fixture) { return PacketOf(ReadFixture(fixture)); }

// Group 0 the menus, group 1 the phrases, file number = record number.
PhraseDataSet Set(const std::vector<const char*>& menus, const std::vector<const char*>& phrases)
{
    PhraseDataSet set;
    set.groups.resize(2);
    for (const char* m : menus) set.groups[0].push_back(m != nullptr ? File(m) : PacketT());
    for (const char* p : phrases) set.groups[1].push_back(p != nullptr ? File(p) : PacketT());
    return set;
}

class PhraseLists : public ::testing::Test {
protected:
    PhraseDataSet first = Set({"menu_entries", "menu_cut", "menu_keys"},
                              {"phrase_coins", "phrase_kinds", "phrase_params", nullptr, "phrase_negative", "phrase_cut"});
    PhraseDataSet second = Set({"menu_entries", "menu_entries"}, {"phrase_params", "phrase_coins"});
    PhraseMenuTypeList menus{first, second};
    PhraseTypeList phrases{first, second};
};

TEST(PhraseSplit, RunsOfLessThanEndPieces)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Hi <!", {"Hi ", "!"}}, {"<x", {"", "x"}}, {"a<", {"a", ""}}, {"a<<b", {"a", "b"}}, {"", {}},
        {"<<x<y<", {"", "x", "y", ""}},
    };
    for (const auto& [text, pieces] : cases) {
        std::vector<std::string> out{"stale"};
        PhraseType::SplitPieces(text, out);
        EXPECT_EQ(out, pieces) << text;
    }
}

TEST_F(PhraseLists, RebuiltTextsFromMessageValues)
{
    struct Case {
        uint32_t id;
        std::vector<uint8_t> message;
        const char* text;
        size_t read;
    };
    const Case cases[] = {
        {0, {0x00, 0x00, 0x01, 0x2C}, "You have 300 coins.", 4},
        {1, {0xFF}, "A255b0c", 1},  // kind 7 reads a byte, kind 3 nothing
        {4, {0xFF, 0xFF, 0xFF, 0xFE}, "Down -2", 4},
        {4, {0x00, 0x01}, "Down ", 0},  // cut: the text ends at the slot
    };
    for (const Case& c : cases) {
        auto phrase = phrases.Get(c.id);
        ASSERT_TRUE(phrase) << c.id;
        PacketT message = Bytes(c.message);
        EXPECT_EQ(phrase->BuildText(message), c.text);
        EXPECT_EQ(message.position, c.read);
        EXPECT_EQ(message.Failed(), c.read == 0) << c.id;
    }
    phrases.SetFormatter([](const PhrasePieceType& row, const std::vector<int32_t>& params, int32_t value) {
        return "[" + std::to_string(row.kind) + ":" + std::to_string(params.empty() ? -1 : params[0]) + ":" +
               std::to_string(value) + "]";
    });
    PacketT message = Bytes({0x07});
    EXPECT_EQ(phrases.Get(1)->BuildText(message), "A[7:40:7]b[-1:-1:0]c");

    // The client's value texts read the parameters as bytes: the first word names an enum.
    phrases.SetFormatter(PhraseFormatterOf([](int32_t kind, const std::string& marker, int32_t value) {
        int32_t first = -1;
        if (marker.size() >= sizeof first) std::memcpy(&first, marker.data(), sizeof first);
        return std::to_string(kind) + "/" + std::to_string(marker.size()) + "/" + std::to_string(first) + "/" +
               std::to_string(value);
    }));
    PacketT again = Bytes({0x09});
    EXPECT_EQ(phrases.Get(1)->BuildText(again), "A7/4/40/9b-1/0/-1/0c");
    phrases.SetFormatter(PhraseFormatterOf(nullptr));
    PacketT plain = Bytes({0x09});
    EXPECT_EQ(phrases.Get(1)->BuildText(plain), "A9b0c") << "no text callable: decimal";
}

TEST_F(PhraseLists, SlotsParametersLinksAndTemplates)
{
    auto phrase = phrases.Get(2);
    ASSERT_TRUE(phrase);
    EXPECT_EQ(phrase->slotKinds, (std::vector<int32_t>{6, 1, 0}));
    EXPECT_EQ(phrase->slotParams, (std::vector<std::vector<int32_t>>{{11, 12}, {}, {13}}));
    EXPECT_EQ(phrase->GetSlotParam(0, 1), 12);
    EXPECT_EQ(phrase->GetSlotParam(2, 0), 13);
    EXPECT_EQ(phrase->GetSlotParam(2, 1), -1) << "kind 0 has one parameter";
    EXPECT_EQ(phrase->GetSlotParam(3, 0), -1);
    EXPECT_EQ(phrase->GetSlotParam(-1, 0), -1);
    ASSERT_NE(phrase->GetSlotTypeRow(0), nullptr);
    EXPECT_EQ(phrase->GetSlotTypeRow(0)->receivedWidth, 4);
    EXPECT_EQ(phrase->GetSlotTypeRow(3), nullptr);
    EXPECT_EQ(phrase->GetLinkedId(0), 300);
    EXPECT_EQ(phrase->GetLinkedId(1), 65535);
    EXPECT_EQ(phrase->GetLinkedId(2), -1);
    EXPECT_EQ(phrase->searchable, 0);
    EXPECT_EQ(phrase->GetTemplateText(), "...x...y...");
    EXPECT_EQ(phrases.Get(1)->GetTemplateText(), "A...b...c");
    EXPECT_EQ(phrases.Get(0)->searchable, 1);

    auto second = phrases.Get(0x8000);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, 0);
    EXPECT_EQ(second->GetLinkedId(0), 300) << "linked ids of the second set stay as read";
    EXPECT_EQ(PhrasePieceTypeOf(17).kind, -1);
    EXPECT_EQ(PhrasePieceTypeOf(3).kind, -1);
}

TEST_F(PhraseLists, WrittenValuesAtTheSentWidths)
{
    // Kinds 6 and 1 send 0 and 2 bytes; phrase_kinds' 7 and 3 send nothing.
    PhraseType values(9, &phrases);
    values.slotKinds = {4, 0, 2, 1, 6};
    PacketT out(16);
    values.WriteValues(out, {-2, 0x1234, -3, 65535, 7, 99});
    EXPECT_EQ(out.position, 9u);
    const std::vector<uint8_t> expected = {0xFE, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + 9), expected);
    PacketT few(4);
    values.WriteValues(few, {1});
    EXPECT_EQ(few.position, 1u) << "only as many slots as values";
}

TEST_F(PhraseLists, MenusAndTheirSecondSetIds)
{
    auto menu = menus.Get(0);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->name, "Greetings");
    ASSERT_EQ(menu->firstEntries.size(), 2u);
    EXPECT_EQ(menu->firstEntries[0].id, 5);
    EXPECT_EQ(menu->firstEntries[0].shortcutKey, 200);
    EXPECT_EQ(menu->secondEntries[0].id, 7);
    EXPECT_EQ(menu->flag4, 1);
    EXPECT_EQ(menus.Get(32768)->firstEntries[0].id, 5) << "menu 32768 keeps its ids";
    auto shifted = menus.Get(32769);
    EXPECT_EQ(shifted->firstEntries[0].id, 5 + 32768);
    EXPECT_EQ(shifted->secondEntries[0].id, 7 + 32768);
    EXPECT_EQ(shifted->id, 32769);
}

TEST_F(PhraseLists, MenuEntriesByPositionAndByKey)
{
    auto menu = menus.Get(2);
    ASSERT_TRUE(menu);
    struct Case {
        int32_t index;
        int32_t id;
        int32_t key;
    };
    const Case cases[] = {{0, 10, -56}, {1, 11, 49}, {2, 12, -56}, {3, -1, -1}, {-1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(menu->GetFirstListId(c.index), c.id) << c.index;
        EXPECT_EQ(menu->GetFirstListKey(c.index), c.key) << c.index;
        EXPECT_EQ(menu->GetSecondListId(c.index), -1) << "an empty list";
        EXPECT_EQ(menu->GetSecondListKey(c.index), -1);
    }
    EXPECT_EQ(menu->FindFirstListIdByKey(200), 10) << "the first of two equal keys";
    EXPECT_EQ(menu->FindFirstListIdByKey(-56), 10);
    EXPECT_EQ(menu->FindFirstListIdByKey(49), 11);
    EXPECT_EQ(menu->FindFirstListIdByKey(50), -1);
    EXPECT_EQ(menu->FindSecondListIdByKey(200), -1);
    auto entries = menus.Get(0);
    EXPECT_EQ(entries->GetSecondListId(0), 7);
    EXPECT_EQ(entries->GetSecondListKey(0), 2);
    EXPECT_EQ(entries->FindSecondListIdByKey(2), 7);
}

TEST_F(PhraseLists, EmptyCutAndUnknownFilesGiveNothing)
{
    EXPECT_FALSE(phrases.Get(3)) << "an empty file";
    EXPECT_FALSE(phrases.Get(5)) << "a cut file";
    EXPECT_FALSE(phrases.Get(6)) << "beyond the table";
    EXPECT_FALSE(phrases.Get(0x8000 + 2));
    EXPECT_FALSE(menus.Get(1));
    EXPECT_FALSE(menus.Get(9));
    EXPECT_FALSE(menus.Get(3));
    EXPECT_EQ(phrases.Cache().Count(), 0u);
    EXPECT_EQ(menus.Cache().Count(), 0u);
}

TEST(PhraseCache, TheSixtyFifthPhraseEvictsTheLeastRecentlyUsed)
{
    PhraseDataSet first;
    first.groups.resize(2);
    for (int i = 0; i < 70; ++i) first.groups[1].push_back(File("phrase_coins"));
    PhraseDataSet second;
    PhraseTypeList list(first, second);
    std::vector<PhraseTypeList::Ref> held;
    for (uint32_t id = 0; id < 64; ++id) held.push_back(list.Get(id));
    auto zero = held[0];
    EXPECT_EQ(list.Get(0), zero) << "a hit";
    EXPECT_EQ(list.Cache().Count(), 64u);
    (void)list.Get(64);  // evicts 1, the least recently used
    EXPECT_EQ(list.Cache().Count(), 64u);
    EXPECT_EQ(list.Get(0), zero);
    EXPECT_NE(list.Get(1), held[1]) << "decoded anew";
    PacketT message = Bytes({0, 0, 0, 1});
    EXPECT_EQ(held[1]->BuildText(message), "You have 1 coins.") << "a holder keeps the evicted record";
}

TEST_F(PhraseLists, SearchIndexOverBothSets)
{
    PhraseSearchIndex::Build(phrases);
    const std::vector<PhraseSearchEntry>& index = phrases.SearchIndex();
    ASSERT_EQ(index.size(), 6u + 2u);
    EXPECT_EQ(phrases.FirstSetCount(), 6);
    EXPECT_EQ(phrases.SecondSetCount(), 2);
    for (size_t i = 0; i < index.size(); ++i) {
        EXPECT_EQ(index[i].id, i < 6 ? int32_t(i) : int32_t(i) - 6 + 32768) << i;
    }
    EXPECT_EQ(index[0].text, "You have ... coins.");
    EXPECT_EQ(index[0].searchable, 1);
    EXPECT_EQ(index[2].searchable, 0);
    EXPECT_EQ(index[3].text, "") << "no file";
    EXPECT_EQ(index[3].searchable, 0);
    EXPECT_EQ(index[7].text, "You have ... coins.");
    phrases.SearchIndex()[0].text = "kept";
    PhraseSearchIndex::Build(phrases);
    EXPECT_EQ(phrases.SearchIndex()[0].text, "kept") << "built once";
}

class PhraseTextSearch : public ::testing::Test {
protected:
    PhraseDataSet first = Set({}, {"search_banana_upper", "search_apple", "search_hidden", "search_banana",
                                   "search_cherry", nullptr});
    PhraseDataSet second = Set({}, {"search_cherry", "search_hidden", "search_apple"});
    PhraseTypeList phrases{first, second};
    std::vector<int32_t> results{99};
};

TEST_F(PhraseTextSearch, QueriesInAnyCaseOverOneGroupInTextOrder)
{
    struct Case {
        const char* query;
        bool second;
        std::vector<int32_t> ids;
    };
    // Texts: 0 "Banana ...", 1 "apple pie", 2 hidden, 3 "banana split", 4 "Cherry".
    const Case cases[] = {
        {"", false, {0, 4, 1, 3}},  // upper case before lower
        {"BANANA", false, {0, 3}},
        {"banana", false, {0, 3}},
        {"apple", false, {1}},      // "apple hidden" is not searchable
        {"hidden", false, {}},
        {"...", false, {0}},
        {"", true, {0x8000, 0x8002}},
        {"APPLE", true, {0x8002}},
        {"cherry pie", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PhraseSearchIndex::Search(phrases, c.query, c.second, results), int32_t(c.ids.size())) << c.query;
        EXPECT_EQ(results, c.ids) << c.query << " " << c.second;
    }
    EXPECT_EQ(phrases.SearchIndex().size(), 9u) << "built on the first search";
}

TEST(PhraseTextSearchLimit, FiftyHitsAndNoMore)
{
    for (size_t count : {50u, 51u}) {
        PhraseDataSet first;
        first.groups.resize(2);
        for (size_t i = 0; i < count; ++i) first.groups[1].push_back(File("search_apple"));
        first.groups[1].push_back(File("search_hidden"));
        PhraseDataSet second;
        PhraseTypeList list(first, second);
        std::vector<int32_t> results{7};
        const int32_t found = PhraseSearchIndex::Search(list, "", false, results);
        EXPECT_EQ(found, count == 50 ? 50 : -1) << count;
        EXPECT_EQ(results.size(), count == 50 ? 50u : 0u) << count;
    }
}

}  // namespace
}  // namespace mrv
