// A square's build clears its frame mark whatever the build's outcome: records pending, a
// placeholder, steps still working or a complete square.
#include <gtest/gtest.h>

#include <memory>

#include "client/scene/world/MapSquare.h"
#include "client/scene/world/MapSquareGeometryEntity.h"

namespace mrv {
namespace {

// Builds a square once per case with steps that return fixed answers and checks that frameMark is
// zero afterwards. The records and ground fields select where the build ends, while the other
// steps succeed. Each case gets its own steps and square, so no state carries over.
struct FixedSteps : MapSquareBuildSteps {
    const ArchiveStatus* records = ArchiveStatus::Ready;
    int32_t ground = 3;
    bool Environment(MapSquare&, const MapSquareBuildInput&) override { return true; }
    const ArchiveStatus* LayerRecords(MapSquare&, const MapSquareBuildInput&) override { return records; }
    int32_t Ground(MapSquare&, int32_t*, const MapSquareBuildInput&) override { return ground; }
    bool Layer(MapSquare&, const MapSquareBuildInput&) override { return true; }
    bool Lights(MapSquare&, const MapSquareBuildInput&) override { return true; }
    bool Scenery(MapSquare&, const MapSquareBuildInput&) override { return true; }
};

TEST(MapSquareFrameMark, EveryBuildCallClearsTheMark)
{
    const struct {
        const char* name;
        const ArchiveStatus* records;
        int32_t ground;
        int32_t result;
    } cases[] = {
        {"layer records pending", ArchiveStatus::Pending, 3, 1},
        {"placeholder", ArchiveStatus::Ready, 0, 0},
        {"ground waiting", ArchiveStatus::Ready, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto steps = std::make_shared<FixedSteps>();
        steps->records = c.records;
        steps->ground = c.ground;
        MapSquare square(nullptr, nullptr, 4, 7, nullptr);
        // A new square's mark is already zero, so it has to be set before Build for the final
        // check to prove anything.
        EXPECT_EQ(square.frameMark, 0u);
        square.SetBuildSteps(steps);
        square.newestGround = std::make_shared<MapSquareGeometryEntity>(nullptr, nullptr);
        // Both 32-bit halves are nonzero, so clearing just one of them would still fail the check.
        square.frameMark = 0xFEDCBA9876543210ull;
        EXPECT_EQ(square.Build(MapSquareBuildInput{}), c.result);
        EXPECT_EQ(square.frameMark, 0u);
    }
}

}  // namespace
}  // namespace mrv
