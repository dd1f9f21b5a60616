// The standard world entered with the real client frame loop in this process, on the real render
// device in a 1280 x 720 window, against the loopback web, content and game servers running the
// world-entry script with its added scenery (tools/gameserver/world_entry.py --scenery
// zone-clear): once the client reports its world entry the server adds two boxes in the zone of
// tile (3200, 3200); the frame, read back before its swap, shows them at the points that
// tools/contentpack/world/project.py --case zone-placed works out. The report sent again (as a
// region packet arms it) brings the server's zone clear of that zone: the added boxes leave the
// scene, and the frame shows the ground where they stood, the world's own box of that zone and
// the rest of the world at the points of --case zone-cleared.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/renderer/models/Model.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/LocEntity.h"
#include "client/scene/entities/LocEntityManager.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

// The first tile of the zone the server adds to and clears (world.py's ZONE_CLEAR_TILE).
constexpr int32_t kZoneTileX = 3200;
constexpr int32_t kZoneTileZ = 3200;
constexpr size_t kAddedBoxes = 2;

class ZoneClearWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_zoneclear", s_dir, s_script));
        ASSERT_NO_FATAL_FAILURE(WriteScript(s_dir, "zone-clear", s_script, "--scenery zone-clear"));
        ASSERT_NE(s_script.find("encode 56 "), std::string::npos) << s_script;
        for (const char* name : {"zone-placed", "zone-cleared"}) {
            s_expected.emplace_back();
            ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, name, s_expected.back()));
        }
    }
    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }

    // The scenery the requests added to the cell holding the zone; null without the cell.
    const std::vector<std::shared_ptr<LocEntity>>* Added() const
    {
        WorldScene* scene = Scene();
        const LocEntityManager* cell = scene != nullptr ? scene->FindLocCell(kZoneTileX, kZoneTileZ) : nullptr;
        return cell != nullptr ? &cell->addedLocs : nullptr;
    }
    // The server's added boxes in the cell, their models built and faded in.
    bool AddedBoxesShown() const
    {
        const auto* added = Added();
        if (added == nullptr || added->size() != kAddedBoxes) return false;
        for (const auto& loc : *added) {
            if (loc->model.result == nullptr || loc->model.result->fade != 0.0f) return false;
        }
        return true;
    }
    // Every point of the case's set: the 5 x 5 mean nearest to its colour, the colours through
    // the frame's tone mapping at the luminance it adapted to.
    void ExpectPoints(const std::vector<uint8_t>& rgba, const std::string& name, const test::WorldPoints& plain)
    {
        test::WorldPoints expected;
        ASSERT_NO_FATAL_FAILURE(ExpectCasePoints(rgba, s_dir, name, expected));
        EXPECT_EQ(expected.points.size(), plain.points.size());
    }
    bool ServerSent(int32_t opcode) const
    {
        const std::string sent = " sent " + std::to_string(opcode) + " ";
        for (const std::string& line : game.LogLines()) {
            if (line.find(sent) != std::string::npos) return true;
        }
        return false;
    }

    static std::string s_dir, s_script;
    static std::vector<test::WorldPoints> s_expected;  // zone-placed, zone-cleared
};

std::string ZoneClearWorldTest::s_dir, ZoneClearWorldTest::s_script;
std::vector<test::WorldPoints> ZoneClearWorldTest::s_expected;

TEST_F(ZoneClearWorldTest, AZoneClearTakesTheAddedSceneryFromTheDrawnFrameAndLeavesTheGround)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, s_script, s_dir));
    ASSERT_TRUE(FramesUntil([&] { return AddedBoxesShown(); }, 3000))
        << Dump() << "added " << (Added() ? int(Added()->size()) : -1);
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    {
        SCOPED_TRACE("placed");
        ExpectPoints(CaptureFrame(), "zone-placed", s_expected[0]);
    }
    EXPECT_FALSE(ServerSent(56)) << "no clear before the second report";

    // The report again, as a region packet arms it: the server answers with the zone clear.
    Access::WorldView(*app).m_entryReportPending = true;
    ASSERT_TRUE(FramesUntil([&] { return ServerSent(56); }, 600)) << Dump();
    EXPECT_TRUE(FramesUntil([&] { return Added() != nullptr && Added()->empty(); }, 600))
        << "added " << (Added() ? int(Added()->size()) : -1);
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    {
        SCOPED_TRACE("cleared");
        ExpectPoints(CaptureFrame(), "zone-cleared", s_expected[1]);
    }
    EXPECT_EQ(State(), kInWorld);
}

}  // namespace
}  // namespace mrv
