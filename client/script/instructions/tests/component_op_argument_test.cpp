// The option-argument instructions over the component fixture's interfaces and name lists a case
// fills: which list and entry each form copies, the lists that are not available, the indexes
// outside them, the missing component, and the option packets that arrive at the loopback game
// server with the argument set and after it is cleared.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/SocialScriptHost.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"

namespace mrv {
namespace {

using namespace test;

// Opcodes: by id, then on the active component.
constexpr int32_t kSocial = 12, kSocialActive = 1104;
// Takes an index and then a selector. Selector 1 reads the channel's members and stores source 1;
// the cases with 0 and 2 read the listed names and store source 2.
constexpr int32_t kGroup = 951, kGroupActive = 180;
// Reads the member list chosen earlier in the same script. The stored source is 3 for the first
// list and 4 for the other.
constexpr int32_t kActiveList = 1354, kActiveListActive = 307;
constexpr int32_t kChannel = 465, kChannelActive = 605;
// Takes no operand besides the id of the by-id form. Afterwards the name is empty and the source
// is 255.
constexpr int32_t kClear = 620, kClearActive = 98;

// Fixture that owns every list the instructions can copy from and hands them out through the
// overrides. The lists are plain members, so a case can empty or unload one between two scripts
// and the next script sees the change.
class ArgumentRun : public ComponentRun {
public:
    ArgumentRun()
    {
        // State 2 is the one in which the friends can be read; the cases with 0 and 1 find no name
        // although the three entries are there.
        social.state = 2;
        for (const char* name : {"Ann", "Bertram", "Cy"}) social.friends.push_back(FriendEntry{name, "", 0, "", 0, -1, 0, 0, 0, ""});
        // Two members against three listed names: index 2 is outside the first list and inside the
        // second, so a wrong choice of list shows.
        auto channel = std::make_shared<GroupChannel>();
        for (const char* name : {"Gunnar", "Hild"}) {
            channel->m_members.push_back(std::make_unique<GroupChannelMember>());
            channel->m_members.back()->m_name = name;
        }
        channel->m_listedNames = {"Listed one", "Listed two", "Listed three"};
        group.Set(channel);
        // A non-empty channel name is what counts as having joined. One case clears the name,
        // keeps both members and expects no copy.
        chat.ChannelName() = "Tavern";
        // The accented letter takes two bytes in UTF-8. The component keeps those bytes, and only
        // the packet carries the one-byte form.
        chat.AddMembers({NameListEntry("Mo", 1, 0, "World 1"), NameListEntry("Zoë", 2, 0, "World 2")});
    }
    SocialScriptHost* Social() override { return &host; }
    GroupMemberLists* GroupChannels() override { return &group; }
    NameList* ChatChannel() override { return &chat; }

    // Compares the stored bytes as they are, so leftover characters or a stored terminator would
    // make the strings differ.
    std::string Name(int32_t index) const
    {
        const std::vector<uint8_t>& bytes = main->slots[size_t(index)].component->opName;
        return std::string(bytes.begin(), bytes.end());
    }
    // 0 to 5 tell which list the name came from, and 255 stands for no name, so a copy from the
    // right list with the wrong code is noticed.
    int32_t Source(int32_t index) const { return main->slots[size_t(index)].component->opNameSource; }

    SocialLists social{nullptr};
    // Only the friends and ignore lists are read here.
    class ListsOnly final : public SocialScriptHost {
    public:
        // Keeps a reference to the fixture's own lists. The fixture declares social before host,
        // so the lists are built first and destroyed last.
        explicit ListsOnly(SocialLists& lists) : m_lists(lists) {}
        ChatHistory* Chat() override { return nullptr; }
        SocialLists* Lists() override { return &m_lists; }
        // The group slots are needed besides the social lists: the member-list selection finds its
        // lists there. They are public so that FillMemberLists and the cases can set or reset
        // them.
        GroupSlots* Snapshots() override { return &m_slots; }
        GroupRecordList* Records() override { return nullptr; }
        HuffmanCodec* ChatCodec() override { return nullptr; }
        std::shared_ptr<PhraseType> FindPhrase(int32_t) override { return nullptr; }
        GroupChannelDefinitions* ChannelDefinitions() override { return nullptr; }
        const LoginFlagsRecord* LoginFlags() override { return nullptr; }
        void ConsoleLine(int32_t, const std::string&) override {}
        void SetConsoleInput(const std::string&) override {}
        void JoinChannel(const std::string&) override {}
        void KickFromChannel(const std::string&) override {}
        void LeaveChannel() override {}
        void SendEntryText(int32_t) override {}
        void SendEntryChoice(int32_t, bool) override {}
        void SendListEntryText(bool, int32_t) override {}
        void SocialListsChanged() override {}
        std::optional<std::string> TitledPlayerName() override { return std::nullopt; }

        GroupSlots m_slots;

    private:
        SocialLists& m_lists;
    } host{social};
    GroupMemberLists group;
    NameList chat;
};

// The member-list selection instructions: the first (primary) and the other list of the holder.
constexpr int32_t kSelectFirstList = 776, kSelectOtherList = 1297, kDropInt = 590;

// The holder's two member lists as the group packets leave them.
void FillMemberLists(ArgumentRun& run)
{
    // The lists differ in names and in length, so the result shows which slot the selection
    // instruction reached: 776 the primary one, 1297 the secondary one.
    auto first = std::make_shared<GroupSettings>();
    first->AddMember("Active A", 0);
    first->AddMember("Active B", 0);
    auto other = std::make_shared<GroupSettings>();
    other->AddMember("Other A", 0);
    run.host.m_slots.Settings(kPrimaryGroupSlot) = first;
    run.host.m_slots.Settings(kSecondaryGroupSlot) = other;
}

const int32_t kTextId = Packed(kMain, kText);

// The script that runs op with the operands on the text component: by id, or on the active slot;
// select names a member-list selection instruction run first (its result dropped), 0 none.
std::string Form(int32_t op, bool active, const std::vector<int32_t>& operands, int32_t select = 0)
{
    // The selection pushes an int of its own. Dropping it leaves only the operands, which the
    // later check for an empty stack relies on.
    std::string text = select != 0 ? Op(select) + Op(kDropInt) : "";
    // Select goes before the operands, while in the by-id form the id follows them and lies on
    // top. For index 1 and selector 1, the by-id script pushes 1, 1 and then the id.
    if (active) text += Select(kTextId);
    for (int32_t v : operands) text += P(v);
    if (!active) text += P(kTextId);
    return text + Op(op) + "return\n";
}

TEST(ComponentOpArgumentOps, EachFormCopiesItsListsEntryWithItsCode)
{
    struct Case {
        const char* what;
        int32_t op;
        bool active;
        std::vector<int32_t> operands;
        std::string name;
        int32_t source;
        int32_t select = 0;
    } cases[] = {
        {"social 1", kSocial, false, {1}, "Bertram", 0},
        {"social 2 active", kSocialActive, true, {2}, "Cy", 0},
        {"group members", kGroup, false, {1, 1}, "Hild", 1},
        {"group selector 2", kGroup, false, {2, 2}, "Listed three", 2},
        {"group selector 0", kGroupActive, true, {0, 0}, "Listed one", 2},
        {"group selector 1 active", kGroupActive, true, {0, 1}, "Gunnar", 1},
        {"active list", kActiveList, false, {1}, "Active B", 3, kSelectFirstList},
        {"active list active", kActiveListActive, true, {0}, "Active A", 3, kSelectFirstList},
        {"other active list", kActiveList, false, {0}, "Other A", 4, kSelectOtherList},
        {"channel last", kChannel, false, {1}, "Zoë", 5},
        {"channel first active", kChannelActive, true, {0}, "Mo", 5},
    };
    for (const Case& c : cases) {
        // A new run for each case, so a name copied or a list selected by an earlier case cannot
        // make a later one pass.
        ArgumentRun run;
        FillMemberLists(run);
        ExpectEnded(run.Run(Form(c.op, c.active, c.operands, c.select)), c.what);
        EXPECT_EQ(run.Name(kText), c.name) << c.what;
        EXPECT_EQ(run.Source(kText), c.source) << c.what;
        // Clears through the same form that copied, so both clear opcodes are exercised across the
        // table.
        ExpectEnded(run.Run(Form(c.active ? kClearActive : kClear, c.active, {})), c.what);
        EXPECT_EQ(run.Name(kText), "") << c.what;
        EXPECT_EQ(run.Source(kText), 255) << c.what;
    }
    ArgumentRun run;
    // A second copy replaces the whole text, also with a shorter name.
    ExpectEnded(run.Run(Form(kGroup, false, {2, 0})), "long name");
    // "Listed three" has 12 characters and "Cy" has 2, so anything left of the old text would
    // show. The source has to change from 2 to 0 with it.
    ExpectEnded(run.Run(Form(kSocial, false, {2})), "short name");
    EXPECT_EQ(run.Name(kText), "Cy");
    EXPECT_EQ(run.Source(kText), 0);
}

TEST(ComponentOpArgumentOps, AListNotAvailableOrAnIndexOutsideItChangesNothing)
{
    struct Case {
        const char* what;
        int32_t op;
        std::vector<int32_t> operands;
        // A plain function pointer is enough because the lambdas capture nothing; null means that
        // the fixture's lists stay as built.
        void (*prepare)(ArgumentRun&);
        int32_t select = 0;
    } cases[] = {
        {"social list loading", kSocial, {0}, [](ArgumentRun& r) { r.social.state = 1; }},
        {"social list not loaded", kSocial, {0}, [](ArgumentRun& r) { r.social.state = 0; }},
        {"social past the end", kSocial, {3}, nullptr},
        {"social negative", kSocial, {-1}, nullptr},
        {"no group channel", kGroup, {0, 1}, [](ArgumentRun& r) { r.group.Clear(); }},
        {"group members past the end", kGroup, {2, 1}, nullptr},
        {"group names past the end", kGroup, {3, 2}, nullptr},
        {"no active list", kActiveList, {0}, nullptr},
        {"active list past the end", kActiveList, {2}, nullptr, kSelectFirstList},
        {"selected list absent", kActiveList, {0}, [](ArgumentRun& r) { r.host.m_slots.Settings(kSecondaryGroupSlot).reset(); },
         kSelectOtherList},
        {"channel n = count", kChannel, {2}, nullptr},
        {"channel negative", kChannel, {-1}, nullptr},
        {"no channel joined", kChannel, {0}, [](ArgumentRun& r) { r.chat.ChannelName().clear(); }},
    };
    for (const Case& c : cases) {
        ArgumentRun run;
        FillMemberLists(run);
        // Gives the component a known name first, so that "unchanged" differs from "empty". It
        // must run before prepare, since one case clears the very group channel this name comes
        // from.
        ExpectEnded(run.Run(Form(kGroup, false, {1, 1})), c.what);
        ASSERT_EQ(run.Name(kText), "Hild");
        if (c.prepare != nullptr) c.prepare(run);
        // Both operands go, whatever the outcome: the int stack ends empty.
        const InstructionResult r = run.Run(Form(c.op, false, c.operands, c.select));
        ExpectEnded(r, c.what);
        EXPECT_TRUE(r.ints.empty()) << c.what;
        EXPECT_EQ(run.Name(kText), "Hild") << c.what;
        EXPECT_EQ(run.Source(kText), 1) << c.what;
    }
}

TEST(ComponentOpArgumentOps, WithoutAComponentOnlyAFoundNameFailsTheRun)
{
    ArgumentRun run;
    // Component 5 of the interface is used as an id with nothing behind it. Index 0 finds "Mo" and
    // then fails for want of a component, while index 9 is past the two members and ends normally:
    // without a name the component is not needed. Clearing has no such way out and fails.
    const int32_t empty = Packed(kMain, 5);
    ExpectFailed(run.Run(P(0) + P(empty) + Op(kChannel) + "return\n"), "a name for no component");
    ExpectFailed(run.Run(P(empty) + Op(kClear) + "return\n"), "clearing no component");
    ExpectEnded(run.Run(P(9) + P(empty) + Op(kChannel) + "return\n"), "no name, no component");
    ExpectFailed(run.Run(P(0) + Op(kSocialActive) + "return\n"), "a name for an empty active slot");
}

// Keeps only lines that begin with the prefix, in log order, so the first packet sent is element
// 0.
std::vector<std::string> RecvLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> seen;
    for (const std::string& l : lines)
        if (l.rfind("world recv ", 0) == 0) seen.push_back(l);
    return seen;
}

// Gives the same connection for both questions, so the option packets reach the one test server.
// The pointer is null until the test fills it in.
class LinkedHost final : public IInterfaceHost {
public:
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    int32_t MainState() const override { return 30; }
    std::shared_ptr<ServerConnection> OpConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> connection;
};

TEST(ComponentOpArgumentOps, TheOptionCarriesTheNameUntilItIsCleared)
{
    GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n"));
    RecordingDispatcherHost dispatcherHost;
    PacketDispatcher dispatcher(dispatcherHost);
    LinkedHost host;
    ArgumentRun run;
    // The manager gets a raw pointer, and the host is declared before the run so that it is
    // destroyed after it. The connection can be filled in later because the host returns its
    // current value at each call.
    run.manager->SetHost(&host);
    host.connection = dispatcher.World();
    host.connection->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(host.connection->IsConnected());
    // Must match the seed line the server was started with, as both ends derive their ciphers from
    // it. The wait below holds the script back until the server has reported the same four
    // numbers.
    const uint32_t seed[4] = {1, 2, 3, 4};
    host.connection->InstallSessionCiphers(seed);
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));
    // Option 3 is one the component's settings allow.
    run.At(kText).settings = 1u << 3;
    // The same text is used twice in one script, with the clear in between, so the name is the
    // only difference between the two packets.
    const std::string perform3 = P(kTextId) + P(-1) + Op(374);
    ExpectEnded(run.Run(P(1) + P(kTextId) + Op(kChannel) + perform3 + P(kTextId) + Op(kClear) + perform3 + "return\n"),
                "named, then plain");
    // The options wait in the send queue until this call; without it the server would have nothing
    // to log.
    ASSERT_TRUE(host.connection->FlushSendQueue());
    server.WaitForLog([&](const std::vector<std::string>& lines) { return RecvLines(lines).size() >= 2; });
    const std::vector<std::string> seen = RecvLines(server.LogLines());
    // The wait above is satisfied by two or more packets; this asks for exactly two and guards the
    // indexing below.
    ASSERT_EQ(seen.size(), 2u);
    // Named (after its length byte 9 + 3): option 3 + 128, "Zo" and 0xEB (the code page 1252 form of the UTF-8
    // name), its 0, the id 0x00140002 as 00 02 00 14, the child -1 as FF 7F, then 128 - 5.
    EXPECT_EQ(seen[0], "world recv 106 12 835A6FEB0000020014FF7F7B");
    // Read after the whole script, so this is the state left by the clear: performing the second
    // option did not bring the source back.
    EXPECT_EQ(run.Source(kText), 255);
    // Plain option 3 (packet 124): the id as 14 00 02 00, the child FF 7F, the object id -1 as 7F FF.
    EXPECT_EQ(seen[1], "world recv 124 8 14000200FF7F7FFF");
}

}  // namespace
}  // namespace mrv
