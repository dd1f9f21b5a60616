// The chat-channel status instructions over a channel list the case fills: the channel's texts
// and ints, the member count, and each member getter inside and outside the list and the channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/script/instructions/tests/InstructionRun.h"
#include "client/state/NameList.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

// Runs text scripts of chat-channel instructions against a name list that the test owns and can
// hide, so that the channel is either present or null. Join fills the list as a joined channel
// would have it, and the scripts then read it through the overridden accessor. Strings and ints
// come back in two separate lists, each in the order pushed.
class ChannelRun : public InstructionRun {
public:
    NameList* ChatChannel() override { return hasChannel ? &channel : nullptr; }
    NameList channel;
    bool hasChannel = true;
};

void Join(NameList& channel)
{
    channel.ChannelName() = "Tavern";
    channel.OwnerName() = "Keeper";
    channel.SetLocalRank(3);
    channel.SetChannelSetting(-2);
    // Zed is added first on purpose: the list order must come from sorting, not from insertion.
    channel.AddMembers({NameListEntry("Zed", 12, 7, "World 12"), NameListEntry("amy", 301, -1, "World 301")});
}

TEST(ChannelStatusInstructions, TheChannelsTextsIntsAndMemberCount)
{
    ChannelRun run;
    Join(run.channel);
    const InstructionResult r = run.Run("op 318\nop 806\nop 1381\nop 1486\nop 644\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.strings, (std::vector<std::string>{"Tavern", "Keeper"}));
    EXPECT_EQ(r.ints, (std::vector<int32_t>{3, -2, 2}));
    // The list is sorted by normalised name: "amy" before "Zed".
    const InstructionResult m =
        run.Run("push_int 0\nop 1173\npush_int 1\nop 151\npush_int 0\nop 1487\npush_int 0\nop 258\n"
                "push_int 1\nop 1710\npush_int 1\nop 258\nreturn\n");
    ASSERT_FALSE(m.failed);
    EXPECT_EQ(m.strings, (std::vector<std::string>{"amy", "Zed", "World 12"}));
    // The -1 is amy's stored value and not an error mark; a getter outside the list gives 0.
    EXPECT_EQ(m.ints, (std::vector<int32_t>{301, -1, 7}));
}

TEST(ChannelStatusInstructions, MemberGettersGiveEmptyAndZeroOutsideTheListOrTheChannel)
{
    const std::string script = "push_int {i}\nop 1173\npush_int {i}\nop 151\npush_int {i}\nop 1710\n"
                               "push_int {i}\nop 258\npush_int {i}\nop 1487\nreturn\n";
    const auto withIndex = [&](int32_t index) {
        std::string s = script;
        // The loop ends because the inserted digits never contain the three-character mark "{i}".
        for (size_t at; (at = s.find("{i}")) != std::string::npos;) s.replace(at, 3, std::to_string(index));
        return s;
    };
    struct Case {
        const char* name;
        bool hasChannel;
        bool joined;
        int32_t index;
    };
    // Join makes two members, so index 2 is the first one past the end. The last two cases use
    // index 0, which does exist in the list, so only the missing channel name or the null channel
    // can explain the empty results.
    for (const Case& c : {Case{"negative index", true, true, -1}, Case{"past the list", true, true, 2},
                          Case{"no channel joined", true, false, 0}, Case{"no channel object", false, false, 0}}) {
        // A new run for each case keeps members from piling up across cases.
        ChannelRun run;
        run.hasChannel = c.hasChannel;
        if (c.joined) {
            Join(run.channel);
        } else {
            // Members without a joined channel's name do not count.
            run.channel.AddMembers({NameListEntry("Left", 1, 1, "World 1")});
        }
        const InstructionResult r = run.Run(withIndex(c.index));
        ASSERT_FALSE(r.failed) << c.name;
        // Each getter still pushes one value of its own kind, three strings and two ints, so a bad
        // index does not unbalance the script.
        EXPECT_EQ(r.strings, (std::vector<std::string>{"", "", ""})) << c.name;
        EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0})) << c.name;
    }
    // The instructions without an index must also cope with a null channel, giving empty texts and
    // zeros.
    ChannelRun none;
    none.hasChannel = false;
    const InstructionResult r = none.Run("op 318\nop 806\nop 644\nop 1381\nop 1486\nreturn\n");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace mrv
