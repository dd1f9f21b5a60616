// The scene draw context: its two queue sets' pass tables, the item slots as built, the plain
// box test, and the point-light candidates against python3's single-precision reference.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/scene/world/SceneDrawContext.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// The contexts built from this keep a plain pointer to the renderer, so each test declares the
// renderer first: locals are destroyed in reverse order and it outlives the context.
std::unique_ptr<SceneRenderer> MakeRenderer() {
    return std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0,
                                           1, 1);
}

TEST(SceneDrawContext, BuildsBothQueueSetsWithTheirPassTables) {
    auto renderer = MakeRenderer();
    SceneDrawContext context(renderer.get(), 2048, 16);
    struct Row {
        int32_t slot;
        size_t reserve;
        int32_t mode;
    };
    // Rows pair a slot with the capacity reserved in its queues and its sort mode. The two tables
    // share no slot and together cover 0 to 9.
    const Row first[] = {{1, 256, 0}, {0, 768, 0}, {2, 768, 2}, {6, 256, 2}, {7, 16, 2}};
    const Row second[] = {{3, 1024, 0}, {9, 256, 0}, {4, 1024, 2}, {5, 384, 2}, {8, 256, 5}};
    // Indexed by queue within a slot, not by slot.
    const int32_t defaults[kQueuesPerSlot] = {2, 2, 1, 1, 2, 2, 2, 5, 2, 2};
    for (int s = 0; s < 2; ++s) {
        SceneQueueSet& set = s == 0 ? context.QueueSet1() : context.QueueSet2();
        const Row* rows = s == 0 ? first : second;
        for (int r = 0; r < 5; ++r) {
            for (int q = 0; q < kQueuesPerSlot; ++q) {
                // A row's mode reaches queues 0, 1, 4 and 5 only. For slot 8 of the second set,
                // queue 0 reads 5 while queue 2 keeps its default 1.
                const bool taken = q == 0 || q == 1 || q == 4 || q == 5;
                EXPECT_EQ(set.Queue(rows[r].slot, q).sortMode, taken ? rows[r].mode : defaults[q]) << s << "/" << r;
                // The reserve applies to all the slot's queues, whichever mode they have. The
                // comparison is exact, so an entry that made a queue grow while the context is
                // built would show here.
                EXPECT_EQ(set.Queue(rows[r].slot, q).entries.capacity(), rows[r].reserve) << s << "/" << r;
            }
        }
        EXPECT_EQ(set.Renderer(), renderer.get());
        // The constructor's second argument sizes submittersB and its third submittersA, in each
        // set alike.
        EXPECT_EQ(set.submittersB.capacity(), 2048u);
        EXPECT_EQ(set.submittersA.capacity(), 16u);
    }
    // A slot of the other table keeps the defaults and reserves nothing.
    EXPECT_EQ(context.QueueSet1().Queue(3, 0).sortMode, 2);
    EXPECT_EQ(context.QueueSet1().Queue(3, 0).entries.capacity(), 0u);
    EXPECT_TRUE(context.Candidates().empty());
    EXPECT_EQ(context.FrameView().viewIndex, -1);
    EXPECT_EQ(context.FrameView().flag, 1);
    EXPECT_EQ(context.FrameView().scales[0], 1.0f);
    EXPECT_TRUE(context.FrameView().view == Matrix4x4::Identity());
}

TEST(SceneDrawContext, ItemSlotsStartAsBuilt) {
    auto renderer = MakeRenderer();
    SceneDrawContext context(renderer.get(), 2048, 0);
    // Both item arrays take their length from the constructor's second argument; the third is 0
    // here.
    for (std::vector<SceneDrawItem>* items : {&context.ItemsA(), &context.ItemsB()}) {
        ASSERT_EQ(items->size(), 2048u);
        // Only the start of the array is checked; later items stay on 16-byte boundaries only
        // while the item size is a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(items->data()) % 16, 0u);
        for (const SceneDrawItem& item : *items) {
            // ASSERT ends the test at the first wrong slot instead of repeating the failure for
            // thousands of them.
            ASSERT_EQ(item.owner, nullptr);
            ASSERT_EQ(item.node, nullptr);
            ASSERT_EQ(item.transform, nullptr);
            for (const Vector4& row : item.rows) ASSERT_TRUE(row.x == 0 && row.y == 1 && row.z == 0 && row.w == 0);
            ASSERT_TRUE(item.range[0] == 0.0f && item.range[1] == 1.0f);
            for (const Vector4& row : item.tailRows) ASSERT_TRUE(row.x == 0 && row.y == 0 && row.z == 0 && row.w == 1);
            ASSERT_EQ(item.viewDepth, 0.0f);
            ASSERT_EQ(item.flags, 0u);
        }
    }
}

TEST(SceneDrawContext, ThePlainBoxTestWritesTheClassAndKeepsWhatIsNotOutside) {
    Frustum frustum;
    Matrix4x4 projection;
    // With the identity view this is a box in world space: x and y from -10 to 10, z from 1 to
    // 100.
    BuildOrthographicMatrix(projection, -10, 10, -10, 10, 1.0f, 100.0f);
    Frustum::SetFromMatrix(frustum, Matrix4x4::Identity(), projection);
    struct Case {
        Vector3 centre;
        float half;
        uint8_t want;
    };
    // Half extent 1 spans z 49 to 51 and lies wholly inside, class 1. Half extent 30 reaches x -30
    // to 30 and crosses the sides, class 2. The last two miss the volume, at x 38 to 42 and z -22
    // to -18, class 0.
    const Case cases[] = {{{0, 0, 50}, 1, 1}, {{0, 0, 50}, 30, 2}, {{40, 0, 50}, 2, 0}, {{0, 0, -20}, 2, 0}};
    // 9 is no class, so a result that was never written is told apart from an outside box's 0.
    uint8_t classes[4] = {9, 9, 9, 9};
    for (size_t i = 0; i < 4; ++i) {
        OrientedBox box;
        box.centre = cases[i].centre;
        box.halfExtents = {cases[i].half, cases[i].half, cases[i].half};
        EXPECT_EQ(SceneDrawContext::PlainBoxTest(i, box, frustum, classes), cases[i].want != 0) << i;
        EXPECT_EQ(classes[i], cases[i].want) << i;
    }
}

// A failed command gives no lines, which the caller's line count then catches.
std::vector<std::vector<double>> PythonLines() {
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/point_light_reference.py", &status));
    std::vector<std::vector<double>> lines;
    for (std::string line; status == 0 && std::getline(out, line);) {
        std::istringstream in(line);
        std::vector<double> values;
        // Reading stops at the first field that is not a number, leaving a short line for the
        // callers' size checks.
        for (double v; in >> v;) values.push_back(v);
        lines.push_back(values);
    }
    return lines;
}

TEST(SceneDrawContext, PointLightPrioritiesMatchPython) {
    const auto lines = PythonLines();
    ASSERT_EQ(lines.size(), 1001u);
    ASSERT_EQ(lines[0].size(), 19u);
    ViewCamera view;
    view.position = {float(lines[0][0]), float(lines[0][1]), float(lines[0][2])};
    for (int i = 0; i < 16; ++i) view.view.m[i] = float(lines[0][size_t(3 + i)]);
    auto renderer = MakeRenderer();
    SceneDrawContext context(renderer.get(), 16, 0);
    auto settings = std::make_shared<ScenePointLightSettings>();
    auto offSettings = std::make_shared<ScenePointLightSettings>();
    offSettings->enabled = 0;
    // Keeps the lights alive past their loop pass, so the expiry checked at the end comes from the
    // clear.
    std::vector<std::shared_ptr<ScenePointLight>> lights;
    size_t added = 0;
    for (size_t n = 1; n < lines.size(); ++n) {
        const std::vector<double>& c = lines[n];
        ASSERT_EQ(c.size(), 14u);
        auto light = std::make_shared<ScenePointLight>();
        light->weight = float(c[7]);
        light->enabled = uint8_t(c[8]);
        light->settings = c[9] != 0 ? settings : offSettings;
        lights.push_back(light);
        context.SetCandidateReference({float(c[0]), float(c[1]), float(c[2])});
        const Sphere sphere{{float(c[3]), float(c[4]), float(c[5])}, float(c[6])};
        const size_t before = context.Candidates().size();
        context.AddPointLightCandidate(view, light, sphere, float(c[10]), float(c[11]));
        // Candidates pile up over the whole loop, so the growth is compared, 0 or 1. It must hold
        // before back() can be taken for this light's entry.
        ASSERT_EQ(context.Candidates().size() - before, size_t(c[12])) << "light " << n;
        if (c[12] != 0) {
            ++added;
            // The expected value passes through a double, which is exact for integers up to 2 to
            // the 53rd.
            EXPECT_EQ(context.Candidates().back().priority, uint64_t(c[13])) << "light " << n;
            EXPECT_EQ(context.Candidates().back().light.lock(), light);
        }
    }
    // Of the 1000 lights a fair share must be added and a fair share refused, or one of the
    // outcomes would hardly be tested.
    EXPECT_GT(added, 300u);
    EXPECT_LT(added, 900u);
    // The candidates hold weak references only.
    lights.clear();
    EXPECT_TRUE(context.Candidates().front().light.expired());
}

}  // namespace
}  // namespace mrv
