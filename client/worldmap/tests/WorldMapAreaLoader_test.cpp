#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/content/MasterIndex.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/worldmap/WorldMapArea.h"
#include "client/worldmap/tests/WorldMapTestSupport.h"

namespace mrv {
namespace {

using test::ExpectedLines;
using test::Words;

// The standard set served on port 0, with the store ticked on the test's thread.
class ServedAreas : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start({}, MRV_CONTENT_STANDARD_DIR));
        harness = std::make_unique<test::StoreWithWorker>(server);
        ASSERT_TRUE(harness->TickUntil([&] { return harness->store->GetMasterIndex() != nullptr; }));
    }
    void TearDown() override { harness.reset(); }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(ServedAreas, TheLoaderBuildsTheDescribedAreasInFileOrder)
{
    WorldMapAreaList list;
    list.Init(harness->store.get());
    int pending = 0;
    ASSERT_TRUE(harness->TickUntil([&] {
        const ArchiveStatus* status = WorldMapAreaLoader::Run(list);
        if (status == ArchiveStatus::Pending) ++pending;
        return status == ArchiveStatus::Ready;
    }));
    // The index and the files travel: the first calls wait.
    EXPECT_GT(pending, 0);
    const std::vector<Words> lines = ExpectedLines("areas");
    ASSERT_EQ(list.Count(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i][0] == "empty") {
            // A detail file without its composition file at the same position: an empty slot.
            EXPECT_FALSE(list.Areas()[i]) << i;
            continue;
        }
        ASSERT_TRUE(list.Areas()[i]) << i;
        EXPECT_EQ(list.Areas()[i]->store, harness->store.get());
        test::ExpectAreaEquals(*list.Areas()[i], lines[i]);
    }
    // A later call answers at once and keeps the same areas.
    const WorldMapArea* first = list.Areas()[0].get();
    EXPECT_EQ(WorldMapAreaLoader::Run(list), ArchiveStatus::Ready);
    EXPECT_EQ(list.Areas()[0].get(), first);
}

TEST_F(ServedAreas, ElementGroupsLoadByNameHashOrAreKnownAbsent)
{
    WorldMapAreaList list;
    list.Init(harness->store.get());
    ASSERT_TRUE(harness->TickUntil([&] { return WorldMapAreaLoader::Run(list) == ArchiveStatus::Ready; }));
    // Area 0: the described placements; area 1: no group with its hash, loaded at once with none;
    // area 5 (a name of bytes above 127): its empty group.
    for (const int32_t id : {0, 1, 5}) {
        const auto area = list.FindById(id);
        ASSERT_TRUE(area);
        ASSERT_TRUE(harness->TickUntil([&] { return WorldMapDataGroup::Load(*area); })) << id;
        EXPECT_EQ(area->elements.loaded, 1);
    }
    const std::vector<Words> expected = ExpectedLines("placements");
    const auto& placements = list.FindById(0)->elements.placements;
    ASSERT_EQ(placements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Words& w = expected[i];
        EXPECT_EQ(placements[i].level, std::stoi(w[1])) << i;
        EXPECT_EQ(placements[i].x, std::stoi(w[2])) << i;
        EXPECT_EQ(placements[i].z, std::stoi(w[3])) << i;
        EXPECT_EQ(placements[i].definitionId, std::stoi(w[4])) << i;
        EXPECT_EQ(placements[i].flag, std::stoi(w[5])) << i;
    }
    EXPECT_EQ(list.FindById(1)->elements.count, 0u);
    EXPECT_EQ(list.FindById(5)->elements.count, 0u);
}

// The standard set packed with a master index that ends before the element archive
// (make-no-element-archive.sh); the store is ticked only when the test asks.
class ServedWithoutElementArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start({}, MRV_CONTENT_NO_ELEMENT_ARCHIVE_DIR));
        harness = std::make_unique<test::StoreWithWorker>(server);
    }
    void TearDown() override { harness.reset(); }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(ServedWithoutElementArchive, ElementGroupsWaitForTheMasterIndexAndAreAbsentWhenItLacksTheArchive)
{
    // Before the master index arrives nothing is known: the group waits.
    WorldMapArea early(harness->store.get(), 0);
    ASSERT_EQ(harness->store->GetMasterIndex(), nullptr);
    EXPECT_FALSE(WorldMapDataGroup::Load(early));
    EXPECT_EQ(early.elements.loaded, 0);

    ASSERT_TRUE(harness->TickUntil([&] { return harness->store->GetMasterIndex() != nullptr; }));
    const MasterIndex& master = *harness->store->GetMasterIndex();
    ASSERT_EQ(master.GetEntry(kWorldMapElementArchive), nullptr);
    ASSERT_NE(master.GetEntry(kWorldMapAreaArchive), nullptr);
    WorldMapAreaList list;
    list.Init(harness->store.get());
    ASSERT_TRUE(harness->TickUntil([&] { return WorldMapAreaLoader::Run(list) == ArchiveStatus::Ready; }));
    ASSERT_FALSE(ExpectedLines("placements").empty());
    // Area 0 has placements in the standard set; here it, like every area, is loaded at once and
    // empty: no index of the archive will ever come.
    for (const int32_t id : {0, 1, 5}) {
        const auto area = list.FindById(id);
        ASSERT_TRUE(area) << id;
        EXPECT_TRUE(WorldMapDataGroup::Load(*area)) << id;
        EXPECT_EQ(area->elements.loaded, 1) << id;
        EXPECT_EQ(area->elements.count, 0u) << id;
        EXPECT_TRUE(area->elements.placements.empty()) << id;
    }
    EXPECT_TRUE(WorldMapDataGroup::Load(early));
    EXPECT_EQ(early.elements.loaded, 1);
}

}  // namespace
}  // namespace mrv
