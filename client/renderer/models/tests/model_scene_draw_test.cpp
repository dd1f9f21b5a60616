// Standard models served by the loopback content server, built to state 4 on an asset worker of
// a deferring Mesa device and drawn by Model::Render through a view with passes 3 and 4 into the
// main geometry pass: the box's near faces at their centres with the clear colour around it, and
// a blended part over an opaque one, against draw_expected.py's rasteriser; an L-shaped scenery
// model and an NPC figure that the content packer wrote from pick_render_expected.py, drawn in a
// flat colour each, and the model picker at the script's 50 points against the pixels read
// back and against the script's own coverage. The programs the
// parts resolve get this test's bodies in the renderer's shader manager: position x uVertexScale,
// uModelMatrix, a test view-projection, and the vertex colour.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ModelServedTestSupport.h"
#include "ModelTestSupport.h"
#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/ModelBillboard.h"
#include "client/renderer/models/ModelPicker.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "core/math/Colour.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

constexpr int kBox = 100;
constexpr int kOpaqueAndAlpha = 101;
constexpr int32_t kSide = 64;
constexpr unsigned kColourSeed = 7;

const char* const kSceneVertexBody =
    "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec4 aVertexColour;\n"
    "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\nuniform float uVertexScale;\n"
    "out vec4 vColour;\n"
    "void main() {\n"
    "    gl_Position = uTestViewProj * (uModelMatrix * vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0));\n"
    "    vColour = aVertexColour;\n"
    "}\n";

// The script's lines, each split into words.
using Lines = std::vector<std::vector<std::string>>;

// The lines a command prints, each split into words.
Lines CommandLines(const std::string& command)
{
    int status = -1;
    const std::string text = test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command << "\n" << text;
    Lines out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        out.emplace_back();
        for (std::string w; words >> w;) out.back().push_back(w);
    }
    return out;
}

Lines SceneExpected(int rand)
{
    return CommandLines(std::string(MRV_PYTHON) + " " + MRV_DRAW_EXPECTED + " --scene " + std::to_string(rand));
}

// The lines starting with the two words.
Lines Select(const Lines& lines, const char* first, const char* second)
{
    Lines out;
    for (const auto& l : lines) {
        if (l.size() >= 2 && l[0] == first && l[1] == second) out.push_back(l);
    }
    return out;
}

Matrix4x4 MatrixOf(const Lines& lines, const char* scene, const char* name)
{
    Matrix4x4 m;
    const Lines found = Select(lines, scene, name);
    EXPECT_EQ(found.size(), 1u) << scene << " " << name;
    if (found.size() != 1 || found[0].size() != 18) return m;
    for (int i = 0; i < 16; ++i) m.m[i] = std::stof(found[0][size_t(2 + i)]);
    return m;
}

void ExpectPixel(const std::vector<test::Pixel>& pixels, const std::vector<std::string>& line, size_t at, int tolerance)
{
    const int x = std::stoi(line[at]), y = std::stoi(line[at + 1]);
    const test::Pixel p = test::At(pixels, kSide, x, y);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(p[c], std::stoi(line[at + 2 + c]), tolerance) << line[0] << " " << line[1] << " " << line[2]
                                                                   << " at " << x << "," << y << " channel " << c;
    }
}

class ModelSceneDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(test::InitHalTestProcess());
        s_files = test::FetchStandardModels({kBox, kOpaqueAndAlpha});
    }
    static void TearDownTestSuite() { s_files.clear(); }

    void SetUp() override
    {
        ASSERT_EQ(s_files.size(), 2u);
        device = test::MakeDevice(true, kSide, kSide);
        ASSERT_NE(device, nullptr);
        context = device->GetMainContext();
        ASSERT_TRUE(context->Defers());
        InitialiseRenderHAL(HalPoolSizes());
        ModelVertexLayout::Get();
        BillboardVertexLayout::Get();
        // The colour table's gamma comes from rand(): its first value after a known seed goes to
        // the script too.
        std::srand(kColourSeed);
        rand = std::rand();
        std::srand(kColourSeed);
        BuildHslToRgbTable();

        table.Default() = MaterialRecord::DefaultOneLevel();
        table.Default().valid = 1;
        textures.SetMaterialTable(&table);
        build.materials = &table;
        build.materialContext.atlases = &textures.AtlasSet();
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 1, 0, AssetWorkerPool::kNoLimit);

        renderer = test::MakeBareRenderer();
        renderer->ModelGlobals().Initialise(*renderer);
        queues = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
        target = test::MakeTarget(kSide, kSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
        const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};  // the script's clear colour
        std::copy(std::begin(clear), std::end(clear), view.clearColour);
        view.clearFlags = kClearColour | kClearDepth;
        view.passMask = 0xFFFFFFFFu;
        view.AddPass(&occlusion);
        view.AddPass(&renderer->MainPass());
    }
    void TearDown() override
    {
        if (queues) queues->Clear();
        for (const std::shared_ptr<Model>& m : models) {
            for (PartHandle<ModelPart>& part : m->parts) part->geometry->ReleaseGpuResources();
        }
        models.clear();
        ours.clear();
        queues.reset();
        renderer.reset();
        target.reset();
        if (pool) pool->Shutdown();
        pool.reset();
        if (context != nullptr) context->ExecuteAndWait([](DeferredRenderContext_OGL&) { ShutdownRenderHAL(); });
        device.reset();
    }

    // The served model built up to state 4 by a worker of the pool.
    Model& BuildOnWorker(int id) { return BuildOnWorker(s_files.at(id), id); }
    Model& BuildOnWorker(const PacketT& file, int id)
    {
        auto job = std::make_shared<test::ModelFileJob>(std::make_shared<PacketT>(file), 4, &build);
        EXPECT_TRUE(pool->Submit(job));
        EXPECT_TRUE(test::WaitFor([&] {
            pool->PumpJobs();
            return job->State() == AssetJobState::Done;
        }));
        EXPECT_TRUE(job->task != nullptr && job->task->decoded);
        EXPECT_TRUE(job->task != nullptr && job->task->thread != std::this_thread::get_id());
        auto model = std::static_pointer_cast<Model>(job->Result());
        if (model == nullptr) {
            ADD_FAILURE() << "model " << id << " not built";
            model = std::make_shared<Model>();
        }
        EXPECT_EQ(model->buildState, ModelBuildState::Renderable) << id;
        models.push_back(model);
        return *model;
    }

    // The programs a model's parts resolved for passes 3 and 4, replaced by this test's bodies
    // under the same request keys (one replacement per distinct entry).
    void UseTestPrograms(Model& model)
    {
        const VertexLayout& layout = ModelVertexLayout::Get();
        for (PartHandle<ModelPart>& part : model.parts) {
            for (size_t k : {size_t(3), size_t(4)}) {
                ShaderProgramRef& ref = part->drawState.programs[k];
                if (!ref.program) continue;
                ShaderProgramEntryPtr& mine = ours[ref.program.get()];
                if (!mine) {
                    mine = std::make_shared<ShaderProgramEntry>();
                    mine->programNumber = ref.program->programNumber;
                    mine->effects[0] = ref.program->effects[0];
                    mine->effects[1] = ref.program->effects[1];
                    mine->id = ref.program->id;
                    mine->hasTexts = true;
                    const std::string vs = BuildGLSLHeader(GL_VERTEX_SHADER).str() + kSceneVertexBody;
                    const std::string fs = BuildGLSLHeader(GL_FRAGMENT_SHADER).str() + test::kAlphaTestedColourFragment;
                    EXPECT_TRUE(mine->program.CreateFromSource(vs, fs, layout, 0));
                    mine->program.WaitUntilReady();
                    mine->bound = true;
                    renderer->Shaders().FindOrInsert(ShaderRequestKey(mine->effects, mine->programNumber, layout.m_hash)) =
                        mine;
                    ours[mine.get()] = mine;
                }
                ref.program = mine;
            }
        }
    }

    // Submits the models through Model::Render, gives their programs this test's bodies, submits
    // again and records the main geometry pass into the cleared target (side x side); its pixels.
    std::vector<test::Pixel> Draw(const std::vector<Model*>& drawn, const Matrix4x4& viewProj, int32_t side = kSide)
    {
        queues->Clear();
        for (Model* m : drawn) m->Render(queues->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
        for (Model* m : drawn) UseTestPrograms(*m);
        queues->Clear();
        for (Model* m : drawn) m->Render(queues->Slots(), *renderer, view, renderer->EffectBlocks(), nullptr);
        for (auto& [entry, mine] : ours) {
            ShaderProgram_OGL& p = mine->program;
            SetUniformMatrix4fv(&p, p.GetUniformLocation(UniformName("uTestViewProj")), 1, viewProj.m, 0);
        }
        MainGeometryPass& pass = renderer->MainPass();
        test::RecordFrame(*context, [&] {
            RenderItem item;
            pass.PrepareFrame(*renderer, renderer->EffectBlocks(), view, queues->Slots());
            if (pass.PrepareWork(item, *context, renderer->EffectBlocks(), view, queues->Slots())) {
                pass.Render(*renderer, item, renderer->EffectBlocks(), view, queues->Slots());
            }
            item.Reset();
        });
        return test::ReadTarget(*context, view.renderTarget, side, side);
    }
    size_t Entries(int32_t slot, int32_t queue) { return queues->Queue(slot, queue).entries.size(); }

    static inline std::map<int, PacketT> s_files;
    std::unique_ptr<RenderDevice_OGL> device;
    DeferredRenderContext_OGL* context = nullptr;
    int rand = 0;
    MaterialTable table;
    TextureManager textures;
    ModelBuildContext build;
    std::unique_ptr<AssetWorkerPool> pool;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> queues;
    RenderTargetHandle target;
    RenderViewDesc view;
    std::vector<std::string> log;
    test::CountingPass occlusion{3, "occlusion", log};
    std::vector<std::shared_ptr<Model>> models;
    std::map<const ShaderProgramEntry*, ShaderProgramEntryPtr> ours;
};

// The box's three near faces at their centres, the target's corners clear.
void ExpectBox(const std::vector<test::Pixel>& pixels, const Lines& expected)
{
    ASSERT_EQ(pixels.size(), size_t(kSide * kSide));
    const Lines faces = Select(expected, "box", "face");
    ASSERT_EQ(faces.size(), 3u);
    for (const auto& face : faces) ExpectPixel(pixels, face, 3, 1);
    const Lines corners = Select(expected, "box", "corner");
    ASSERT_EQ(corners.size(), 4u);
    for (const auto& corner : corners) ExpectPixel(pixels, corner, 2, 1);
}

TEST_F(ModelSceneDraw, TheStandardBoxShowsItsNearFacesOnTheClearColour)
{
    const Lines expected = SceneExpected(rand);
    Model& box = BuildOnWorker(kBox);
    ASSERT_EQ(box.parts.size(), 1u);
    box.SetWorldTransform(MatrixOf(expected, "box", "world"));
    ExpectBox(Draw({&box}, MatrixOf(expected, "box", "viewproj")), expected);
    // Queued in both passes, drawn by the main pass from its opaque queue.
    EXPECT_EQ(Entries(3, 0), 1u);
    EXPECT_EQ(Entries(4, 0), 1u);
    EXPECT_EQ(box.parts[0]->drawState.programs[4].program->programNumber, 0u);
    EXPECT_EQ(box.parts[0]->drawState.programs[3].program->programNumber, 2u);
}

// A model merged into another draws as before, while the copy it gave is edited and released.
TEST_F(ModelSceneDraw, AMergedSourceDrawsAsBeforeWhileItsCopyIsEdited)
{
    const Lines expected = SceneExpected(rand);
    Model& source = BuildOnWorker(kBox);
    ASSERT_EQ(source.parts.size(), 1u);
    source.SetWorldTransform(MatrixOf(expected, "box", "world"));
    const Matrix4x4 viewProj = MatrixOf(expected, "box", "viewproj");
    {
        SCOPED_TRACE("before the merge");
        ExpectBox(Draw({&source}, viewProj), expected);
    }
    queues->Clear();
    {
        Model& target = BuildOnWorker(kOpaqueAndAlpha);
        target.Merge(source);
        ASSERT_EQ(target.parts.size(), 3u);
        ModelPart& copy = *target.parts[2];
        ASSERT_NE(copy.geometry, source.parts[0]->geometry);
        ModelPartGeometry& g = *copy.geometry;
        ASSERT_FALSE(g.quantised.empty());
        for (QuantisedPosition& q : g.quantised) q.x = int16_t(q.x / 2);
        for (uint16_t& c : g.faceColours) c = 0;
        g.Upload();
        copy.drawState.passMask = 0;
        copy.faceGroups.clear();
        target.Translate(Vector3(300, 0, 0));
        for (PartHandle<ModelPart>& part : target.parts) part->geometry->ReleaseGpuResources();
        models.pop_back();  // the target goes now
    }
    SCOPED_TRACE("after the merge");
    ExpectBox(Draw({&source}, viewProj), expected);
}

TEST_F(ModelSceneDraw, ABlendedPartOverAnOpaqueOneMixesBySourceAlpha)
{
    const Lines expected = SceneExpected(rand);
    Model& model = BuildOnWorker(kOpaqueAndAlpha);
    ASSERT_EQ(model.parts.size(), 2u);
    model.SetWorldTransform(MatrixOf(expected, "blend", "world"));
    const std::vector<test::Pixel> pixels = Draw({&model}, MatrixOf(expected, "blend", "viewproj"));
    ASSERT_EQ(pixels.size(), size_t(kSide * kSide));
    // The opaque grid in queue 0, the part with face alphas blended in queue 2.
    EXPECT_EQ(Entries(4, 0), 1u);
    EXPECT_EQ(Entries(4, 2), 1u);
    const Lines triangles = Select(expected, "blend", "triangle");
    ASSERT_EQ(triangles.size(), 4u);
    for (const auto& t : triangles) ExpectPixel(pixels, t, 3, 2);
    const Lines opaque = Select(expected, "blend", "opaque");
    ASSERT_EQ(opaque.size(), 1u);
    ExpectPixel(pixels, opaque[0], 2, 1);
}

// The picking scene's two model files as the content packer writes them from the script's
// manifest: group 1 the L, group 2 the NPC figure.
std::map<int, PacketT> PackPickModels()
{
    std::map<int, PacketT> out;
    const std::string dir = test::MakeTempDirRemovedAtExit("mrv_pick_render");
    if (dir.empty()) {
        ADD_FAILURE() << "no temporary folder";
        return out;
    }
    CommandLines(std::string(MRV_PYTHON) + " " + MRV_PICK_RENDER_EXPECTED + " --manifest " + dir);
    CommandLines(std::string(MRV_CONTENTPACK) + " --manifest " + dir + "/manifest.json --key " + MRV_CONTENT_KEYS_DIR +
                 "/master_index.pem --out " + dir + "/out 2>&1");
    for (int group : {1, 2}) {
        std::ifstream in(dir + "/out/files/47/" + std::to_string(group) + "/0", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(bytes.empty()) << "group " << group;
        PacketT file(bytes.size());
        std::copy(bytes.begin(), bytes.end(), file.Data());
        out.emplace(group, std::move(file));
    }
    return out;
}

// Whose flat colour a pixel shows: 0 the clear colour, 1 the L (red), 2 the NPC (green).
int Owner(const test::Pixel& p)
{
    const int clear[3] = {51, 102, 153};
    bool isClear = true;
    for (size_t c = 0; c < 3; ++c) isClear = isClear && std::abs(int(p[c]) - clear[c]) <= 3;
    if (isClear) return 0;
    return p[0] > p[1] ? 1 : 2;
}

// The L and the NPC drawn in their flat colours through a perspective view; at each of the
// script's 50 points the picker answers each model as the read-back pixel shows it, and as the
// script's own coverage says; by the box alone (coarse) it answers the script's box test, so a
// point in the L's notch or between the NPC's legs hits only then.
TEST_F(ModelSceneDraw, FiftyPicksAgreeWithTheFlatColourRender)
{
    constexpr int32_t kPickSide = 128;
    const std::map<int, PacketT> files = PackPickModels();
    ASSERT_EQ(files.size(), 2u);
    const Lines expected = CommandLines(std::string(MRV_PYTHON) + " " + MRV_PICK_RENDER_EXPECTED);
    Model& l = BuildOnWorker(files.at(1), 1);
    Model& npc = BuildOnWorker(files.at(2), 2);
    ASSERT_EQ(l.parts.size(), 1u);
    ASSERT_EQ(npc.parts.size(), 1u);
    l.SetWorldTransform(MatrixOf(expected, "pick", "lworld"));
    npc.SetWorldTransform(MatrixOf(expected, "pick", "npcworld"));
    const Matrix4x4 viewProj = MatrixOf(expected, "pick", "viewproj");

    RenderTargetHandle large = test::MakeTarget(kPickSide, kPickSide, 7, 15);
    view.renderTarget = large.get();
    view.viewports.Clear();
    view.viewports.PushBack(Viewport{0, 0, kPickSide, kPickSide});
    const std::vector<test::Pixel> pixels = Draw({&l, &npc}, viewProj, kPickSide);
    ASSERT_EQ(pixels.size(), size_t(kPickSide * kPickSide));

    const Lines points = Select(expected, "pick", "point");
    ASSERT_EQ(points.size(), 50u);
    ModelPicker picker;
    const float viewport[4] = {0.0f, 0.0f, float(kPickSide), float(kPickSide)};
    picker.Init(viewProj, viewport, 0.0f, 0.0f, 0.0f, 0.0f);
    int hits[3] = {0, 0, 0};
    for (const auto& point : points) {
        ASSERT_EQ(point.size(), 7u);
        const int x = std::stoi(point[2]), y = std::stoi(point[3]), owner = std::stoi(point[4]);
        const bool inBox[2] = {point[5] == "1", point[6] == "1"};
        const int shown = Owner(test::At(pixels, kPickSide, x, y));
        EXPECT_EQ(shown, owner) << "the render at " << x << "," << y;
        picker.SetPoint(float(x) + 0.5f, float(y) + 0.5f);
        Model* models[2] = {&l, &npc};
        for (int k = 0; k < 2; ++k) {
            const bool hit = picker.HitTest(models[k]->finalTransform, models[k]->parts, false, ModelPicker::kAllTiles);
            EXPECT_EQ(hit, shown == k + 1) << "model " << k + 1 << " against the pixel at " << x << "," << y;
            EXPECT_EQ(hit, owner == k + 1) << "model " << k + 1 << " against the script at " << x << "," << y;
            EXPECT_EQ(picker.HitTest(models[k]->finalTransform, models[k]->parts, true, ModelPicker::kAllTiles), inBox[k])
                << "model " << k + 1 << " by its box at " << x << "," << y;
        }
        ++hits[owner];
    }
    // The script's mix: 18 on each model, 14 off both (8 of them inside a box).
    EXPECT_EQ(hits[0], 14);
    EXPECT_EQ(hits[1], 18);
    EXPECT_EQ(hits[2], 18);
    view.renderTarget = target.get();
}

}  // namespace
}  // namespace mrv
