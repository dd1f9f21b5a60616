// The social list and chat packets from the loopback game server's encoders (its own Huffman
// encoder over the standard code table) through the registered handlers into the real social
// lists, channel list, chat history and player entities; edge cases as hand-written bytes.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <cstdio>
#include <libgen.h>
#include <memory>
#include <string>
#include <vector>

#include "client/assets/HuffmanCodec.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/PhraseType.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/login/LoginRecords.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/ChatHistory.h"
#include "client/state/ChatText.h"
#include "client/state/FriendNotice.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"

namespace mrv::test {
namespace {

// The standard code lengths as the game server's module gives them.
std::vector<uint8_t> StandardCodeLengths()
{
    // dirname may write into its argument and return a pointer into it, so it gets a writable copy
    // and the result is copied into folder.
    std::string path = MRV_GAMESERVER_PATH;
    const std::string folder = dirname(path.data());
    const std::string command = std::string(MRV_PYTHON) + " -c \"import sys; sys.path.insert(0, '" + folder +
                                "'); from gamesrv import chat; print(bytes(chat.STANDARD_CODE_LENGTHS).hex())\"";
    std::string hex;
    // When the command cannot be started, hex stays empty and so does the result; the size check
    // in SetUp then stops the test.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) hex += buffer;
        pclose(pipe);
    }
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return HexBytes(hex);
}

// Phrase 40: "Got " value " coins" (kind 1, a 16-bit value); phrase 41: a text without slots.
PacketT PhraseFile(const std::string& hex)
{
    const std::vector<uint8_t> bytes = HexBytes(hex);
    PacketT file(bytes.size());
    file.WriteBytes(bytes.data(), bytes.size());
    return file;
}

// input starts as "unset" so that a test can tell an untouched input line from one set to empty
// text.
class ChatConsole final : public IChatConsole {
public:
    void PrintLine(int32_t type, const std::string& text) override { lines.emplace_back(type, text); }
    void SetInputLine(const std::string& text) override { input = text; }
    std::vector<std::pair<int32_t, std::string>> lines;
    std::string input = "unset";
};

// Adds the social and chat state to the world packet fixture. Packets come either through Serve,
// encoded by the game server, or through Run, as hex bytes handed to one handler; both act on the
// same objects, so message counts and recorded ids carry over within a test.
class SocialChatPacketsTest : public WorldPacketsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first; the lines below add to the context that it provides.
        WorldPacketsTest::SetUp();
        const std::vector<uint8_t> lengths = StandardCodeLengths();
        // A failed check here ends the set-up, and gtest then skips the test body, so no test runs
        // with a codec that has no table.
        ASSERT_EQ(lengths.size(), 256u) << "the game server's code table";
        ASSERT_TRUE(codec.Build(lengths.data(), lengths.size()));
        first.groups.resize(2);
        // Ids 0 to 41 exist in this group, though just 40 and 41 have content.
        // ChatWaitsForItsPhrase appends to the group and relies on the next ids being 42 and 43.
        first.groups[1].resize(42);
        // opcode 1 "Got < coins", opcode 3: one slot of kind 1; opcode 1 "Plain"
        first.groups[1][40] = PhraseFile("01 476F74203C20636F696E7300 03 01 0001 00");
        first.groups[1][41] = PhraseFile("01 506C61696E00 00");
        phraseList = std::make_unique<PhraseTypeList>(first, second);
        // The local name and the current world, 12, are asked for through callbacks; friends on
        // world 12 sort to the front.
        social = std::make_unique<SocialLists>(nullptr, SocialLists::Owner{[this] { return localName; }, [] { return 12; }});
        context.social = social.get();
        context.channel = &channel;
        context.chat = &history;
        context.chatCodec = &codec;
        // The list is handed out through a callback so that a test can make it seem not made yet
        // by clearing phrasesMade.
        context.phrases = [this] { return phrasesMade ? phraseList.get() : nullptr; };
        context.recentChatIds = &recent;
        context.chatConsole = &console;
        context.seconds = [this] { return now; };
        context.loginReply = &reply;
        context.loginFlags = &flags;
        context.groupSlots = &slots;
        context.groupChannel = &groupChannel;
        // The context already holds the addresses of these two pointers, so filling them
        // afterwards is enough.
        reply = std::make_shared<LoginReplyRecord>(nullptr);
        flags = std::make_shared<LoginFlagsRecord>(nullptr);
    }

    // Index 0 is the newest message of the type and higher indexes are older. The pointer can be
    // null, so tests check the count or the pointer before they use it.
    const ChatMessage* Newest(int32_t type) const { return history.ChannelMessage(type, 0); }
    int32_t Count(int32_t type) const { return history.ChannelCount(type); }
    void Restrict(bool on) { flags->m_typedChatOff = on; }

    // Has neither store nor archive: its table comes from Build in SetUp.
    HuffmanCodec codec{nullptr, nullptr, HuffmanCodec::kFileName};
    PhraseDataSet first;
    PhraseDataSet second;
    std::unique_ptr<PhraseTypeList> phraseList;
    bool phrasesMade = true;
    std::optional<std::string> localName = std::string("Me");
    std::unique_ptr<SocialLists> social;
    NameList channel;
    // Stands above history, which is constructed with its address.
    uint64_t historyTicks = 0;
    ChatHistory history{&historyTicks, nullptr};
    RecentChatIds recent;
    ChatConsole console;
    // The clock the handlers read, in seconds; tests move it by assignment.
    uint64_t now = 1000;
    std::shared_ptr<LoginReplyRecord> reply;
    std::shared_ptr<LoginFlagsRecord> flags;
    GroupSlots slots;
    GroupMemberLists groupChannel;
};

TEST_F(SocialChatPacketsTest, FriendRecordsRenameAppendNoticeAndSort)
{
    auto player = std::make_shared<PlayerEntity>();
    // The marker is set by hand to a value that the lists do not support: no friend or ignore
    // entry exists yet, so a refresh has to bring it back to 0.
    player->inNameList = 1;
    ASSERT_TRUE(players.Set(7, player));
    players.InViewIndexes().PushBack(7);
    // The stamp's tick may already have moved during set-up, so the check is relative to it.
    const uint32_t before = changes.GetStamp(ChangeTracker::kSocialListsStamp).tick;
    changes.UpdateTick(before + 1);
    ASSERT_TRUE(Serve("friends\n"));
    EXPECT_EQ(social->state, 2);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kSocialListsStamp).tick, before + 1);
    EXPECT_EQ(player->inNameList, 0) << "the markers were refreshed";

    // Al: 0 -> 5 -> 0 (no notice); Bo: 0 -> 5 -> 7 (two); Cy: 0 -> 5 -> 7 -> 0 (none).
    ASSERT_TRUE(Serve("friends 0 Al - 0 0 0 a / 0 Bo - 0 0 0 b / 0 Cy - 0 0 0 c\n"
                      "friends 0 Al - 5 1 0 W5 1 0 a / 0 Bo - 5 1 0 W5 1 0 b / 0 Cy - 5 1 0 W5 1 0 c\n"
                      "friends 0 Al - 0 1 0 a / 0 Bo - 7 1 0 W7 1 0 b / 0 Cy - 7 1 0 W7 1 0 c\n"
                      "friends 0 Cy - 0 1 0 c\n"));
    // Bo's two changes of world each gave a notice. Al and Cy had notices waiting as well, but
    // going to world 0 took those back before they were posted.
    ASSERT_EQ(social->friendNotices.size(), 2u);
    EXPECT_EQ(social->friendNotices[0].name, "Bo");
    EXPECT_EQ(social->friendNotices[0].world, 5);
    EXPECT_EQ(social->friendNotices[1].world, 7);
    EXPECT_EQ(social->friendNotices[1].time, 1000u);

    // A previous name normalising to an entry's renames it only; nameChange 1 with no match appends.
    ASSERT_TRUE(Serve("friends 0 Bob%20B bo 0 3 3 x / 1 Dee nobody 0 0 0 d\n"));
    const std::vector<FriendEntry>& f = social->friends;
    ASSERT_EQ(f.size(), 4u);
    // The list is sorted again as packets come in, so entries are looked up by name and not by
    // position. The pointer points into the vector and is valid only until the list next changes.
    auto find = [&](const std::string& name) -> const FriendEntry* {
        for (const FriendEntry& e : f)
            if (e.name == name) return &e;
        return nullptr;
    };
    const FriendEntry* bob = find("Bob B");
    // Previous name "bo" matches the entry "Bo" although the case differs; the world 0 and the
    // text x in the same record are left unused.
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->previousName, "bo");
    EXPECT_EQ(bob->world, 7) << "nothing else of the entry changes";
    EXPECT_EQ(bob->extraText, "b");
    ASSERT_NE(find("Dee"), nullptr);
    EXPECT_EQ(find("Dee")->extraText, "d");

    // The notices become chat lines once more than 5 s old.
    FriendNotice::Context post{&history, 0, [this] { return now; }};
    // The notices carry time 1000. At 1005 they are exactly 5 seconds old, which is not yet
    // enough; at 1006 both are posted.
    now = 1005;
    PostDueFriendNotices(post, social->friendNotices);
    EXPECT_EQ(Count(FriendNotice::kChatType), 0);
    now = 1006;
    PostDueFriendNotices(post, social->friendNotices);
    ASSERT_EQ(Count(FriendNotice::kChatType), 2);
    EXPECT_EQ(Newest(FriendNotice::kChatType)->text, "Bo has logged in.");
}

TEST_F(SocialChatPacketsTest, FriendOrderAndTheFourHundredLimit)
{
    // Current world 12: world 12 first, other online, offline; within, flagHigh then flagLow.
    ASSERT_TRUE(Serve("friends 0 off - 0 0 0 - / 0 on3 - 3 0 0 - 0 0 - / 0 w12 - 12 0 0 - 0 0 - / "
                      "0 on3lo - 3 0 1 - 0 0 - / 0 on3hi - 3 0 2 - 0 0 - / 0 w12b - 12 0 0 - 0 0 - / "
                      "0 offhi - 0 0 2 -\n"));
    std::vector<std::string> order;
    for (const FriendEntry& e : social->friends) order.push_back(e.name);
    // The flag value 2 sets flagHigh and 1 sets flagLow, so 2 comes before 1 and 1 before 0, and
    // offline friends follow the same rule among themselves. Equal entries such as w12 and w12b
    // keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"w12", "w12b", "on3hi", "on3lo", "on3", "offhi", "off"}));

    // Starts from an empty list so that the limit is counted from the records below alone.
    social->friends.clear();
    const std::string records = [&] {
        std::string out;
        for (int i = 0; i < 401; ++i) {
            char name[8];
            snprintf(name, sizeof name, "%03d", i);
            // Each digit is written as its ASCII byte, 3 followed by the digit, so number 7
            // becomes 66 30 30 37, the name "f007". The zeros behind it are the name's end, an
            // empty previous name, world 0, two flag bytes and an empty text.
            out += "00 66 3" + std::string(1, name[0]) + " 3" + std::string(1, name[1]) + " 3" + std::string(1, name[2]) +
                   " 00 00 0000 00 00 00 ";
            // At this point the names f000 to f399 fill the list, so this second record for f000
            // has to be taken as an update. f400 follows it and finds no room.
            if (i == 399) out += "00 66303030 00 00 0000 00 00 7500 ";
        }
        return out;
    }();
    EXPECT_EQ(&Run(13, records), &HandlerStatus::Handled);
    ASSERT_EQ(social->friends.size(), 400u) << "the 401st new friend is dropped";
    // All entries rank equally, so f000 is still in front.
    EXPECT_EQ(social->friends[0].extraText, "u") << "an update at 400 applies";
}

TEST_F(SocialChatPacketsTest, IgnoreAndChannelPackets)
{
    int calls = 0;
    // Counts listener calls, which shows which packets announce a change and which do so silently:
    // the packet with member count 255 adds none.
    channel.OnChange() = [&] { ++calls; };
    changes.UpdateTick(50);
    ASSERT_TRUE(Serve("ignores 0 Big_Al - n1\n"
                      "ignores 3 Other big%20al n2\n"
                      "channel Own 0 Chan 4 2 Zed 0 3 1 - me 0 4 2 W4\n"
                      "channel Own2 1 Old Chan2 5 255\n"
                      "channel Own2 0 Chan2 6 0\n"
                      "channel-member Zed 0 9 -128\n"
                      "channel-member Me 0 4 7 W4\n"));
    ASSERT_EQ(social->ignores.size(), 1u);
    EXPECT_EQ(social->ignores[0].name, "Other") << "matched by its previous name, case and '_' aside";
    EXPECT_EQ(social->ignores[0].extraText, "n2");
    // The second record carried flags 3, but a rename changes the names and the text, not the
    // flags.
    EXPECT_EQ(social->ignores[0].flags, 0) << "the entry keeps its flag";

    EXPECT_EQ(channel.OwnerName(), "Own2");
    EXPECT_EQ(channel.ChannelName(), "Chan2");
    EXPECT_EQ(channel.ChannelSetting(), 6);
    // The members are Zed, "me" and "Me". Rank -128 asks for a removal, but names world 9 while
    // Zed is on world 3, so Zed stays.
    ASSERT_EQ(channel.Members().size(), 3u) << "count 255 and count 0 keep the members; another world removes nothing";
    EXPECT_EQ(channel.LocalRank(), 7) << "'me' in other case did not set it; 'Me' by packet 24 did";
    EXPECT_EQ(calls, 4) << "85 with members, 85 with count 0, 24 remove, 24 add";
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kChannelStamp).tick, 50u);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kSocialListsStamp).tick, 50u) << "by the ignore packets";

    // An empty payload clears the channel: no members, and -1 for the rank and the setting.
    EXPECT_EQ(&Run(85, ""), &HandlerStatus::Handled);
    EXPECT_TRUE(channel.Members().empty());
    EXPECT_EQ(channel.LocalRank(), -1);
    EXPECT_EQ(channel.ChannelSetting(), -1);
    EXPECT_EQ(calls, 4) << "length 0 calls no listener";

    changes.UpdateTick(60);
    EXPECT_EQ(&Run(95, ""), &HandlerStatus::Handled);
    EXPECT_EQ(social->state, 1);
    EXPECT_EQ(changes.GetStamp(ChangeTracker::kSocialListsStamp).tick, 60u);
    // The status byte is unsigned: C8 is 200, not -56.
    EXPECT_EQ(&Run(32, "C8"), &HandlerStatus::Handled);
    EXPECT_EQ(social->status, 200);
}

TEST_F(SocialChatPacketsTest, CutSocialPayloads)
{
    // A cut friend record is dropped, the one before stays and the state still becomes 2.
    EXPECT_EQ(&Run(13, "00 4100 00 0000 00 00 00  00 4200 00 00"), &HandlerStatus::Handled);
    // The second record stops in the middle of its world number, so only the first was added.
    ASSERT_EQ(social->friends.size(), 1u);
    EXPECT_EQ(social->state, 2);
    // A cut channel packet changes nothing.
    channel.ChannelName() = "keep";
    // Owner O, channel C, setting 5 and one member M on world 1, whose rank is missing. The lack
    // shows up only after the channel's name has been read.
    EXPECT_EQ(&Run(85, "4F00 00 4300 05 01 4D00 00 0001"), &HandlerStatus::Failed);
    EXPECT_EQ(channel.ChannelName(), "keep");
    // The complete form of the next payload, which differs only in the missing 0 after the last
    // text.
    EXPECT_EQ(&Run(24, "4D00 00 0001 05 5700"), &HandlerStatus::Handled);
    EXPECT_EQ(&Run(24, "4D00 00 0001 05 57"), &HandlerStatus::Failed);
    EXPECT_EQ(&Run(2, "00 00000000 00 7465"), &HandlerStatus::Failed) << "a text without its 0";
}

TEST_F(SocialChatPacketsTest, TypedTextIsEscapedAndPhrasesKeepMarkup)
{
    // The formatter returns markup itself, so the phrase check below shows that a phrase's text is
    // not escaped the way typed text is.
    phraseList->SetFormatter([](const PhrasePieceType&, const std::vector<int32_t>&, int32_t value) {
        return "<col=ff0000>" + std::to_string(value);
    });
    ASSERT_TRUE(Serve("chat 21 0 Ann 1 0 a%3Cb%3Ec\n"
                      "chat 21 0 Ann 2 0 %3Ccol=ffffff%3E\n"
                      "chat 21 0 Ann 3 0 -\n"
                      "chat 21 0 Ann 4 0 %80\n"
                      "chat 86 0 Ann 5 0 40 0007\n"));
    ASSERT_EQ(Count(3), 4);
    // Index 3 is the oldest of the four lines, so the checks run in the order the packets were
    // sent.
    EXPECT_EQ(history.ChannelMessage(3, 3)->text, "a<lt>b<gt>c");
    EXPECT_EQ(history.ChannelMessage(3, 2)->text, "<lt>col=ffffff<gt>");
    EXPECT_EQ(history.ChannelMessage(3, 1)->text, "");
    EXPECT_EQ(history.ChannelMessage(3, 0)->text, "\xE2\x82\xAC");
    ASSERT_EQ(Count(18), 1);
    EXPECT_EQ(Newest(18)->text, "Got <col=ff0000>7 coins");
    // value2 holds the phrase id for a phrase and -1 for typed text.
    EXPECT_EQ(Newest(18)->value2, 40);
    EXPECT_EQ(Newest(3)->value2, -1);
}

TEST_F(SocialChatPacketsTest, RepeatsFiltersAndOwners)
{
    social->ignores.push_back(IgnoreEntry{"Pest", "", "", 0});
    auto roster = std::make_shared<GroupRoster>();
    roster->m_name = "Second";
    // Just the secondary slot gets a roster; the primary one stays empty until the second half of
    // the test.
    slots.Roster(kSecondaryGroupSlot) = roster;
    ASSERT_TRUE(Serve(
        // id 10 twice in two kinds: one message
        "chat 21 0 Ann 10 0 hi\n"
        "chat 14 0 Ann Grp 10 0 hi\n"
        // rank 2 passes the ignore list; rank 0 from Pest is dropped
        "chat 21 0 Pest 11 2 hi\n"
        "chat 21 0 Pest 12 0 hi\n"
        // display flag 2: no display name, filter on the name; flag 1 with an empty display name
        "chat 21 2 Pest 13 0 hi\n"
        "chat 21 1 Pest - 14 5 hi\n"
        // slot bytes 0 and 2: the secondary roster; slot 1 is empty: dropped, id not recorded
        "chat 51 0 Ann 15 0 hi\n"
        "chat 46 2 Ann 16 0 41 -\n"
        "chat 92 0 17 hi\n"
        "chat 51 1 Ann 18 0 hi\n"
        // no group channel: dropped, id not recorded
        "chat 186 Ann 19 0 1 hi\n"
        "chat 113 Ann hi\n"
        "chat 61 Ann 41 -\n"));
    ASSERT_EQ(Count(3), 1) << "one of id 10; Pest at rank 0 and with display flag 2 dropped";
    EXPECT_EQ(Newest(3)->name1, "Ann");
    // Packet 14 would have added its message under type 9, but id 10 had already been recorded by
    // packet 21.
    EXPECT_EQ(Count(9), 0);
    ASSERT_EQ(Count(7), 2) << "Pest at rank 2 and with an empty display name";
    const ChatMessage* ranked = history.ChannelMessage(7, 1);
    // The sender's rank decides the icon put before the name: rank 2 gives img 1, rank 5 gives img
    // 10. Ranked senders land in type 7, rank 0 in type 3.
    EXPECT_EQ(ranked->name1, "<img=1>Pest");
    EXPECT_EQ(ranked->iconEntry, 2);
    EXPECT_EQ(history.ChannelMessage(7, 0)->name1, "<img=10>Pest");
    // The display name was sent empty, so name2 is the icon alone, while name3 keeps the plain
    // name.
    EXPECT_EQ(history.ChannelMessage(7, 0)->name2, "<img=10>");
    EXPECT_EQ(history.ChannelMessage(7, 0)->name3, "Pest");
    EXPECT_EQ(Count(44), 1);
    EXPECT_EQ(Newest(44)->name4, "Second");
    EXPECT_EQ(Count(45), 1);
    ASSERT_EQ(Count(46), 1);
    // Packet 92 carries no sender, so the name fields stay empty and there is no icon.
    EXPECT_EQ(Newest(46)->name1, "");
    EXPECT_EQ(Newest(46)->name2, "");
    EXPECT_EQ(Newest(46)->name3, "");
    EXPECT_EQ(Newest(46)->iconEntry, -1);
    EXPECT_EQ(Count(41), 0);
    EXPECT_EQ(Count(6), 1);
    EXPECT_EQ(Count(19), 1);
    // A message dropped for want of a roster or channel leaves its id free, which the second half
    // depends on when it sends 18 and 19 again.
    EXPECT_FALSE(recent.Contains(18));
    EXPECT_FALSE(recent.Contains(19));
    EXPECT_FALSE(recent.Contains(12)) << "a filtered message records no id";

    // With a group channel and a roster in slot 1 the same ids are accepted.
    auto group = std::make_shared<GroupChannel>();
    group->m_name = "Chan";
    groupChannel.Set(group);
    slots.Roster(kPrimaryGroupSlot) = roster;
    ASSERT_TRUE(Serve("chat 51 1 Ann 18 0 hi\nchat 186 Ann 19 0 1 hi\nchat 134 Ann 20 0 2 41 -\n"));
    EXPECT_EQ(Count(41), 1);
    EXPECT_EQ(Count(22), 1);
    EXPECT_EQ(Newest(22)->name4, "Chan");
    EXPECT_EQ(Count(25), 1);
}

TEST_F(SocialChatPacketsTest, TypedChatRestrictionAndTheIdRing)
{
    Restrict(true);
    // The bytes are the display flags, "Ann", the id in a 16-bit and a 24-bit part, the rank, and
    // a text of length 0.
    EXPECT_EQ(&Run(21, "00 416E6E00 0000 000001 00 00"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(3), 0) << "typed chat from rank 0 is dropped";
    // Ends in a phrase id instead of a text: 0029 is phrase 41, which takes no values. The
    // restriction covers typed text only.
    EXPECT_EQ(&Run(86, "00 416E6E00 0000 000002 00 0029"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(18), 1) << "a phrase from the same sender is added";
    EXPECT_EQ(&Run(21, "00 416E6E00 0000 000003 02 00"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(7), 1) << "rank 2 passes the restriction";
    // Lifted again, so that the last case below depends on the ignore list alone.
    Restrict(false);

    // 100 ids recorded after id 2: the 101st overwrites the first, which is accepted again.
    RecentChatIds ring;
    for (uint32_t id = 1; id <= 100; ++id) ring.Record(id);
    EXPECT_TRUE(ring.Contains(1));
    // With 100 ids held, the new one takes the place of id 1. Id 2 becomes the oldest and the
    // count stays at 100.
    ring.Record(101);
    EXPECT_FALSE(ring.Contains(1));
    EXPECT_TRUE(ring.Contains(2));
    EXPECT_EQ(ring.Count(), 100u);

    // A rank above 8 reads as rank 0: filterable, no icon.
    social->ignores.push_back(IgnoreEntry{"Ann", "", "", 0});
    // Rank 9 counts as 0, so the ignore entry applies and the message is dropped. The packet is
    // still Handled, since dropping is not a failure.
    EXPECT_EQ(&Run(86, "00 416E6E00 0000 000009 09 0029"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(18), 1);
}

TEST_F(SocialChatPacketsTest, RetryAndFailure)
{
    HuffmanCodec unloaded{nullptr, nullptr, HuffmanCodec::kFileName};
    // A code table the content does not hold (an unloaded codec without a store), or no codec:
    // the packet fails rather than holding back the connection for ever.
    for (HuffmanCodec* missing : {&unloaded, static_cast<HuffmanCodec*>(nullptr)}) {
        context.chatCodec = missing;
        EXPECT_EQ(&Run(21, "00 416E6E00 0000 000001 00 00"), &HandlerStatus::Failed);
        EXPECT_EQ(&Run(74, "0003 0000 00 00"), &HandlerStatus::Failed);
        // The id must stay free when the packet fails for lack of a codec.
        EXPECT_FALSE(recent.Contains(0x01));
    }
    EXPECT_EQ(history.NewestId(), -1);
    context.chatCodec = &codec;
    // No phrase: retried before the id is recorded while the list is not made or its set still
    // loads; a loaded set without the id fails.
    const struct {
        bool made;
        // One flag per phrase group; the phrases of this test lie in group 1, so the second value
        // decides.
        std::vector<uint8_t> loading;
        const HandlerStatus* status;
    } noPhrase[] = {{false, {0, 0}, &HandlerStatus::Retry},
                    {true, {0, 1}, &HandlerStatus::Retry},
                    {true, {0, 0}, &HandlerStatus::Failed}};
    for (const auto& c : noPhrase) {
        // The flag is cast to int because an 8-bit value would be printed as a character.
        SCOPED_TRACE(::testing::Message() << "made " << c.made << " loading " << int(c.loading[1]));
        phrasesMade = c.made;
        first.loading = c.loading;
        // Phrase 0030 is 48, beyond the 42 entries of the group, so whether to wait or give up
        // hangs on made and loading alone.
        EXPECT_EQ(&Run(86, "00 416E6E00 0000 000031 00 0030"), c.status);
        EXPECT_FALSE(recent.Contains(0x31));
    }
    phrasesMade = true;
    first.loading = {0, 0};
    // The same id 0x31 with an existing phrase goes through, which it could not if one of the
    // tries above had recorded it.
    EXPECT_EQ(&Run(86, "00 416E6E00 0000 000031 00 0029"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(18), 1);
    // A stream the codec cannot decode (count 5, no bits): the id is recorded first, so the
    // retried copy is dropped as a repeat.
    EXPECT_EQ(&Run(21, "00 416E6E00 0000 000032 00 05"), &HandlerStatus::Retry);
    EXPECT_TRUE(recent.Contains(0x32));
    // The repeat is found by its id before the text is decoded again, so the undecodable packet
    // ends as Handled and does not stall for ever.
    EXPECT_EQ(&Run(21, "00 416E6E00 0000 000032 00 05"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(3) + Count(7), 0);
    // A cut phrase value: dropped, its id recorded before the text is built.
    EXPECT_EQ(&Run(86, "00 416E6E00 0000 000033 00 0028 00"), &HandlerStatus::Failed);
    EXPECT_TRUE(recent.Contains(0x33));
    EXPECT_EQ(Count(18), 1);
}

// A packet that comes before its phrase definition is kept by the dispatcher and handled once
// the definition is there; the packets behind it wait.
TEST_F(SocialChatPacketsTest, ChatWaitsForItsPhrase)
{
    auto speaker = std::make_shared<PlayerEntity>();
    speaker->name = "Sam";
    speaker->listName = "sam";
    ASSERT_TRUE(players.Set(9, speaker));
    // The order of the cases matters: each arrive appends one file to the group, so the first
    // creates phrase 42 and the second phrase 43, the ids that their lines ask for.
    const struct {
        const char* line;
        std::function<void()> arrive;
        int32_t type;
        const char* text;
    } cases[] = {
        {"overhead 9 0x8000 0 42 -\n", [&] { first.groups[1].push_back(PhraseFile("01 506C61696E00 00")); }, 17,
         "Plain"},
        {"chat 86 0 Ann 0x70 0 43 -\n", [&] { first.groups[1].push_back(PhraseFile("01 4C61746500 00")); }, 18,
         "Late"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int32_t stalledPolls = 0;
        const int32_t before = Count(c.type);
        // The phrase's set is still loading: its file arrives after the third stalled poll.
        first.loading = {0, 1};
        ASSERT_TRUE(Serve(c.line, [&] {
            // The callback runs while Serve polls. Counting just the polls with a stalled packet
            // proves that the packet was held several times before its phrase came.
            if (dispatcher->m_stalled && ++stalledPolls == 3) {
                // The file is added before the loading flag is cleared. A set that counts as
                // loaded without the id would make the packet fail, as RetryAndFailure shows.
                c.arrive();
                first.loading = {0, 0};
            }
        }));
        EXPECT_GE(stalledPolls, 3) << "kept while it waited";
        ASSERT_EQ(Count(c.type), before + 1);
        EXPECT_EQ(Newest(c.type)->text, c.text);
        // The next case starts with a server of its own.
        server.reset();
    }
    EXPECT_EQ(speaker->overheadText.text, "Plain");
    EXPECT_TRUE(recent.Contains(0x70));
}

TEST_F(SocialChatPacketsTest, GameMessagesAndFilterValues)
{
    social->ignores.push_back(IgnoreEntry{"Pest", "", "", 0});
    ASSERT_TRUE(Serve("chat 2 98 0 2 typed%20line\n"
                      "chat 2 96 0 0 four\n"
                      "chat 2 99 0 0 one\n"
                      "chat 2 5 77 1 Ann %3Ccol=ff0000%3Ehi\n"
                      "chat 2 5 78 3 Ann Pest dropped\n"
                      "chat 2 5 79 3 Pest - kept\n"
                      "packet 73 0080\n"));
    EXPECT_EQ(console.input, "typed line");
    // Type 96 reaches the console as 4 and type 99 as 1, while type 98 sets the input line; none
    // of the three is added to the chat history.
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], (std::pair<int32_t, std::string>{4, "four"}));
    EXPECT_EQ(console.lines[1], (std::pair<int32_t, std::string>{1, "one"}));
    EXPECT_EQ(Count(98) + Count(96) + Count(99), 0);
    // Bit 0 of the flags announces the first name and bit 1 the second. The ignore list is held
    // against the second, so the line with Pest as first name and an empty second one stays.
    ASSERT_EQ(Count(5), 2) << "a second name on the ignore list is dropped; an empty one never";
    EXPECT_EQ(history.ChannelMessage(5, 1)->text, "<col=ff0000>hi") << "server markup is kept";
    EXPECT_EQ(history.ChannelMessage(5, 1)->value, 77);
    EXPECT_EQ(history.ChannelMessage(5, 1)->name2, "Ann") << "flags 1: the second name is the first";
    EXPECT_EQ(history.ChannelMessage(5, 0)->text, "kept");
    // Both bytes travel transformed: 00 and 80 mean 0 here, and FF and 81 below mean 1.
    EXPECT_EQ(history.filterSettingA, 0);
    EXPECT_EQ(history.filterSettingB, 0);
    EXPECT_EQ(&Run(73, "FF81"), &HandlerStatus::Handled);
    EXPECT_EQ(history.filterSettingA, 1);
    EXPECT_EQ(history.filterSettingB, 1);
    // Flags 2 without bit 0 read no names: the next field is the text.
    EXPECT_EQ(&Run(2, "05 00000000 02 7400"), &HandlerStatus::Handled);
    EXPECT_EQ(Newest(5)->text, "t");
    EXPECT_EQ(Newest(5)->name1, "");
}

TEST_F(SocialChatPacketsTest, OverheadChat)
{
    auto speaker = std::make_shared<PlayerEntity>();
    speaker->name = "Sam";
    speaker->listName = "sam";
    ASSERT_TRUE(players.Set(3, speaker));
    auto titled = std::make_shared<PlayerEntity>();
    titled->name = "Tia";
    titled->listName = "tia";
    titled->titleTemplate = "Sir <name>";
    // The offset of <name> in the template: "Sir " takes the first four characters.
    titled->titleNamePos = 4;
    ASSERT_TRUE(players.Set(4, titled));

    ASSERT_TRUE(Serve("overhead 3 0x8123 0 41 -\n"));
    // The number 0x8123 splits into three parts: the top bit says that a phrase id follows, 01 is
    // the colour effect and 0x23, or 35, the movement effect.
    EXPECT_EQ(speaker->overheadText.colourEffect, 1);
    EXPECT_EQ(speaker->overheadText.movementEffect, 35);
    ASSERT_EQ(Count(17), 1);
    EXPECT_EQ(Newest(17)->value2, 41);
    EXPECT_EQ(Newest(17)->text, "Plain");

    const struct {
        const char* line;
        int32_t type;
        const char* text;
    } typed[] = {
        {"overhead 3 0x0203 0 %20%20word%09\n", 2, "word"},
        {"overhead 3 0x0203 1 %20%09\n", 1, ""},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.line);
        const int32_t before = Count(c.type);
        ASSERT_TRUE(Serve(c.line));
        EXPECT_EQ(speaker->overheadText.colourEffect, 2);
        EXPECT_EQ(speaker->overheadText.movementEffect, 3);
        EXPECT_EQ(speaker->overheadText.text, c.text);
        ASSERT_EQ(Count(c.type), before + 1);
        EXPECT_EQ(Newest(c.type)->text, c.text);
    }
    ASSERT_TRUE(Serve("overhead 3 0x0000 3 hi\noverhead 4 0x0000 0 hi\n"));
    const ChatMessage* ranked = history.ChannelMessage(1, 0);
    ASSERT_NE(ranked, nullptr);
    // Rank 3 puts img 8 before the first two names; the third stays plain.
    EXPECT_EQ(ranked->name1, "<img=8>Sam");
    EXPECT_EQ(ranked->name2, "<img=8>Sam");
    EXPECT_EQ(ranked->name3, "Sam");
    const ChatMessage* title = Newest(2);
    // The title goes into the first name only, so the other two still hold the bare name.
    EXPECT_EQ(title->name1, "Sir Tia");
    EXPECT_EQ(title->name2, "Tia");
    EXPECT_EQ(title->name3, "Tia");

    // The ignore list is matched by the player's list name; rank 2 is not filtered.
    social->ignores.push_back(IgnoreEntry{"SAM", "", "", 0});
    const int32_t before = Count(2);
    EXPECT_EQ(&Run(74, "0003 0000 00 00"), &HandlerStatus::Handled);
    EXPECT_EQ(Count(2), before);
    EXPECT_EQ(&Run(74, "0003 0000 02 00"), &HandlerStatus::Handled);
    // Three messages of type 1 by now: the empty text from rank 1, "hi" from rank 3, and this one.
    EXPECT_EQ(Count(1), 3);
    // An empty slot, an index beyond the table and a stream the codec cannot decode (no message
    // id to drop a retried copy by) fail.
    EXPECT_EQ(&Run(74, "0009 0000 00 00"), &HandlerStatus::Failed);
    // 0800 is index 2048, beyond the end of the player table.
    EXPECT_EQ(&Run(74, "0800 0000 00 00"), &HandlerStatus::Failed);
    EXPECT_EQ(&Run(74, "0003 0000 00 05"), &HandlerStatus::Failed);
}

TEST_F(SocialChatPacketsTest, TheCodeTableAndPhrasesFromTheContentServerAreWaitedFor)
{
    // The standard set with its "huffman" group held back; the phrases come with the
    // definitions, which load only while the test updates the manager.
    ServedDefinitions defs;
    // The switch keeps back group 4 of archive 10, so the codec's file is asked for but not
    // delivered until the server is signalled.
    ASSERT_TRUE(defs.Start(MRV_CONTENT_STANDARD_DIR, {"--hold", "10/4"}));
    // Reads from the store of defs and is declared after it, so it is destroyed first.
    HuffmanCodec served(defs.store->store.get(), defs.store->archives->Get(10), HuffmanCodec::kFileName);
    context.chatCodec = &served;
    // Without the phrase callback the handler has to get its phrase list from the definition
    // manager.
    context.phrases = nullptr;
    context.definitions = defs.manager.get();
    EXPECT_EQ(&Run(86, "00 416E6E00 0000 000061 00 0000"), &HandlerStatus::Retry) << "no phrase list yet";
    // Id 0x61 is used again in the script below, so this early try must not have recorded it.
    EXPECT_FALSE(recent.Contains(0x61));

    // The connection is set up by hand because each round has to drive the content store and the
    // definitions as well as the dispatcher.
    server = std::make_unique<GameServerProcess>();
    ASSERT_TRUE(server->Start("seed 1 2 3 4\nchat 21 0 Ann 0x60 0 hello\nchat 86 0 Ann 0x61 0 2 000500000007\n"
                              "wait-packet 6\n"));
    dispatcher = std::make_unique<PacketDispatcher>(host);
    context.dispatcher = dispatcher.get();
    std::shared_ptr<ServerConnection> world = dispatcher->World();
    ASSERT_TRUE(ConnectCiphered(*world, server->WorldPort()));
    // One round: content that has arrived is taken in first, then the definitions built on it, and
    // only then are waiting packets tried, so a packet can use what came in the same round.
    const auto step = [&] {
        defs.store->Tick();
        defs.manager->Update();
        dispatcher->Process(true);
    };
    ASSERT_TRUE(WaitFor([&] {
        step();
        // Both conditions are needed: the packet is being held, and the content server has logged
        // the request that it keeps back. Signalling any earlier could come before there is a held
        // group to release.
        return dispatcher->m_stalled && defs.content.Has("fault hold 10/4");
    }, 30000));
    // Twenty more rounds give a wrongly released packet time to show up before the checks below.
    for (int i = 0; i < 20; ++i) step();
    EXPECT_FALSE(served.IsLoaded());
    EXPECT_EQ(history.NewestId(), -1) << "nothing read while the table is on its way";
    EXPECT_FALSE(recent.Contains(0x60));

    // The signal makes the content server hand out the group it has held back.
    ASSERT_EQ(kill(defs.content.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(WaitFor([&] {
        step();
        // The phrase packet came second and packets are handled in order, so once its message
        // exists the typed one has been dealt with too.
        return Count(18) == 1;
    }, 30000));
    ASSERT_EQ(Count(3), 1);
    EXPECT_EQ(Newest(3)->text, "hello") << "decoded with the packed table";
    // Searching backwards from position 0 tests for a prefix. The 5 is the phrase's first value,
    // sent as 0005; the rest of the sentence is left open and printed if the check fails.
    EXPECT_EQ(Newest(18)->text.rfind("I will give 5", 0), 0u) << Newest(18)->text;
    EXPECT_EQ(Newest(18)->value2, 2);
    world->Close();
}

}  // namespace
}  // namespace mrv::test
