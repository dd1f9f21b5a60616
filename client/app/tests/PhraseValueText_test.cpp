// Phrase value texts over a test definition source: enum texts, object names and decimals by
// marker kind, numbers before the definitions are ready, and one installation per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "client/app/PhraseSearch.h"
#include "client/app/PhraseValueText.h"
#include "client/app/tests/ClientTickTestSupport.h"

namespace mrv {
namespace {

// Marker data for the enum kinds: the enum id's four bytes in the machine's own byte order, then
// surplus bytes that the lookup has to ignore.
std::string EnumMarker(int32_t enumId) {
    std::string data(sizeof enumId, '\0');
    std::memcpy(data.data(), &enumId, sizeof enumId);
    return data + "tail";
}

class PhraseTexts : public ::testing::Test {
protected:
    void SetUp() override {
        // Both lists exist here, so a number in a result comes from the lookup itself. Enum 41 has
        // an empty default and object 996 an empty name, for the cases where an entry is found but
        // holds no text.
        defs.enumList = true;
        defs.objList = true;
        defs.enums[40] = {{{3, "Three"}, {-2, "Minus two"}}, "Default"};
        defs.enums[41] = {{{3, "Drei"}}, ""};
        defs.objNames[995] = "Coins";
        defs.objNames[996] = "";
    }
    // Declared before defs, which binds a reference to it: members are initialised in declaration
    // order.
    test::Log log;
    test::RecDefs defs{log};
};

TEST_F(PhraseTexts, TextByMarkerKind) {
    struct Case {
        int32_t kind;
        std::string data;
        int32_t value;
        const char* text;
    };
    // Kinds 0, 6, 7, 11 and 16 look the value up in the enum named by the marker, 1 and 10 take it
    // as an object id, and 2, 3, 4, 5 and 12 print it. An empty or missing text falls back to the
    // decimal: value 9 gives "Default" in enum 40 but "9" in enum 41. Kind 2 prints 3 even though
    // its marker names enum 40, which has "Three" for it.
    const Case cases[] = {
        {0, EnumMarker(40), 3, "Three"},     {6, EnumMarker(40), -2, "Minus two"}, {7, EnumMarker(41), 3, "Drei"},
        {11, EnumMarker(40), 9, "Default"},  {16, EnumMarker(41), 9, "9"},  // no key, empty default
        {16, EnumMarker(99), 4, "4"},        // unknown enum
        {0, std::string("\x28", 1), 3, "3"},  // marker data too short for an enum id
        {1, "", 995, "Coins"},               {10, "", 995, "Coins"},       {1, "", 996, "996"},  // empty name
        {10, "", 5, "5"},                    // unknown object
        {2, EnumMarker(40), 3, "3"},         {3, "", -42, "-42"},          {5, "", 0, "0"},
        {12, "", 2147483647, "2147483647"},  {4, "", -2147483647 - 1, "-2147483648"},
    };
    PhraseSearch search(&defs);
    for (const Case& c : cases) {
        EXPECT_EQ(PhraseValueText(search, c.kind, c.data, c.value), c.text) << c.kind << " " << c.value;
    }
}

TEST_F(PhraseTexts, NumbersBeforeTheDefinitionsAreReadyOrWithoutTheirLists) {
    PhraseSearch search(&defs);
    // The lists are present in this loop, so the stage alone causes the numbers. Stage 5 is among
    // them: readiness isn't a matter of having passed some lowest stage.
    for (int32_t stage : {0, 3, 5}) {
        defs.stage = stage;
        EXPECT_EQ(PhraseValueText(search, 0, EnumMarker(40), 3), "3") << stage;
        EXPECT_EQ(PhraseValueText(search, 1, "", 995), "995") << stage;
    }
    // The opposite case: here the missing lists are what's tested, so neither may be consulted
    // without asking whether it exists.
    defs.stage = 4;
    defs.enumList = false;
    defs.objList = false;
    EXPECT_EQ(PhraseValueText(search, 0, EnumMarker(40), 3), "3");
    EXPECT_EQ(PhraseValueText(search, 10, "", 995), "995");
    PhraseSearch none(nullptr);
    EXPECT_EQ(PhraseValueText(none, 0, EnumMarker(40), 3), "3");
}

TEST_F(PhraseTexts, InstalledOnceAndOnlyWhenThePhraseListExists) {
    PhraseSearch search(&defs);
    // A refused attempt leaves nothing marked as installed, so the same search can try again once
    // the phrase list exists.
    EXPECT_FALSE(InstallPhraseValueText(search));
    EXPECT_FALSE(search.ValueTextInstalled());
    defs.phraseList = true;
    EXPECT_TRUE(InstallPhraseValueText(search));
    EXPECT_TRUE(search.ValueTextInstalled());
    EXPECT_FALSE(InstallPhraseValueText(search));
    EXPECT_EQ(std::count(log.begin(), log.end(), "defs.SetPhraseValueText"), 1);
    ASSERT_TRUE(defs.valueText);
    // The installed function takes the same kind, data and value as PhraseValueText and gives the
    // same texts, without being handed the search.
    EXPECT_EQ(defs.valueText(0, EnumMarker(40), 3), "Three");
    EXPECT_EQ(defs.valueText(1, "", 995), "Coins");
    // A reset of the definitions builds the list anew, without the texts: they go in again, once.
    defs.valueText = nullptr;
    // Succeeds although this search has installed before, so a flag that merely remembers the
    // first installation would fail here.
    EXPECT_TRUE(InstallPhraseValueText(search));
    EXPECT_FALSE(InstallPhraseValueText(search));
    EXPECT_EQ(std::count(log.begin(), log.end(), "defs.SetPhraseValueText"), 2);
}

// The inner braces end the search's life before the log is read. With no phrase list its
// destructor must not touch the definitions; with one, the whole log is that single call.
TEST_F(PhraseTexts, DestroyingTheSearchClearsThePendingSearchOfAnExistingList) {
    { PhraseSearch search(&defs); }
    EXPECT_TRUE(log.empty());
    defs.phraseList = true;
    { PhraseSearch search(&defs); }
    EXPECT_EQ(log, (test::Log{"defs.ClearPhrasePendingSearch"}));
}

}  // namespace
}  // namespace mrv
