// The point-light shadow atlas and its blocks on Mesa: grid sizes and the depth target of each
// setting, allocations (ids, a full pool, a failed placement, second and foreign releases, the
// layouts and levels of point_light_shadow_reference.py), the face keys, device loss, the
// "PointLightShadows" and "PointLightShadowPass" images read back, availability and the levels
// that build nothing.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Runs the python script through a shell and returns what it printed. Input is piped in by the
// shell's printf, so a line break is passed as backslash and n, and the text must hold no single
// quote or percent sign. A failing exit status is only an EXPECT, so the output still comes back
// and a caller reading numbers from it has to check its own stream.
std::string Reference(const std::string& args, const std::string& input = "") {
    std::string command = std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/point_light_shadow_reference.py " + args;
    if (!input.empty()) command = "printf '" + input + "' | " + command;
    int status = -1;
    std::string out = test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    return out;
}

// Reads the start of a uniform buffer back as floats. The vector is filled with -1 first, so a
// read that GL refuses shows up as wrong values and not as zeros. The byte count must be a
// multiple of 4: GL writes all the bytes, while the vector holds bytes / 4 floats.
std::vector<float> ReadBuffer(uint32_t name, uint32_t bytes) {
    std::vector<float> out(bytes / 4, -1.0f);
    glBindBuffer(GL_UNIFORM_BUFFER, name);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), out.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return out;
}

// Every cell and the scan memory, to compare a grid with itself later.
std::vector<int32_t> Dump(const AtlasCellGrid& grid) {
    // The three scan values come first, then owner, size and flag for each cell, row by row. A 4 x
    // 4 grid gives 3 + 16 * 3 = 51 numbers. Comparing two dumps therefore also catches a scan
    // position that moved while the cells stayed the same.
    std::vector<int32_t> out{grid.LastSize(), int32_t(grid.LastX()), int32_t(grid.LastY())};
    for (uint32_t y = 0; y < grid.Dimension(); ++y) {
        for (uint32_t x = 0; x < grid.Dimension(); ++x) {
            const AtlasCell& c = grid.Cell(x, y);
            out.insert(out.end(), {c.ownerId, c.size, c.flag});
        }
    }
    return out;
}

// Sets just the three values that decide the layout; the other fields, such as the fade distance
// and depth bits, keep the defaults of the struct.
ShadowMapAtlasSettings Settings(int32_t lights, int32_t levels, int32_t face) {
    ShadowMapAtlasSettings s;
    s.maximumLights = lights;
    s.levels = levels;
    s.faceSize = face;
    return s;
}

// A queued item with bounds and flags that draws nothing.
class BoxItem final : public DrawItem {
public:
    // The box is in world space. The flags are passed through as bits, and the face tests below
    // use 1, 2 and 16.
    BoxItem(const AABB& box, int32_t itemFlags) {
        OrientedBox::FromAABB(bounds, box);
        flags = itemFlags;
    }
    // The item frees itself, so a BoxItem must be made with new and must not be used after
    // Release.
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem&, RenderViewDesc&, int32_t, EffectBlockSet&) override {}
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }
};

// Reads the whole of level 0 as floats, with texel (x, y) at y * size + x. The size must be the
// side of the texture, because GL writes every texel and a smaller size would run past the vector.
// The fill of -1 lies outside the depth range, so texels that were never written stand out.
std::vector<float> ReadDepthTexture(const Texture_OGL& texture, int32_t size) {
    std::vector<float> depth(size_t(size) * size_t(size), -1.0f);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return depth;
}

// Hands texture unit 3 to id 13 and refuses all others with -1. The constants test relies on this
// when it expects the block to report unit 3.
class Slot13 final : public TextureSlotAllocator {
public:
    int32_t AcquireTextureSlot(uint32_t id) override { return id == 13 ? 3 : -1; }
};

// Gives each test an effect set, a shadow block and a target manager on the suite's device. The
// capabilities are saved before a test changes them and put back afterwards, since the device is
// shared and a changed level would leak into the tests that follow.
class PointLightShadowsGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        saved = *CapsOf(s_device);
        // The block asks for a 1024 MB tier, which the probe may not report for llvmpipe.
        s_device->m_videoMemoryLevel = 4;
        effects = std::make_unique<EffectBlockSet>(nullptr);
        effects->SetTextureSlots(&slots);
        block = std::make_unique<PointLightShadows>(nullptr, effects.get());
        block->SetDeviceServices(&targets);
    }
    // The block goes first, because it was built with raw pointers to the effect set and the
    // target manager. The targets are released once the block is gone, and the capabilities are
    // restored last.
    void TearDown() override {
        block.reset();
        effects.reset();
        targets.ReleaseAll();
        Restore(saved);
    }
    // The device fields that tests change. A test that alters another capability has to add it
    // here, in CapsOf and in Restore, or the change outlives the test.
    struct Caps {
        int32_t glsl, memory;
        bool depth, ubo, compare;
        GpuVendor vendor;
    };
    static Caps* CapsOf(RenderDevice_OGL* d) {
        // The result lives in static storage, so the pointer stays valid after the return, but the
        // next call overwrites it. Callers copy the value at once.
        static Caps c;
        c = {d->m_glslLevel, d->m_videoMemoryLevel, d->m_hasDepthTextures, d->m_hasUniformBuffers,
             d->m_hasShadowSamplers, d->m_gpuVendor};
        return &c;
    }
    static void Restore(const Caps& c) {
        s_device->m_glslLevel = c.glsl;
        s_device->m_videoMemoryLevel = c.memory;
        s_device->m_hasDepthTextures = c.depth;
        s_device->m_hasUniformBuffers = c.ubo;
        s_device->m_hasShadowSamplers = c.compare;
        s_device->m_gpuVendor = c.vendor;
    }

    Caps saved{};
    // Declared before the effect set and the block, so even without TearDown the members are
    // destroyed in the right order: block, effects, slots, then targets.
    RenderTargetManager targets{"PointLightShadowTargets", 8, -1};
    Slot13 slots;
    std::unique_ptr<EffectBlockSet> effects;
    std::unique_ptr<PointLightShadows> block;
};

// All cases go to the script in one run, and it answers with four numbers for each: cell size,
// cells needed, grid side in cells and texture side in texels. One light with one 64-texel level,
// used further down, shows how they relate: 4 cells a side make a 256-texel texture.
TEST_F(PointLightShadowsGL, SettingsGiveTheReferenceSizesAndADepthTargetWithTheComparisonSampler) {
    const int32_t cases[5][3] = {{2, 2, 256}, {2, 3, 256}, {3, 4, 512}, {4, 4, 512}, {4, 4, 1024}};
    std::string input;
    // The doubled backslash is deliberate: the string carries backslash and n, which printf in
    // Reference turns into a line break between cases.
    for (const auto& c : cases) input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\\n";
    std::istringstream expected(Reference("sizes", input));
    for (const auto& c : cases) {
        int32_t cell = 0, needed = 0, side = 0, textureSide = 0;
        ASSERT_TRUE(expected >> cell >> needed >> side >> textureSide);
        int32_t gotCell = 0;
        uint32_t gotNeeded = 0, gotSide = 0;
        // Layout is static and needs no atlas object, so the numbers of a case are checked even
        // when its texture is skipped below as too large.
        ASSERT_TRUE(ShadowMapAtlas::Layout(Settings(c[0], c[1], c[2]), gotCell, gotNeeded, gotSide));
        EXPECT_EQ(gotCell, cell) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_EQ(int32_t(gotNeeded), needed);
        EXPECT_EQ(int32_t(gotSide), side);
        if (textureSide > 4096) continue;  // the default atlas is checked through the block below
        ShadowMapAtlas atlas;
        ASSERT_TRUE(atlas.Initialise(Settings(c[0], c[1], c[2]), &targets));
        EXPECT_EQ(atlas.TextureSide(), textureSide);
        EXPECT_EQ(atlas.Grid()->Dimension(), uint32_t(side));
        // Before any allocation there is one free id for each light.
        EXPECT_EQ(int32_t(atlas.FreeIds().size()), c[0]);
        ASSERT_NE(atlas.Target(), nullptr);
        EXPECT_EQ(atlas.Target()->GetName(), "PointLightShadowMapAtlas");
        Texture_OGL* depth = atlas.Target()->GetDepthTexture();
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->GetDesc().format, ShadowMapAtlas::kFormatDepth16);
        EXPECT_EQ(depth->GetDesc().width, textureSide);
        GLint func = 0;
        glBindTexture(GL_TEXTURE_2D, depth->GetGLName());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, &func);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The expected compare function follows the device's shadow sampler capability, so the
        // test holds on devices with and without it.
        EXPECT_EQ(func, s_device->m_hasShadowSamplers ? 515 : 512);
        // Gives the target back before the next case asks the same manager for one of the same
        // name.
        atlas.ReleaseRenderTarget();
    }
}

// Levels 0..3 take their presets; any other level, -1 as well as 4, builds the default atlas
// (four lights, four levels from 1024 texels), at the python layout of those settings.
TEST_F(PointLightShadowsGL, QualityLevelsBuildThePresetsAndLevelsMinusOneAndFourTheDefaultAtlas) {
    struct Case {
        int32_t level, lights, levels, face;
        float fade;
        int32_t filterA;
    };
    // All cases run on the same block, so each one after the first is also a rebuild over the
    // previous atlas. The last repeats level 1 to go from the default atlas back to a small
    // preset. The fade distances are compared exactly, so each literal must round to the same
    // float as its preset.
    const Case cases[] = {{0, 2, 2, 256, 7000.0f, 0},  {1, 2, 3, 256, 8750.0f, 0},   {2, 3, 4, 512, 11666.667f, 1},
                          {3, 4, 4, 512, 17500.0f, 2}, {4, 4, 4, 1024, 12500.0f, 4}, {-1, 4, 4, 1024, 12500.0f, 4},
                          {1, 2, 3, 256, 8750.0f, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(block->SetQualityLevel(c.level)) << c.level;
        const ShadowMapAtlasSettings& s = block->Atlas().Settings();
        EXPECT_EQ(s.maximumLights, c.lights) << c.level;
        EXPECT_EQ(s.levels, c.levels) << c.level;
        EXPECT_EQ(s.faceSize, c.face) << c.level;
        EXPECT_EQ(s.fadeDistance, c.fade) << c.level;
        EXPECT_EQ(s.filterA, c.filterA) << c.level;
        EXPECT_EQ(s.depthBits, 16);
        ASSERT_NE(block->Atlas().Target(), nullptr) << c.level;
        std::istringstream expected(Reference("sizes", std::to_string(c.lights) + " " + std::to_string(c.levels) + " " +
                                                           std::to_string(c.face) + "\\n"));
        int32_t cell = 0, needed = 0, side = 0, textureSide = 0;
        ASSERT_TRUE(expected >> cell >> needed >> side >> textureSide);
        EXPECT_EQ(block->Atlas().TextureSide(), textureSide) << c.level;
        ASSERT_NE(block->Atlas().Grid(), nullptr) << c.level;
        EXPECT_EQ(block->Atlas().Grid()->Dimension(), uint32_t(side)) << c.level;
        EXPECT_EQ(block->Atlas().Target()->GetDepthTexture()->GetDesc().width, textureSide) << c.level;
        EXPECT_EQ(int32_t(block->Atlas().FreeIds().size()), c.lights) << c.level;
    }
    // Settings without lights, levels or face size build nothing (no fatal zero-cell grid).
    for (const ShadowMapAtlasSettings& s : {Settings(0, 2, 256), Settings(2, 0, 256), Settings(2, 2, 0), Settings(1, 4, 4)}) {
        // The last of these settings has no zero in it: a 4-texel face is refused when four levels
        // are asked of it. A refused atlas has no target and answers Allocate with null.
        ShadowMapAtlas atlas;
        EXPECT_FALSE(atlas.Initialise(s, &targets)) << s.maximumLights << " " << s.levels << " " << s.faceSize;
        EXPECT_EQ(atlas.Target(), nullptr);
        EXPECT_EQ(atlas.Allocate(), nullptr);
    }
}

// Ids are taken from the back of the free list and put back there. With two lights the list starts
// as 0, 1, so the first allocation gets id 1 and the second id 0; releasing the first leaves the
// list as just 1, and the next allocation receives 1 again.
TEST_F(PointLightShadowsGL, AllocationsTakeIdsFromTheTopAndAFullPoolOrGridChangesNothing) {
    ShadowMapAtlas atlas;
    ASSERT_TRUE(atlas.Initialise(Settings(2, 2, 256), &targets));
    ShadowMapAllocation* first = atlas.Allocate();
    ShadowMapAllocation* second = atlas.Allocate();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Id(), 1);
    EXPECT_EQ(second->Id(), 0);
    EXPECT_EQ(first->CurrentLevel(), -1);
    EXPECT_EQ(first->Atlas(), &atlas);
    // A new allocation has no stored keys, which is what makes its faces draw the first time.
    for (int f = 0; f < 6; ++f) EXPECT_EQ(first->Face(f).keys[0], kFaceKeyNone);
    EXPECT_EQ(atlas.Allocate(), nullptr) << "two lights at most";
    EXPECT_EQ(atlas.Live(), (std::vector<ShadowMapAllocation*>{first, second}));

    // A second release and a release into another atlas change nothing.
    ShadowMapAtlas other;
    ASSERT_TRUE(other.Initialise(Settings(2, 2, 256), &targets));
    atlas.Release(first);
    // The baseline is taken after the one valid release, so the three calls that follow must leave
    // both the cells and the free ids exactly like this.
    const std::vector<int32_t> cells = Dump(*atlas.Grid());
    const std::vector<int32_t> ids = atlas.FreeIds();
    other.Release(second);
    atlas.Release(first);
    atlas.Release(nullptr);
    EXPECT_EQ(Dump(*atlas.Grid()), cells);
    EXPECT_EQ(atlas.FreeIds(), ids);
    EXPECT_EQ(atlas.Live(), (std::vector<ShadowMapAllocation*>{second}));
    EXPECT_EQ(ids, (std::vector<int32_t>{1}));
    ShadowMapAllocation* again = atlas.Allocate();
    ASSERT_NE(again, nullptr) << "a released slot is handed out again";
    EXPECT_EQ(again->Id(), 1);
    // A held allocation goes back when its last holder lets go.
    atlas.Release(again);
    {
        std::shared_ptr<ShadowMapAllocation> held = HoldShadowMapAllocation(atlas.Allocate());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(atlas.Live().size(), 2u);
    }
    EXPECT_EQ(atlas.Live().size(), 1u);
    atlas.Release(second);
    // With every allocation returned, no cell may stay marked, or room in the grid would shrink
    // with each light that comes and goes.
    for (uint32_t y = 0; y < atlas.Grid()->Dimension(); ++y) {
        for (uint32_t x = 0; x < atlas.Grid()->Dimension(); ++x) ASSERT_EQ(atlas.Grid()->Cell(x, y).size, 0) << x << "," << y;
    }

    // One light of one 64-texel level: a 4 x 4 grid; with 11 cells taken by hand the sixth face
    // finds no room and every cell is as it was.
    ShadowMapAtlas small;
    ASSERT_TRUE(small.Initialise(Settings(1, 1, 64), &targets));
    AtlasCellGrid& grid = *small.GridForTest();
    ASSERT_EQ(grid.Dimension(), 4u);
    // i runs from 5 to 15, which is cell (1, 1) through cell (3, 3). The top row and cell (0, 1)
    // stay free: five cells for six faces, so the allocation fails only after five faces have
    // found a place and has to undo them.
    for (uint32_t i = 5; i < 16; ++i) grid.Mark(1, 9, 64, i % 4, i / 4);
    const std::vector<int32_t> before = Dump(grid);
    EXPECT_EQ(small.Allocate(), nullptr);
    // The dump includes the scan memory, so undoing a failed allocation means putting back the
    // scan position as well as the cells. The id taken for it must return to the list too.
    EXPECT_EQ(Dump(grid), before);
    EXPECT_EQ(small.FreeIds(), (std::vector<int32_t>{0}));
}

// Each line of the script names its kind, the allocation and the level, then gives the values: a
// face's region and viewport, the UV scale and texel size of a level, or the UV extents of a face.
TEST_F(PointLightShadowsGL, RegionsViewportsAndUVsEqualTheReference) {
    const int32_t cases[][3] = {{2, 2, 256}, {2, 3, 256}};
    for (const auto& c : cases) {
        ShadowMapAtlas atlas;
        ASSERT_TRUE(atlas.Initialise(Settings(c[0], c[1], c[2]), &targets));
        // The script numbers allocations by the order they were made, not by Id. A braced list is
        // evaluated from left to right, so made[0] is the first allocation although its id is 1.
        ShadowMapAllocation* made[2] = {atlas.Allocate(), atlas.Allocate()};
        ASSERT_NE(made[1], nullptr);
        std::istringstream in(Reference("layout " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                        std::to_string(c[2])));
        std::string kind;
        int lines = 0;
        while (in >> kind) {
            int a = 0, level = 0;
            in >> a >> level;
            const ShadowMapLevel& l = made[a]->Levels()[size_t(level)];
            if (kind == "region") {
                int face = 0, x = 0, y = 0, f = 0, vx = 0, vy = 0, vw = 0, vh = 0;
                in >> face >> x >> y >> f >> vx >> vy >> vw >> vh;
                EXPECT_EQ(l.regions[face].x, x) << a << "/" << level << "/" << face;
                EXPECT_EQ(l.regions[face].y, y) << a << "/" << level << "/" << face;
                EXPECT_EQ(l.regions[face].size, f);
                const int32_t viewport[4] = {vx, vy, vw, vh};
                for (int i = 0; i < 4; ++i) EXPECT_EQ(l.viewports[face][i], viewport[i]) << a << "/" << level << "/" << face;
            } else if (kind == "uv") {
                float v[4];
                for (float& x : v) in >> x;
                EXPECT_FLOAT_EQ(l.AtlasFaceUVScale[0], v[0]);
                EXPECT_FLOAT_EQ(l.AtlasFaceUVScale[1], v[1]);
                EXPECT_FLOAT_EQ(l.AtlasFaceUVTexelSize[0], v[2]);
                EXPECT_FLOAT_EQ(l.AtlasFaceUVTexelSize[1], v[3]);
            } else {
                int face = 0;
                in >> face;
                for (int i = 0; i < 4; ++i) {
                    float v = 0;
                    in >> v;
                    EXPECT_FLOAT_EQ(l.AtlasFaceUVExtents[face][i], v) << a << "/" << level << "/" << face;
                }
            }
            ++lines;
        }
        // Each level has 13 lines: six regions, one UV line and six extents. Two allocations of
        // two levels give 52, of three levels 78. Without this count an empty answer from the
        // script would pass, because the loop would check nothing.
        EXPECT_EQ(lines, 2 * c[1] * 13);
        for (ShadowMapAllocation* live : atlas.Live()) atlas.Release(live);
    }
}

TEST_F(PointLightShadowsGL, LevelsOfRandomLightsEqualTheReferenceAndTheFaceKeysFollowTheirChanges) {
    ShadowMapAtlas atlas;
    ASSERT_TRUE(atlas.Initialise(Settings(1, 4, 256), &targets));
    ShadowMapAllocation* allocation = atlas.Allocate();
    ASSERT_NE(allocation, nullptr);
    // The output starts with the view matrix, the projection matrix and the camera position; after
    // that each light takes five numbers: position, radius and expected level. The bias of -0.15
    // must match the one given to SelectLevel below.
    std::istringstream in(Reference("levels 200 4 -0.15 11"));
    ViewConstants view;
    for (int i = 0; i < 16; ++i) in >> view.uViewMatrix.m[i];
    for (int i = 0; i < 16; ++i) in >> view.uProjectionMatrix.m[i];
    for (float& v : view.uCameraPosition) in >> v;
    float light[4];
    int32_t radius = 0, level = 0, count = 0, inside = 0;
    while (in >> light[0] >> light[1] >> light[2] >> radius >> level) {
        light[3] = float(radius);
        EXPECT_EQ(int32_t(allocation->SelectLevel(light, view, -0.15f)), level) << "light " << count;
        ++count;
        const float dx = light[0] - view.uCameraPosition[0], dy = light[1] - view.uCameraPosition[1],
                    dz = light[2] - view.uCameraPosition[2];
        // Compares squared distances to count the spheres that hold the camera. The count must be
        // above zero, so that the random lights are known to have covered this special case.
        if (dx * dx + dy * dy + dz * dz < light[3] * light[3]) ++inside;
    }
    EXPECT_EQ(count, 200);
    EXPECT_GT(inside, 0) << "some lights hold the camera";
    // The camera is 5 units from the centre of a sphere of radius 100, well inside, so level 0 is
    // expected.
    const float around[4] = {view.uCameraPosition[0], view.uCameraPosition[1], view.uCameraPosition[2] + 5.0f, 100.0f};
    EXPECT_EQ(allocation->SelectLevel(around, view, 0.0f), 0u) << "the camera inside the sphere";
    ShadowMapAtlas single;
    ASSERT_TRUE(single.Initialise(Settings(1, 1, 256), &targets));
    // A tiny light 90000 units away would suit a coarse level, but with a single level the answer
    // has to stay 0.
    const float far[4] = {0.0f, 0.0f, 90000.0f, 1.0f};
    EXPECT_EQ(single.Allocate()->SelectLevel(far, view, 0.0f), 0u) << "one level";

    // Unchanged level and mode keep the keys; changes and InvalidateAll clear them.
    allocation->SetLevel(2);
    // Plants recognisable keys, 1 to 6, so that keeping them and clearing them can be told apart
    // without drawing anything.
    for (int f = 0; f < 6; ++f) allocation->Face(f).keys[0] = allocation->Face(f).keys[1] = uint64_t(f + 1);
    allocation->SetLevel(2);
    LightShadowRecord record = allocation->Light();
    // Strength is not part of what a face's depth depends on, so changing it must not cost a
    // redraw. The new value still has to be stored.
    record.strength = 0.5f;
    allocation->SetLight(record);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(allocation->Face(f).keys[1], uint64_t(f + 1));
    EXPECT_EQ(allocation->Light().strength, 0.5f);
    // The mode decides which clip planes a face uses, as the last test shows, so depth drawn under
    // the old mode cannot be kept.
    record.mode = 0;
    allocation->SetLight(record);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(allocation->Face(f).keys[0], kFaceKeyNone);
    allocation->Face(3).keys[0] = 7;
    // Each level has its own regions in the atlas, so after a change of level the old depth lies
    // in the wrong place and the keys must go.
    allocation->SetLevel(1);
    EXPECT_EQ(allocation->Face(3).keys[0], kFaceKeyNone);
    allocation->Face(4).keys[1] = 7;
    atlas.InvalidateAll();
    for (int f = 0; f < 6; ++f) EXPECT_EQ(allocation->Face(f).keys[1], kFaceKeyNone);
    for (ShadowMapAllocation* live : atlas.Live()) atlas.Release(live);
    for (ShadowMapAllocation* live : single.Live()) single.Release(live);
}

// Losing the device drops the target and clears the cells, but the allocation objects stay live,
// so lights that hold one keep a valid pointer. The target comes back in reset phase 1 alone.
TEST_F(PointLightShadowsGL, DeviceLossGivesTheTargetBackAndEmptiesTheGridWhileAllocationsStay) {
    ShadowMapAtlas atlas;
    ASSERT_TRUE(atlas.Initialise(Settings(2, 2, 256), &targets));
    ShadowMapAllocation* held = atlas.Allocate();
    ASSERT_NE(held, nullptr);
    atlas.OnDeviceLost();
    EXPECT_EQ(atlas.Target(), nullptr);
    for (uint32_t y = 0; y < atlas.Grid()->Dimension(); ++y) {
        for (uint32_t x = 0; x < atlas.Grid()->Dimension(); ++x) ASSERT_EQ(atlas.Grid()->Cell(x, y).size, 0);
    }
    EXPECT_EQ(atlas.Live(), (std::vector<ShadowMapAllocation*>{held}));
    atlas.OnDeviceReset(2);
    EXPECT_EQ(atlas.Target(), nullptr) << "other phases do nothing";
    atlas.OnDeviceReset(1);
    ASSERT_NE(atlas.Target(), nullptr);
    EXPECT_EQ(atlas.Target()->GetDepthTexture()->GetDesc().width, 1024);
    // A rebuild drops the pool; the held allocation stays valid and its release only frees it.
    ASSERT_TRUE(atlas.Initialise(Settings(2, 2, 256), &targets));
    const std::vector<int32_t> cells = Dump(*atlas.Grid());
    EXPECT_TRUE(atlas.Live().empty());
    EXPECT_EQ(held->Id(), 1);
    held->Release();
    EXPECT_EQ(Dump(*atlas.Grid()), cells);
    // The held allocation carries id 1, which the rebuilt pool already lists as free. Returning it
    // here would put the same id in the list twice and let two lights share it.
    EXPECT_EQ(atlas.FreeIds(), (std::vector<int32_t>{0, 1}));
}

TEST_F(PointLightShadowsGL, TheConstantsOfTwoLiveLightsReadBackAsTheReferenceAndUploadOnce) {
    ASSERT_TRUE(block->IsAvailable());
    ASSERT_TRUE(block->Update());
    EXPECT_EQ(block->TextureUnit(), 3);
    // Level 3 allows four lights, so ids are handed out from 3 downwards. The constants are stored
    // by id, which is why the two lights fill entries 3 and 2.
    ASSERT_TRUE(block->SetQualityLevel(3));
    ShadowMapAtlas& atlas = block->Atlas();
    ShadowMapAllocation* first = atlas.Allocate();
    ShadowMapAllocation* second = atlas.Allocate();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->Id(), 3);
    ASSERT_EQ(second->Id(), 2);
    // A level never set writes a disabled entry, not one read before the level table.
    PointLightSMConsts unset;
    // Fills the entry with a pattern that is not zero, so the zero expected below must really have
    // been written.
    std::memset(&unset, 0x7f, sizeof(unset));
    first->FillShadowConstants(unset, 1.0f, 2.0f);
    EXPECT_EQ(unset.EnabledFadeViewParams[0], 0.0f);
    // These levels and the strength of 0.25 have to match the scene that the script's constants
    // mode assumes; change them in both places.
    first->SetLevel(0);
    second->SetLevel(2);
    LightShadowRecord record = second->Light();
    record.strength = 0.25f;
    second->SetLight(record);
    block->UploadConstants();
    // Both lights go up in a single upload of the block, not one for each light.
    EXPECT_EQ(block->Uploads(), 1u);
    std::istringstream in(Reference("constants"));
    const std::vector<float> got = ReadBuffer(block->Buffer().GetName(), PointLightShadows::kBlockBytes);
    for (int i = 0; i < 144; ++i) {
        float e = 0;
        ASSERT_TRUE(in >> e);
        // The tolerance is absolute for values up to 1 and relative above that: an expected 1000
        // may differ by 0.001.
        EXPECT_NEAR(got[size_t(i)], e, 1e-6f * std::max(1.0f, std::fabs(e))) << "float " << i;
    }
    block->UploadConstants();
    EXPECT_EQ(block->Uploads(), 1u) << "a still frame uploads nothing";
    // Entry 3 keeps what it held after its light went away.
    atlas.Release(first);
    block->UploadConstants();
    EXPECT_EQ(block->Uploads(), 1u);
    EXPECT_EQ(ReadBuffer(block->Buffer().GetName(), PointLightShadows::kBlockBytes), got);
    for (ShadowMapAllocation* live : atlas.Live()) atlas.Release(live);
}

// The setters are followed directly by the read, with no upload call between, so each setter has
// to reach the GL buffer by itself.
TEST_F(PointLightShadowsGL, ThePassBlockReadsBackAsTheReference) {
    PointLightShadowPassBlock pass(nullptr, effects.get());
    ASSERT_TRUE(pass.Update());
    Matrix4x4 m;
    // Runs from -3 to 4.5 in steps of 0.5. Floats hold these values exactly, so they can be
    // compared without tolerance, and all 16 differ, so a transposed matrix would fail.
    for (int i = 0; i < 16; ++i) m.m[i] = 0.5f * float(i) - 3.0f;
    pass.SetLightViewProjection(m);
    pass.SetLightPosition(100.0f, -20.5f, 300.25f);
    pass.SetNearFar(0.1f, 640.0f);
    std::istringstream in(Reference("pass"));
    const std::vector<float> got = ReadBuffer(pass.Buffer().GetName(), PointLightShadowPassBlock::kBlockBytes);
    for (int i = 0; i < 24; ++i) {
        float e = 0;
        ASSERT_TRUE(in >> e);
        EXPECT_EQ(got[size_t(i)], e) << "float " << i;
        // The copy kept on the CPU must agree with the buffer too, since the face test below reads
        // that copy and not the buffer.
        EXPECT_EQ(pass.Image()[i], e);
    }
}

TEST_F(PointLightShadowsGL, ADeviceWithoutTheRequirementsBuildsNothing) {
    struct Case {
        const char* name;
        void (*apply)(RenderDevice_OGL&);
    };
    // Each case takes away one requirement. The lambdas capture nothing, so they convert to plain
    // function pointers.
    const Case cases[] = {
        {"vendor kind 1", [](RenderDevice_OGL& d) { d.m_gpuVendor = GpuVendor::Intel; }},
        {"memory tier 1", [](RenderDevice_OGL& d) { d.m_videoMemoryLevel = 1; }},
        {"no depth textures", [](RenderDevice_OGL& d) { d.m_hasDepthTextures = false; }},
        {"no uniform buffers", [](RenderDevice_OGL& d) { d.m_hasUniformBuffers = false; }},
        {"capability level 2", [](RenderDevice_OGL& d) { d.m_glslLevel = 2; }},
    };
    const Caps good = *CapsOf(s_device);
    for (const Case& c : cases) {
        // Starts each case from the full capabilities, so that the one just removed is the sole
        // reason for the refusal.
        Restore(good);
        c.apply(*s_device);
        EXPECT_FALSE(block->IsAvailable()) << c.name;
        for (int32_t level = 0; level <= 4; ++level) EXPECT_FALSE(block->SetQualityLevel(level)) << c.name;
        EXPECT_EQ(block->Atlas().Target(), nullptr) << c.name;
        EXPECT_EQ(block->Atlas().Allocate(), nullptr) << c.name;
    }
    Restore(good);
    // The same block is available again once the device is restored, so availability follows the
    // device's present state and is not remembered from an earlier refusal.
    EXPECT_TRUE(block->IsAvailable());
}

// Drives one face through PrepareWork and watches when it draws. A draw stores keys for the items,
// the view and the mode; a later call that finds the same keys skips the face, leaving its earlier
// depth in the atlas.
TEST_F(PointLightShadowsGL, AFaceIsDrawnOnceThenSkippedUntilItsItemsViewOrModeChange) {
    // The raw pointer is kept for reading the image later; ownership passes to the effect set on
    // the next line.
    auto* passBlock = new PointLightShadowPassBlock(nullptr, effects.get());
    effects->ReplaceBlockForTest(36, std::unique_ptr<EffectBlock>(passBlock), true);
    ASSERT_TRUE(passBlock->Update());
    effects->ReplaceBlockForTest(71, std::make_unique<ViewTransforms>(nullptr, effects.get()), true);
    ShadowMapAtlas atlas;
    ASSERT_TRUE(atlas.Initialise(Settings(1, 1, 64), &targets));
    ASSERT_EQ(atlas.TextureSide(), 256);
    ShadowMapAllocation* allocation = atlas.Allocate();
    ASSERT_NE(allocation, nullptr);
    allocation->SetLevel(0);
    PointLightShadowPass& face = allocation->Face(2);
    const int32_t* rect = allocation->Levels()[0].viewports[2];

    // The face looks along +z from the light at (10, 20, 30) with near 0.1 and far 640.
    constexpr float kFar = 640.0f;
    RenderViewDesc view;
    ViewCamera camera;
    camera.position = {10.0f, 20.0f, 30.0f};
    camera.view = Matrix4x4::Identity();
    // Vectors are rows here, so the translation sits in row 3 and the view matrix comes first in
    // the product below. It moves the light to the origin: world z 80 becomes view z 50.
    camera.view(3, 0) = -10.0f;
    camera.view(3, 1) = -20.0f;
    camera.view(3, 2) = -30.0f;
    camera.projection = Matrix4x4::Zero();
    camera.projection(0, 0) = camera.projection(1, 1) = 1.0f;
    // With w equal to view z, this row and the one for translation map the near plane to -1 and
    // the far plane to 1 after the division, the depth range GL expects by default.
    camera.projection(2, 2) = (kFar + 0.1f) / (kFar - 0.1f);
    camera.projection(2, 3) = 1.0f;
    camera.projection(3, 2) = -2.0f * kFar * 0.1f / (kFar - 0.1f);
    camera.viewProjection = camera.view * camera.projection;
    view.camera.Assign(camera);
    view.camera.nearClip = 0.1f;
    view.camera.farClip = kFar;
    view.viewports.PushBack(Viewport{rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f});
    view.renderTarget = atlas.Target();
    view.lightPosition[0] = 10.0f;
    view.lightPosition[1] = 20.0f;
    view.lightPosition[2] = 30.0f;

    // The atlas starts at 0.5: the face clear reaches its region only.
    Context().SetRenderTarget(atlas.Target());
    const Viewport full{0, 0, 256, 256, 0.0f, 1.0f};
    Context().SetViewport(&full, 1);
    // The scissor is switched off so that the clear to 0.5 covers the whole atlas and not a
    // rectangle left by earlier work.
    Context().SetScissor(false, 0, 0, 256, 256);
    Context().SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
    Context().ClearRenderTargetDepthStencil(atlas.Target(), 0, kClearDepth, 0.5f);

    RenderQueueSet queues(nullptr, {}, 0, 0);
    // Prepares the face once, drops the recorded item and reports whether the face was drawn.
    // Every call counts as a frame for the keys, so the order of the calls below matters.
    const auto prepare = [&] {
        RenderItem item;
        const bool drawn = face.PrepareWork(item, Context(), *effects, view, queues.Slots());
        item.Reset();
        return drawn;
    };
    EXPECT_TRUE(prepare()) << "a new face is drawn";
    const std::vector<float> depth = ReadDepthTexture(*atlas.Target()->GetDepthTexture(), 256);
    int32_t inside = 0, outside = 0;
    for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
            const bool in = x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
            const float d = depth[size_t(y * 256 + x)];
            inside += in && d == 1.0f;
            // A 16-bit depth cannot hold 0.5 exactly, its steps being about 0.000015, hence the
            // tolerance. The cleared value 1.0 is exact and is compared as such.
            outside += !in && std::fabs(d - 0.5f) < 1e-4f;
        }
    }
    EXPECT_EQ(inside, rect[2] * rect[3]);
    EXPECT_EQ(outside, 256 * 256 - rect[2] * rect[3]);
    EXPECT_FALSE(prepare()) << "nothing changed: skipped";
    EXPECT_EQ(face.draws, 1u);
    EXPECT_EQ(face.skips, 1u);
    // The pass block got the face view's own matrix, the light and the range.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(passBlock->Image()[i], camera.viewProjection.m[i]) << i;
    // Light position with 1 in w, then near, far squared, 1 / far squared and 1 / far. For a far
    // plane of 640 the squared range is 409600.
    const float tail[8] = {10.0f, 20.0f, 30.0f, 1.0f, 0.1f, kFar * kFar, 1.0f / (kFar * kFar), 1.0f / kFar};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(passBlock->Image()[16 + i], tail[i]) << 16 + i;

    // A near-side item 50..70 in front and a far-side one reaching 300 narrow the planes.
    queues.Queue(kPassPointLightShadow, 0).PushBackGrow(
        RenderQueueEntry(1, new BoxItem(AABB{{0.0f, 10.0f, 80.0f}, {20.0f, 30.0f, 100.0f}}, 1), nullptr));
    queues.Queue(kPassPointLightShadow, 3).PushBackGrow(
        RenderQueueEntry(2, new BoxItem(AABB{{5.0f, 15.0f, 200.0f}, {15.0f, 25.0f, 330.0f}}, 2), nullptr));
    EXPECT_TRUE(prepare()) << "new items: drawn";
    // The light is at z 30, so the boxes span view depths 50 to 70 and 170 to 300. The near plane
    // moves to the closest item and the far plane ends 0.1 beyond the furthest. The items are in
    // queues 0 and 3, so the planes are gathered across the queues of the pass.
    EXPECT_FLOAT_EQ(face.usedNear, 50.0f);
    EXPECT_FLOAT_EQ(face.usedFar, 300.1f);
    EXPECT_FALSE(prepare()) << "the same items: skipped";
    // An item with flag 4 (16) draws the face every frame.
    queues.Queue(kPassPointLightShadow, 5).PushBackGrow(
        RenderQueueEntry(3, new BoxItem(AABB{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}, 16), nullptr));
    EXPECT_TRUE(prepare());
    EXPECT_TRUE(prepare());
    // The skip that follows shows that a forcing item leaves no trace in the stored keys: they
    // equal those of the two remaining items.
    queues.Queue(kPassPointLightShadow, 5).entries.clear();
    EXPECT_FALSE(prepare()) << "the forcing item left: the keys stored by the forced draws still match";
    // A moved view draws again.
    view.camera.view(3, 0) = -11.0f;
    EXPECT_TRUE(prepare());
    EXPECT_FALSE(prepare());
    // Mode 0 keeps the planes at 0.1 and the range whatever is queued, and draws again.
    LightShadowRecord record = allocation->Light();
    record.mode = 0;
    // The new mode clears the keys, so the next call draws although the items and the view are the
    // same; the call after it skips again.
    allocation->SetLight(record);
    EXPECT_TRUE(prepare());
    EXPECT_FLOAT_EQ(face.usedNear, 0.1f);
    EXPECT_FLOAT_EQ(face.usedFar, kFar);
    EXPECT_FALSE(prepare());
    queues.Clear();
    for (ShadowMapAllocation* live : atlas.Live()) atlas.Release(live);
}

}  // namespace
}  // namespace mrv
