// The renderer definition table over archive 29 as the content packer writes it from the record
// packer's renderer table, served by the loopback content server through the real archive store
// and content worker; the record decoder over cut records.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Tests renderer definition records along two routes: end to end through a packed archive, and by
// direct calls to the decoder and the record array. On the served route, Serve runs the pack tool
// and starts the server, store and table in that order; a test then ticks the store and calls
// Publish until the process-wide list has entries. Nothing here empties that list again, so a
// served test relies on finding it empty. The two plain tests at the end work on local objects and
// need no server.
std::string Fixture(const std::string& name) { return std::string(MRV_RECORD_FIXTURES) + "/" + name + ".dat"; }

std::vector<uint8_t> FixtureBytes(const std::string& name) { return test::ReadWholeFile(Fixture(name)); }

// Archive 29 group 0 with files 0 and 2 (id bound 3).
std::string PackArchive29(const std::string& file0, const std::string& file2)
{
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_renderer_definitions");
    if (dir.empty()) return std::string();
    // The stream is a temporary, so the manifest is flushed and closed at the end of this
    // statement, before the pack tool reads it. Leaving out file 1 makes a gap: the bound is the
    // highest file id plus one, 2 + 1 = 3.
    std::ofstream(dir + "/manifest.json")
        << R"({"archiveCount": 61, "archives": [{"id": 29, "groups": [{"id": 0, "files": [{"id": 0, "path": ")"
        << Fixture(file0) << R"("}, {"id": 2, "path": ")" << Fixture(file2) << R"("}]}]}]})";
    int status = 0;
    // Standard error is merged into the output, so the failure message below can show what the
    // tool printed.
    const std::string log = test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " +
                                                 MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir + "/out 2>&1",
                                             &status);
    EXPECT_EQ(status, 0) << log;
    return status == 0 ? dir + "/out" : std::string();
}

// Compares a record with the values it has before any opcode is applied. The index is left out, so
// a record at any position can be passed.
void ExpectDefaults(const PublishedRendererDefinition& r, const std::string& what)
{
    EXPECT_EQ(r.present, 0) << what;
    EXPECT_EQ(r.id, -1) << what;
    EXPECT_EQ(r.firstCount, 64) << what;
    EXPECT_EQ(r.secondCount, 64) << what;
    EXPECT_EQ(r.firstSelector, &RendererSharedState::kMembers[2]) << what;
    EXPECT_EQ(r.secondSelector, &RendererSharedState::kMembers[1]) << what;
    EXPECT_EQ(r.flagA, 0) << what;
    EXPECT_EQ(r.flagB, 0) << what;
}

// One process-wide list a process: each test publishes once.
class RendererDefinitionServed : public ::testing::Test {
protected:
    // The table takes a raw pointer to the harness's store, so the harness is made first and has
    // to outlive the table.
    void Serve(const std::string& file0, const std::string& file2, const std::vector<std::string>& faults = {})
    {
        root = PackArchive29(file0, file2);
        ASSERT_FALSE(root.empty());
        ASSERT_TRUE(server.Start(faults, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
        table = std::make_unique<RendererDefinitionTable>(harness->store.get(), harness->archives->Get(29));
    }
    // Ticks the store and publishes once a tick until the list has entries.
    bool PublishUntilListed(int* ticks = nullptr)
    {
        int n = 0;
        const bool listed = harness->TickUntil([&] {
            // Counted before publishing, so the total includes the tick on which the list filled.
            ++n;
            table->Publish();
            return RendererDefinitionList::Instance().records.Count() != 0;
        });
        if (ticks) *ticks = n;
        return listed;
    }
    // Releases in the reverse order of Serve: the table before the store it points to. The server
    // is a plain member and goes later, with the fixture object.
    void TearDown() override
    {
        table.reset();
        harness.reset();
    }

    std::string root;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
    std::unique_ptr<RendererDefinitionTable> table;
};

TEST_F(RendererDefinitionServed, BoundThreeWithFilesZeroAndTwoPublishesThreeRecordsOnce)
{
    Serve("renderer_full", "renderer_op9");
    const RendererDefinitionList& list = RendererDefinitionList::Instance();
    EXPECT_EQ(list.records.Count(), 0u);
    ASSERT_TRUE(PublishUntilListed());
    ASSERT_EQ(list.records.Count(), 3u);
    EXPECT_EQ(list.publishedCount.load(), 3u);
    EXPECT_EQ(list.idBound, 3u);
    // A record ended by opcode 9 still counts as decoded, although it is published as not present;
    // the id without a file does not count.
    EXPECT_EQ(list.recordsDecoded, 2u) << "files 0 and 2, the second ended by opcode 9";

    const PublishedRendererDefinition& r0 = list.records[0];
    EXPECT_EQ(r0.present, 1);
    EXPECT_EQ(r0.index, 0);
    EXPECT_EQ(r0.id, -1);
    EXPECT_EQ(r0.firstCount, 1);
    EXPECT_EQ(r0.secondCount, 8);
    EXPECT_EQ(r0.firstSelector, &RendererSharedState::kMembers[5]);
    EXPECT_EQ(r0.secondSelector, &RendererSharedState::kMembers[255]);
    EXPECT_EQ(r0.flagA, 1);
    EXPECT_EQ(r0.flagB, 1);
    ExpectDefaults(list.records[1], "record 1 (no file)");
    // Decoding this fixture directly leaves id 16 (see the case table below), yet the published
    // record has id -1: a record that is not present is published with defaults, not with what was
    // read.
    ExpectDefaults(list.records[2], "record 2 (opcode 9)");

    // The decoded table is emptied, and later frames publish nothing again.
    EXPECT_EQ(table->Records().Count(), 0u);
    EXPECT_EQ(table->IdBound(), 0u);
    EXPECT_EQ(table->RecordsDecoded(), 0u);
    // The address is compared after five more frames to show that the records still sit in the
    // same storage.
    const auto* before = &list.records[0];
    for (int i = 0; i < 5; ++i) {
        harness->Tick();
        table->Publish();
    }
    EXPECT_EQ(&list.records[0], before);
    EXPECT_EQ(table->Records().Count(), 0u);
}

TEST_F(RendererDefinitionServed, ARecordCutInsideAnOperandIsAbsentAndLogged)
{
    Serve("renderer_id", "renderer_cut");
    // Capturing starts before the first tick, so the message is caught whichever tick writes it.
    test::LogCapture log;
    const bool listed = PublishUntilListed();
    const std::string text = log.Take();
    ASSERT_TRUE(listed);
    const RendererDefinitionList& list = RendererDefinitionList::Instance();
    ASSERT_EQ(list.records.Count(), 3u);
    EXPECT_EQ(list.records[0].present, 1);
    EXPECT_EQ(list.records[0].id, 300);
    EXPECT_EQ(list.records[0].firstCount, 64);
    // The decoder had already read id 4 from this fixture before the cut; the published record
    // shows none of it.
    ExpectDefaults(list.records[2], "record 2 (cut)");
    EXPECT_NE(text.find("RendererDefinitionTable: record 2 ends inside an opcode"), std::string::npos) << text;
}

TEST_F(RendererDefinitionServed, AHeldGroupKeepsTheListEmptyUntilTheFirstFrameAfterItsRelease)
{
    Serve("renderer_full", "renderer_op9", {"--hold", "29/0"});
    // If the hold is not in the log yet, ticking and publishing go on until the store's request
    // reaches the server and is held there.
    ASSERT_TRUE(server.WaitLog("fault hold 29/0", 1, 0) || harness->TickUntil([&] {
        table->Publish();
        return server.Has("fault hold 29/0");
    }));
    for (int i = 0; i < 50; ++i) {
        harness->Tick();
        table->Publish();
        ASSERT_EQ(RendererDefinitionList::Instance().records.Count(), 0u) << "tick " << i;
    }
    // The signal makes the server let the held group go; the log line confirms it before the
    // ticking resumes.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(server.WaitLog("release 29/0"));
    // The first frame whose store has the group publishes.
    bool published = false;
    ASSERT_TRUE(harness->TickUntil([&] {
        // The status is asked before Publish in the same tick, so the comparison below fails both
        // for a list filled too early and for one filled a frame late.
        const bool ready = harness->store->GetFileStatus(*harness->archives->Get(29), 0, 0, RequestClass::Get(0), true) ==
                           ArchiveStatus::Ready;
        table->Publish();
        published = RendererDefinitionList::Instance().records.Count() != 0;
        EXPECT_EQ(published, ready);
        return ready;
    }));
    EXPECT_TRUE(published);
    EXPECT_EQ(RendererDefinitionList::Instance().records.Count(), 3u);
}

TEST(RendererDefinitionDecode, OpcodesAndCutRecords)
{
    struct Case {
        std::vector<uint8_t> bytes;
        bool complete;
        uint8_t present;
        int32_t id;
        int32_t first;
        int32_t second;
    };
    // Opcode 2 stores each 16-bit operand plus one: FF FF gives 65536 and 00 00 gives 1. With 02
    // 00 01 00 the second operand is cut, and the first count stays 64, so neither count is stored
    // until both are read. Present becomes 1 just for records that reach the end opcode 0; the
    // opcode 9 fixture is complete but not present.
    const std::vector<Case> cases = {
        {FixtureBytes("renderer_full"), true, 1, -1, 1, 8},
        {FixtureBytes("renderer_op9"), true, 0, 16, 64, 64},
        {FixtureBytes("renderer_cut"), false, 0, 4, 64, 64},
        {{0x01, 0x12}, false, 0, -1, 64, 64},
        {{0x02, 0x00, 0x01, 0x00}, false, 0, -1, 64, 64},
        {{0x04}, false, 0, -1, 64, 64},
        {{0x03}, false, 0, -1, 64, 64},
        {{0x06, 0x07}, false, 0, -1, 64, 64},  // no end opcode
        {{}, false, 0, -1, 64, 64},
        {{0x02, 0xFF, 0xFF, 0x00, 0x00, 0x00}, true, 1, -1, 65536, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A fresh record for each case, so fields the bytes do not reach show their defaults.
        RendererDefinition d;
        EXPECT_EQ(DecodeRendererDefinition(d, c.bytes.data(), c.bytes.size()), c.complete) << i;
        EXPECT_EQ(d.present, c.present) << i;
        EXPECT_EQ(d.id, c.id) << i;
        EXPECT_EQ(d.firstCount, c.first) << i;
        EXPECT_EQ(d.secondCount, c.second) << i;
    }
}

TEST(RendererDefinitionArrayResize, FlagsFollowTheArrayConventions)
{
    RendererDefinitionArray a;
    ASSERT_TRUE(a.Resize(2, 0));
    ExpectDefaults(a[1], "new record");
    a[0].id = 7;
    EXPECT_FALSE(a.Resize(3, 0)) << "storage exists and flag 1 is not given";
    // Growing existing storage needs the reallocate flag; the keep flag carries id 7 over, and the
    // added third record starts with defaults.
    ASSERT_TRUE(a.Resize(3, kArrayReallocate | kArrayKeep));
    EXPECT_EQ(a[0].id, 7);
    ExpectDefaults(a[2], "grown record");
    // Without the keep flag the old contents are dropped, so id 7 is gone from the first record.
    ASSERT_TRUE(a.Resize(4, kArrayReallocate));
    ExpectDefaults(a[0], "not kept");
    // Shrinking to zero succeeds without flags even though storage exists.
    ASSERT_TRUE(a.Resize(0, 0));
    EXPECT_EQ(a.Count(), 0u);
}

}  // namespace
}  // namespace mrv
