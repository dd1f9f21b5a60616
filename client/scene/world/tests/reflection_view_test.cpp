// The reflection view's map from the target pool (depth formats by description, the kept
// description), its camera and frustum, the screen bounds of water boxes; the viewport helper,
// the pick query's two set-ups and the shared-reference record.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/scene/world/PickQuery.h"
#include "client/renderer/lighting/ReflectionView.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// A pool that records each request and answers with the target the test gives it.
class RecordingPool final : public RenderTargetManager {
public:
    RecordingPool() : RenderTargetManager("GlobalRTManager", 8, -1) {}
    struct Request {
        std::string name;
        uint32_t textureTarget = 0;
        TextureDesc colour;
        int32_t colourCount = 0;
        bool hasDepth = false;
        TextureDesc depth;
    };
    // Creates nothing on the device: it notes the request and returns the prepared answer, which
    // is empty until a test sets it and then looks like a failed acquire. At least one colour
    // description is required, since the first is read unchecked.
    RenderTargetHandle Acquire(const char* name, uint32_t textureTarget, const TextureDesc* colours,
                               int32_t colourCount, const TextureDesc* depth, uint32_t) override
    {
        Request r{name, textureTarget, colours[0], colourCount, depth != nullptr, depth ? *depth : TextureDesc{}};
        requests.push_back(r);
        return answer;
    }
    // Empties the caller's handle after counting, so the caller's reference is gone, while the
    // pool's own answer keeps the target alive.
    void Release(RenderTargetHandle& handle) override
    {
        ++releases;
        handle.reset();
    }
    std::vector<Request> requests;
    RenderTargetHandle answer;
    int releases = 0;
};

TEST(ReflectionViewMap, DepthFormatsByDescription)
{
    // Depth bits, stencil bits and the depth format expected for them. A format of 0 means that
    // the request must carry no depth description, as for 20 bits, which match no format.
    struct Case {
        int32_t depth, stencil, format;
    };
    for (const Case& c : {Case{16, 0, 22}, Case{32, 0, 12}, Case{24, 8, 14}, Case{24, 0, 15}, Case{20, 0, 0},
                          Case{0, 0, 0}}) {
        // A new pool for each case, so that the request count of 1 and the entry at index 0 belong
        // to this case alone.
        RecordingPool pool;
        ReflectionView view(&pool);
        // The pool's answer is empty, so the call fails, but only after the request was recorded.
        // That lets the formats be checked without a device.
        EXPECT_FALSE(view.AcquireMap({512, 256, c.depth, c.stencil}));
        ASSERT_EQ(pool.requests.size(), 1u);
        const RecordingPool::Request& r = pool.requests[0];
        EXPECT_EQ(r.name, "ReflectionMap");
        EXPECT_EQ(r.textureTarget, 3553u);
        EXPECT_EQ(r.colourCount, 1);
        EXPECT_EQ(r.colour.width, 512);
        EXPECT_EQ(r.colour.height, 256);
        EXPECT_EQ(r.colour.depth, 1);
        EXPECT_EQ(r.colour.format, 7);
        EXPECT_EQ(r.colour.samples, 1);
        EXPECT_EQ(r.hasDepth, c.format != 0) << c.depth << " " << c.stencil;
        if (r.hasDepth) {
            EXPECT_EQ(r.depth.format, c.format) << c.depth << " " << c.stencil;
            EXPECT_EQ(r.depth.width, 512);
            EXPECT_EQ(r.depth.height, 256);
        }
    }
}

TEST(ReflectionViewMap, AFailedCreateKeepsThePreviousDescription)
{
    ASSERT_TRUE(test::InitHalTestProcess());
    std::unique_ptr<RenderDevice_OGL> device = test::MakeDevice(false, 64, 64);
    ASSERT_NE(device, nullptr);
    // Real targets need the device and the render HAL, in this order. The pool and the view live
    // in an inner scope so that their targets are gone before both are shut down in reverse.
    InitialiseRenderHAL(HalPoolSizes());
    {
        RecordingPool pool;
        ReflectionView view(&pool);
        EXPECT_EQ(view.MapDesc().width, 2048);
        EXPECT_EQ(view.MapDesc().depthBits, 16);
        // The pool does hand out a target here, so this covers a failure that comes after the
        // acquire: a target that was never created must be refused as well.
        pool.answer = MakeSharedRenderTarget();  // no framebuffer
        EXPECT_FALSE(view.CreateMap({1024, 1024, 24, 8}));
        EXPECT_EQ(view.MapDesc().width, 2048) << "a failed create keeps the description";
        EXPECT_EQ(view.GetColourTexture(), nullptr);

        pool.answer = MakeSharedRenderTarget();
        // The target is 16 by 16 while the map is asked for as 1024 by 512. The description
        // checked below therefore comes from the request and not from the target's real size.
        ASSERT_TRUE(pool.answer->CreateSimple(16, 16, 7, false, false, 16, 0, 0).value);
        EXPECT_TRUE(view.CreateMap({1024, 512, 24, 8}));
        EXPECT_EQ(view.MapDesc().width, 1024);
        EXPECT_EQ(view.MapDesc().height, 512);
        EXPECT_EQ(view.MapDesc().stencilBits, 8);
        EXPECT_EQ(view.GetMapTarget(), pool.answer);
        EXPECT_NE(view.GetColourTexture(), nullptr);

        view.ReleaseMap();
        EXPECT_EQ(pool.releases, 1);
        view.DropMap();
        EXPECT_EQ(view.GetMapTarget(), nullptr);
        // The pool still shares the target through its answer. This reference has to go while the
        // HAL is running, as the view's did with DropMap.
        pool.answer.reset();
    }
    ShutdownRenderHAL();
    device.reset();
}

TEST(ReflectionViewBounds, TheOriginIsAlwaysInside)
{
    ReflectionView view(nullptr);
    // A minimum of FLT_MAX lies above any point's coordinates, so the first point taken in
    // replaces it. The w of -1 is no part of the box and is still -1 after boxes are added.
    EXPECT_EQ(view.BoundsMin().x, FLT_MAX) << "empty before the first reset";
    EXPECT_EQ(view.BoundsMax().w, -1.0f);
    // An identity view-projection maps x, y, z in -1..1 to 0..1.
    ViewConstants camera;
    camera.Build(Matrix4x4::Identity(), Matrix4x4::Identity());
    view.SetView(camera, RenderViewDesc());
    view.ResetBounds();
    OrientedBox box;
    box.centre = Vector3{0.0f, 0.0f, 0.0f};
    box.halfExtents = Vector3{0.5f, 0.5f, 0.2f};
    view.AddBoundsBox(box);  // x, y 0.25..0.75, depth 0.4..0.6
    // The box alone would give a minimum of 0.25, 0.25, 0.4. It stays at 0 because the reset
    // starts the bounds at the origin, and a box can only widen them.
    const Vector4 wantMin{0.0f, 0.0f, 0.0f, 0.0f}, wantMax{0.75f, 0.75f, 0.6f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(view.BoundsMin()[i], wantMin[i]) << i;
        EXPECT_FLOAT_EQ(view.BoundsMax()[i], wantMax[i]) << i;
    }
    // A turned box: its world extent is the sum of its axes' extents.
    OrientedBox turned;
    turned.centre = Vector3{0.2f, 0.0f, 0.0f};
    turned.halfExtents = Vector3{0.4f, 0.1f, 0.1f};
    const float h = 0.70710678f;
    turned.axes = Matrix3x3::FromRows({h, h, 0.0f}, {-h, h, 0.0f}, {0.0f, 0.0f, 1.0f});
    view.AddBoundsBox(turned);
    // Both extents are 0.5 x 0.7071, about 0.354. The right edge is at 0.2 + 0.354 = 0.554 and
    // maps to 0.777, past the old 0.75, so x grows; the top edge maps to 0.677 and leaves y as it
    // was.
    const float extentX = 0.4f * h + 0.1f * h, extentY = 0.4f * h + 0.1f * h;
    EXPECT_NEAR(view.BoundsMax().x, 0.5f * (0.2f + extentX) + 0.5f, 1e-6f);
    EXPECT_NEAR(view.BoundsMax().y, 0.75f, 1e-6f) << "0.5 x " << extentY << " + 0.5 stays below 0.75";
    // A NaN corner changes nothing.
    OrientedBox bad;
    bad.centre = Vector3{std::nanf(""), 0.0f, 0.0f};
    const Vector4 before = view.BoundsMax();
    // Comparisons with NaN are false, so a coordinate that is NaN can replace neither bound. One
    // let through would spoil the bounds for every later box.
    view.AddBoundsBox(bad);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.BoundsMax()[i], before[i]) << i;
}

TEST(ReflectionViewCamera, SetViewKeepsBothCamerasAndTheFrustum)
{
    ReflectionView view(nullptr);
    Matrix4x4 reflectionView = Matrix4x4::Translation(Vector3{1.0f, -2.0f, 3.0f});
    Matrix4x4 reflectionProjection = Matrix4x4::Scaling(Vector3{0.5f, 0.25f, 0.1f});
    ViewConstants reflection;
    reflection.Build(reflectionView, reflectionProjection);
    RenderViewDesc desc;
    // Differs from the reflection's projection on every axis, so a mix-up of the two cameras shows
    // in the checks.
    desc.camera.projection = Matrix4x4::Scaling(Vector3{2.0f, 3.0f, 4.0f});
    view.SetView(reflection, desc);
    EXPECT_EQ(view.Camera().view, reflectionView);
    EXPECT_EQ(view.Camera().projection, reflectionProjection);
    EXPECT_EQ(view.MainProjectionCamera().view, reflectionView);
    EXPECT_EQ(view.MainProjectionCamera().projection, desc.camera.projection);
    // Row vectors: the view-projection is view x projection.
    EXPECT_EQ(view.MainProjectionCamera().viewProjection, reflectionView * desc.camera.projection);
    Frustum expected;
    // The frustum is expected from the reflection's own projection, not from the main view's,
    // although the view keeps both cameras.
    Frustum::SetFromMatrix(expected, reflectionView, reflectionProjection);
    EXPECT_EQ(view.GetFrustum().matrix, expected.matrix);
}

TEST(WorldViewHelpers, ViewportPickQueryAndSharedRecord)
{
    const Viewport v = MakeViewport(640, 360);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 360);
    EXPECT_EQ(v.nearDepth, 0.0f);
    EXPECT_EQ(v.farDepth, 1.0f);

    PickQuery query;
    EXPECT_EQ(query.mode, PickQuery::kCandidateValues);
    EXPECT_TRUE(query.hits.empty());
    // Room is reserved up front, so adding hits up to kHitRoom does not reallocate the list.
    EXPECT_GE(query.hits.capacity(), PickQuery::kHitRoom);
    PickContext context;
    context.rows[2][3] = 7.5f;
    context.values[1] = 42;
    const float second[2] = {3.0f, 4.0f};
    query.SetRayPair(context, Vector4{1.0f, 2.0f, 3.0f, 4.0f}, second);
    EXPECT_EQ(query.mode, PickQuery::kRayPair);
    EXPECT_EQ(query.context.rows[2][3], 7.5f);
    EXPECT_EQ(query.context.values[1], 42);
    EXPECT_EQ(query.ray.w, 4.0f);
    EXPECT_EQ(query.secondRay[1], 4.0f);
    const float first[2] = {5.0f, 6.0f};
    // Used on the same query after SetRayPair, so the call must also switch the mode back and
    // replace the earlier ray, not only fill in the candidate values.
    query.SetCandidate(context, Vector4{0.0f, 0.0f, 1.0f, 0.0f}, first, second);
    EXPECT_EQ(query.mode, PickQuery::kCandidateValues);
    EXPECT_EQ(query.candidateFirst[0], 5.0f);
    EXPECT_EQ(query.candidateSecond[1], 4.0f);
    EXPECT_EQ(query.ray.z, 1.0f);

    SharedRefRecord record;
    auto held = std::make_shared<int>(3);
    std::weak_ptr<int> watch = held;
    record.ref = held;
    // From here the record holds the only reference, so the expired watch below proves that Reset
    // let go of it.
    held.reset();
    record.words[0] = record.words[3] = 99;
    record.Reset();
    EXPECT_TRUE(watch.expired());
    for (uint64_t w : record.words) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace mrv
