// The archive store with a test worker over the packer's standard set: the master-index gate,
// answers with the packer's file bytes, the task layouts, the request policy and its limits,
// worker messages, the resets and the allocation-free query path.
#include <gtest/gtest.h>

#include "heap/tests/AllocationCounter.h"

#include <set>

#include "client/content/tests/StoreTestSupport.h"

namespace mrv::test {
namespace {

// Archives of the standard set: 1 with digests, 5 without, 8 keeps containers, 40 over HTTP.
constexpr uint32_t kDigestArchive = 1;
constexpr uint32_t kPlainArchive = 5;

// The first byte of a task is its kind. The order of sending is kept, so tests compare sequence as
// well as content; an empty task becomes 0 instead of being read past its end.
std::vector<uint8_t> Kinds(const std::vector<Bytes>& tasks)
{
    std::vector<uint8_t> kinds;
    for (const Bytes& t : tasks) {
        kinds.push_back(t.empty() ? 0 : t[0]);
    }
    return kinds;
}

TEST(ArchiveStore, BeforeTheMasterIndexEveryQueryIsPendingAndOnlyConfigureAndTheMasterRequestGoOut)
{
    StoreHarness h;
    // With the answer held back, the store stays in front of its first gate for the whole test.
    h.worker->HoldKind(ContentTask::FetchMasterIndex, true);
    h.Tick(3);
    std::shared_ptr<PacketT> out;
    for (uint32_t a : {kDigestArchive, kPlainArchive, 40u}) {
        const ArchiveInfo& info = h.Info(a);
        EXPECT_EQ(h.store->GetFile(out, info, 0, 0, Class(1), true, false, false), ArchiveStatus::Pending);
        EXPECT_EQ(h.store->GetGroup(out, info, 0, Class(0), true, true), ArchiveStatus::Pending);
        EXPECT_EQ(h.store->GetFileStatus(info, 0, 0, Class(1), false), ArchiveStatus::Pending);
        EXPECT_EQ(h.store->RequestIndex(a, info), ArchiveStatus::Pending);
        EXPECT_FALSE(h.store->IsIndexReady(info));
    }
    h.Tick(2);
    EXPECT_EQ(out, nullptr);
    const auto tasks = h.worker->Tasks();
    // Fifteen calls and five ticks leave just two tasks: Configure, then the one-byte master
    // request of kind 10. The request isn't repeated while its answer is outstanding.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0], h.configureBytes);
    EXPECT_EQ(tasks[1], Bytes{10});
    EXPECT_TRUE(h.worker->needConnect.load());
}

TEST(ArchiveStore, AnEmptyMasterIndexAnswerBringsANewRequestOnTheNextTick)
{
    StoreHarness h;
    h.worker->QueueMasterAnswer({});
    h.Tick();  // Configure, FetchMasterIndex, answered with length 0
    EXPECT_EQ(h.store->GetMasterIndex(), nullptr);
    // The empty answer clears the requested mark, which is what lets the very next tick ask again.
    // An answer with a bad signature has to wait a second instead.
    EXPECT_FALSE(h.store->MasterIndexRequested());
    EXPECT_EQ(Kinds(h.worker->Tasks()), (std::vector<uint8_t>{2, 10}));
    h.Tick();
    EXPECT_EQ(Kinds(h.worker->Tasks()), (std::vector<uint8_t>{2, 10, 10}));
    // The queued empty answer was used up by the first request, so the second one gets a usable
    // index. The three ticks that follow must not send a third.
    ASSERT_NE(h.store->GetMasterIndex(), nullptr);
    h.Tick(3);
    EXPECT_EQ(h.worker->TasksOfKind(10).size(), 2u);
}

TEST(ArchiveStore, WithAnHttpBaseNothingElseGoesOutAndNoResultIsAppliedUntilTheHttpCopyHasCome)
{
    StoreHarness::Options options;
    // A base that isn't empty is what makes the store want a second copy of the master index. The
    // request for it still goes to the test worker, as task 40.
    options.httpBase = "http://127.0.0.1:9";
    options.diskCache = true;
    StoreHarness h(options);
    EXPECT_TRUE(h.store->HttpMasterIndexWanted());
    // Holding this kind stops the store between the two copies: the first master index is
    // installed, the HTTP one is still awaited.
    h.worker->HoldKind(ContentTask::FetchMasterIndexHttp, true);
    h.Tick(2);
    ASSERT_NE(h.store->GetMasterIndex(), nullptr);
    ASSERT_NE(h.store->GetArchiveCache(), nullptr);
    // A disk-cache result waiting to be applied: the index of archive 5.
    CacheResult result;
    result.archive = kPlainArchive;
    // Group -1 marks the result as the archive's index and not one of its groups.
    result.group = -1;
    result.code = CacheResult::kFound;
    result.data = std::make_shared<PacketT>(ToPacket({}));
    h.store->GetArchiveCache()->PostResult(result);
    std::shared_ptr<PacketT> out;
    // A tick that got past the gate would send an index request of kind 20 or take the posted
    // result. Both are ruled out after the loop.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.store->GetFile(out, h.Info(kPlainArchive), 0, 0, Class(1), true, false, false),
                  ArchiveStatus::Pending);
        EXPECT_FALSE(h.store->IsIndexReady(h.Info(kDigestArchive)));
        h.Tick();
    }
    EXPECT_EQ(Kinds(h.worker->Tasks()), (std::vector<uint8_t>{2, 10, 40}));
    std::vector<CacheResult> unapplied;
    h.store->GetArchiveCache()->TakeResults(unapplied);
    // One result still waiting means that none of the ticks has taken it out of the cache.
    EXPECT_EQ(unapplied.size(), 1u);
    h.worker->ReleaseHeld();
    h.Pump();
    ASSERT_NE(h.store->GetHttpMasterIndex(), nullptr);
    // The HTTP copy agrees: the HTTP archive is confirmed and queries go on.
    EXPECT_EQ(h.Info(40).httpConfirmed, 1);
    // Still Pending, but now for an ordinary reason: the index of archive 5 was never fetched
    // while the gate was shut.
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kPlainArchive), 0, 0, Class(1), true), ArchiveStatus::Pending);
    EXPECT_EQ(h.worker->TasksOfKind(40).size(), 1u);
}

TEST(ArchiveStore, WithAnEmptyHttpBaseTheHttpCopyIsNeverAskedFor)
{
    StoreHarness h;
    EXPECT_FALSE(h.store->HttpMasterIndexWanted());
    std::shared_ptr<PacketT> out;
    // Ready without an HTTP copy: with an empty base the first master index alone opens the gate.
    EXPECT_EQ(h.File(out, kPlainArchive, 0, 0), ArchiveStatus::Ready);
    h.Tick(5);
    EXPECT_TRUE(h.worker->TasksOfKind(40).empty());
    EXPECT_EQ(h.store->GetHttpMasterIndex(), nullptr);
}

// One file to load and compare. takeSingle lets the store drop the group from memory as it hands
// the file out, but only if the group has a single file.
struct FileCase {
    uint32_t archive;
    uint32_t group;
    uint32_t file;
    bool takeSingle;
};

TEST(ArchiveStore, FilesOfSingleAndMultiFileGroupsAreThePackersBytes)
{
    StoreHarness h;
    h.Start();
    // Group 5 of archive 1 comes three times, the last time with takeSingle, which must leave its
    // four files in memory. Group 40002 is above 32767, so an id squeezed into a signed 16-bit
    // value would show up here.
    const FileCase cases[] = {
        {kDigestArchive, 0, 0, false}, {kDigestArchive, 2, 0, true}, {kDigestArchive, 5, 0, false},
        {kDigestArchive, 5, 1, false}, {kDigestArchive, 5, 3, true},  {kDigestArchive, 6, 7, false},
        {kDigestArchive, 6, 1, false}, {kDigestArchive, 9, 2, false}, {kDigestArchive, 10, 1, false},
        {kDigestArchive, 12, 2, false}, {kPlainArchive, 3, 0, false}, {kPlainArchive, 6, 3, true},
        {kPlainArchive, 10, 2, false}, {8, 20, 0, false},             {8, 5, 2, false},
        {47, 21, 0, true},             {2, 40002, 0, false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.archive) + "/" + std::to_string(c.group) + "/" + std::to_string(c.file));
        std::shared_ptr<PacketT> out;
        ASSERT_EQ(h.File(out, c.archive, c.group, c.file, c.takeSingle), ArchiveStatus::Ready);
        ASSERT_NE(out, nullptr);
        // Readers go on from position, so a packet handed out with another value would lose its
        // first bytes.
        EXPECT_EQ(out->position, 0u);
        EXPECT_EQ(ToBytes(*out), StandardFile(c.archive, c.group, c.file));
        // Only a single-file group handed out with takeSingle has left memory.
        uint32_t files = 0;
        // The file count is taken from the index, so the expected status follows from the data and
        // needs no extra column in the table.
        ASSERT_TRUE(h.store->GetIndex(c.archive).GetGroupFileCount(c.group, files));
        EXPECT_EQ(h.store->GetFileStatus(h.Info(c.archive), c.group, c.file, Class(1), true),
                  c.takeSingle && files == 1 ? ArchiveStatus::Pending : ArchiveStatus::Ready);
    }
}

TEST(ArchiveStore, TakeSingleRemovesOnlySingleFileGroupsAndTakeRemovesAnyGroup)
{
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> single, multi, group;
    ASSERT_EQ(h.File(single, kDigestArchive, 1, 0, true), ArchiveStatus::Ready);
    ASSERT_EQ(h.File(multi, kDigestArchive, 10, 0, true), ArchiveStatus::Ready);
    // Counted after both loads, so that the one extra fetch further down can only be the reload of
    // group 1.
    const size_t fetches = h.worker->TasksOfKind(30).size();
    // The multi-file group stays: another file comes without a request.
    EXPECT_EQ(h.store->GetFile(multi, info, 10, 2, Class(1), true, true, false), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*multi), StandardFile(kDigestArchive, 10, 2));
    // The single-file group went with its buffer; the loader's buffer stays whole.
    EXPECT_EQ(h.store->GetFileStatus(info, 1, 0, Class(1), true), ArchiveStatus::Pending);
    EXPECT_EQ(ToBytes(*single), StandardFile(kDigestArchive, 1, 0));
    h.Tick();
    EXPECT_EQ(h.worker->TasksOfKind(30).size(), fetches + 1);

    // GetGroup: a single-file group is the file; a multi-file group is the split layout.
    ASSERT_EQ(h.Await([&] { return h.store->GetGroup(group, info, 5, Class(0), true, false); }), ArchiveStatus::Ready);
    const Bytes layout = ToBytes(*group);
    // Four files need a leading byte and five big-endian 32-bit offsets, 1 + 5 * 4 = 21 bytes.
    // File f lies between offsets f and f + 1; for f = 3 these are read at bytes 13 and 17, the
    // last of them ending at byte 21.
    ASSERT_GE(layout.size(), 21u);
    EXPECT_EQ(layout[0], 1);
    for (uint32_t f = 0; f < 4; ++f) {
        const uint32_t start = BigEndian32(layout, 1 + 4 * f);
        const uint32_t end = BigEndian32(layout, 5 + 4 * f);
        // Both bounds are asserted before the range is built, since iterators in reverse order or
        // past the end would be undefined behaviour.
        ASSERT_LE(start, end);
        ASSERT_LE(end, layout.size());
        EXPECT_EQ(Bytes(layout.begin() + start, layout.begin() + end), StandardFile(kDigestArchive, 5, f)) << f;
    }
    std::shared_ptr<PacketT> taken;
    // The last argument takes the group out of memory whatever its file count, here four. No
    // waiting is needed because the group is already loaded.
    EXPECT_EQ(h.store->GetGroup(taken, info, 5, Class(0), true, true), ArchiveStatus::Ready);
    // Compared as pointers: the taken packet is the same object that was handed out before, not a
    // copy of it.
    EXPECT_EQ(taken, group);
    EXPECT_EQ(h.store->GetFileStatus(info, 5, 0, Class(1), true), ArchiveStatus::Pending);
    ASSERT_EQ(h.Await([&] { return h.store->GetGroup(group, info, 3, Class(0), true, false); }), ArchiveStatus::Ready);
    EXPECT_EQ(ToBytes(*group), StandardFile(kDigestArchive, 3, 0));
}

TEST(ArchiveStore, MissingForFilesAndGroupsTheIndexDoesNotListAndForArchivesWithoutAMasterEntry)
{
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    // Group 6 holds files 1, 3 and 7: three present, five absent ids.
    struct Case {
        uint32_t group;
        uint32_t file;
        const ArchiveStatus* status;
    };
    // Missing is decided from the index alone. In group 6, file 8 lies past the largest id 7,
    // while 2 and 0 are gaps below it; in group 5, file 4 is one past the last of 0 to 3. Pending
    // means that the index lists the file but its group isn't loaded.
    const Case cases[] = {
        {6, 8, ArchiveStatus::Missing}, {6, 2, ArchiveStatus::Missing}, {6, 0, ArchiveStatus::Missing},
        {6, 3, ArchiveStatus::Pending}, {5, 4, ArchiveStatus::Missing}, {5, 3, ArchiveStatus::Pending},
        {4, 0, ArchiveStatus::Missing}, {12, 0, ArchiveStatus::Missing}, {99999, 0, ArchiveStatus::Missing},
    };
    // No tick runs in this loop, so a group queued by the first call can't arrive before the
    // second, and both give the same status.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.file));
        EXPECT_EQ(h.store->GetFileStatus(info, c.group, c.file, Class(1), true), c.status);
        EXPECT_EQ(h.store->GetFile(out, info, c.group, c.file, Class(1), true, false, false), c.status);
    }
    // A group of version -1 is missing as a group, files are not looked at.
    EXPECT_EQ(h.store->GetGroup(out, info, 4, Class(0), true, false), ArchiveStatus::Missing);
    EXPECT_EQ(h.store->GetGroup(out, info, 7, Class(0), true, false), ArchiveStatus::Missing);

    // Archive 61 has no master-index entry: missing, and never asked for.
    ArchiveInfo none;
    // Built by hand because 61 lies past the registered table, whose largest number is 60.
    none.number = 61;
    none.contentKind = ContentKind::Get(0);
    h.worker->ClearTasks();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.store->GetFileStatus(none, 0, 0, Class(1), true), ArchiveStatus::Missing);
        EXPECT_EQ(h.store->GetGroup(out, none, 0, Class(1), true, false), ArchiveStatus::Missing);
        EXPECT_EQ(h.store->GetFile(out, none, 0, 0, Class(1), true, false, false), ArchiveStatus::Missing);
        // Unlike the three queries above, RequestIndex answers Pending here, so a caller can't
        // learn from it that the archive has no entry.
        EXPECT_EQ(h.store->RequestIndex(61, none), ArchiveStatus::Pending);
        EXPECT_FALSE(h.store->IsIndexReady(none));
        h.Tick();
    }
    // Group requests queued by the table above may still leave during these ticks. The check
    // therefore looks at the archive byte of each task instead of expecting no tasks.
    for (const Bytes& t : h.worker->Tasks()) {
        EXPECT_NE(t[1], 61) << "task " << int(t[0]) << " for an archive without a master entry";
    }
}

TEST(ArchiveStore, FetchIndexAndFetchGroupTasksCarryTheIndexValuesAndFlagBits)
{
    StoreHarness h;
    h.Start();
    for (uint32_t a : {kDigestArchive, kPlainArchive, 8u}) {
        std::shared_ptr<PacketT> out;
        ASSERT_EQ(h.File(out, a, 0, 0), ArchiveStatus::Ready);
        // A prefetch of another group.
        EXPECT_EQ(h.store->GetFileStatus(h.Info(a), 3, 0, Class(2), false), ArchiveStatus::Pending);
    }
    h.Tick();
    const Bytes master = ReadFileBytes(StandardDir() + "/master.bin");
    for (const Bytes& t : h.worker->TasksOfKind(20)) {
        // Layout of an index task: kind, archive, big-endian CRC-32 at 2, digest from 6 to the
        // end, so 1 + 1 + 4 + 64 = 70 bytes.
        ASSERT_EQ(t.size(), 70u);
        const uint32_t a = t[1];
        const Bytes index = ReadFileBytes(StandardDir() + "/index/" + std::to_string(a) + ".bin");
        // The CRC is taken over the index file as stored, and the store must copy it from the
        // master index, since it hasn't seen the file when it asks.
        EXPECT_EQ(BigEndian32(t, 2), ZlibCrc(index)) << a;
        const MasterIndexEntry* entry = h.store->GetMasterIndex()->GetEntry(a);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(Bytes(t.begin() + 6, t.end()), Bytes(entry->digest.begin(), entry->digest.end()));
    }
    EXPECT_EQ(h.worker->TasksOfKind(20).size(), 3u);

    int status = 0;
    // The expected versions come straight from the packer's manifest, one line of archive, group
    // and version for each group. Reading them through the store's index would only compare the
    // store with itself.
    const std::string versions = RunCommand(
        "python3 -c \"import json; m=json.load(open('" + StandardDir() +
            "/manifest.json'));\nfor a in m['archives']:\n  [print(a['id'], g['id'], g['version']) for g in a['groups']]\"",
        &status);
    ASSERT_EQ(status, 0);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> version;
    {
        std::istringstream in(versions);
        uint32_t a, g, v;
        // The loop ends at the first triple that can't be read in full, which is the end of the
        // output.
        while (in >> a >> g >> v) {
            version[{a, g}] = v;
        }
    }
    const auto groups = h.worker->TasksOfKind(30);
    // Three archives with groups 0 and 3 each make six tasks.
    ASSERT_EQ(groups.size(), 6u);
    for (const Bytes& t : groups) {
        const uint32_t a = t[1];
        const uint32_t g = BigEndian32(t, 2);
        SCOPED_TRACE(std::to_string(a) + "/" + std::to_string(g));
        const bool digest = a != kPlainArchive;
        // Layout of a group task: kind, archive, group at 2, file count at 6, content kind at 10,
        // flags at 11, CRC at 12, version at 16, class at 20. That is 21 bytes; archives with
        // digests add 64 more, which gives 85.
        ASSERT_EQ(t.size(), digest ? 85u : 21u);
        EXPECT_EQ(BigEndian32(t, 6), 1u);  // file count of groups 0 and 3
        EXPECT_EQ(t[10], 0);               // content kind
        const uint8_t flags = t[11];
        EXPECT_EQ(flags & kFetchViaHttp, 0);
        // Group 0 was loaded with an urgent query and group 3 was prefetched, so the group number
        // tells which value to expect here and for the class in byte 20.
        EXPECT_EQ((flags & kFetchUrgent) != 0, g == 0);
        EXPECT_EQ(flags & kFetchSent, 0);
        EXPECT_EQ((flags & kFetchDigest) != 0, digest);
        EXPECT_EQ((flags & kFetchKeepContainer) != 0, a == 8);
        // 0xE0 covers bits 5 to 7, which must stay clear.
        EXPECT_EQ(flags & 0xE0, 0);
        const Bytes served = ReadFileBytes(StandardDir() + "/group/" + std::to_string(a) + "/" + std::to_string(g) + ".bin");
        // This CRC covers the group file as served, not the files unpacked from it.
        EXPECT_EQ(BigEndian32(t, 12), ZlibCrc(served));
        EXPECT_EQ(BigEndian32(t, 16), version.at({a, g}));
        EXPECT_EQ(t[20], g == 0 ? 1 : 2);
    }
}

// One row is a first request, an optional tick that sends it, and a second request for the same
// group. A lower class number outranks a higher one; replaced tells whether the second request
// takes the first one's place.
struct PolicyCase {
    const char* name;
    uint32_t firstClass;
    bool firstUrgent;
    bool sendFirst;
    uint32_t secondClass;
    bool secondUrgent;
    bool replaced;
};

TEST(ArchiveStore, RequestPolicy)
{
    // A queued request gives way to a lower class or, within the same class, to an urgent one
    // after a prefetch. An equal or weaker request changes nothing. In the last row an urgent
    // class 0 meets a class 2 prefetch and would win, but the prefetch has already been sent.
    const PolicyCase cases[] = {
        {"class 1 replaces a queued class 2", 2, true, false, 1, true, true},
        {"class 2 leaves a queued class 1", 1, true, false, 2, true, false},
        {"non-urgent leaves urgent", 1, true, false, 1, false, false},
        {"urgent replaces prefetch of the same class", 1, false, false, 1, true, true},
        {"equal request leaves it", 1, true, false, 1, true, false},
        {"a sent request is never replaced", 2, false, true, 0, true, false},
    };
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    // Held so that the request sent in the last row gets no answer, which would remove it before
    // the second one comes.
    h.worker->HoldKind(ContentTask::FetchGroup, true);
    // One group for each row. Nothing from an earlier row can then meet the request under test,
    // and the queue grows by one each time.
    const uint32_t groups[] = {2, 3, 5, 6, 9, 10};
    size_t caseNumber = 0;
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t group = groups[caseNumber++];
        h.store->QueueGroupRequest(info, group, c.firstClass, c.firstUrgent);
        if (c.sendFirst) {
            h.Tick();
        }
        const auto first = h.store->FindRequest(kDigestArchive, group);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->sent != 0, c.sendFirst);
        h.store->QueueGroupRequest(info, group, c.secondClass, c.secondUrgent);
        const auto second = h.store->FindRequest(kDigestArchive, group);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second != first, c.replaced);
        // A request that stays keeps both of its values, and nothing is merged in from the second.
        // In the third row the group remains urgent although the later request wasn't.
        const bool expectUrgent = c.replaced ? c.secondUrgent : c.firstUrgent;
        const uint32_t expectClass = c.replaced ? c.secondClass : c.firstClass;
        EXPECT_EQ(second->urgent != 0, expectUrgent);
        EXPECT_EQ(second->requestClass, expectClass);
        // One request per group, in the set of its class only.
        size_t queued = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            queued += h.store->QueuedRequestCount(k);
        }
        // The sets hold sent requests as well: the last row has sent its request, and the sum must
        // still be 6. A replaced request left behind in its old set would make the sum too high.
        EXPECT_EQ(queued, caseNumber);
    }
    // An HTTP archive without its confirmation queues nothing.
    ArchiveInfo http = h.Info(40);
    http.httpConfirmed = 0;
    h.store->QueueGroupRequest(http, 0, 0, true);
    EXPECT_EQ(h.store->FindRequest(40, 0), nullptr);
    http.httpConfirmed = 1;
    h.store->QueueGroupRequest(http, 0, 0, true);
    EXPECT_NE(h.store->FindRequest(40, 0), nullptr);
}

TEST(ArchiveStore, AtMost500OfAKindInFlightAndNothingLeavesWhile500UrgentAreOut)
{
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> out;
    // Loading one file first brings in the archive's index and leaves nothing in flight, so the
    // counts below start from zero.
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    h.worker->HoldKind(ContentTask::FetchGroup, true);
    h.worker->ClearTasks();
    for (uint32_t g = 1000; g < 1600; ++g) {
        h.store->QueueGroupRequest(info, g, 1, true);
    }
    // The requests live in the pool's units.
    if (!SharedObjectPool<GroupRequest>::kPlain) {
        // Exactly 600, so the request for group 0 must have returned its unit when its answer
        // came.
        EXPECT_EQ(GroupRequestPool().PooledLive(), 600);
        EXPECT_EQ(GroupRequestPool().HeapLive(), 0);
        EXPECT_TRUE(GroupRequestPool().InPool(h.store->FindRequest(kDigestArchive, 1234).get()));
    }
    h.Tick();
    // Of the 600 queued requests 500 leave, and the other 100 wait for answers.
    EXPECT_EQ(h.store->UrgentInFlight(), 500u);
    EXPECT_EQ(h.worker->TasksOfKind(30).size(), 500u);
    // Class 0 outranks the waiting class 1 requests and no prefetch is out yet, but the full
    // urgent count stops these ten as well.
    for (uint32_t g = 2000; g < 2010; ++g) {
        h.store->QueueGroupRequest(info, g, 0, false);
    }
    h.Tick(2);
    EXPECT_EQ(h.worker->TasksOfKind(30).size(), 500u);
    EXPECT_EQ(h.store->PrefetchInFlight(), 0u);
    // One answer: one slot; the tick sends one urgent and the prefetches.
    h.store->HandleMessage(*MakeGroupFailure(kDigestArchive, 1000, true, ResultCode::CrcMismatch));
    EXPECT_EQ(h.store->UrgentInFlight(), 499u);
    h.Tick();
    EXPECT_EQ(h.store->UrgentInFlight(), 500u);
    // The urgent count is back at 500 after this tick, yet the ten prefetches left in it too. What
    // matters is the count with which the tick begins, here 499.
    EXPECT_EQ(h.store->PrefetchInFlight(), 10u);
    // 500 + 1 + 10 = 511 tasks since ClearTasks. UrgentSent is the store's own running total and
    // also has the fetch of group 0: 1 + 500 + 1 = 502.
    EXPECT_EQ(h.worker->TasksOfKind(30).size(), 511u);
    EXPECT_EQ(h.store->UrgentSent(), 502u);  // group 0 first
    EXPECT_EQ(h.store->PrefetchSent(), 10u);
    // Past the pool's 768 units the requests come from the heap.
    for (uint32_t g = 3000; g < 3200; ++g) {
        h.store->QueueGroupRequest(info, g, 3, true);
    }
    if (!SharedObjectPool<GroupRequest>::kPlain) {
        // 600 urgent requests and 10 prefetches, less the answered group 1000, leave 609. With 200
        // more there are 809, so the pool is full at 768 and 809 - 768 = 41 come from the heap.
        EXPECT_EQ(GroupRequestPool().PooledLive(), GroupRequest::kPoolCapacity);
        EXPECT_EQ(GroupRequestPool().HeapLive(), 609 + 200 - GroupRequest::kPoolCapacity);
    }
}

TEST(ArchiveStore, AnswerCodesSixSendAgainOneForgetsAndUnknownGroupsStillCount)
{
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    h.worker->ClearTasks();
    h.worker->FailGroup(kDigestArchive, 1, 6);
    h.worker->FailGroup(kDigestArchive, 2, 1);
    EXPECT_EQ(h.store->GetFileStatus(info, 1, 0, Class(1), true), ArchiveStatus::Pending);
    EXPECT_EQ(h.store->GetFileStatus(info, 2, 0, Class(1), true), ArchiveStatus::Pending);
    h.Tick();  // both sent, both answered with failures
    EXPECT_EQ(h.store->UrgentInFlight(), 0u);
    // Code 6 keeps the request and only clears its sent mark, so a later tick sends it again
    // without a new query. Code 1 removes the request, and the group stays unasked for until
    // somebody queries it.
    ASSERT_NE(h.store->FindRequest(kDigestArchive, 1), nullptr);
    EXPECT_EQ(h.store->FindRequest(kDigestArchive, 1)->sent, 0);
    EXPECT_EQ(h.store->FindRequest(kDigestArchive, 2), nullptr);
    h.Tick(3);
    // Bytes 2 to 5 of a group task hold the group, so this counts how often one group was sent.
    auto count = [&](uint32_t g) {
        size_t n = 0;
        for (const Bytes& t : h.worker->TasksOfKind(30)) {
            n += BigEndian32(t, 2) == g;
        }
        return n;
    };
    // Each failure was set for one answer only: the second fetch of group 1 succeeds. Group 2
    // remains at one fetch after three more ticks.
    EXPECT_EQ(count(1), 2u);
    EXPECT_EQ(count(2), 1u);
    EXPECT_EQ(h.store->GetFileStatus(info, 1, 0, Class(1), true), ArchiveStatus::Ready);
    // This query is what queues group 2 again, and the next tick then sends it for the second
    // time.
    EXPECT_EQ(h.store->GetFileStatus(info, 2, 0, Class(1), true), ArchiveStatus::Pending);
    h.Tick();
    EXPECT_EQ(count(2), 2u);
    EXPECT_EQ(h.store->GetFileStatus(info, 2, 0, Class(1), true), ArchiveStatus::Ready);

    // Answers for groups nobody asked for lower the count of their kind all the same.
    h.worker->HoldKind(ContentTask::FetchGroup, true);
    h.store->QueueGroupRequest(info, 3, 1, true);
    h.store->QueueGroupRequest(info, 5, 1, false);
    h.Tick();
    EXPECT_EQ(h.store->UrgentInFlight(), 1u);
    EXPECT_EQ(h.store->PrefetchInFlight(), 1u);
    // The flag in the message picks the counter to lower, because the store has no request for
    // 77777 in which it could look up the kind.
    h.store->HandleMessage(*MakeGroupFailure(kDigestArchive, 77777, true, ResultCode::DecodeFailed));
    h.store->HandleMessage(*MakeGroupFailure(kDigestArchive, 88888, false, ResultCode::CrcMismatch));
    EXPECT_EQ(h.store->UrgentInFlight(), 0u);
    EXPECT_EQ(h.store->PrefetchInFlight(), 0u);
    // Group 3 is still waiting although the urgent count is 0: the counters follow the answers
    // that arrive, not the requests that exist.
    EXPECT_NE(h.store->FindRequest(kDigestArchive, 3), nullptr);
}

TEST(ArchiveStore, ConnectionReportsAndUnknownKindsChangeOnlyWhatTheyOwn)
{
    StoreHarness h;
    h.Start();
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    // Leaves a request in the queue, so that a message which wrongly emptied it would show up in
    // the snapshot.
    h.store->QueueGroupRequest(h.Info(kDigestArchive), 1, 1, true);
    // The state that a message must leave alone, compared field by field. The master index is
    // compared by address, so a reinstall of equal content counts as a change too.
    struct Snapshot {
        uint32_t attempts, status, urgent, prefetch, cached;
        const MasterIndex* master;
        bool requested;
        size_t queued;
        bool operator==(const Snapshot&) const = default;
    };
    auto snap = [&] {
        return Snapshot{h.store->ConnectionAttempts(), h.store->ConnectionStatus(), h.store->UrgentInFlight(),
                        h.store->PrefetchInFlight(), h.store->GetGroupCache()->Count(), h.store->GetMasterIndex(),
                        h.store->MasterIndexRequested(), h.store->QueuedRequestCount(1)};
    };
    for (const Bytes& message : {Bytes{1}, Bytes{2, 0, 0, 0, 9}, Bytes{41, 0, 5, 1, 2, 3, 4, 5}, Bytes{99}}) {
        SCOPED_TRACE(int(message[0]));
        // A connection report clears the activity mark. Without it the mark set by one message
        // would still stand for the next, and the check after HandleMessage would prove nothing.
        h.store->HandleMessage(*std::make_shared<PacketT>(ToPacket({6, 0, 0, 0, 0, 0, 0, 0, 0})));
        EXPECT_FALSE(h.store->ContentActivity());
        const Snapshot before = snap();
        PacketT p = ToPacket(message);
        h.store->HandleMessage(p);
        EXPECT_TRUE(h.store->ContentActivity());
        EXPECT_TRUE(snap() == before);
    }
    // Kind 6 carries two big-endian 32-bit values, attempts and then status. Four bytes of 0xFF
    // must come out as 4294967295, so the status is not cut or treated as signed.
    PacketT report = ToPacket({6, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF});
    h.store->HandleMessage(report);
    EXPECT_EQ(h.store->ConnectionAttempts(), 3u);
    EXPECT_EQ(h.store->ConnectionStatus(), 0xFFFFFFFFu);
    EXPECT_FALSE(h.store->ContentActivity());
    Snapshot after = snap();
    // The report that follows sets both values to 0 in the store, so they are zeroed in the copy
    // as well. The comparison then covers all the other fields.
    after.attempts = 0;
    after.status = 0;
    h.store->HandleMessage(*std::make_shared<PacketT>(ToPacket({6, 0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_TRUE(snap() == after);
}

TEST(ArchiveStore, AMasterIndexThatFailsItsSignatureIsNotInstalledAndIsAskedForAgainAfterASecond)
{
    FrameClock::Reset();
    // The time is given in nanoseconds: 50,000 ms times 1,000,000. The cast matters, as the
    // product of 5 * 10^10 doesn't fit in 32 bits.
    FrameClock::UpdateAt(uint64_t(50'000) * 1'000'000);
    StoreHarness h;
    Bytes bad = ReadFileBytes(StandardDir() + "/master.bin");
    ASSERT_GT(bad.size(), 100u);
    // One flipped bit keeps the length right, so the answer goes through the signature check and
    // isn't taken for an empty one.
    bad[bad.size() - 3] ^= 0x40;
    h.worker->QueueMasterAnswer(bad);
    h.Tick();
    EXPECT_EQ(h.store->GetMasterIndex(), nullptr);
    std::shared_ptr<PacketT> out;
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kDigestArchive), 0, 0, Class(1), true), ArchiveStatus::Pending);
    // The clock stands still here, so further ticks alone must not bring a new request.
    h.Tick(3);
    // 999 ms after the bad answer there is still one request; at 51,000, exactly 1000 ms after it,
    // the second goes out.
    FrameClock::UpdateAt(uint64_t(50'999) * 1'000'000);
    h.Tick();
    EXPECT_EQ(h.worker->TasksOfKind(10).size(), 1u);
    FrameClock::UpdateAt(uint64_t(51'000) * 1'000'000);
    h.Tick();
    EXPECT_EQ(h.worker->TasksOfKind(10).size(), 2u);
    ASSERT_NE(h.store->GetMasterIndex(), nullptr);
    EXPECT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);

    // A bad one arriving while one is in use leaves it in place.
    const MasterIndex* current = h.store->GetMasterIndex();
    // The message is the kind, a big-endian 16-bit length and the bytes, so the index must be
    // shorter than 65,536 bytes. A size of 300 would be written as 1 and 44.
    Bytes message{10, uint8_t(bad.size() >> 8), uint8_t(bad.size())};
    message.insert(message.end(), bad.begin(), bad.end());
    PacketT p = ToPacket(message);
    h.store->HandleMessage(p);
    EXPECT_EQ(h.store->GetMasterIndex(), current);
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kDigestArchive), 0, 0, Class(1), true), ArchiveStatus::Ready);
    // The clock is shared by the whole process, so later tests must not inherit the time set here.
    FrameClock::Reset();
}

TEST(ArchiveStore, ResetsEmptyTheGroupCacheAndDropMasterIndexKeepsUnchangedArchives)
{
    StoreHarness h;
    h.Start();
    std::shared_ptr<PacketT> out;
    ASSERT_EQ(h.File(out, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    ASSERT_EQ(h.File(out, kPlainArchive, 0, 0), ArchiveStatus::Ready);
    h.store->DropMasterIndex();
    // The groups are still in memory, but without a master index the gate is shut again, and even
    // a loaded file is Pending.
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kDigestArchive), 0, 0, Class(1), true), ArchiveStatus::Pending);
    h.worker->ClearTasks();
    h.Tick();
    ASSERT_NE(h.store->GetMasterIndex(), nullptr);
    // The same master index: both indexes and their groups stay, nothing is fetched.
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kDigestArchive), 0, 0, Class(1), true), ArchiveStatus::Ready);
    EXPECT_EQ(h.store->GetFileStatus(h.Info(kPlainArchive), 0, 0, Class(1), true), ArchiveStatus::Ready);
    h.Tick();
    // The tick before this gives wrongly queued index or group requests the chance to leave. Only
    // the master request of kind 10 may be there.
    EXPECT_EQ(Kinds(h.worker->Tasks()), (std::vector<uint8_t>{10}));

    using Reset = void (ArchiveStore::*)();
    // Both resets must treat the group cache alike. The second pass starts by fetching group 1
    // anew, since the first has emptied the cache.
    for (Reset reset : {&ArchiveStore::ResetCaches, &ArchiveStore::DeleteCaches}) {
        ASSERT_EQ(h.File(out, kDigestArchive, 1, 0), ArchiveStatus::Ready);
        EXPECT_GT(h.store->GetGroupCache()->Count(), 0u);
        (h.store.get()->*reset)();
        EXPECT_EQ(h.store->GetGroupCache()->Count(), 0u);
        // The budget has to return in full together with the count. Otherwise each reset would
        // leave the cache with less room.
        EXPECT_EQ(h.store->GetGroupCache()->RemainingBudget(), int32_t(GroupCache::kBudget));
        EXPECT_EQ(h.store->GetFileStatus(h.Info(kDigestArchive), 1, 0, Class(1), true), ArchiveStatus::Pending);
        // The packet handed out earlier is shared with its holder, so emptying the cache must not
        // free or change it.
        EXPECT_EQ(ToBytes(*out), StandardFile(kDigestArchive, 1, 0));
    }
}

TEST(ArchiveStore, QueriesAnsweredFromMemoryAllocateNothing)
{
    if (!AllocationCounter::Available()) {
        GTEST_SKIP() << "no allocator stack in this build";
    }
    StoreHarness h;
    h.Start();
    const ArchiveInfo& info = h.Info(kDigestArchive);
    std::shared_ptr<PacketT> file, group;
    ASSERT_EQ(h.File(file, kDigestArchive, 0, 0), ArchiveStatus::Ready);
    // Loading file 1 brings all of group 5 into memory, which is why file 3 and the whole group
    // can be answered below without a fetch.
    ASSERT_EQ(h.File(group, kDigestArchive, 5, 1), ArchiveStatus::Ready);
    AllocationCounter counter;
    counter.Start();
    int ready = 0;
    // Covers a single file, a file in a group, a whole group, a handed-out file, an absent id and
    // the index check. Results are only added up, 6 * 100 = 600, so that no test macro runs, and
    // perhaps allocates, while the counter is on.
    for (int i = 0; i < 100; ++i) {
        ready += h.store->GetFileStatus(info, 0, 0, Class(1), true) == ArchiveStatus::Ready;
        ready += h.store->GetFileStatus(info, 5, 3, Class(1), true) == ArchiveStatus::Ready;
        ready += h.store->GetGroup(group, info, 5, Class(0), true, false) == ArchiveStatus::Ready;
        ready += h.store->GetFile(file, info, 0, 0, Class(1), true, false, false) == ArchiveStatus::Ready;
        ready += h.store->GetFileStatus(info, 6, 2, Class(1), true) == ArchiveStatus::Missing;
        ready += h.store->IsIndexReady(info);
    }
    const int allocations = counter.Stop();
    EXPECT_EQ(ready, 600);
    EXPECT_EQ(allocations, 0);
    // A file of a multi-file group is a copy: the counter sees it.
    AllocationCounter copying;
    copying.Start();
    const ArchiveStatus* copied = h.store->GetFile(file, info, 5, 3, Class(1), true, false, false);
    // The counter is stopped before the status is compared, so that only GetFile is measured.
    EXPECT_GT(copying.Stop(), 0);
    EXPECT_EQ(copied, ArchiveStatus::Ready);
}

}  // namespace
}  // namespace mrv::test
