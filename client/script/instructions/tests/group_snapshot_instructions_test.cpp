// The list snapshot, group record and group channel instructions. The snapshots and records
// come from the loopback game server's group packets through the client's handlers; the group
// channel is built as its decoder leaves it. Every index outside its list, a read without a
// selection and a missing channel fail the script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/script/instructions/tests/SocialRun.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecordList.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"

namespace mrv {
namespace {

using namespace test;

// Pushes run in list order, so the last value ends on top of the stack: Ints({0, 4, 7}) is P(0),
// P(4), P(7).
std::string Ints(const std::vector<int32_t>& values)
{
    std::string out;
    for (int32_t v : values) out += P(v);
    return out;
}

// Member list 1: Bob (rank 5, bits 0x1234, value 7, flag 1), alice (rank 9: the top member),
// Carl (rank -3), two extra names; entry list 1: "_Zed" (value A -1, B 300) and "amy_".
const char kSnapshots[] = "group-settings 1 6 2 0 0 Guild 0 1,-2,3,4,0 m:Bob,5,0x1234,7,1 m:alice,9,0,65535,0 "
                          "m:Carl,-3,-1,0,0 n:x1 n:x2\n"
                          "group-roster 1 2 - 0 Roll 1 -3 4 m:_Zed,-1,300 m:amy_,2,7\n";

TEST(ListSnapshotInstructions, SelectionsAndTheSelectedRecordsFields)
{
    // Nothing has arrived yet, so both slots of each kind are empty. The four selections then
    // answer 0 without failing the script, while a read that needs a selection fails it.
    SocialRun run;
    GroupSlots* slots = run.host.Snapshots();
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ(run.Run(Op(776) + Op(1297) + Op(1156) + Op(1240) + "return\n").ints, (std::vector<int32_t>{0, 0, 0, 0}));
    for (const std::string& read : {Op(1753), Op(1678), P(0) + Op(535), Op(191), Op(994), S("a") + Op(538)})
        ExpectFailed(run.Run(read + "return\n"), "no selection: " + read);

    // The handlers fill the slots while the client is pumped, so the scripts below must wait until
    // slot 1 holds both a settings and a roster snapshot.
    ASSERT_TRUE(run.ConnectWorld(kSnapshots));
    ASSERT_TRUE(run.Pump([&] { return slots->Settings(1) && slots->Roster(1); }));
    // A selection that finds its slot empty keeps the earlier one.
    const InstructionResult m = run.Run(Op(776) + Op(1297) + Op(1753) + Op(1065) + Op(1236) + Op(1121) + Op(69) +
                                        Op(1328) + Op(1678) + P(0) + Op(535) + P(0) + Op(562) + P(1) + Op(562) +
                                        Ints({0, 4, 7}) + Op(1688) + Ints({0, 36, 39}) + Op(1688) + Ints({0, 0, 31}) +
                                        Op(1688) + P(1) + Op(1505) + P(0) + Op(778) + Op(1707) + Op(76) + S("Bob") +
                                        Op(872) + S("bob") + Op(872) + P(0) + Op(564) + P(1) + Op(564) + P(2) + Op(564) +
                                        Op(1000) + P(1) + Op(1073) + "return\n");
    // Op 1688 takes a member and a first and last bit. Bits 4 to 7 of 0x1234 are 3, and 36 to 39
    // give 3 as well, since bit positions wrap at 32; 0 to 31 gives the whole value.
    ExpectEnded(m, "member list");
    // Ints and strings come back in separate lists, so op 1753's "Guild" leaves no gap here. After
    // the two selections come the five header numbers 1, -2, 3, 4, 0 and the member count 3. Bob's
    // rank reads 5, but alice, the top member, reads 126 instead of her 9. The value 65535 stays
    // positive. Op 872 finds "Bob" at 0 and answers -1 for "bob", so names match by case. Op 564
    // maps positions 0, 1, 2 to members 1, 0, 2.
    EXPECT_EQ(m.ints, (std::vector<int32_t>{1, 0, 1, -2, 3, 4, 0, 3, 5, 126, 3, 3, 0x1234, 65535, 1, 1, -1, 0, -1, 1, 0, 2,
                                            2}));
    EXPECT_EQ(m.strings, (std::vector<std::string>{"Guild", "Bob", "x2"}));

    // Op 1240 finds slot 0 empty and answers 0, so the reads after it still use the list that op
    // 1156 selected.
    const InstructionResult e = run.Run(Op(1156) + Op(1240) + Op(191) + Op(1003) + Op(1420) + Op(994) + P(1) + Op(1623) +
                                        P(0) + Op(531) + P(0) + Op(737) + S("amy_") + Op(538) + S("AMY_") + Op(538) +
                                        P(0) + Op(341) + P(1) + Op(341) + "return\n");
    ExpectEnded(e, "entry list");
    // After the selections come the header's -3 and 4, the entry count 2, and the values -1 and
    // 300 of "_Zed". Looking up "amy_" gives 1 and "AMY_" gives -1. Op 341 puts entry 1, "amy_",
    // at position 0 and "_Zed" at position 1.
    EXPECT_EQ(e.ints, (std::vector<int32_t>{1, 0, -3, 4, 2, -1, 300, 1, -1, 1, 0}));
    EXPECT_EQ(e.strings, (std::vector<std::string>{"Roll", "amy_"}));

    // Every index or position outside its list fails.
    const std::string member = Op(776) + "pop_int_discard\n";
    // Each script selects its list first and drops the answer, so a failure comes from the index
    // and not from a missing selection.
    const std::string entry = Op(1156) + "pop_int_discard\n";
    // The bounds follow the snapshot: three members make 3 the first bad index, while two extra
    // names and two entries make it 2. -1 is tried as well, to cover the lower end.
    for (const std::string& read :
         {member + P(3) + Op(535), member + P(-1) + Op(562), member + Ints({3, 0, 1}) + Op(1688), member + P(3) + Op(1505),
          member + P(3) + Op(778), member + P(2) + Op(1073), member + P(3) + Op(564), member + P(-1) + Op(564),
          entry + P(2) + Op(1623), entry + P(-1) + Op(531), entry + P(2) + Op(737), entry + P(2) + Op(341)})
        ExpectFailed(run.Run(read + "return\n"), read);
}

// A run whose scripts name int variable 1 of domain 7, the selected member list's variables.
class DomainRun : public SocialRun {
public:
    // The variable type is decoded from the same kind of fixture bytes the client reads, and has
    // to be Ready before a script names it.
    DomainRun() : memberVar(std::make_shared<VarType>(nullptr, kIntVar, FindVarDomain(7)))
    {
        PacketT packet = PacketOf(ReadFixture("var_int"));
        EXPECT_EQ(memberVar->Decode(packet), ArchiveStatus::Ready);
    }
    // Only the pair of domain 7 and kIntVar is answered here; other lookups go on to SocialRun, so
    // its fixture variables keep working.
    VarTypeRef FindVarType(int32_t domain, int32_t id) override
    {
        return domain == 7 && id == kIntVar ? memberVar : SocialRun::FindVarType(domain, id);
    }
    std::shared_ptr<VarType> memberVar;
};

TEST(ListSnapshotInstructions, TheSecondSlotsAndTheDomainOfTheSelectedMemberList)
{
    DomainRun run;
    GroupSlots* slots = run.host.Snapshots();
    ASSERT_TRUE(run.ConnectWorld("group-settings 1 6 2 0 0 Guild 0 1,-2,3,4,0 m:Bob,5,0,0,1 v:0,1,55\n"
                                 "group-roster 1 2 - 0 Roll 1 -3 4 m:Ann,-1,3\n"
                                 "group-settings 0 6 2 0 0 Second 0 0,0,0,0,1 m:Dee,1,0,0,0 v:0,1,66\n"
                                 "group-roster 0 2 - 0 Two 0 0 0 m:Eve,-1,1\n"));
    // All four snapshots must be in place first, because a selection made on an empty slot would
    // leave the other list selected.
    ASSERT_TRUE(run.Pump([&] { return slots->Settings(0) && slots->Roster(0) && slots->Settings(1) && slots->Roster(1); }));
    // Ops 1297 and 1240 select slot 0, while 776 and 1156 select slot 1. The reading ops are the
    // same for both slots and follow the latest selection, so op 1753 gives "Second" and, after op
    // 776, "Guild".
    const InstructionResult r = run.Run(Op(1297) + Op(1753) + Op(1328) + Op(1240) + Op(191) + P(0) + Op(1623) + Op(776) +
                                        Op(1753) + "return\n");
    ExpectEnded(r, "second slots");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 1, 1, 1}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"Second", "Two", "Eve", "Guild"}));
    // Domain 7 is the selected member list's variables: list 1's, then list 2's.
    const InstructionResult v = run.Run(Op(776) + "var get 7 1 0\n" + Op(1297) + "var get 7 1 0\n" + "return\n");
    ExpectEnded(v, "domain 7");
    // The same "var get" line gives 55 and then 66 within one script: the value is looked up in
    // whichever member list is selected at that moment.
    EXPECT_EQ(v.ints, (std::vector<int32_t>{1, 55, 1, 66}));
}

TEST(GroupRecordInstructions, RecordsMembersColumnsAndValuesAfterTheTablePacket)
{
    SocialRun run;
    GroupRecordList* records = SocialAccess::GiveGroupRecords(*run.app);
    // The host must hand scripts the very list given to the app, as the packet handler's changes
    // are watched through this pointer.
    ASSERT_EQ(run.host.Records(), records);
    EXPECT_EQ(run.Run(Op(295) + P(7) + Op(1221) + "return\n").ints, (std::vector<int32_t>{0, -1})) << "no records";
    // Record 7: members 10 (unset flag) and 11 (flag 0), columns 1 and 2; cells (10, 1) unset,
    // (10, 2) 0, (11, 1) 5, (11, 2) unset.
    ASSERT_TRUE(run.ConnectWorld("group-tables 7|10,11|1,2|-1;-,0/0;5,-\n"));
    ASSERT_TRUE(run.Pump([&] { return records->Count() == 1; }));
    // Ids and indexes are different things here. Ops 1221, 759 and 243 turn an id into an index,
    // with -1 for an unknown id; 302, 81 and 783 turn an index into an id. Op 482 reads 0 both for
    // an unset cell and for a stored 0, and op 925 tells them apart: cell (10, 1) gives 0 and (10,
    // 2) gives 1. Op 1697 does likewise for flags, so member 11's flag 0 counts as set.
    struct Case {
        std::string script;
        int32_t want;
    } cases[] = {
        {Op(295), 1},
        {P(7) + Op(1221), 0},
        {P(8) + Op(1221), -1},
        {P(0) + Op(302), 7},
        {P(0) + Op(1450), 2},
        {Ints({0, 11}) + Op(759), 1},
        {Ints({0, 12}) + Op(759), -1},
        {Ints({0, 1}) + Op(81), 11},
        {Ints({0, 0}) + Op(1697), 0},
        {Ints({0, 1}) + Op(1697), 1},
        {P(0) + Op(1395), 2},
        {Ints({0, 2}) + Op(243), 1},
        {Ints({0, 3}) + Op(243), -1},
        {Ints({0, 0}) + Op(783), 1},
        {Ints({0, 0, 0}) + Op(482), 0},
        {Ints({0, 0, 1}) + Op(482), 0},
        {Ints({0, 1, 0}) + Op(482), 5},
        {Ints({0, 0, 0}) + Op(925), 0},
        {Ints({0, 0, 1}) + Op(925), 1},
        {Ints({0, 1, 1}) + Op(925), 0},
    };
    std::string script;
    for (const Case& c : cases) script += c.script;
    const InstructionResult r = run.Run(script + "return\n");
    ExpectEnded(r, "records");
    // Each case leaves exactly one int, which is what lets result i be matched with case i. A case
    // that pushed none or two would shift all the later ones.
    ASSERT_EQ(r.ints.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < r.ints.size(); ++i) EXPECT_EQ(r.ints[i], cases[i].want) << cases[i].script;
    // Unlike an unknown id, which answers -1, a record, member or column index out of range fails
    // the script.
    for (const std::string& script :
         {P(1) + Op(302), P(-1) + Op(1450), Ints({1, 10}) + Op(759), Ints({0, 2}) + Op(81), Ints({0, -1}) + Op(1697),
          P(5) + Op(1395), Ints({0, 2}) + Op(783), Ints({0, 2, 0}) + Op(482), Ints({0, 0, 2}) + Op(925),
          Ints({1, 0, 0}) + Op(482)})
        ExpectFailed(run.Run(script + "return\n"), script);
}

// The channel's definitions in the fixture's variable types and bit-variables.
class FixtureChannelDefinitions final : public GroupChannelDefinitions {
public:
    // Keeps a reference to the run and hands out the run's own types, so values stored under
    // run.Type() are found again when a script asks for the same variable.
    explicit FixtureChannelDefinitions(InstructionRun& run) : m_run(run) {}
    const LevelTableDefaults* LevelTables() override { return nullptr; }
    VarTypeSource* VarTypes() override { return &m_run; }
    std::shared_ptr<const VarBitType> BitVariable(int32_t id) override { return m_run.Bits(id); }

private:
    InstructionRun& m_run;
};

// Sets just the name and state; the other fields keep their defaults. The caller owns the member
// until it moves into a channel's m_members.
std::unique_ptr<GroupChannelMember> Member(const std::string& name, int32_t state)
{
    auto member = std::make_unique<GroupChannelMember>();
    member->m_name = name;
    member->m_state = state;
    return member;
}

TEST(GroupChannelInstructions, FieldsSummaryTimesStatsAndVariables)
{
    SocialRun run;
    // Asking whether there is a channel is allowed without one and answers 0; the other reads
    // fail.
    EXPECT_EQ(run.Run(Op(950) + "return\n").ints, (std::vector<int32_t>{0}));
    for (const std::string& script : {Op(1269), Op(1005), Op(791), Op(207), P(0) + Op(935)})
        ExpectFailed(run.Run(script + "return\n"), "no channel: " + script);

    GroupMemberLists* holder = run.GroupChannels();
    ASSERT_NE(holder, nullptr);
    auto channel = std::make_shared<GroupChannel>();
    channel->m_timeMs = 125000;
    channel->m_name = "Band";
    channel->m_flag = 1;
    channel->m_value16 = -5;
    channel->m_ownerIndex = 1;
    channel->m_listedNames = {"s0", "s1"};
    channel->m_members.push_back(Member("Ann", 1));
    channel->m_members.push_back(Member("Bo", 4));
    channel->m_members.push_back(Member("Cy", 5));
    // The members are held by pointer, so this reference stays good for as long as the channel
    // lives.
    GroupChannelMember& ann = *channel->m_members[0];
    ann.m_flag = 1;
    ann.m_present = 1;
    ann.m_presenceValue = -300;
    ann.m_rank = 200;
    ann.m_extra = 9;
    ann.m_levels = CellStateArray(3);
    ann.m_levels.cells[1].currentLevel = 7;
    ann.m_levels.cells[1].value = 1234;
    holder->Set(channel);
    run.Reply().serverTimeOffset = 500;
    run.clock = [] { return int64_t(130500); };
    const InstructionResult r = run.Run(Op(950) + Op(1269) + Op(1005) + Op(1393) + Op(1001) + Op(990) + P(1) + Op(960) +
                                        P(2) + Op(960) + Op(791) + Op(1672) + Op(28) + P(1) + Op(311) + Op(207) + P(2) +
                                        Op(935) + P(0) + Op(1237) + P(1) + Op(1237) + P(0) + Op(104) + P(0) + Op(352) +
                                        P(0) + Op(416) + P(2) + Op(896) + P(0) + Op(1514) + Ints({0, 1, 1}) + Op(1333) +
                                        Ints({0, 1, 0}) + Op(1333) + Ints({0, 1, 2}) + Op(1333) + "return\n");
    ExpectEnded(r, "channel");
    // (130500 - 125000 - 500) / 1000 = 5 seconds.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 3, 1, -5, 1, 1, 0, 2, 5, 2, 1, 1, 0, 1, -300, 200, 5, 9, 7, 1234, 1234}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"Band", "s1", "Cy"}));

    // Op 207 condenses the member states into one. The rows rule out the simple readings: {1, 0}
    // gives 0, so it is not the first state; {3, 0} gives 3, so not the smallest; {1, 4, 5} gives
    // 1, so not the largest. An empty channel gives 0.
    struct Summary {
        std::vector<int32_t> states;
        int32_t want;
    } summaries[] = {{{1, 4, 5}, 1}, {{1, 0}, 0}, {{3, 0}, 3}, {{}, 0}};
    for (const Summary& s : summaries) {
        auto c = std::make_shared<GroupChannel>();
        for (int32_t state : s.states) c->m_members.push_back(Member("m", state));
        holder->Set(c);
        EXPECT_EQ(run.Run(Op(207) + "return\n").ints, (std::vector<int32_t>{s.want}));
    }
    // The local shared pointer kept the first channel alive while the summaries replaced it, so it
    // can go back with ann's fields unchanged.
    holder->Set(channel);
    for (const std::string& script : {P(3) + Op(935), P(-1) + Op(1237), P(2) + Op(311), Ints({0, 3, 1}) + Op(1333),
                                      Ints({3, 1, 1}) + Op(1333), Ints({5, 1, kIntVar}) + Op(843)})
        ExpectFailed(run.Run(script + "return\n"), script);

    // Member variables, as the member-variables packet stores them: an int, a 64-bit and a
    // string variable, a bit-variable (bits 2 to 4 of the int), and a variable of another value
    // type, which fails. The member record's own list (here 99 for the int) is not what they read.
    FixtureChannelDefinitions definitions(run);
    // The host gets a plain pointer, so definitions has to outlive every script run that reads a
    // member variable.
    run.host.definitions = &definitions;
    Variant value;
    value.SetInt(99);
    ann.m_listedVariables.SetValue(run.Type(0, kIntVar), value);
    value.SetInt(20);
    ann.m_sharedVariables.SetValue(run.Type(0, kIntVar), value);
    value.SetInt64(int64_t(1) << 40);
    ann.m_sharedVariables.SetValue(run.Type(0, kLongVar), value);
    Variant text;
    text.AssignCString("note");
    ann.m_sharedVariables.SetValue(run.Type(0, kStringVar), text);
    // Op 843 takes a member, a selector and an id; the selector is 1 for a variable and 0 for a
    // bit-variable.
    const InstructionResult v = run.Run(Ints({0, 1, kIntVar}) + Op(843) + Ints({0, 1, kLongVar}) + Op(843) +
                                        Ints({0, 1, kStringVar}) + Op(843) + Ints({0, 0, kBitsDomain0}) + Op(843) +
                                        Ints({1, 1, kIntVar}) + Op(843) + "return\n");
    ExpectEnded(v, "variables");
    // 20 is binary 10100, whose bits 2 to 4 are 101, or 5. The last 0 is member 1, who has no
    // value stored for the int variable; that reads as 0 and does not fail.
    EXPECT_EQ(v.ints, (std::vector<int32_t>{20, 5, 0}));
    EXPECT_EQ(v.longs, (std::vector<int64_t>{int64_t(1) << 40}));
    EXPECT_EQ(v.strings, (std::vector<std::string>{"note"}));
    ExpectFailed(run.Run(Ints({0, 1, kRecordVar}) + Op(843) + "return\n"), "a record variable");
}

}  // namespace
}  // namespace mrv
