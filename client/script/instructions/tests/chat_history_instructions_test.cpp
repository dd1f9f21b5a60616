// The chat history, console line and local player name instructions over the client's own chat
// history: records by channel and index and by id with their defaults, the arrival chain, the
// count and the clear; the console lines and command line a script gives; the plain and titled
// names before and after the login state and the player's entity exist.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/scene/entities/PlayerEntity.h"
#include "client/script/DefinitionSearchResults.h"
#include "client/script/instructions/tests/SocialRun.h"
#include "client/state/ChatHistory.h"

namespace mrv {
namespace {

using namespace test;

// Drives the chat, console, search and name instructions through scripts and checks both what they
// return and what they leave in the client's state. Scripts are joined from small helpers for ops,
// ints and strings, and state carries over between runs, so the order of runs within a test
// matters. This helper formats a message time in the local time zone, the form in which the record
// instructions return it.
std::string TimeOfDay(int64_t seconds)
{
    const time_t t = time_t(seconds);
    struct tm local {};
    // The buffer starts empty, so a failed time conversion returns an empty string instead of
    // stray bytes.
    char text[16] = "";
    if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

TEST(ChatHistoryInstructions, NewestIdsRecordsChainAndClear)
{
    SocialRun run;
    ChatHistory* chat = run.host.Chat();
    ASSERT_NE(chat, nullptr);
    // With no messages the newest id is -1, since 0 is a real id.
    EXPECT_EQ(run.Run(Op(38) + "return\n").ints, (std::vector<int32_t>{-1}));
    // Ids 0 to 3: "a" (type 0), "b" (type 5, flags 3), "c" (type 0), "d" (type 0, flags 2).
    ExpectEnded(run.Run(S("a") + Op(496) + Op(38) + P(5) + P(3) + S("b") + Op(157) + S("c") + Op(496) + P(0) + P(2) +
                        S("d") + Op(157) + "return\n"),
                "adding");
    // Op 38 ran right after "a" was added, so it gives 0; adding the later lines pushes no ints.
    EXPECT_EQ(run.Collect().ints, (std::vector<int32_t>{0}));
    const std::string time = TimeOfDay(chat->FindMessage(3)->time);
    // "HH:MM:SS" has eight characters, so this stops the test if the conversion failed.
    ASSERT_EQ(time.size(), 8u);
    // One script with the ints and strings it must leave. Op 35 takes a type and an index counted
    // from the newest line of that type and returns the id first; op 454 takes an id and returns
    // the type first. Type 0 holds ids 3, 2 and 0, so index 2 gives id 0 and index 3 is past the
    // end. In the chain row 212 steps to the next id and 526 to the previous one across all types:
    // from 0 forward to 1, from 2 back to 1, and -1 at either end or for an unknown id.
    struct Record {
        std::string script;
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
    } records[] = {
        {P(0) + P(0) + Op(35), {3, 2, -1, -1}, {time, "", "", "", "d", ""}},
        {P(0) + P(2) + Op(35), {0, 0, -1, -1}, {time, "", "", "", "a", ""}},
        {P(5) + P(0) + Op(35), {1, 3, -1, -1}, {time, "", "", "", "b", ""}},
        {P(1) + Op(454), {5, 3, -1, -1}, {time, "", "", "", "b", ""}},
        {P(3) + Op(454), {0, 2, -1, -1}, {time, "", "", "", "d", ""}},
        {P(0) + P(100) + Op(35), {-1, 0, 0, -1}, {"", "", "", "", "", ""}},
        {P(0) + P(-1) + Op(35), {-1, 0, 0, -1}, {"", "", "", "", "", ""}},
        {P(0) + P(3) + Op(35), {-1, 0, 0, -1}, {"", "", "", "", "", ""}},
        {P(9) + P(0) + Op(35), {-1, 0, 0, -1}, {"", "", "", "", "", ""}},
        {P(4) + Op(454), {-1, 0, 0, -1}, {"", "", "", "", "", ""}},
        {P(0) + Op(689) + P(5) + Op(689) + P(9) + Op(689), {3, 1, 0}, {}},
        {P(3) + Op(212) + P(0) + Op(212) + P(0) + Op(526) + P(2) + Op(526) + P(7) + Op(212) + P(7) + Op(526),
         {-1, 1, -1, 1, -1, -1},
         {}},
    };
    for (const Record& r : records) {
        const InstructionResult got = run.Run(r.script + "return\n");
        ExpectEnded(got, r.script);
        EXPECT_EQ(got.ints, r.ints) << r.script;
        EXPECT_EQ(got.strings, r.strings) << r.script;
    }
    const InstructionResult cleared = run.Run(Op(936) + Op(38) + P(0) + Op(689) + S("e") + Op(496) + Op(38) + "return\n");
    EXPECT_EQ(cleared.ints, (std::vector<int32_t>{-1, 0, 0})) << "ids start again at 0";
}

TEST(ChatHistoryInstructions, ConsoleTypesGoToTheConsoleAndOthersToTheHistory)
{
    SocialRun run;
    run.host.recordConsole = true;
    // Types 96 and 99 become console lines, 98 sets the command line, and type 4 is an ordinary
    // message. At the end op 38 leaves the newest id for op 454 to read.
    ExpectEnded(run.Run(P(96) + P(0) + S("line") + Op(157) + P(99) + P(7) + S("notice") + Op(157) + P(98) + P(0) +
                        S("typed") + Op(157) + P(98) + P(0) + S("") + Op(157) + P(4) + P(1) + S("game") + Op(157) +
                        Op(38) + Op(454) + "return\n"),
                "console");
    // The console uses its own line kinds: type 96 arrives as 4 and type 99 as 1.
    EXPECT_EQ(run.host.consoleLines, (std::vector<std::pair<int32_t, std::string>>{{4, "line"}, {1, "notice"}}));
    // The optional tells an empty command line that was given from none given at all.
    ASSERT_TRUE(run.host.consoleInput.has_value());
    EXPECT_EQ(*run.host.consoleInput, "") << "the last command line replaces the first";
    const InstructionResult r = run.Collect();
    EXPECT_EQ(r.ints, (std::vector<int32_t>{4, 1, -1, -1}));
    EXPECT_EQ(r.strings.at(4), "game");
    // The first history id is 0, so a newest id of 0 means that exactly one line was stored.
    EXPECT_EQ(run.host.Chat()->NewestId(), 0) << "only the type 4 line is in the history";
}

TEST(ChatHistoryInstructions, TheObjectSearchCursorGoesBackToTheFirstResult)
{
    SocialRun run;
    DefinitionSearchResults* results = run.SearchResults();
    ASSERT_NE(results, nullptr);
    // Rewinding before any search is valid and changes nothing.
    ExpectEnded(run.Run(Op(1413) + "return\n"), "no search made");
    EXPECT_EQ(results->objects.cursor, 0u);
    EXPECT_TRUE(results->objects.entries.empty());
    results->objects.entries.resize(3);
    results->objects.cursor = 2;
    ExpectEnded(run.Run(Op(1413) + "return\n"), "rewind");
    EXPECT_EQ(results->objects.cursor, 0u);
    // Only the cursor moves; the results stay for another pass.
    EXPECT_EQ(results->objects.entries.size(), 3u);
}

TEST(ChatHistoryInstructions, LocalNamesWithoutAndWithTheLoginStateAndTheEntity)
{
    SocialRun run;
    // Op 386 gives the plain name and op 1093 the titled one. The same script runs at three
    // stages, each adding to the state of the one before.
    const std::string script = Op(386) + Op(1093) + "return\n";
    EXPECT_EQ(run.Run(script).strings, (std::vector<std::string>{"", ""})) << "no login state";
    run.SetLocalName(std::string("Me"));
    EXPECT_EQ(run.Run(script).strings, (std::vector<std::string>{"Me", "Me"})) << "no entity yet";
    auto player = std::make_shared<PlayerEntity>();
    player->name = "Me";
    player->listName = "Me";
    player->titleTemplate = "Sir <name> the Bold";
    // The position is the offset of "<name>" in the template, after the four characters of "Sir ".
    player->titleNamePos = 4;
    // Until the entity is attached here there is no title to read, so both ops give the plain
    // name.
    SocialAccess::Local(*run.app)->entity = player;
    EXPECT_EQ(run.Run(script).strings, (std::vector<std::string>{"Me", "Sir Me the Bold"}));
}

}  // namespace
}  // namespace mrv
