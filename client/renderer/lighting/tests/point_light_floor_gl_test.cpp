// A floor under one shadow-casting point light with a box between them, on Mesa: the box is
// queued for the six cube faces of the light's atlas allocation and drawn by the face passes with
// the point-light shadow program (program 4); the depth the box leaves toward the floor is read
// back, and floor points shaded through PointLightShadowAtten with the block's uploaded constants
// and the atlas equal point_light_floor_reference.py: the light's term where the light sees the
// floor, the term times min(1, 1 - strength) in the box's shadow. Once with the driver's depth
// clamping and once with it hidden from the device.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Renderable.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/models/ModelGeometryTypes.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/ShaderSnippets.h"
#include "client/renderer/shaders/ShaderSourceStream.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr uint8_t kPassBlock = 36, kViewTransforms = 71, kShadowsBlock = 35;
constexpr int32_t kFace = 128;
constexpr float kStrength = 0.75f;

struct Reference {
    std::map<std::string, std::vector<float>> lines;  // the single lines by their first word
    std::vector<std::vector<float>> faces;           // face f's view
    std::vector<std::vector<float>> points;          // x y z shadowed expected
};

Reference LoadReference() {
    int status = -1;
    const std::string out = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                                 "/tests/point_light_floor_reference.py " + std::to_string(kStrength) +
                                                 " " + std::to_string(kFace),
                                             &status);
    EXPECT_EQ(status, 0);
    Reference r;
    r.faces.resize(6);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<float> values;
        for (double v; fields >> v;) values.push_back(float(v));
        if (name == "face" && !values.empty() && values[0] >= 0 && values[0] < 6) {
            r.faces[size_t(values[0])].assign(values.begin() + 1, values.end());
        } else if (name == "point") {
            r.points.push_back(values);
        } else {
            r.lines[name] = values;
        }
    }
    return r;
}

Matrix4x4 MatrixOf(const std::vector<float>& v) {
    Matrix4x4 m;
    for (int i = 0; i < 16 && i < int(v.size()); ++i) m.m[i] = v[size_t(i)];
    return m;
}

// The box as a model part: 16-bit positions in world units (vertex scale 1), zero vertex
// records, drawn by the point-light shadow program with the face's view-projection.
class OccluderItem final : public DrawItem {
public:
    OccluderItem(const float lo[3], const float hi[3], ShaderProgram_OGL& program, const EffectMask& mask)
        : m_program(program), m_mask(mask) {
        OrientedBox::FromAABB(bounds, AABB{{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}});
        flags = 1 | 2;
        QuantisedPosition corners[8];
        for (int i = 0; i < 8; ++i) {
            corners[i].x = int16_t(std::lround((i & 1) ? hi[0] : lo[0]));
            corners[i].y = int16_t(std::lround((i & 2) ? hi[1] : lo[1]));
            corners[i].z = int16_t(std::lround((i & 4) ? hi[2] : lo[2]));
        }
        const ModelPartVertex records[8]{};
        // Two triangles on each side of the box.
        const uint16_t sides[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        EXPECT_TRUE(m_positions.Create(sizeof(corners), 0, corners));
        EXPECT_TRUE(m_records.Create(sizeof(records), 0, records));
        EXPECT_TRUE(m_indices.Create(sizeof(sides), 0, sides, GL_UNSIGNED_SHORT));
    }
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& templateItem, RenderViewDesc& view, int32_t, EffectBlockSet& effects) override {
        // As a model part whose program is still being built: nothing is recorded.
        if (!ready) return;
        DeferredRenderContext_OGL& context = *GetRenderDevice()->GetMainContext();
        RenderItem item;
        item.CopyFrom(templateItem);
        RenderStateSet* set = item.GetStateSet();
        set->m_program = &m_program;
        set->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        effects.BindUsed(item, context, m_program, m_mask);
        const Matrix4x4 world = Matrix4x4::Identity();
        const Matrix4x4 model = world * view.camera.viewProjection;
        SetUniformMatrix4fv(&m_program, m_program.GetUniformLocation(UniformName("uModelMatrix")), 1, model.m);
        SetUniformMatrix4fv(&m_program, m_program.GetUniformLocation(UniformName("uWorldMatrix")), 1, world.m);
        SetUniform1f(&m_program, m_program.GetUniformLocation(UniformName("uVertexScale")), 1.0f);
        const Buffer_OGL* streams[2] = {&m_positions, &m_records};
        item.GetGeometry()->SetVertexBuffers(&ModelVertexLayout::Get(), 2, streams);
        item.GetGeometry()->SetIndexBuffer(&m_indices);
        context.DrawIndexed(item, GL_TRIANGLES, 36, 0);
        ++draws;
        item.Reset();
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

    static inline int draws = 0;
    static inline bool ready = true;

private:
    ShaderProgram_OGL& m_program;
    EffectMask m_mask;
    VertexBuffer_OGL m_positions;
    VertexBuffer_OGL m_records;
    IndexBuffer_OGL m_indices;
};

class Slot13 final : public TextureSlotAllocator {
public:
    int32_t AcquireTextureSlot(uint32_t id) override { return id == 13 ? 3 : -1; }
};

// The face passes with the driver's depth clamping, and with it hidden (the caster program's
// vertex stage then keeps the casters inside the clip range itself).
struct ClampCase {
    const char* name;
    bool depthClamp;
};

class PointLightFloorGL : public test::HalDeviceSuite, public testing::WithParamInterface<ClampCase> {
protected:
    void SetUp() override {
        savedMemory = s_device->m_videoMemoryLevel;
        s_device->m_videoMemoryLevel = 4;
        renderer = test::MakeBareRenderer();
        effects = std::make_unique<EffectBlockSet>(nullptr);
        effects->SetTextureSlots(&slots);
        auto made = std::make_unique<PointLightShadows>(nullptr, effects.get());
        block = made.get();
        block->SetDeviceServices(&targets);
        effects->ReplaceBlockForTest(kShadowsBlock, std::move(made), true);
        auto pass = std::make_unique<PointLightShadowPassBlock>(nullptr, effects.get());
        passBlock = pass.get();
        effects->ReplaceBlockForTest(kPassBlock, std::move(pass), true);
        auto transforms = std::make_unique<ViewTransforms>(nullptr, effects.get());
        viewBlock = transforms.get();
        effects->ReplaceBlockForTest(kViewTransforms, std::move(transforms), true);
    }
    void TearDown() override {
        // What a case leaves allocated goes back to the atlas before the blocks go.
        if (block != nullptr) {
            for (ShadowMapAllocation* live : block->Atlas().Live()) block->Atlas().Release(live);
        }
        effects.reset();
        renderer.reset();
        targets.ReleaseAll();
        s_device->m_videoMemoryLevel = savedMemory;
    }

    // The three blocks updated and enabled, and the light's allocation at level 0 of an atlas
    // of one light and one level; null when a step fails.
    ShadowMapAllocation* AllocateTheLight() {
        if (!block->Update() || !passBlock->Update() || !viewBlock->Update()) return nullptr;
        for (uint8_t index : {kShadowsBlock, kPassBlock, kViewTransforms}) effects->SetEnabled(index, true);
        ShadowMapAtlasSettings settings;
        settings.maximumLights = 1;
        settings.levels = 1;
        settings.faceSize = kFace;
        if (!block->Atlas().Initialise(settings, &targets)) return nullptr;
        ShadowMapAllocation* allocation = block->Atlas().Allocate();
        if (allocation) allocation->SetLevel(0);
        return allocation;
    }
    // The face program as the model parts ask for it in a point-light shadow view, its blocks bound.
    void MakeFaceProgram(ShaderProgram_OGL& program, EffectMask& mask) {
        mask.Set(kPassBlock);
        mask.Set(kViewTransforms);
        ASSERT_TRUE(program.CreateFromSource(test::VertexText(4, mask.words), test::FragmentText(4, mask.words),
                                             ModelVertexLayout::Get(), 0));
        program.WaitUntilReady();
        ASSERT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
        effects->BindUniformBlocks(program, mask);
    }

    int32_t savedMemory = 0;
    RenderTargetManager targets{"PointLightFloorTargets", 8, -1};
    Slot13 slots;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<EffectBlockSet> effects;
    PointLightShadows* block = nullptr;
    PointLightShadowPassBlock* passBlock = nullptr;
    ViewTransforms* viewBlock = nullptr;
};

TEST_P(PointLightFloorGL, TheBoxDrawnIntoTheAtlasShadowsTheFloorAsTheReference) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    const ClampCase& c = GetParam();
    if (c.depthClamp && !s_device->m_hasDepthClamp) GTEST_SKIP() << "the driver has no depth clamping";
    test::CapabilityOverride clamp(&RenderDevice_OGL::m_hasDepthClamp, c.depthClamp);
    if (!c.depthClamp) {
        // The state cache leaves depth clamping alone once the device has none: turn it off.
        ASSERT_TRUE(Context().ExecuteAndWait([](DeferredRenderContext_OGL&) { glDisable(GL_DEPTH_CLAMP); }).value);
    }
    const Reference ref = LoadReference();
    const std::vector<float>& light = ref.lines.at("light");
    const std::vector<float>& box = ref.lines.at("box");
    ASSERT_EQ(light.size(), 4u);
    ASSERT_EQ(box.size(), 6u);
    ASSERT_GT(ref.points.size(), 20u);
    const float range = light[3];

    ASSERT_TRUE(block->IsAvailable());
    ShadowMapAllocation* allocation = AllocateTheLight();
    ASSERT_NE(allocation, nullptr);
    ShadowMapAtlas& atlas = block->Atlas();
    LightShadowRecord record = allocation->Light();
    record.strength = kStrength;
    allocation->SetLight(record);

    EffectMask faceMask;
    ShaderProgram_OGL faceProgram{"PointShadowFace"};
    ASSERT_NO_FATAL_FAILURE(MakeFaceProgram(faceProgram, faceMask));

    RenderQueueSet queues(nullptr, {}, 0, 0);
    test::CountingRenderable owner;
    queues.Queue(kPassPointLightShadow, 0).PushBackGrow(
        RenderQueueEntry(1, new OccluderItem(&box[0], &box[3], faceProgram, faceMask), &owner));

    OccluderItem::draws = 0;
    ASSERT_TRUE(Context().BeginFrame());
    for (int f = 0; f < 6; ++f) {
        ASSERT_EQ(ref.faces[size_t(f)].size(), 16u) << f;
        const int32_t* rect = allocation->Levels()[0].viewports[f];
        RenderViewDesc view;
        ViewCamera camera;
        camera.position = {light[0], light[1], light[2]};
        camera.view = MatrixOf(ref.faces[size_t(f)]);
        camera.projection = MatrixOf(ref.lines.at("projection"));
        camera.viewProjection = camera.view * camera.projection;
        view.camera.Assign(camera);
        view.camera.nearClip = 0.1f;
        view.camera.farClip = range;
        view.viewports.PushBack(Viewport{rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f});
        view.renderTarget = atlas.Target();
        for (int k = 0; k < 3; ++k) view.lightPosition[k] = light[size_t(k)];
        PointLightShadowPass& face = allocation->Face(f);
        RenderItem item;
        ASSERT_TRUE(face.PrepareWork(item, Context(), *effects, view, queues.Slots())) << "face " << f;
        face.Render(*renderer, item, *effects, view, queues.Slots());
        item.Reset();
    }
    Context().EndFrame();
    EXPECT_EQ(OccluderItem::draws, 6) << "each face draws the box";
    queues.Clear();

    // The depth toward the box's top: |d|^2 / range^2 of python's first hit, in the face texel.
    const std::vector<float>& depthCase = ref.lines.at("depth");
    ASSERT_EQ(depthCase.size(), 4u);
    const int32_t* rect = allocation->Levels()[0].viewports[int(depthCase[0])];
    const int32_t side = atlas.TextureSide();
    std::vector<float> depths(size_t(side) * size_t(side), -1.0f);
    ASSERT_TRUE(Context()
                    .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                        glBindTexture(GL_TEXTURE_2D, atlas.Target()->GetDepthTexture()->GetGLName());
                        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
                        glBindTexture(GL_TEXTURE_2D, 0);
                    })
                    .value);
    const int32_t tx = rect[0] + int32_t(depthCase[1]), ty = rect[1] + int32_t(depthCase[2]);
    EXPECT_NEAR(depths[size_t(ty) * size_t(side) + size_t(tx)], depthCase[3], 1e-5f) << "texel " << tx << ", " << ty;

    block->UploadConstants();
    const int32_t slot = allocation->Id();
    ASSERT_GE(slot, 0);
    const int n = int(ref.points.size());
    std::vector<float> points;
    for (const auto& p : ref.points) points.insert(points.end(), {p[0], p[1], p[2], 1.0f});
    for (int quality = 31; quality <= 34; ++quality) {
        SCOPED_TRACE(testing::Message() << "quality bit " << quality);
        const uint64_t none[2] = {0, 0};
        const uint64_t defines[2] = {1ull << quality, 0};
        ShaderSourceStream vs(GL_VERTEX_SHADER, none);
        vs << "attribute vec3 aPos;\nvoid main()\n{\n    gl_Position = vec4(aPos, 1.0);\n}\n";
        ShaderSourceStream fs(GL_FRAGMENT_SHADER, defines);
        std::ostringstream o;
        ShaderSnippets::WritePointLightShadowConstants(o);
        ShaderSnippets::WritePointLightShadowMapping(o);
        o << "uniform highp vec4 uPoints[" << n << "];\nuniform highp vec4 uLight;\n"
          << "void main()\n{\n    highp vec4 p = uPoints[int(gl_FragCoord.x)];\n"
          << "    highp vec3 L = uLight.xyz - p.xyz;\n    highp float d2 = dot(L, L);\n"
          << "    highp vec3 dir = normalize(L);\n    highp float inv = 1.0 / (uLight.w * uLight.w);\n"
          << "    float term = (1.0 - min(1.0, d2 * inv)) * max(0.0, dir.y);\n"
          << "    float shadow = PointLightShadowAtten(dir, 0.0, d2, inv, uPointLightSMConsts[" << slot
          << "], uPointLightShadowMap);\n"
          << "    gl_FragColor = vec4(term * shadow, shadow, term, 1.0);\n}\n";
        fs << o.str();
        test::Pass pass;
        ASSERT_TRUE(pass.Build(vs.Text(), fs.Text())) << pass.program.GetLastError();
        RenderTargetHandle target = test::MakeTarget(n, 1, 1);
        RenderItem item;
        pass.quad.Fill(item, &pass.program, target.get());
        block->BindUniformBlock(pass.program);
        block->Bind(item, Context(), pass.program);
        SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uPoints[0]")), uint32_t(n),
                      points.data(), 0);
        SetUniform4fv(&pass.program, pass.program.GetUniformLocation(UniformName("uLight")), 1, light.data(), 0);
        ASSERT_TRUE(Context().BeginFrame());
        Context().DrawIndexed(item, GL_TRIANGLES, 6, 0);
        Context().EndFrame();
        const std::vector<float> got = test::ReadFloatPixels(Context(), *target, n, 1);
        item.Reset();
        ASSERT_EQ(got.size(), size_t(n) * 4);
        int shadowed = 0;
        for (int i = 0; i < n; ++i) {
            const std::vector<float>& p = ref.points[size_t(i)];
            shadowed += p[3] != 0.0f;
            EXPECT_NEAR(got[size_t(i) * 4], p[4], 1e-4f)
                << "floor (" << p[0] << ", " << p[2] << ") " << (p[3] != 0.0f ? "in the box's shadow" : "lit")
                << ": shadow term " << got[size_t(i) * 4 + 1] << ", light term " << got[size_t(i) * 4 + 2];
        }
        EXPECT_GT(shadowed, 4);
        EXPECT_GT(n - shadowed, 4);
    }
    for (ShadowMapAllocation* live : atlas.Live()) atlas.Release(live);
}

// The face straight below the light, whose box draws nothing while its program is not ready:
// the face is drawn again the next frame rather than skipped with its items and view unchanged;
// once the box draws, the face holds the reference's depth toward it and the frame after skips it.
TEST_P(PointLightFloorGL, AFaceWhoseCasterDrewNothingIsDrawnAgainUntilItDraws) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    const ClampCase& c = GetParam();
    if (c.depthClamp && !s_device->m_hasDepthClamp) GTEST_SKIP() << "the driver has no depth clamping";
    test::CapabilityOverride clamp(&RenderDevice_OGL::m_hasDepthClamp, c.depthClamp);
    if (!c.depthClamp) {
        ASSERT_TRUE(Context().ExecuteAndWait([](DeferredRenderContext_OGL&) { glDisable(GL_DEPTH_CLAMP); }).value);
    }
    const Reference ref = LoadReference();
    const std::vector<float>& light = ref.lines.at("light");
    const std::vector<float>& box = ref.lines.at("box");
    const std::vector<float>& depthCase = ref.lines.at("depth");
    ASSERT_EQ(light.size(), 4u);
    ASSERT_EQ(box.size(), 6u);
    ASSERT_EQ(depthCase.size(), 4u);
    const int f = int(depthCase[0]);
    ASSERT_EQ(ref.faces[size_t(f)].size(), 16u);

    ShadowMapAllocation* allocation = AllocateTheLight();
    ASSERT_NE(allocation, nullptr);
    ShadowMapAtlas& atlas = block->Atlas();

    EffectMask faceMask;
    ShaderProgram_OGL faceProgram{"PointShadowFace"};
    ASSERT_NO_FATAL_FAILURE(MakeFaceProgram(faceProgram, faceMask));

    const int32_t* rect = allocation->Levels()[0].viewports[f];
    RenderViewDesc view;
    ViewCamera camera;
    camera.position = {light[0], light[1], light[2]};
    camera.view = MatrixOf(ref.faces[size_t(f)]);
    camera.projection = MatrixOf(ref.lines.at("projection"));
    camera.viewProjection = camera.view * camera.projection;
    view.camera.Assign(camera);
    view.camera.nearClip = 0.1f;
    view.camera.farClip = light[3];
    view.viewports.PushBack(Viewport{rect[0], rect[1], rect[2], rect[3], 0.0f, 1.0f});
    view.renderTarget = atlas.Target();
    for (int k = 0; k < 3; ++k) view.lightPosition[k] = light[size_t(k)];

    test::CountingRenderable owner;
    PointLightShadowPass& face = allocation->Face(f);
    const int32_t tx = rect[0] + int32_t(depthCase[1]), ty = rect[1] + int32_t(depthCase[2]);
    // One frame of the face with the box queued: whether the face was drawn, and the texel.
    const auto frame = [&](bool ready, bool& drawn) {
        RenderQueueSet queues(nullptr, {}, 0, 0);
        queues.Queue(kPassPointLightShadow, 0).PushBackGrow(
            RenderQueueEntry(1, new OccluderItem(&box[0], &box[3], faceProgram, faceMask), &owner));
        OccluderItem::ready = ready;
        EXPECT_TRUE(Context().BeginFrame());
        RenderItem item;
        drawn = face.PrepareWork(item, Context(), *effects, view, queues.Slots());
        if (drawn) face.Render(*renderer, item, *effects, view, queues.Slots());
        item.Reset();
        Context().EndFrame();
        queues.Clear();
        float depth = -1.0f;
        EXPECT_TRUE(Context()
                        .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                            test::WithFramebufferBound(atlas.Target()->GetFramebuffer(), [&] {
                                glReadPixels(tx, ty, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
                            });
                        })
                        .value);
        return depth;
    };
    struct Step {
        bool ready;
        bool drawn;
        float depth;  // negative: the reference's depth toward the box
    };
    const Step steps[] = {
        {false, true, 1.0f},   // new: drawn, but the box records nothing: the clear stays
        {false, true, 1.0f},   // the same items and view, the box still not ready: drawn again
        {true, true, -1.0f},   // the box draws: its depth
        {true, false, -1.0f},  // nothing changed and everything drew: skipped, the depth kept
    };
    OccluderItem::draws = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        bool drawn = false;
        const float depth = frame(steps[i].ready, drawn);
        EXPECT_EQ(drawn, steps[i].drawn);
        EXPECT_NEAR(depth, steps[i].depth < 0.0f ? depthCase[3] : steps[i].depth, 1e-5f);
    }
    EXPECT_EQ(OccluderItem::draws, 1);
    EXPECT_EQ(face.draws, 3u);
    EXPECT_EQ(face.skips, 1u);
    OccluderItem::ready = true;
}

INSTANTIATE_TEST_SUITE_P(Clamp, PointLightFloorGL,
                         testing::Values(ClampCase{"DriverDepthClamp", true}, ClampCase{"DepthClampHidden", false}),
                         [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrv
