// Which views draw the target indicators, path markers, projectiles and NPCs: each class reads a
// view's pass mask (bit n: pass n is in the view) for the passes it keeps out of or needs, and
// the icons also the view's render flags. The world view's main passes run under render flags
// 2 | 1, which none of them may read as passes.
#include <gtest/gtest.h>

#include <cstdint>

#include "client/renderer/core/RenderView.h"
#include "client/scene/ProjectileEntity.h"
#include "client/scene/TargetMarkerModule.h"
#include "client/scene/world/PathLineModule.h"

namespace mrv {
namespace {

constexpr uint32_t kSun = 1u << 0, kPointShadow = 1u << 1, kReflection = 1u << 2, kOcclusion = 1u << 3,
                   kMain = 1u << 4, kMinimap = 1u << 5, kHighlight = 1u << 8, kDepth = 1u << 9, kSsao = 1u << 12;
// The world view's render flags, and the minimap's (20: 0x10 | 0x4).
constexpr uint32_t kWorldFlags = 2u | 1u, kMinimapFlags = 20u;

// Expected by hand from the rules: icons need no pass 0 to 2 and no render flag 0x10; arrows and
// projectiles need no pass 0 to 2; path markers need pass 4 and no pass 0 to 2.
struct PassCase {
    const char* view;
    uint32_t passMask, renderFlags;
    bool icon, arrow, pathMarker, projectile;
};
constexpr PassCase kPassCases[] = {
    {"main, world flags", kMain, kWorldFlags, true, true, true, true},
    {"main and ssao, world flags", kMain | kSsao, kWorldFlags, true, true, true, true},
    {"occlusion pre-pass", kOcclusion | kMain, kWorldFlags, true, true, true, true},
    {"occlusion depth", kMain | kDepth, kWorldFlags, true, true, true, true},
    {"highlight", kHighlight, kWorldFlags, true, true, false, true},
    {"main, render flag 0x10", kMain, 0x10u, false, true, true, true},
    {"minimap", kMinimap, kMinimapFlags, false, true, false, true},
    {"sun cascade", kSun, 0u, false, false, false, false},
    {"point shadow face", kPointShadow, 0u, false, false, false, false},
    {"reflection", kReflection, 0u, false, false, false, false},
    {"reflection beside main", kReflection | kMain, 0u, false, false, false, false},
    {"sun cascade beside main", kSun | kMain, kWorldFlags, false, false, false, false},
    {"no pass, render flags 0x17", 0u, 0x17u, false, true, false, true},
};

TEST(ViewPasses, IndicatorsPathMarkersAndProjectilesReadThePassMask)
{
    for (const PassCase& c : kPassCases) {
        SCOPED_TRACE(c.view);
        RenderViewDesc view;
        view.passMask = c.passMask;
        view.renderFlags = c.renderFlags;
        EXPECT_EQ(TargetIconEntity::DrawsIn(view), c.icon);
        EXPECT_EQ(TargetArrowEntity::DrawsIn(view), c.arrow);
        EXPECT_EQ(TilePathMarkerEntity::DrawsIn(view), c.pathMarker);
        EXPECT_EQ(ProjectileEntity::DrawsIn(view), c.projectile);
    }
}

}  // namespace
}  // namespace mrv
