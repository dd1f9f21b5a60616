// Scenery placement files of map squares through the real archive store from the loopback
// content server: the standard set's squares and a test manifest's bad files, both compared
// with placement_reference.py (worked from the placement layout); the loc id deltas' continued
// form, the position smart and the pool behind the records.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/content/ArchiveStore.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/scene/entities/LocPlacementFile.h"
#include "client/scene/world/tests/MapArchiveSupport.h"
#include "core/tests/LogCapture.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// One placement of the reference. The ten values are the rotation's four, the offset's three and
// the scale's three, in the order ExpectSquare lays out the decoded transform.
struct ExpectedPlacement {
    int32_t locId = 0, level = 0, x = 0, z = 0, shape = 0, rotation = 0;
    float values[10] = {};
    int32_t shape2 = 0, ground = 0, shape8 = 0;
};

// Walls and decorations hold positions in the placements vector, so that a check can ask for the
// very record in the decoded list and not just an equal one.
struct ExpectedSquare {
    std::vector<ExpectedPlacement> placements;
    std::map<int32_t, size_t> walls;
    std::vector<size_t> decorations;
};

using SquareKey = std::pair<int32_t, int32_t>;

std::map<SquareKey, ExpectedSquare> ReadReference()
{
    std::map<SquareKey, ExpectedSquare> out;
    std::ifstream in(std::string(MRV_PLACEMENT_REFERENCE) + "/placement_reference.txt");
    std::string line;
    // The square that the following lines belong to. It is null until the first square line, and
    // the tag checks skip entries before that.
    ExpectedSquare* square = nullptr;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "square") {
            int32_t x = 0, z = 0;
            words >> x >> z;
            // The address stays valid while more squares are added, because a std::map does not
            // move its elements.
            square = &out[{x, z}];
        } else if (tag == "p" && square != nullptr) {
            ExpectedPlacement p;
            words >> p.locId >> p.level >> p.x >> p.z >> p.shape >> p.rotation;
            for (float& v : p.values) words >> v;
            words >> p.shape2 >> p.ground >> p.shape8;
            square->placements.push_back(p);
        } else if (tag == "w" && square != nullptr) {
            int32_t key = 0;
            size_t index = 0;
            words >> key >> index;
            square->walls[key] = index;
        } else if (tag == "decorations" && square != nullptr) {
            size_t index = 0;
            while (words >> index) square->decorations.push_back(index);
        }
    }
    return out;
}

void ExpectSquare(const ExpectedSquare& want, const LocPlacementList& got, const LocPlacementIndex& index,
                  const std::string& label)
{
    SCOPED_TRACE(label);
    // A fatal check, since the loop below indexes the expected list by the decoded list's size.
    ASSERT_EQ(got.size(), want.placements.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("placement " + std::to_string(i));
        const ExpectedPlacement& w = want.placements[i];
        const LocPlacementRecord& p = *got[i];
        EXPECT_EQ(p.locId, w.locId);
        EXPECT_EQ(p.level, w.level);
        EXPECT_EQ(p.tileX, w.x);
        EXPECT_EQ(p.tileZ, w.z);
        EXPECT_EQ(p.transform.shape, w.shape);
        EXPECT_EQ(p.transform.rotation, w.rotation);
        const LocTransform& t = p.transform.transform;
        const float values[10] = {t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3], t.offset[0],
                                  t.offset[1],   t.offset[2],   t.scale[0],    t.scale[1],    t.scale[2]};
        // Compared exactly, without a tolerance, so a change in how the decoder rounds or scales a
        // value shows up here.
        for (int v = 0; v < 10; ++v) EXPECT_EQ(values[v], w.values[v]) << "transform value " << v;
        EXPECT_EQ(p.isShape2, w.shape2);
        EXPECT_EQ(p.onGround, w.ground);
        EXPECT_EQ(p.isShape8, w.shape8);
        // From here on come fields at the values a decoded record starts with: no support level or
        // decoration offset, tier 6, and no handle or type yet.
        EXPECT_EQ(p.supportLevel, 0);
        EXPECT_EQ(p.decorOffset, 0);
        EXPECT_EQ(p.tier, 6);
        EXPECT_FALSE(p.handle);
        EXPECT_FALSE(p.locType);
    }
    ASSERT_EQ(index.walls.size(), want.walls.size());
    for (const auto& [key, at] : want.walls) {
        auto it = index.walls.find(key);
        ASSERT_NE(it, index.walls.end()) << "wall key " << key;
        // Compares pointers: the index shares its records with the list, so a change made through
        // one is seen through the other.
        EXPECT_EQ(it->second, got[at]) << "wall key " << key;
    }
    ASSERT_EQ(index.decorations.size(), want.decorations.size());
    for (size_t i = 0; i < want.decorations.size(); ++i) EXPECT_EQ(index.decorations[i], got[want.decorations[i]]);
}

class PlacementFiles : public ::testing::Test {
protected:
    // The harness was built on the server, so it is taken down while the server still exists.
    void TearDown() override { harness.reset(); }
    void Serve(const std::vector<std::string>& switches, const std::string& root = MRV_CONTENT_STANDARD_DIR)
    {
        ASSERT_TRUE(server.Start(switches, root));
        harness = std::make_unique<test::StoreWithWorker>(server);
        const ArchiveInfo* archive = GetArchiveInfo(uint32_t(world::kMapArchive));
        ASSERT_NE(archive, nullptr);
        // The index arrives over several ticks. The request is repeated on each tick until the
        // index is ready, and only then can a square's group be loaded.
        ASSERT_TRUE(harness->TickUntil([&] {
            if (harness->store->IsIndexReady(*archive)) return true;
            harness->store->RequestIndex(archive->number, *archive);
            return false;
        }));
    }
    // The test manifest of the reference script, packed once per test.
    std::string PackTestManifest()
    {
        const std::string dir = test::MakeTempDirRemovedAtExit("mrv_placements");
        int status = 0;
        const std::string log = test::RunCommand(std::string(MRV_CONTENTPACK) + " --manifest " +
                                                     MRV_PLACEMENT_REFERENCE + "/placement_manifest.json --key " +
                                                     MRV_CONTENT_KEYS_DIR + "/master_index.pem --out " + dir +
                                                     "/out 2>&1",
                                                 &status);
        EXPECT_EQ(status, 0) << log;
        return dir + "/out";
    }
    // Repeats the load once per tick until it stops being pending. A status is a pointer, compared
    // by address; if the wait runs out, the last one is returned and the caller's own check fails
    // too.
    const ArchiveStatus* LoadUntilDone(LocPlacementIndex& index, LocPlacementList& list, int32_t x, int32_t z)
    {
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = LoadSquarePlacements(index, list, *harness->store, x, z);
            return status != ArchiveStatus::Pending;
        }));
        return status;
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

TEST_F(PlacementFiles, TheStandardSquaresEqualTheReference)
{
    const auto reference = ReadReference();
    // Stops here when the reference file could not be read, since ReadReference reports that only
    // through an empty map.
    ASSERT_FALSE(reference.empty());
    Serve({});
    for (int32_t x = 20; x <= 22; ++x) {
        for (int32_t z = 20; z <= 22; ++z) {
            auto want = reference.find({x, z});
            ASSERT_NE(want, reference.end()) << x << ", " << z;
            LocPlacementIndex index;
            LocPlacementList list;
            EXPECT_EQ(LoadUntilDone(index, list, x, z), ArchiveStatus::Ready);
            ExpectSquare(want->second, list, index, "square " + std::to_string(x) + ", " + std::to_string(z));
        }
    }
    // Spot checks of the reference itself against the layout worked by hand.
    const ExpectedSquare& far = reference.at({22, 22});
    ASSERT_EQ(far.placements.size(), 2u);
    EXPECT_EQ(far.placements[1].locId, 3 + 0x8004) << "the delta FF FF 05 is 0x8004";
    const ExpectedSquare& first = reference.at({20, 20});
    const ExpectedPlacement& at257 = first.placements.back();
    // A tile position packs level, x and z as level * 4096 + x * 64 + z, so 257 is level 0, x 4, z
    // 1.
    EXPECT_EQ(at257.level * 4096 + at257.x * 64 + at257.z, 257);
}

TEST_F(PlacementFiles, ALoadRefillsTheListAndSplitsShapes2And8)
{
    Serve({});
    LocPlacementIndex index;
    // Two unrelated records are put in first. The exact size of 7 below shows that a load replaces
    // the list and does not append to it.
    LocPlacementList list{LocPlacementPool().Create(), LocPlacementPool().Create()};
    ASSERT_EQ(LoadUntilDone(index, list, 21, 20), ArchiveStatus::Ready);
    // File 0: shape 2 rotation 3 at (8, 8), then its shape 23 copy at rotation 0; shape 8
    // rotation 1 at (9, 8), then its shape 24 copy at rotation 3; then file 1's two.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0]->transform.shape, 2);
    EXPECT_EQ(list[0]->transform.rotation, 3);
    EXPECT_EQ(list[1]->transform.shape, 23);
    EXPECT_EQ(list[1]->transform.rotation, 0);
    EXPECT_EQ(list[2]->transform.shape, 8);
    EXPECT_EQ(list[3]->transform.shape, 24);
    EXPECT_EQ(list[3]->transform.rotation, 3);
    // The list runs file 0 first and then file 1, and the file decides the ground flag: record 4
    // is on the ground, record 5 is not.
    EXPECT_EQ(list[5]->onGround, 0);
    EXPECT_EQ(list[4]->onGround, 1);
    // The copies enter neither the wall map nor the decoration list.
    ASSERT_EQ(index.walls.size(), 1u);
    EXPECT_EQ(index.walls.begin()->second, list[0]);
    ASSERT_EQ(index.decorations.size(), 2u);
    EXPECT_EQ(index.decorations[0], list[2]);
    EXPECT_EQ(index.decorations[1], list[4]);
}

TEST_F(PlacementFiles, AHeldGroupIsPendingAndLeavesTheListAlone)
{
    // The group number is z * 128 + x, so square (20, 20) is 20 * 128 + 20 = 2580.
    const uint32_t group = MapSquareGroup(20, 20);
    Serve({"--hold", "5/" + std::to_string(group)});
    LocPlacementIndex index;
    // This record has to survive every pending call. A loader that cleared the list before its
    // data had arrived would lose it.
    auto kept = LocPlacementPool().Create();
    LocPlacementList list{kept};
    for (int i = 0; i < 50; ++i) {
        harness->Tick();
        ASSERT_EQ(LoadSquarePlacements(index, list, *harness->store, 20, 20), ArchiveStatus::Pending);
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], kept);
    EXPECT_TRUE(index.walls.empty());
    // The signal makes the server release the held group, after which the same call that was
    // pending can finish.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    EXPECT_EQ(LoadUntilDone(index, list, 20, 20), ArchiveStatus::Ready);
    EXPECT_EQ(list.size(), ReadReference().at({20, 20}).placements.size());
}

TEST_F(PlacementFiles, BadFilesAreRefusedWholeOrLoseTheirHighLevels)
{
    const auto reference = ReadReference();
    Serve({}, PackTestManifest());
    // 50 * 128 + 60 = 6460. With unequal coordinates the check also catches an exchange of x and
    // z, which (40, 40) would hide.
    EXPECT_EQ(MapSquareGroup(60, 50), 6460u);
    struct Case {
        int32_t x, z;
        const char* what;
        const char* logged;  // nullptr: no refusal
    };
    // A refused file does not fail the load: each of these squares still ends Ready, with the
    // entries of its other file kept.
    const Case cases[] = {
        {40, 40, "level 4 dropped from file 0, file 1 cut", "Archive 5 group 5160 file 1: placement file ends inside"},
        {41, 40, "file 0 cut, file 1 kept", "Archive 5 group 5161 file 0: placement file ends inside"},
        {42, 40, "first byte 0", nullptr},
        {60, 50, "only file 1: none on the ground", nullptr},
    };
    for (const Case& c : cases) {
        LocPlacementIndex index;
        LocPlacementList list;
        // Capturing starts before the load, because the refusals are logged while the group is
        // being decoded.
        test::LogCapture capture;
        EXPECT_EQ(LoadUntilDone(index, list, c.x, c.z), ArchiveStatus::Ready) << c.what;
        const std::string log = capture.Take();
        ExpectSquare(reference.at({c.x, c.z}), list, index, c.what);
        if (c.logged != nullptr) {
            const size_t at = log.find(c.logged);
            EXPECT_NE(at, std::string::npos) << log;
            // Searches again just past the first hit, so a second copy of the message is found. If
            // there was no hit, npos + 1 wraps to 0 and the search starts over, finds nothing and
            // adds no second failure.
            EXPECT_EQ(log.find(c.logged, at + 1), std::string::npos) << "logged once: " << log;
        } else {
            EXPECT_EQ(log.find("placement file"), std::string::npos) << log;
        }
        // Only square (40, 40) contains a placement above level 3, so the message has to appear
        // there and be absent from the other three logs.
        const bool highLevel = c.x == 40 && c.z == 40;
        EXPECT_EQ(log.find("Archive 5 group 5160 file 0: 1 placements above level 3 dropped") != std::string::npos,
                  highLevel)
            << log;
    }
    // The reference agrees: the level-4 placement and the cut files' entries are not there.
    EXPECT_EQ(reference.at({40, 40}).placements.size(), 2u);
    EXPECT_EQ(reference.at({41, 40}).placements.size(), 2u);
    EXPECT_TRUE(reference.at({42, 40}).placements.empty());
    for (const ExpectedPlacement& p : reference.at({60, 50}).placements) EXPECT_EQ(p.ground, 0);
}

PacketT Bytes(std::initializer_list<uint8_t> bytes)
{
    PacketT packet(bytes.size());
    std::memcpy(packet.Data(), bytes.begin(), bytes.size());
    return packet;
}

// A first byte below 0x80 is the value itself. Otherwise two bytes are read and 0x8000 is taken
// off, so 80 80 gives 0x80. The largest pair, FF FF, adds 0x7FFF and continues with the next
// number: FF FF 05 is 0x7FFF + 5 = 0x8004, and two such pairs followed by 00 give 0xFFFE.
TEST(PlacementDecoding, LocIdDeltasAndPositionsTakeTheirLongForms)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t value;
        size_t consumed;
        bool ok;
    };
    // Values worked by hand from the layout.
    const Case cases[] = {
        {{0x05}, 5, 1, true},
        {{0x80, 0x80}, 0x80, 2, true},
        {{0xFF, 0xFE}, 0x7FFE, 2, true},
        {{0xFF, 0xFF, 0x05}, 0x8004, 3, true},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0xFFFE, 5, true},
        {{0xFF, 0xFF, 0x80, 0xE9}, 0x7FFF + 0xE9, 4, true},
        {{0xFF, 0xFF}, 0, 2, false},
        {{0x81}, 0, 0, false},
    };
    for (const Case& c : cases) {
        PacketT packet(c.bytes.size());
        std::memcpy(packet.Data(), c.bytes.data(), c.bytes.size());
        int64_t value = -1;
        EXPECT_EQ(ReadIncrementalSmart(packet, value), c.ok);
        // Value and position are compared for successful reads only. The two failing rows end too
        // early: one after a pair that asks for another number, the other within a pair.
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(packet.position, c.consumed);
        }
    }
    // Loc 0 (delta 1), position 81 02 = 258, p = 257: level 0, tile (4, 1); shape 22; then the
    // same tile again (position delta 1) with shape 10; end of positions, end of file.
    PacketT file = Bytes({0x01, 0x81, 0x02, 22 << 2, 0x01, 10 << 2 | 1, 0x00, 0x00});
    LocPlacementIndex index;
    LocPlacementList list;
    ASSERT_TRUE(DecodePlacements(index, list, file, 1, 0, false));
    ASSERT_EQ(list.size(), 2u);
    for (const auto& p : list) {
        EXPECT_EQ(p->locId, 0);
        EXPECT_EQ(p->level, 0);
        EXPECT_EQ(p->tileX, 4);
        EXPECT_EQ(p->tileZ, 1);
    }
    // The attribute byte holds the rotation in its low two bits and the shape above them: 10 << 2
    // | 1 is 41, which is shape 10 with rotation 1.
    EXPECT_EQ(list[1]->transform.rotation, 1);
    EXPECT_EQ(index.walls.size(), 0u);
}

TEST(PlacementDecoding, OneUniformScaleIsReadWhateverTheAxisBitsSay)
{
    // Flags 0x30: one value 256 / 128 on all three axes, then the end bytes.
    PacketT file = Bytes({0x01, 0x01, 0x80 | 10 << 2, 0x30, 0x01, 0x00, 0x00, 0x00});
    LocPlacementIndex index;
    LocPlacementList list;
    ASSERT_TRUE(DecodePlacements(index, list, file, 1, 0, true));
    ASSERT_EQ(list.size(), 1u);
    // The bytes 01 00 form 256, and 256 / 128 = 2.0. The top bit of the attribute byte, 0x80, is
    // what announces the transform before them.
    EXPECT_EQ(list[0]->transform.transform.scale[0], 2.0f);
    EXPECT_EQ(list[0]->transform.transform.scale[1], 2.0f);
    EXPECT_EQ(list[0]->transform.transform.scale[2], 2.0f);
    // The whole packet is used up. Had the decoder looked for three scales, it would have taken
    // the two end bytes as part of them.
    EXPECT_EQ(file.position, file.Size());
    // A loc id past 32 bits refuses the file.
    PacketT huge(2 + 2 * 65540 + 1);
    // Each FF FF pair adds 32767 to the loc id, and 65540 of them make 2147549180, just over the
    // int32_t maximum of 2147483647.
    for (size_t i = 0; i < 2 * 65540; ++i) huge.Data()[i] = 0xFF;
    EXPECT_FALSE(DecodePlacements(index, list, huge, 1, 0, false));
    // The refused file adds nothing and removes nothing: the one record from the previous decode
    // is still the only one.
    EXPECT_EQ(list.size(), 1u);
}

TEST(PlacementDecoding, SplitCopiesComeFromThePoolAndAFullPoolFallsBackToTheHeap)
{
    if (SharedObjectPool<LocPlacementRecord>::kPlain) GTEST_SKIP() << "pools hand out plain heap blocks in this build";
    SharedObjectPool<LocPlacementRecord>& pool = LocPlacementPool();
    // Room for a world's placements: 98,304.
    ASSERT_EQ(pool.Capacity(), 98304);
    // Records held elsewhere already take up slots, so the count starts here and the loop makes
    // just enough copies to overflow by one.
    const int32_t pooledBefore = pool.PooledLive();
    std::vector<std::shared_ptr<LocPlacementRecord>> held;
    LocPlacementRecord base;
    base.locId = 9;
    base.transform.shape = 2;
    // The bound is one past the capacity, so the last copy finds the pool full and comes from the
    // heap.
    for (int32_t i = pooledBefore; i < 98304 + 1; ++i) {
        std::shared_ptr<LocPlacementRecord> copy;
        SplitPlacement(copy, base, 23, 1);
        held.push_back(std::move(copy));
    }
    EXPECT_EQ(pool.PooledLive(), 98304);
    // The last copy is the one from the heap. It has to carry the same loc id and the new shape
    // and rotation, just like a pooled one.
    EXPECT_EQ(held.back()->locId, 9);
    EXPECT_EQ(held.back()->transform.shape, 23);
    EXPECT_EQ(held.back()->transform.rotation, 1);
    // Taken while the copies are alive, so it includes the overflow record. Clearing them must
    // lower it by exactly one, whatever other heap records exist.
    const int32_t heapBefore = pool.HeapLive();
    EXPECT_GE(heapBefore, 1);
    held.clear();
    EXPECT_EQ(pool.PooledLive(), pooledBefore);
    EXPECT_EQ(pool.HeapLive(), heapBefore - 1);
}

}  // namespace
}  // namespace mrv
