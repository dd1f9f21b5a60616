// The loading jobs over packed archives served the way the archive store answers, property
// table decoding and linking, and the manager's own edges: zero totals, option flags before
// the lists, unknown caching modes, reset with a waiting job, construction and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/TickSyncTable.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/ArchiveRegistration.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

using test::PacketOfString;

// Turns each pair of hex digits into one byte, so "ffff0000" gives four bytes. An odd last digit
// is dropped, and std::stoi throws when a pair does not start with a hex digit.
std::string Bytes(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Every archive's index is there and lists no groups.
class EmptyArchiveSource final : public ArchiveSource {
public:
    // The index is ready from the first request, so a job can size itself without waiting.
    const ArchiveStatus* RequestIndex(const ArchiveInfo&) override { return ArchiveStatus::Ready; }
    bool IsIndexReady(const ArchiveInfo&) override { return true; }
    const ArchiveIndex& GetIndex(const ArchiveInfo&) override { return m_index; }
    const ArchiveStatus* GetFile(std::shared_ptr<PacketT>&, const ArchiveInfo&, uint32_t, uint32_t,
                                 const RequestClass*, bool) override
    {
        return ArchiveStatus::Missing;
    }
    const ArchiveStatus* GetGroup(std::shared_ptr<PacketT>&, const ArchiveInfo&, uint32_t, const RequestClass*, bool,
                                  bool) override
    {
        return ArchiveStatus::Missing;
    }

private:
    // GetIndex hands out a reference to this member, so the source has to outlive the jobs that
    // read it.
    ArchiveIndex m_index;
};

// Registers the archives before each test and removes them after it, so Info may be called only
// inside a test and only with a registered number, as it dereferences the lookup result directly.
class Registered : public ::testing::Test {
protected:
    void SetUp() override { RegisterArchives(nullptr); }
    void TearDown() override { UnregisterArchives(); }
    const ArchiveInfo& Info(uint32_t a) { return *GetArchiveInfo(a); }
};

TEST(PropertyTableDecode, Files)
{
    // On a refused file, parent and entries are what had been read up to the failure, not a
    // cleared table.
    struct Case {
        const char* what;
        std::string hex;
        bool result;
        int32_t parent;
        std::vector<std::pair<uint32_t, int32_t>> entries;
    };
    // One entry is a kind byte, a four-byte key and a four-byte value. entry(0, 9, -3) gives
    // 0000000009fffffffd, 18 digits that fit the 24-character buffer with the closing null.
    auto entry = [](int kind, uint32_t key, int32_t value) {
        char hex[24];
        std::snprintf(hex, sizeof(hex), "%02x%08x%08x", kind, key, uint32_t(value));
        return std::string(hex);
    };
    // The header is a signed two-byte parent and a two-byte count: 00030002 is parent 3 with two
    // entries, and fffe is parent -2. Key 0x80000000 sorts after 1 because keys compare as
    // unsigned. A kind of 1 stops the decode, so the good fourth entry is not read. A count of
    // ffff over one whole entry and two stray bytes keeps that one entry and fails.
    const Case cases[] = {
        {"no parent", "ffff0000", true, -1, {}},
        {"unsigned key order", "00030002" + entry(0, 0x80000000u, 1) + entry(0, 1, 2), true, 3,
         {{1, 2}, {0x80000000u, 1}}},
        {"a repeated key keeps the first", "00010002" + entry(0, 7, 1) + entry(0, 7, 2), true, 1, {{7, 1}}},
        {"kind 1 in the third entry",
         "00020004" + entry(0, 1, 10) + entry(0, 2, 20) + entry(1, 3, 5) + entry(0, 4, 6), false, 2,
         {{1, 10}, {2, 20}}},
        {"a count beyond the bytes", "0002ffff" + entry(0, 1, 5) + "0000", false, 2, {{1, 5}}},
        {"negative parent and value", "fffe0001" + entry(0, 9, -3), true, -2, {{9, -3}}},
        {"cut in the header", "00", false, -1, {}},
    };
    for (const Case& c : cases) {
        PropertyTable table;
        PacketT bytes = PacketOfString(Bytes(c.hex));
        EXPECT_EQ(table.Decode(12, bytes), c.result) << c.what;
        // The id is set even when the file is refused, as in the one-byte case.
        EXPECT_EQ(table.Id(), 12) << c.what;
        EXPECT_EQ(table.ParentId(), c.parent) << c.what;
        std::vector<std::pair<uint32_t, int32_t>> got;
        for (const auto& e : table.Entries()) got.push_back({e.key, e.value});
        EXPECT_EQ(got, c.entries) << c.what;
    }
}

TEST(PropertyTableLinks, ParentsAreFoundAndCyclesAreNotLinked)
{
    // 1 -> 2 -> 3 -> 1 is a cycle, 4 names itself, 5 names an absent table, 6 -> 2.
    const std::map<int32_t, const char*> parents = {{1, "0002"}, {2, "0003"}, {3, "0001"},
                                                    {4, "0004"}, {5, "0063"}, {6, "0002"}};
    // The map yields ids in ascending order, so tables[i] holds id i + 1 and tables[5] is table 6.
    PropertyTableList tables;
    for (const auto& [id, parent] : parents) {
        auto table = CreatePropertyTable();
        char entry[24];
        // Each table has one entry whose key is its own id, so a later lookup reveals which table
        // answered.
        std::snprintf(entry, sizeof(entry), "00%08x%08x", uint32_t(id), 1u);
        PacketT bytes = PacketOfString(Bytes(std::string(parent) + "0001" + entry));
        ASSERT_TRUE(table->Decode(id, bytes));
        tables.push_back({id, table});
    }
    // Resolving a single table reports whether its parent is in the list. 0063 is 99, which is
    // absent, while table 6 finds table 2 at index 1.
    EXPECT_FALSE(tables[4].second->ResolveParent(tables)) << "parent 99 is not loaded";
    EXPECT_TRUE(tables[5].second->ResolveParent(tables));
    EXPECT_EQ(tables[5].second->Parent(), tables[1].second);
    PropertyTableJob::LinkParents(tables);
    for (const auto& [id, table] : tables) {
        // With six tables, a walk that ends takes at most five steps, so reaching 10 can only mean
        // a loop. The cap keeps a failure from hanging the test.
        int steps = 0;
        for (auto at = table->Parent(); at != nullptr && steps < 10; at = at->Parent()) ++steps;
        EXPECT_LT(steps, 10) << "the parent walk from " << id << " ends";
    }
    // The first two links of the cycle stand and the one that would close it is left out, so the
    // chain is 1 -> 2 -> 3.
    EXPECT_EQ(tables[0].second->Parent(), tables[1].second);
    EXPECT_EQ(tables[1].second->Parent(), tables[2].second);
    EXPECT_EQ(tables[2].second->Parent(), nullptr) << "3 -> 1 would close the cycle";
    EXPECT_EQ(tables[3].second->Parent(), nullptr) << "a table is not its own parent";
    EXPECT_EQ(tables[4].second->Parent(), nullptr);
    // With true as the second argument the lookup goes on to the parents, here 6 -> 2 -> 3. Key 4
    // belongs to a table outside that chain, so it is not found.
    ASSERT_NE(tables[5].second->Find(3, true), nullptr) << "6 finds 3's key through 2";
    EXPECT_EQ(tables[5].second->Find(4, true), nullptr);
}

// Packs the definition set once for the whole suite, as the packed files serve all its tests. Each
// test opens a new source over them, so withheld groups, lacking files and request counts do not
// carry over.
class PackedJobs : public Registered {
protected:
    static void SetUpTestSuite()
    {
        std::string log;
        s_root = test::PackDefinitionSet(test::DefinitionSetManifest(MRV_DEJAVU_SANS), &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }
    void SetUp() override
    {
        // A failed packing leaves the root empty, and each test must stop before it opens a source
        // on it.
        ASSERT_FALSE(s_root.empty());
        // This override hides the base version, so the archives have to be registered by an
        // explicit call; TearDown is inherited unchanged.
        Registered::SetUp();
        source = std::make_unique<test::PackedArchiveSource>(s_root);
    }
    static std::string s_root;
    std::unique_ptr<test::PackedArchiveSource> source;
    // Jobs take this by reference and update it as they are polled, so a test reads their progress
    // here.
    JobCounters counters;
};
std::string PackedJobs::s_root;

TEST_F(PackedJobs, AWithheldGroupIsAskedAtPasses1_7_13)
{
    // A job lowers notYetSized by one when it learns its unit count. Whoever creates the job has
    // to raise it first, which the test does by hand.
    counters.notYetSized = 1;
    std::vector<PacketT> table;
    FirstFileCopyJob job(*source, counters, Info(12), table);
    // A held group stays unanswered until it is removed from the set. Held names are archive and
    // group; the request counts below add the file.
    source->held.insert("12/1");
    std::vector<int> asked;
    for (int pass = 1; pass <= 14; ++pass) {
        // Comparing the count before and after the poll shows in which passes the job asked again.
        // The gap is six passes, so a waiting job does not repeat its request at each poll.
        const size_t before = source->Count("12/1/0");
        EXPECT_FALSE(job.Poll()) << pass;
        if (source->Count("12/1/0") != before) asked.push_back(pass);
    }
    EXPECT_EQ(asked, (std::vector<int>{1, 7, 13}));
    EXPECT_EQ(counters.notYetSized, 0);
    EXPECT_EQ(counters.unitsTotal, 4);
    EXPECT_EQ(counters.unitsDone, 3) << "the other three groups";
    source->held.clear();
    bool done = false;
    // Fourteen passes are used up and the next request is due at pass 19, the fifth of this loop,
    // so eight passes are enough.
    for (int pass = 0; pass < 8 && !done; ++pass) done = job.Poll();
    EXPECT_TRUE(done);
    EXPECT_EQ(counters.unitsDone, 4);
}

// An index that lists group 1 twice: the job counts each group once, so its units and the
// loading counters are all done when it finishes.
TEST_F(PackedJobs, AGroupListedTwiceCountsAsOneUnit)
{
    source->UseIndex(12, test::IndexListing({{0, 1}, {1, 1}, {1, 1}}));
    counters.notYetSized = 1;
    std::vector<PacketT> table;
    FirstFileCopyJob job(*source, counters, Info(12), table);
    bool done = false;
    for (int pass = 0; pass < 4 && !done; ++pass) done = job.Poll();
    EXPECT_TRUE(done);
    // The listing names groups 0, 1 and 1, which makes two units. Counting the repeat would leave
    // a third unit that no file completes.
    EXPECT_EQ(job.UnitCount(), 2);
    EXPECT_EQ(job.DoneUnits(), 2);
    EXPECT_EQ(counters.unitsTotal, 2);
    EXPECT_EQ(counters.unitsDone, 2);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].Size(), 3u);
    EXPECT_EQ(source->Count("12/1/0"), 1u) << "asked once";
}

TEST_F(PackedJobs, AListedGroupWithoutItsFileIsDoneEmptyInEveryJob)
{
    // make delays construction until the lacking file and the counters are set, because the job
    // works on both by reference.
    struct Case {
        const char* what;
        uint32_t archive;
        std::string lacking;
        std::function<std::unique_ptr<LoadJob>()> make;
    };
    // The results live outside the loop, since the jobs write into them and they are checked after
    // the last job has gone.
    std::vector<PacketT> first;
    GroupTable groups;
    FontList fonts;
    PropertyTableList tables;
    DefaultsRecordSet defaults;
    const Case cases[] = {
        {"first-file copy", 12, "12/0",
         [&] { return std::make_unique<FirstFileCopyJob>(*source, counters, Info(12), first); }},
        {"group copy", 3, "3/0", [&] { return std::make_unique<GroupCopyJob>(*source, counters, Info(3), groups); }},
        {"font records", 58, "58/0",
         [&] { return std::make_unique<FontLoadJob>(*source, counters, Info(58), Info(59), fonts); }},
        {"property tables", 60, "60/5",
         [&] { return std::make_unique<PropertyTableJob>(*source, counters, Info(60), tables); }},
        {"defaults", 28, "28/1",
         [&] { return std::make_unique<DefaultsLoader>(*source, counters, Info(28), defaults); }},
    };
    for (const Case& c : cases) {
        // Replaces the whole set, so one file at a time is lacking and the other archives' files
        // are served again.
        source->lacking = {c.lacking};
        // Assigned in place, so the next job refers to the same object and starts from zero
        // totals.
        counters = JobCounters{};
        counters.notYetSized = 1;
        auto job = c.make();
        bool done = false;
        for (int pass = 0; pass < 4 && !done; ++pass) done = job->Poll();
        EXPECT_TRUE(done) << c.what;
        // A file that is not there must still count as a finished unit, or loading would wait for
        // it without end.
        EXPECT_EQ(counters.unitsDone, counters.unitsTotal) << c.what;
        EXPECT_EQ(job->DoneUnits(), job->UnitCount()) << c.what;
    }
    // Group 0 keeps its place as an empty packet and group 1 still has its three bytes, so one gap
    // does not shift the others.
    EXPECT_EQ(first[0].Size(), 0u);
    EXPECT_EQ(first[1].Size(), 3u);
    EXPECT_TRUE(groups.groups[0].empty());
    EXPECT_EQ(groups.groups[2].size(), 1u);
    ASSERT_EQ(fonts.size(), 3u) << "no face for the record that is not there";
    EXPECT_EQ(fonts[0].first, 1);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(FindPropertyTable(tables, 5), nullptr);
    ASSERT_NE(defaults.group1, nullptr) << "a record with its initial values";
    EXPECT_EQ(defaults.group1->first, -1);
    EXPECT_EQ(defaults.group1->second, -1);
    // Group 4 was served as usual, so its value is a decoded one, unlike the initial values in
    // group 1.
    ASSERT_NE(defaults.group4, nullptr);
    EXPECT_EQ(defaults.group4->musicTrack, 256);
}

TEST(DefaultsRecords, RefusedRecordsKeepTheirInitialValues)
{
    // second is compared for group 1 only; the group 4 rows carry a 0 there that is not read.
    struct Case {
        int32_t group;
        std::string hex;
        int32_t first;
        int32_t second;
    };
    // In the first row 01 reads 0005, 0a reads 0009 and 00 ends the record. The next two lack the
    // end or half a field, so the 5 already read is given up too and both values stay -1. For
    // group 4, 02 takes no bytes and 01 reads the four bytes 00000100, which is 256. The last row
    // has the same value without the closing 0, so it stays -1.
    const Case cases[] = {
        {1, "0100050a000900", 5, 9},
        {1, "010005", -1, -1},
        {1, "0100050a00", -1, -1},
        {4, "02010000010000", 256, 0},
        {4, "0100000100", -1, 0},
    };
    for (const Case& c : cases) {
        DefaultsRecordSet records;
        PacketT bytes = PacketOfString(Bytes(c.hex));
        DefaultsLoader::DecodeGroup(c.group, &bytes, records);
        if (c.group == 1) {
            ASSERT_NE(records.group1, nullptr) << c.hex;
            EXPECT_EQ(records.group1->first, c.first) << c.hex;
            EXPECT_EQ(records.group1->second, c.second) << c.hex;
        } else {
            ASSERT_NE(records.group4, nullptr) << c.hex;
            EXPECT_EQ(records.group4->musicTrack, c.first) << c.hex;
        }
    }
}

TEST_F(Registered, AnArchiveListingNoGroupsIsZeroUnitsFinishedAtTheFirstPass)
{
    EmptyArchiveSource empty;
    JobCounters counters;
    // One for each of the three jobs below; each must take off its own one even though it has no
    // units.
    counters.notYetSized = 3;
    std::vector<PacketT> first;
    GroupTable groups;
    PropertyTableList tables;
    FirstFileCopyJob a(empty, counters, Info(12), first);
    GroupCopyJob b(empty, counters, Info(3), groups);
    PropertyTableJob c(empty, counters, Info(60), tables);
    // One poll each has to size the job and finish it, because there is nothing to wait for.
    EXPECT_TRUE(a.Poll());
    EXPECT_TRUE(b.Poll());
    EXPECT_TRUE(c.Poll());
    EXPECT_EQ(counters.notYetSized, 0);
    EXPECT_EQ(counters.unitsTotal, 0);
    EXPECT_EQ(a.UnitCount() + b.UnitCount() + c.UnitCount(), 0);
}

TEST_F(Registered, ZeroTotalsCountAsDone)
{
    EmptyArchiveSource empty;
    // The manager gets the address of this variable, so it is declared first and outlives the
    // manager.
    int32_t language = 0;
    DefinitionManager manager(empty, &language, nullptr, true, nullptr, CachingModeTable(CachingMode::None), true);
    std::vector<float> figures;
    // Records the figure after each tick, so that passing values can be checked as well as the
    // last one.
    for (int tick = 0; tick < 20 && !(manager.IsLoadingComplete() && manager.RunningJobs() == 0); ++tick) {
        manager.Update();
        figures.push_back(manager.GetLoadingProgress());
    }
    ASSERT_TRUE(manager.IsLoadingComplete());
    EXPECT_EQ(manager.LoadTotal(), 0) << "no type has a list";
    // The job term is 30 times the share of units done, added to 45. The unit total must not be 0
    // here: the quotient would be NaN, which equals nothing, and the search would fail.
    EXPECT_NE(std::find(figures.begin(), figures.end(), 45.0f + 30.0f * float(manager.Jobs().unitsDone) /
                                                                   float(manager.Jobs().unitsTotal)),
              figures.end())
        << "the first Ready tick, lists still pending over a load total of 0";
    // Dividing by a total of 0 would show up here as NaN, or as a figure above the final 75.
    for (float f : figures) {
        EXPECT_FALSE(std::isnan(f));
        EXPECT_LE(f, 75.0f);
    }
    EXPECT_EQ(manager.GetLoadingProgress(), 75.0f) << "45 plus the whole job term";
}

TEST_F(Registered, OptionFlagBeforeTheListsIsKeptAndAppliedAfter)
{
    EmptyArchiveSource empty;
    int32_t language = 0;
    DefinitionManager manager(empty, &language, nullptr, true, nullptr, MakeStartupCachingModes(), false);
    // Set before the first Update, when there are no lists to pass it to, so the manager has to
    // remember it.
    manager.SetOptionFlag(false);
    EXPECT_FALSE(manager.OptionFlag());
    // Stops as soon as the loc list exists; the assertions below then require the other two lists
    // in the same tick.
    for (int tick = 0; tick < 10 && manager.Locs() == nullptr; ++tick) manager.Update();
    ASSERT_NE(manager.Locs(), nullptr);
    ASSERT_NE(manager.Npcs(), nullptr);
    ASSERT_NE(manager.Objects(), nullptr);
    EXPECT_FALSE(manager.Locs()->OptionFlag());
    EXPECT_FALSE(manager.Npcs()->DecoderFlag());
    EXPECT_FALSE(manager.Objects()->OptionFlag());
    // With the lists in place the flag reaches them at once, with no Update in between.
    manager.SetOptionFlag(true);
    EXPECT_TRUE(manager.Locs()->OptionFlag());
    EXPECT_TRUE(manager.Npcs()->DecoderFlag());
    EXPECT_TRUE(manager.Objects()->OptionFlag());
}

TEST_F(Registered, ACachingModeOutsideZeroToThreeGetsNoList)
{
    EmptyArchiveSource empty;
    int32_t language = 0;
    CachingModeTable modes = MakeStartupCachingModes();
    // 7 and -2 lie on either side of the valid range. Type 3 keeps its startup mode and shows that
    // the other lists are still made.
    modes.Set(GetTypeLocation(1), CachingMode(7));
    modes.Set(GetTypeLocation(9), CachingMode(-2));
    DefinitionManager manager(empty, &language, nullptr, true, nullptr, modes, false);
    for (int tick = 0; tick < 20 && !manager.IsLoadingComplete(); ++tick) manager.Update();
    // A type without a list must not hold up completion, or a bad mode would stall loading for
    // good.
    EXPECT_TRUE(manager.IsLoadingComplete());
    EXPECT_EQ(manager.GetList(1), nullptr);
    EXPECT_EQ(manager.GetList(9), nullptr);
    EXPECT_NE(manager.GetList(3), nullptr);
}

TEST_F(PackedJobs, ResetReleasesAWaitingJobAndItsCounters)
{
    int32_t language = 0;
    DefinitionManager manager(*source, &language, nullptr, true, nullptr, MakeStartupCachingModes(), true);
    // Held before the first tick, so the copy job cannot finish and is still running when Reset is
    // called.
    source->held.insert("12/1");
    for (int tick = 0; tick < 10; ++tick) manager.Update();
    ASSERT_EQ(manager.Jobs().notYetSized, 0);
    ASSERT_EQ(manager.RunningJobs(), 1u) << "the copy of archive 12 waits for group 1";
    manager.Reset();
    EXPECT_EQ(manager.RunningJobs(), 0u);
    // The released job's units must leave the counters. Otherwise they would stay in the total
    // with nobody to complete them, and progress could not reach its end.
    EXPECT_EQ(manager.Jobs().unitsTotal, 0);
    EXPECT_EQ(manager.Jobs().unitsDone, 0);
    manager.Update();
    EXPECT_EQ(manager.RunningJobs(), 8u) << "one set of jobs, not two";
    // The first Update after the reset creates the eight jobs, and none has been sized yet.
    EXPECT_EQ(manager.Jobs().notYetSized, 8);
    source->held.clear();
    // Waits for both conditions, since the lists can be complete while a job is still running.
    for (int tick = 0; tick < 40 && !(manager.IsLoadingComplete() && manager.RunningJobs() == 0); ++tick) {
        manager.Update();
    }
    EXPECT_TRUE(manager.IsLoadingComplete());
    EXPECT_EQ(manager.Jobs().notYetSized, 0);
    EXPECT_EQ(manager.Jobs().unitsDone, manager.Jobs().unitsTotal);
    EXPECT_EQ(manager.GetLoadingProgress(), 75.0f);
    // The job made after the reset fills the table again, including the group that had been
    // withheld.
    ASSERT_EQ(manager.FirstFiles().size(), 5u);
    EXPECT_EQ(manager.FirstFiles()[1].Size(), 3u);
}

TEST_F(Registered, ConstructionRegistersAndDestructionUndoesEachPart)
{
    EmptyArchiveSource empty;
    int32_t language = 0;
    // The manager is not handed the device but registers with it, so the device must exist first
    // and outlive the manager.
    RenderDevice_OGL device;
    auto manager = std::make_unique<DefinitionManager>(empty, &language, nullptr, true, nullptr,
                                                       MakeStartupCachingModes(), true);
    // manager.get() is null after the reset, so the address is kept to ask the device about it
    // afterwards.
    const IDeviceListener* listener = manager.get();
    EXPECT_NE(GetIntValueKind(), nullptr);
    EXPECT_NE(GetLongValueKind(), nullptr);
    EXPECT_NE(GetStringValueKind(), nullptr);
    EXPECT_NE(GetRecordValueKind(), nullptr);
    EXPECT_NE(FindValueTypeByCode(115), nullptr);
    for (int32_t d : {0, 1, 2, 5, 6, 7, 9}) EXPECT_NE(FindVarDomain(d), nullptr) << d;
    EXPECT_TRUE(device.IsDeviceListenerRegistered(manager.get()));
    EXPECT_EQ(manager->GetGroup(), kDeviceGroupDefault);
    // Before the first Update the figure is 1, not 0.
    EXPECT_EQ(manager->GetLoadingProgress(), 1.0f);
    TickSyncTable* table = manager->AttachTickSyncTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(TickSyncTable::Instance(), table);
    EXPECT_EQ(manager->AttachTickSyncTable(), table) << "an installed table is kept";
    table->SetCurrentTick(1);
    // Leaves a ticket in a bucket, so the table is taken down while not empty. The ticket itself
    // lives until the end of the test, after the table.
    TickTicket ticket(0);
    TickSyncTable::AddTicketNow(ticket);
    ASSERT_EQ(table->BucketCount(), 1u);
    for (int tick = 0; tick < 5; ++tick) manager->Update();
    // Destroyed after five updates without waiting for loading, so the cleanup must not depend on
    // a finished load.
    manager.reset();
    EXPECT_EQ(GetIntValueKind(), nullptr);
    EXPECT_EQ(GetRecordValueKind(), nullptr);
    EXPECT_EQ(FindValueTypeByCode(115), nullptr);
    EXPECT_EQ(FindVarDomain(9), nullptr);
    EXPECT_EQ(TickSyncTable::Instance(), nullptr);
    EXPECT_FALSE(device.IsDeviceListenerRegistered(listener));
}

}  // namespace
}  // namespace mrv
