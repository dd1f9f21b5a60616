// The phrase text search as the script instructions use it: a search over the definitions'
// phrase list, the cursor that hands out each result once, and rewinding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/app/PhraseSearch.h"
#include "client/app/tests/ClientTickTestSupport.h"
#include "client/config/DefinitionLists.h"

namespace mrv {
namespace {

// A phrase file holding only its text (opcode 1, the text, 0, then the end opcode).
PacketT TextFile(const std::string& text)
{
    PacketT file(text.size() + 3);
    file.Data()[0] = 1;
    std::memcpy(file.Data() + 1, text.data(), text.size());
    return file;
}

TEST(PhraseSearchCursor, EachResultOnceThenMinusOneAndRewind)
{
    PhraseDataSet first;
    first.groups.resize(2);
    for (const char* text : {"Wave", "wave back", "Cheer"}) first.groups[1].push_back(TextFile(text));
    PhraseDataSet second;
    second.groups.resize(2);
    second.groups[1].push_back(TextFile("wave goodbye"));
    PhraseTypeList phrases(first, second);
    test::Log log;
    test::RecDefs defs{log};
    defs.phrases = &phrases;
    PhraseSearch search(&defs);

    EXPECT_EQ(search.SearchByText("WAVE", false), 2);
    EXPECT_EQ(search.Next(), 0);
    EXPECT_EQ(search.Next(), 1);
    EXPECT_EQ(search.Next(), -1);
    EXPECT_EQ(search.Next(), -1);
    search.Rewind();
    EXPECT_EQ(search.Next(), 0);
    EXPECT_EQ(search.SearchByText("wave", true), 1) << "a new search starts the cursor over";
    EXPECT_EQ(search.Next(), 0x8000);
    EXPECT_EQ(search.SearchByText("none", false), 0);
    EXPECT_EQ(search.Next(), -1);

    PhraseSearch without(nullptr);
    EXPECT_EQ(without.SearchByText("wave", false), 0);
    EXPECT_EQ(without.Next(), -1);
}

}  // namespace
}  // namespace mrv
