// Model component instructions seen in pixels on Mesa: scripts choose the standard set's box
// model or the Dyer's head (tools/contentpack/standard), turn it, recolour it and set the
// interface model lighting; the component draws through its offscreen model sprite into a
// 256 x 256 target, read back. The face a view shows and the colours come from
// model_sprite_expected.py (the placement formulas over the set's model description), the
// lighting the sprite's pass receives from model_lighting.py. Server model packets reach the
// component through their registered handler and the keyed value store, their bytes written by
// the loopback game server's encoder.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/assets/AssetWorkerPool.h"
#include "client/config/DefinitionManager.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelRenderGlobals.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/state/KeyedValueStore.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ObjectSprite.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

namespace mrv {
namespace {

using namespace test;

constexpr int32_t kBoxModel = 100;
// The component drawn at (64, 64), 128 x 128: its centre is (128, 128) of the target.
constexpr int32_t kCentre = 128;

std::string Python(const std::string& script, const std::string& arguments)
{
    const std::string command = std::string(MRV_PYTHON) + " '" + script + "' " + arguments;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return output;
}

std::string Expected(const std::string& arguments) { return Python(MRV_MODEL_SPRITE_EXPECTED, arguments); }

// The payload of server packet op with its field values, as the loopback game server encodes it.
PacketT ServerModelPacket(int32_t op, const std::vector<int64_t>& values)
{
    std::string list;
    for (int64_t v : values) list += std::to_string(v) + ",";
    std::string dir = MRV_GAMESERVER_PATH;
    dir.resize(dir.rfind('/'));
    const std::string hex = Python("-c", "\"import sys; sys.path.insert(0, '" + dir +
                                             "'); from gamesrv import uipackets; sys.stdout.write(uipackets.encode(" +
                                             std::to_string(op) + ", [" + list + "]).hex())\"");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    EXPECT_FALSE(bytes.empty()) << op;
    PacketT packet(bytes.size());
    if (!bytes.empty()) std::memcpy(packet.Data(), bytes.data(), bytes.size());
    return packet;
}

double HueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360.0 - d);
}

// The hue in degrees of the mean of the 5 x 5 pixels around (x, y) (batch coordinates), and its
// brightest channel (0 to 1).
double PixelHue(const std::vector<Pixel>& pixels, int32_t x, int32_t y, double& brightest)
{
    double rgb[3] = {0, 0, 0};
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
            const Pixel p = test::At(pixels, kSize, x + dx, kSize - 1 - (y + dy));  // rows bottom first
            for (int32_t c = 0; c < 3; ++c) rgb[c] += p[size_t(c)] / (25.0 * 255.0);
        }
    const double hi = std::max({rgb[0], rgb[1], rgb[2]}), lo = std::min({rgb[0], rgb[1], rgb[2]});
    brightest = hi;
    if (hi - lo < 1e-6) return 0.0;
    double h;
    if (hi == rgb[0]) {
        h = std::fmod((rgb[1] - rgb[2]) / (hi - lo), 6.0);
    } else if (hi == rgb[1]) {
        h = (rgb[2] - rgb[0]) / (hi - lo) + 2.0;
    } else {
        h = (rgb[0] - rgb[1]) / (hi - lo) + 4.0;
    }
    h *= 60.0;
    return h < 0.0 ? h + 360.0 : h;
}

struct FacePoint {
    int32_t x, y;
    double hue;
};

// The face nearest the eye and the colours across it, by the script, for the component at
// (64, 64) of 128 x 128; pairs "find:replace" recolour the model.
std::vector<FacePoint> FacePoints(int32_t zoom, int32_t pitch, int32_t yaw, int32_t viewY, int32_t& face,
                                  const std::string& pairs = "")
{
    std::ostringstream args;
    args << "facepoints " << kBoxModel << " 64 64 128 128 " << zoom << " " << pitch << " " << yaw << " 0 0 " << viewY
         << " " << pairs;
    std::istringstream in(Expected(args.str()));
    std::string word;
    in >> word >> face;
    std::vector<FacePoint> points;
    FacePoint p{};
    while (in >> word >> p.x >> p.y >> p.hue) points.push_back(p);
    EXPECT_EQ(points.size(), 5u) << args.str();
    return points;
}

// Every point's hue within 10 degrees of the script's, on a lit pixel.
void ExpectFacePoints(const std::vector<Pixel>& pixels, const std::vector<FacePoint>& points)
{
    for (const FacePoint& p : points) {
        double brightest = 0.0;
        const double hue = PixelHue(pixels, p.x, p.y, brightest);
        EXPECT_GT(brightest, 0.1) << "at (" << p.x << ", " << p.y << ")";
        EXPECT_LT(HueDistance(hue, p.hue), 10.0) << "at (" << p.x << ", " << p.y << "): hue " << hue << ", the script's "
                                                  << p.hue;
    }
}

class Services final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return reach.renderer; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    bool ComponentIconServices(ObjectIconServices& out) override
    {
        out = reach;
        return true;
    }
    ObjectIconServices reach;
};

Services* g_services = nullptr;

// The packer's model interface over the standard definitions.
class ModelScripts : public ComponentRun {
public:
    explicit ModelScripts(DefinitionManager* definitions) : m_definitions(definitions)
    {
        groups.groups.resize(32);
        for (int f = 0; f < 6; ++f) groups.groups[kModels].push_back(PacketOf(ReadFixture("mgroup_" + std::to_string(f))));
        models = Lookup(kModels, false);
    }
    ~ModelScripts() override { models.reset(); }
    ModelScripts(const ModelScripts&) = delete;
    ModelScripts& operator=(const ModelScripts&) = delete;

    DefinitionManager* Definitions() override { return m_definitions; }
    ModelComponent& Model(int32_t index)
    {
        return dynamic_cast<ModelComponent&>(*models->slots[size_t(index)].component);
    }

    std::shared_ptr<Interface> models;

private:
    DefinitionManager* m_definitions;
};

// In place of a block the sprite's pass switches on and binds: at every draw it reads back the
// sunlight block's uniform buffer as the draw will use it (on the replay of the frame).
class SunlightProbe final : public EffectBlock {
public:
    explicit SunlightProbe(const Sunlight& sun) : m_sun(sun) {}
    void Bind(RenderItem&, DeferredRenderContext_OGL& context, ShaderProgram_OGL&) override
    {
        context.Run([this](DeferredRenderContext_OGL&) {
            std::array<float, 12> values{};
            glBindBuffer(GL_UNIFORM_BUFFER, m_sun.Buffer().GetName());
            glGetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(sizeof values), values.data());
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
            seen.push_back(values);
        });
    }
    std::vector<std::array<float, 12>> seen;

private:
    const Sunlight& m_sun;
};

class ModelComponentPixels : public Batch2DFixture {
protected:
    static void SetUpTestSuite()
    {
        s_served = test::ServeAndLoad();
    }
    static void TearDownTestSuite() { s_served.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_served, nullptr) << "the standard definitions did not load";
        Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        m_renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        m_renderer->ModelGlobals().Initialise(*m_renderer);
        // Ambient, diffuse and albedo lighting as the renderer's start-up list has them, and the
        // irradiance softly disabled (flat), so that the ambient light keeps the colour's hue.
        for (uint8_t feature : {uint8_t(21), uint8_t(22), uint8_t(24), uint8_t(39), uint8_t(EFFECT_VIEW_TRANSFORMS),
                                uint8_t(EFFECT_VERTEX_COLOUR)}) {
            m_renderer->EffectBlocks().SetEnabled(feature, true);
        }
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        m_workers = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 2, 0, AssetWorkerPool::kNoLimit);
        m_services.reach.renderer = m_renderer.get();
        m_services.reach.workers = m_workers.get();
        m_services.reach.definitions = s_served->manager.get();
        // After the run's client application, which registers services of its own.
        run = std::make_unique<ModelScripts>(s_served->manager.get());
        ASSERT_TRUE(run->models);
        g_services = &m_services;
        RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_services; });
    }
    void TearDown() override
    {
        run.reset();
        RegisterComponentServices(nullptr);
        g_services = nullptr;
        if (m_workers) m_workers->Shutdown();
        m_workers.reset();
        ModelSpriteLighting::Reset();
        if (m_renderer) {
            m_renderer->Textures().ResetPages();
            RendererDefinitionList::Instance().publishedCount.store(m_published);
        }
        Batch2DFixture::TearDown();
    }

    std::string On(const std::vector<int32_t>& operands, int32_t opcode) const
    {
        std::string text;
        for (int32_t v : operands) text += P(v);
        return text + P(Packed(kModels, kPlain)) + Op(opcode);
    }
    void Script(const std::string& text, const std::string& what) { ExpectEnded(run->Run(text + "return\n"), what); }

    void DrawFrame(ModelComponent& model)
    {
        Frame([&](Batch2D& batch) {
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = 64;
            args.y = 64;
            model.Draw(args);
            batch.Flush();
        });
    }
    // Frames until the model is built (again) and drawn, then one more.
    bool DrawnWhenBuilt(ModelComponent& model)
    {
        const bool built = s_served->store->TickUntil([&] {
            m_workers->PumpJobs();
            DrawFrame(model);
            return model.drawnModel != nullptr && model.rebuildModel == 0;
        }, 30000);
        if (built) DrawFrame(model);
        EXPECT_TRUE(built) << "drawn " << (model.drawnModel != nullptr) << ", rebuild " << int32_t(model.rebuildModel)
                           << ", job " << (model.modelHandles.job != nullptr) << ", result "
                           << (model.modelHandles.result != nullptr) << ", kind " << model.modelKind << ", id "
                           << model.modelId << ", object " << model.GetObjectId();
        return built;
    }
    // The component sized for the target; its model, view and lighting come from scripts.
    ModelComponent& Component()
    {
        ModelComponent& model = run->Model(kPlain);
        // The test interface list decodes without a client; the services are reached through it.
        if (model.client == nullptr) model.client = run->app.get();
        model.width = 128;
        model.height = 128;
        return model;
    }

    static inline std::unique_ptr<ServedDefinitions> s_served;
    std::unique_ptr<AssetWorkerPool> m_workers;
    Services m_services;
    uint32_t m_published = 0;
    std::unique_ptr<ModelScripts> run;
};

// Plain white light, no sun: ambient 1.0 of colour (255, 255, 255), so that the faces keep their
// hues; direction (0, -1, 0).
const std::string kWhiteLight = P(256) + P(0) + P(0) + P(255) + P(255) + P(255) + P(0) + P(1) + P(0) + P(-1) + Op(1164);

TEST_F(ModelComponentPixels, AQuarterTurnThroughTheViewInstructionShowsTheFaceTheScriptNames)
{
    struct Case {
        int32_t yaw;
        const char* what;
    } cases[] = {{0, "front"}, {512, "a quarter turn"}, {-512, "a quarter turn the other way"}};
    ModelComponent& model = Component();
    // View offset y 16 brings the box's middle (its rows 0 to 128) to the eye's height.
    constexpr int32_t kZoom = 150, kViewY = 16;
    int32_t seen[3] = {-1, -1, -1};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::vector<FacePoint> points = FacePoints(kZoom, 0, c.yaw, kViewY, seen[i]);
        Script(On({kBoxModel}, 403) + On({0, kViewY, 0, c.yaw, 0, kZoom}, 986) + kWhiteLight, c.what);
        ASSERT_EQ(std::tuple(model.modelKind, model.modelId, model.yaw, model.zoom),
                  std::tuple(1, kBoxModel, c.yaw, kZoom));
        ASSERT_TRUE(DrawnWhenBuilt(model));
        ExpectFacePoints(Pixels(), points);
    }
    // The front, then the two sides.
    EXPECT_EQ(std::vector<int32_t>(seen, seen + 3), (std::vector<int32_t>{4, 1, 0}));
}

TEST_F(ModelComponentPixels, TheSpritePassGetsTheLightingTheInstructionSets)
{
    EffectBlockSet& effects = m_renderer->EffectBlocks();
    const auto& sun = dynamic_cast<const Sunlight&>(effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
    auto owned = std::make_unique<SunlightProbe>(sun);
    SunlightProbe& probe = *owned;
    effects.ReplaceBlockForTest(EFFECT_GAMMA_CORRECT_INPUTS, std::move(owned), true);
    ModelComponent& model = Component();
    Script(On({kBoxModel}, 403) + On({0, 16, 64, 256, 0, 200}, 986), "box");
    ASSERT_TRUE(DrawnWhenBuilt(model));

    std::istringstream lines(Python(MRV_MODEL_LIGHTING, "pass"));
    std::string line;
    int32_t cases = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::vector<int32_t> pushed(10);
        for (int32_t& v : pushed) in >> v;
        std::vector<float> colours(6);
        for (float& v : colours) in >> v;
        std::string first;
        in >> first;
        std::vector<float> direction;
        if (first != "kept") {
            direction.push_back(std::stof(first));
            float v;
            while (in >> v) direction.push_back(v);
            ASSERT_EQ(direction.size(), 3u);
        }
        ASSERT_FALSE(colours.empty());
        // Before the instruction the block holds other values: the pass is what changes them.
        ModelSpriteLighting::Reset();
        std::string script;
        for (int32_t v : pushed) script += P(v);
        Script(script + P(Packed(kModels, kPlain)) + Op(1423), "lighting");
        probe.seen.clear();
        const std::vector<float> before(sun.BlockData(), sun.BlockData() + 12);
        DrawFrame(model);
        ASSERT_FALSE(probe.seen.empty()) << "the pass drew nothing";
        for (const std::array<float, 12>& block : probe.seen) {
            for (int32_t i = 0; i < 3; ++i) {
                EXPECT_NEAR(block[size_t(4 + i)], colours[size_t(i)], 1e-6) << "ambient " << i;
                EXPECT_NEAR(block[size_t(8 + i)], colours[size_t(3 + i)], 1e-6) << "sun " << i;
                if (!direction.empty()) {
                    EXPECT_NEAR(block[size_t(i)], direction[size_t(i)], 1e-6) << "direction " << i;
                }
            }
        }
        // After the render the block has its own values back.
        EXPECT_EQ(std::vector<float>(sun.BlockData(), sun.BlockData() + 12), before);
        ++cases;
    }
    EXPECT_EQ(cases, 4);
}

TEST_F(ModelComponentPixels, ARecolouredNpcHeadShowsTheReplacementColour)
{
    // The Dyer's head is the box; its front face shows the box's colour 0xA240, which the Dyer
    // replaces by 0x7F40 (replacement 0), and its neighbours' 0xCA40 (replaced by 0x1D7F).
    // Recolour slot 2 names replacement 0 through the Dyer's slot map. The new colour: hue 16,
    // saturation 6, lightness 64.
    constexpr int32_t kNewColour = 16 << 10 | 6 << 7 | 64;
    constexpr int32_t kZoom = 150, kViewY = 16;
    ModelComponent& model = Component();
    struct Case {
        std::string script;
        std::string pairs;
        const char* what;
    } cases[] = {{"", "0xA240:0x7F40 0xCA40:0x1D7F", "the Dyer's own replacement"},
                 {On({2, kNewColour}, 1460), "0xA240:" + std::to_string(kNewColour) + " 0xCA40:0x1D7F",
                  "recoloured through slot 2"}};
    Script(On({kDyer}, 304) + On({0, kViewY, 0, 0, 0, kZoom}, 986), "head");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t face = -1;
        const std::vector<FacePoint> points = FacePoints(kZoom, 0, 0, kViewY, face, c.pairs);
        Script(c.script + kWhiteLight, c.what);
        ASSERT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(2, kDyer));
        ASSERT_TRUE(DrawnWhenBuilt(model));
        EXPECT_EQ(model.builtModelKey, kDyer);
        ExpectFacePoints(Pixels(), points);
    }
}

// The server's model packet (111, the NPC head) replaces whatever customisation a script gave
// the component, also when it names the NPC shown already: the Dyer's own replacement colour
// shows again, not the script's.
TEST_F(ModelComponentPixels, AServerModelDropsTheCustomisationAScriptGave)
{
    constexpr int32_t kNewColour = 16 << 10 | 6 << 7 | 64;
    constexpr int32_t kZoom = 150, kViewY = 16;
    ModelComponent& model = Component();
    Script(On({kDyer}, 304) + On({0, kViewY, 0, 0, 0, kZoom}, 986) + On({2, kNewColour}, 1460) + kWhiteLight,
           "the head recoloured by script");
    ASSERT_NE(model.modelOverride, nullptr);
    int32_t face = -1;
    ASSERT_TRUE(DrawnWhenBuilt(model));
    ExpectFacePoints(Pixels(), FacePoints(kZoom, 0, 0, kViewY, face, "0xA240:" + std::to_string(kNewColour) + " 0xCA40:0x1D7F"));

    HandlerContext context;
    context.keyedValues = run->keyed.get();
    const HandlerBodyEntry handler = FindHandlerBody(111);
    ASSERT_NE(handler.body, nullptr);
    PacketT packet = ServerModelPacket(111, {kDyer, Packed(kModels, kPlain)});
    const int32_t length = int32_t(packet.Size());
    ASSERT_EQ(&handler.body(context, packet, length), &HandlerStatus::Handled);
    // Past any hold-back of the script's own model change.
    run->Tick(int64_t(FrameClock::NowMs()) + 1000);
    EXPECT_EQ(std::tuple(model.modelKind, model.modelId), std::tuple(2, kDyer));
    EXPECT_EQ(model.modelOverride, nullptr);
    ASSERT_TRUE(DrawnWhenBuilt(model));
    EXPECT_EQ(model.builtModelKey, kDyer);
    ExpectFacePoints(Pixels(), FacePoints(kZoom, 0, 0, kViewY, face, "0xA240:0x7F40 0xCA40:0x1D7F"));
}

}  // namespace
}  // namespace mrv
