// The codec's code table through the real archive store and content worker, from the loopback
// content server serving an archive 10 the content packer made with a "huffman" group.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/assets/HuffmanCodec.h"
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"

namespace mrv {
namespace {

constexpr uint32_t kArchive = 10;

std::string CodecManifest()
{
    return R"({"archiveCount": 61, "archives": [{"id": 10, "flags": {"names": true}, "groups": [
        {"id": 0, "name": "main", "files": [{"text": "main group"}]},
        {"id": 4, "name": "huffman", "files": [{"random": {"size": 256, "seed": 11}}]},
        {"id": 7, "name": "other", "files": [{"text": "not the table"}]}]}]})";
}

class HuffmanCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string log;
        root = test::PackManifest(CodecManifest(), &log);
        ASSERT_FALSE(root.empty()) << log;
        ASSERT_TRUE(server.Start({}, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
    }
    void TearDown() override
    {
        harness.reset();
        if (!root.empty()) std::filesystem::remove_all(std::filesystem::path(root).parent_path());
    }
    const ArchiveInfo* Archive() { return harness->archives->Get(kArchive); }

    std::string root;
    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(HuffmanCodecTest, LoadsTheNamedFileOfArchiveTenOnALaterCallWhileItIsPending)
{
    ASSERT_NE(Archive(), nullptr);
    HuffmanCodec codec(harness->store.get(), Archive(), HuffmanCodec::kFileName);
    EXPECT_EQ(codec.Name(), "huffman");
    EXPECT_EQ(codec.Load(), ArchiveStatus::Pending);
    EXPECT_FALSE(codec.IsLoaded());

    int pendingWithIndex = 0;
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(harness->TickUntil([&] {
        const bool indexReady = harness->store->IsIndexReady(*Archive());
        status = codec.Load();
        if (status == ArchiveStatus::Pending && indexReady) ++pendingWithIndex;
        return status != ArchiveStatus::Pending;
    }));
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_GT(pendingWithIndex, 0) << "the file itself was on its way at least once";
    ASSERT_TRUE(codec.IsLoaded());

    const std::string expected = test::ReadFileString(root + "/files/10/4/0");
    ASSERT_EQ(expected.size(), 256u);
    const PacketT& table = *codec.Table();
    ASSERT_EQ(table.Size(), expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table.Data()), table.Size()), expected);

    // Loaded once: a later call answers from what it holds.
    const PacketT* held = codec.Table().get();
    EXPECT_EQ(codec.Load(), ArchiveStatus::Ready);
    EXPECT_EQ(codec.Table().get(), held);
}

TEST_F(HuffmanCodecTest, ANameWithoutAGroupOrNoStoreIsMissing)
{
    HuffmanCodec absent(harness->store.get(), Archive(), "no such table");
    const ArchiveStatus* status = nullptr;
    ASSERT_TRUE(harness->TickUntil([&] {
        status = absent.Load();
        return status != ArchiveStatus::Pending;
    }));
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_FALSE(absent.IsLoaded());

    HuffmanCodec unattached(nullptr, nullptr, HuffmanCodec::kFileName);
    EXPECT_EQ(unattached.Load(), ArchiveStatus::Missing);
}

}  // namespace
}  // namespace mrv
