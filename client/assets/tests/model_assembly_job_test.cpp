// The model assembly job: standard models from the loopback content server assembled through
// the real six-thread worker pool for a scene renderer on a Mesa device, against
// assembly_expected.py; levels, readiness, cancelling and the pools.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <sstream>
#include <thread>

#include "client/assets/AssetWorkerPool.h"
#include "client/assets/ModelAssemblyJob.h"
#include "client/renderer/RendererDefinitionTable.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/materials/MaterialDefinition.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelSeamLabels.h"
#include "client/renderer/models/tests/ModelServedTestSupport.h"
#include "core/tests/TestTools.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

// Runs model assembly jobs end to end: the fixture fetches the models once, each test builds a job
// and may edit its state, then submits it and pumps the pool on the test thread until it finishes.
// Results are turned into text lines and compared with those the Python script prints for the same
// edits. Gated versions of the job and task stop a worker at a known point, so cancelling can be
// tested without relying on timing. The edits must be made before the job is submitted, because a
// worker reads the state after that.
constexpr int kBox = 100;
constexpr int kBones = 102;
constexpr int kPoints = 104;
constexpr bool kPlain = SharedObjectPool<ModelAssemblyState>::kPlain;

template <typename F>
bool PumpUntil(AssetWorkerPool& pool, F done)
{
    // With 20000 rounds of at least 200 microseconds each, the wait gives up after four seconds or
    // more. A stuck job then fails the test instead of hanging it.
    for (int i = 0; i < 20000; ++i) {
        pool.PumpJobs();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The script's lines by case.
std::map<std::string, std::vector<std::string>> ExpectedCases()
{
    int status = -1;
    const std::string text = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_ASSEMBLY_EXPECTED, &status);
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        // A header such as "case pairs" makes "pairs" the current key, and the lines after it
        // collect there. A case without lines gets no entry, so looking it up with at() throws.
        if (line.rfind("case ", 0) == 0) {
            current = line.substr(5);
        } else {
            out[current].push_back(line);
        }
    }
    return out;
}

std::string Num(float x)
{
    char text[32];
    // Nine significant digits are enough to bring any float back unchanged through stof, which the
    // comparisons with a tolerance of 0 depend on.
    std::snprintf(text, sizeof text, "%.9g", double(x));
    return text;
}

// A task waits at the gate (before or while holding the state) until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable signal;
    std::atomic<bool> reached{false};  // polled by the pumping thread
    bool open = false;

    // The flag is set before blocking, so a thread that sees it knows the worker has arrived. The
    // predicate covers spurious wake-ups and a gate opened before the worker came: once open, it
    // never blocks again.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        signal.notify_all();
        signal.wait(lock, [&] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        signal.notify_all();
    }
};

// Runs the normal worker task after a stop at the gate. The gate is held by reference, so a test
// must keep it alive until the worker has passed it.
class GatedTask final : public ModelAssemblyWorkerTask {
public:
    GatedTask(Gate& gate, bool holdState) : m_gate(gate), m_holdState(holdState) {}
    const ArchiveStatus* Run(void* context) override
    {
        if (m_holdState) {
            auto& state = *static_cast<ModelAssemblyState*>(m_input.get());
            {
                // Waiting with the state's mutex locked makes a Cancel on the main thread meet a
                // busy state. The inner scope ends the lock, so the mutex is free again when the
                // base Run starts.
                std::lock_guard<std::mutex> lock(state.mutex);
                m_gate.Wait();
            }
        } else {
            m_gate.Wait();
        }
        return ModelAssemblyWorkerTask::Run(context);
    }

private:
    Gate& m_gate;
    bool m_holdState;
};

// A job fixed at level 4 with merging on, so unless it is cancelled it has main-thread work left
// after the worker's part. Its worker task is the gated one.
class GatedJob final : public ModelAssemblyJob {
public:
    GatedJob(Gate& gate, bool holdState, SceneRenderer* renderer, std::vector<ModelRequest>&& inputs,
             const std::shared_ptr<Model>& model)
        : ModelAssemblyJob(4096, 4, true, renderer, std::move(inputs), model), m_gate(gate), m_holdState(holdState)
    {
    }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override
    {
        return std::make_shared<GatedTask>(m_gate, m_holdState);
    }
    // Drops the job's reference to its state, so that Update can be tested with nothing to work
    // on.
    void DropState() { m_assembly.reset(); }

private:
    Gate& m_gate;
    bool m_holdState;
};

class ModelAssembly : public test::HalDeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        HalDeviceSuite::SetUpTestSuite();
        // Fetched once and shared by the whole suite. The size check matters because Inputs looks
        // the models up with at(), which throws for one that did not arrive.
        s_files = test::FetchStandardModels({kBox, kBones, kPoints});
        ASSERT_EQ(s_files.size(), 3u);
    }
    static void TearDownTestSuite()
    {
        s_files.clear();
        HalDeviceSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        // An empty list is enough for the materials to count as loaded. Without this call Update
        // would stay pending and no job would reach a worker.
        renderer->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
        // The count belongs to a process-wide object and a job waits while it is 0, so it is set
        // to 1 here and the old value is put back in TearDown.
        m_published = RendererDefinitionList::Instance().publishedCount.exchange(1);
        pool = std::make_unique<AssetWorkerPool>(nullptr, nullptr, 6, 0, AssetWorkerPool::kNoLimit);
    }
    void TearDown() override
    {
        // The workers are stopped before the renderer is destroyed, because jobs hold a plain
        // pointer to it.
        pool->Shutdown();
        pool.reset();
        RendererDefinitionList::Instance().publishedCount.store(m_published);
        renderer.reset();
    }

    static std::vector<ModelRequest> Inputs(const std::vector<int>& ids)
    {
        std::vector<ModelRequest> out;
        // The vector gets copies, so the entries in the map remain for later jobs when a job moves
        // its inputs away.
        for (int id : ids) out.push_back(s_files.at(id));
        return out;
    }
    // Builds a job with a new result model but does not submit it, which leaves the caller free to
    // edit the state first. The order of the ids is the order of the inputs and, without merging,
    // of the resulting parts.
    std::shared_ptr<ModelAssemblyJob> Job(const std::vector<int>& ids, uint8_t level, bool merge = true)
    {
        std::vector<ModelRequest> inputs = Inputs(ids);
        auto job = CreateModelAssemblyJob(4096, level, merge, renderer.get(), inputs, std::make_shared<Model>());
        EXPECT_TRUE(inputs.empty()) << "moved into the state";
        return job;
    }
    // Submits the job and pumps until it is done.
    void Run(const std::shared_ptr<ModelAssemblyJob>& job)
    {
        ASSERT_TRUE(pool->Submit(job));
        // Done means that the pool has finished with the job, not that it succeeded: a job whose
        // Update reports Missing gets here too. Callers therefore check the result code or the
        // model themselves.
        ASSERT_TRUE(PumpUntil(*pool, [&] { return job->State() == AssetJobState::Done; }));
    }
    // The result's parts and points in the script's lines.
    static std::vector<std::string> Dump(const Model& m)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < m.parts.size(); ++i) {
            const ModelPartGeometry& g = *m.parts[i]->geometry;
            // Reads the unquantised positions, which are empty once a model has been built to
            // level 4, so the dump suits the lower levels.
            for (size_t j = 0; j < g.positions.size(); ++j) {
                const ModelPartPosition& p = g.positions[j];
                out.push_back("pos " + std::to_string(i) + " " + std::to_string(j) + " " + Num(p.x) + " " + Num(p.y) +
                              " " + Num(p.z));
            }
            std::string colours = "part " + std::to_string(i) + " colours";
            for (uint16_t c : g.faceColours) {
                // A space, four hex digits and the terminator take six of the eight bytes, since a
                // 16-bit colour never needs more digits.
                char hex[8];
                std::snprintf(hex, sizeof hex, " %04x", c);
                colours += hex;
            }
            out.push_back(colours);
            // Only the first face group is written, and at() throws if a part has none.
            const FaceGroup& fg = m.parts[i]->faceGroups.at(0);
            out.push_back("part " + std::to_string(i) + " group material " + std::to_string(fg.materialIndex) +
                          " tint " + std::to_string(fg.tint) + " tile " + std::to_string(fg.tilePosition));
        }
        auto points = [&](const char* kind, const std::vector<std::shared_ptr<ModelParticlePoint>>& list) {
            for (size_t i = 0; i < list.size(); ++i) {
                for (int k = 0; k < 3; ++k) {
                    const ParticlePointCorner& c = list[i]->corners[k];
                    out.push_back(std::string("point ") + kind + " " + std::to_string(i) + " " + std::to_string(k) +
                                  " " + Num(c.x) + " " + Num(c.y) + " " + Num(c.z));
                }
            }
        };
        points("emitter", m.emitterPoints);
        points("effector", m.effectorPoints);
        return out;
    }
    // Positions within the tolerance, every other word exactly.
    static void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want, float tolerance)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            std::istringstream g(got[i]), w(want[i]);
            std::vector<std::string> gw, ww;
            for (std::string s; g >> s;) gw.push_back(s);
            for (std::string s; w >> s;) ww.push_back(s);
            ASSERT_EQ(gw.size(), ww.size()) << got[i] << " / " << want[i];
            const bool numeric = gw[0] == "pos" || gw[0] == "point";
            for (size_t k = 0; k < gw.size(); ++k) {
                // Only the last three words are coordinates. In "pos 0 3 1 2 3" words 3 to 5 are
                // compared as floats, while the part and vertex numbers before them must match
                // exactly, as must the kind and indices of a "point" line.
                if (numeric && k >= gw.size() - 3) {
                    EXPECT_NEAR(std::stof(gw[k]), std::stof(ww[k]), tolerance) << got[i] << " / " << want[i];
                } else {
                    EXPECT_EQ(gw[k], ww[k]) << got[i] << " / " << want[i];
                }
            }
        }
    }

    static inline std::map<int, PacketT> s_files;
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<AssetWorkerPool> pool;
    uint32_t m_published = 0;
};

TEST_F(ModelAssembly, OneBoxAtLevelFourIsUploadedOnMain)
{
    auto job = Job({kBox}, 4);
    EXPECT_EQ(job->Kind(), kModelAssemblyJobKind);
    EXPECT_EQ(job->Id(), -1);
    // The input handed to the pool is the address of the job's shared pointer to the state, not
    // the state's own address.
    EXPECT_EQ(job->GetInput(), &job->AssemblyState());
    Run(job);
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
    const std::shared_ptr<Model>& model = job->ResultModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(job->Result(), nullptr);
    // The result comes back without its type, so the cast relies on this kind of job always
    // producing a ModelAssemblyResult.
    EXPECT_EQ(static_cast<ModelAssemblyResult*>(job->Result().get())->model, model);
    EXPECT_EQ(model->buildState, ModelBuildState::Renderable);
    ASSERT_EQ(model->parts.size(), 1u);
    ModelPartGeometry& g = *model->parts[0]->geometry;
    EXPECT_NE(g.positionBuffer.GetName(), 0u);
    EXPECT_NE(g.attributeBuffer.GetName(), 0u);
    // At level 4 the float positions have been replaced by the quantised ones, so code that needs
    // the floats must stop at a lower level.
    EXPECT_TRUE(g.positions.empty()) << "quantised";
    EXPECT_FALSE(g.quantised.empty());
    EXPECT_EQ(g.modified, 0);
    EXPECT_EQ(model->bounds.max.y, 128.0f);
    // Level 4 created buffers on the device, so they are released here while the suite's device
    // still exists.
    g.ReleaseGpuResources();
}

// The level decides where a job stops: 1 leaves the model Decoded, 2 MaterialsApplied, 3
// RenderPiecesBuilt and 4 Renderable. Position buffers are still absent at levels 2 and 3.
TEST_F(ModelAssembly, LevelTwoStopsAfterTheWorkerAndLevelThreeBuildsPiecesOnMain)
{
    auto two = Job({kBox}, 2);
    // The three values are copied through to separate places: the tag of 5 to the geometry's
    // weldNormals, the first flag to atlasSelector and the second to materialOption.
    two->AssemblyState()->partTag = 5;
    two->AssemblyState()->atlasFlags[0] = 1;
    two->AssemblyState()->atlasFlags[1] = 2;
    Run(two);
    const std::shared_ptr<Model>& m2 = two->ResultModel();
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->buildState, ModelBuildState::MaterialsApplied);
    EXPECT_EQ(m2->parts[0]->geometry->positionBuffer.GetName(), 0u);
    EXPECT_FALSE(m2->parts[0]->geometry->positions.empty());
    EXPECT_TRUE(m2->materialSets.Empty() || !m2->materialSets[0]);
    EXPECT_EQ(m2->parts[0]->geometry->weldNormals, 5);
    EXPECT_EQ(m2->atlasSelector, 1);
    EXPECT_EQ(m2->materialOption, 2);
    // Level 2 writes the vertex colours from the face materials.
    EXPECT_NE(m2->parts[0]->geometry->vertices[0].colour[3], 0);

    auto three = Job({kBox}, 3);
    Run(three);
    ASSERT_NE(three->ResultModel(), nullptr);
    EXPECT_EQ(three->ResultModel()->buildState, ModelBuildState::RenderPiecesBuilt);
    EXPECT_EQ(three->ResultModel()->parts[0]->geometry->positionBuffer.GetName(), 0u);

    auto one = Job({kBox}, 1);
    Run(one);
    EXPECT_EQ(one->ResultModel()->buildState, ModelBuildState::Decoded);
    EXPECT_EQ(one->ResultModel()->parts[0]->geometry->weldNormals, 0) << "the tags wait for level 2";
}

TEST_F(ModelAssembly, TwoInputsPlacedAsTheScript)
{
    const auto expected = ExpectedCases();
    auto job = Job({kBox, kPoints}, 1);
    ModelAssemblyState& s = *job->AssemblyState();
    // The per-input lists run parallel to the inputs: index 0 is the box, scaled by 2, and index 1
    // the points model, left at 1. The scale and translation further down apply to the whole
    // result.
    s.partScales = {2, 1};
    s.partRotations = {{0.3f, -0.7f, 1.1f}, {0, 0, 0}};
    s.partTranslations = {{0, 0, 0}, {5, -6, 7}};
    s.mirror = true;
    s.partOffsets = {{1, 2, 3}, {0, 0, 0}};
    s.scale = Vector3(1, 2, 0.5f);
    s.translation = Vector3(10, 20, 30);
    Run(job);
    ASSERT_NE(job->ResultModel(), nullptr);
    // The turns bring rounding with them, so the positions may differ from the script's by up to
    // 2e-4.
    ExpectLines(Dump(*job->ResultModel()), expected.at("positions"), 2e-4f);
    // The box's bounds after its edits, then the final translation.
    EXPECT_EQ(job->ResultModel()->bounds.radius, -1.0f);

    // Exactly 1 and (0, 0, 0) everywhere: nothing moves, and the vertex records stay as decoded
    // (an applied turn, even by 0, would round the box's normal bytes of 73 down to 72).
    auto unit = Job({kBox, kPoints}, 1);
    ModelAssemblyState& u = *unit->AssemblyState();
    u.partScales = {1, 1};
    u.partRotations = {{0, 0, 0}, {0, 0, 0}};
    u.partTranslations = {{0, 0, 0}, {0, 0, 0}};
    u.partOffsets = {{0, 0, 0}, {0, 0, 0}};
    Run(unit);
    // A tolerance of 0 shows that neutral values leave the positions untouched, with no rounding
    // from a multiplication or a turn.
    ExpectLines(Dump(*unit->ResultModel()), expected.at("unit"), 0.0f);
    const Model& m = *unit->ResultModel();
    EXPECT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.emitterPoints.size(), 2u);
    EXPECT_EQ(m.effectorPoints.size(), 2u);
    // Each part must point back at the result model, whichever input it came from.
    for (const auto& part : m.parts) EXPECT_EQ(part->owner, &m);
    Model decoded;
    // Decoding a copy of the same box directly, with no job involved, gives the vertex records to
    // compare against.
    ModelRequest box = s_files.at(kBox);
    ASSERT_TRUE(decoded.BuildParts(box));
    EXPECT_EQ(m.parts[0]->geometry->vertices, decoded.parts[0]->geometry->vertices);
    EXPECT_EQ(decoded.parts[0]->geometry->vertices[0].normal[0], -73);

    // Any other value is applied: a scale of 1.5 on the second input alone, a turn of 0.1 about z.
    auto other = Job({kBox, kPoints}, 1);
    other->AssemblyState()->partScales = {1, 1.5f};
    // One rotation for two inputs: the list may be shorter than the inputs, and this entry belongs
    // to the box.
    other->AssemblyState()->partRotations = {{0, 0, 0.1f}};
    Run(other);
    const Model& o = *other->ResultModel();
    // The x of 16 times the scale of 1.5 gives exactly 24.
    EXPECT_EQ(o.parts[1]->geometry->positions[1].x, 24.0f);
    EXPECT_NE(o.parts[0]->geometry->vertices, decoded.parts[0]->geometry->vertices);
}

TEST_F(ModelAssembly, ColourAndTextureEditsAsTheScript)
{
    const auto expected = ExpectedCases();
    struct Case {
        const char* name;
        std::vector<int> inputs;
        // Receives both the job and its state, because some edits go through the job's setters and
        // others are written straight into the state.
        std::function<void(ModelAssemblyJob&, ModelAssemblyState&)> set;
    };
    const std::vector<Case> cases = {
        {"pairs", {kBox}, [](ModelAssemblyJob&, ModelAssemblyState& s) {
             // The shift binds tighter than the or, so 10 << 10 | 576 is 10240 + 576 = 10816. The
             // value 1000 ends the first pair and starts the last, so the order in which pairs are
             // applied can show in the result.
             s.partRecolours = {{{576, 1000}, {-1, 5}, {10 << 10 | 576, -1}, {1000, 2000}}};
             s.partRetextures = {{{0, 7}, {-1, 3}, {7, 0xFFFF}, {0xFFFF, 9}}};
         }},
        {"table_override", {kBox}, [](ModelAssemblyJob& j, ModelAssemblyState& s) {
             j.SetRecolours({20 << 10 | 576}, {77});
             j.SetRetextures({0}, {5});
             s.paletteList = {1, 2};
             s.recolourOverride = true;
         }},
        {"table_palette", {kBox}, [](ModelAssemblyJob& j, ModelAssemblyState& s) {
             j.SetRecolours({20 << 10 | 576}, {77});
             s.paletteList = {1};
         }},
        {"table_no_palette", {kBox}, [](ModelAssemblyJob& j, ModelAssemblyState&) {
             // Two entries, 21056 and 31296, stand against a single 77, which covers lists of
             // unequal length.
             j.SetRecolours({20 << 10 | 576, 30 << 10 | 576}, {77});
         }},
        {"slots", {kBox}, [](ModelAssemblyJob& j, ModelAssemblyState&) {
             // The three lists run in parallel: slot 1 goes with 31296 and {100, 200}, slot 5 with
             // 41536 and {300, 400}. Slot 0 has two entries, 51776 and 576, and the inner list for
             // 576 is empty.
             j.SetSlotRecolours({1, 5, 0}, {{30 << 10 | 576}, {40 << 10 | 576}, {50 << 10 | 576, 576}},
                                {{{100, 200}}, {{300, 400}}, {{500}, {}}});
             j.SetSlotRetextures({1}, {{0}}, {{{3, 0xFFFF}}});
         }},
        {"blend_lightness", {kBox}, [](ModelAssemblyJob&, ModelAssemblyState& s) {
             s.blendHue = 20;
             s.blendLightness = 0;
             s.blendWeight = 64;
             s.lightnessScale = 200;
         }},
        {"face_tag", {kBox, kPoints}, [](ModelAssemblyJob&, ModelAssemblyState& s) { s.faceTag = 42; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = Job(c.inputs, 1);
        // The edit has to come between creating the job and running it, while no worker can be
        // reading the state.
        c.set(*job, *job->AssemblyState());
        Run(job);
        ASSERT_NE(job->ResultModel(), nullptr);
        ExpectLines(Dump(*job->ResultModel()), expected.at(c.name), 0.0f);
        if (std::string(c.name) == "face_tag") {
            EXPECT_EQ(job->ResultModel()->tilePosition, 42);
        }
    }
    // A setter given the state's own array keeps it.
    auto job = Job({kBox}, 1);
    ModelAssemblyState& s = *job->AssemblyState();
    s.recolourFinds = {1, 2};
    s.recolourReplacements = {3, 4};
    // The arguments are references to the very arrays being set. A setter that cleared its target
    // before reading the argument would lose the values.
    job->SetRecolours(s.recolourFinds, s.recolourReplacements);
    EXPECT_EQ(s.recolourFinds, (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(s.recolourReplacements, (std::vector<uint16_t>{3, 4}));
}

TEST_F(ModelAssembly, UpdateWaitsForTheRenderer)
{
    Gate gate;
    auto job = std::make_shared<GatedJob>(gate, false, renderer.get(), Inputs({kBox}), std::make_shared<Model>());
    // Update is called directly here, without the pool. Each condition below is broken alone and
    // then restored, so every Pending has a single cause, and a job that was Ready once can be
    // made to wait again.
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Ready);
    EXPECT_EQ(job->m_input, job->AssemblyState());

    RendererDefinitionList::Instance().publishedCount.store(0);
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Pending) << "no renderer definitions";
    RendererDefinitionList::Instance().publishedCount.store(1);

    DeferredRenderContext_OGL& context = Context();
    // The context is shared by the suite, so the previous value is kept and put back. Left set, it
    // would hold up the jobs of later tests.
    const bool stopping = context.SetStopping(true);
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Pending) << "a reset in flight";
    context.SetStopping(stopping);
    const int32_t lost = context.Immediate().SetLost(1);
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Pending) << "the device lost";
    context.Immediate().SetLost(lost);

    auto empty = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                 0, 1, 1);
    std::vector<ModelRequest> none;
    auto waiting = CreateModelAssemblyJob(1, 2, false, empty.get(), none, std::make_shared<Model>());
    EXPECT_EQ(waiting->Update(nullptr, nullptr), ArchiveStatus::Pending) << "materials not loaded";
    empty->Materials().Fill(MaterialDefinitionList(nullptr, nullptr));
    EXPECT_EQ(waiting->Update(nullptr, nullptr), ArchiveStatus::Ready);
    // The job goes first because it holds a plain pointer to this renderer.
    waiting.reset();
    empty.reset();

    // Without a state: Missing, which the pool records as code 2.
    job->DropState();
    EXPECT_EQ(job->Update(nullptr, nullptr), ArchiveStatus::Missing);
    auto stateless = std::make_shared<GatedJob>(gate, false, renderer.get(), Inputs({kBox}), std::make_shared<Model>());
    stateless->DropState();
    // Nobody opens the gate in this test, so the run can finish only because the job ends before a
    // worker task has to pass it.
    Run(stateless);
    EXPECT_EQ(stateless->ResultCode(), AssetJobResultCode::Failed);
}

TEST_F(ModelAssembly, CancelBeforeTheWorkerReleasesTheModelAndTheWorkerGivesNothing)
{
    Gate gate;
    auto model = std::make_shared<Model>();
    auto job = std::make_shared<GatedJob>(gate, false, renderer.get(), Inputs({kBox}), model);
    // A reference of the test's own, so the state can still be examined after the job has let go
    // of it.
    std::shared_ptr<ModelAssemblyState> state = job->AssemblyState();
    ASSERT_TRUE(pool->Submit(job));
    ASSERT_TRUE(PumpUntil(*pool, [&] { return gate.reached.load(); }));
    EXPECT_EQ(model.use_count(), 3) << "the test, the job and the state";
    // The worker waits outside the state's mutex, so Cancel can empty the state: the job and the
    // state both drop the model, and its count falls from 3 to 1.
    job->Cancel();
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_EQ(job->ResultModel(), nullptr);
    EXPECT_EQ(job->AssemblyState(), nullptr);
    EXPECT_EQ(state->resultModel, nullptr);
    EXPECT_EQ(model.use_count(), 1);
    gate.Open();
    // Waits for a result code rather than for Done. The worker still runs after the gate opens,
    // finds no model in the state and reports NoOutput.
    ASSERT_TRUE(PumpUntil(*pool, [&] { return job->ResultCode() != AssetJobResultCode::None; }));
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::NoOutput);
    EXPECT_TRUE(model->parts.empty()) << "nothing assembled into the released model";
    EXPECT_EQ(job->Result(), nullptr);
}

TEST_F(ModelAssembly, CancelWhileTheWorkerHoldsTheStateReleasesNothingAndDropsTheResult)
{
    Gate gate;
    auto model = std::make_shared<Model>();
    auto job = std::make_shared<GatedJob>(gate, true, renderer.get(), Inputs({kBox}), model);
    ASSERT_TRUE(pool->Submit(job));
    ASSERT_TRUE(PumpUntil(*pool, [&] { return gate.reached.load(); }));
    // The worker holds the state's mutex and this same thread opens the gate later, so Cancel must
    // not wait for the lock or both would block for good. It marks the job cancelled and leaves
    // the model and state in place.
    job->Cancel();
    EXPECT_TRUE(job->IsCancelled());
    EXPECT_EQ(job->ResultModel(), model);
    ASSERT_NE(job->AssemblyState(), nullptr);
    EXPECT_EQ(job->AssemblyState()->resultModel, model);
    gate.Open();
    ASSERT_TRUE(PumpUntil(*pool, [&] { return job->ResultCode() != AssetJobResultCode::None; }));
    // Some more rounds give the pool the chance to take the result, so the checks below show that
    // it really leaves a cancelled job alone.
    for (int i = 0; i < 5; ++i) pool->PumpJobs();
    EXPECT_EQ(job->ResultCode(), AssetJobResultCode::Ok) << "the worker finished its assembly";
    EXPECT_EQ(job->Result(), nullptr) << "the pool never took it";
    EXPECT_NE(job->State(), AssetJobState::Done);
    // The worker's part ends at MaterialsApplied. The later levels are built on the main thread,
    // which a cancelled job does not reach.
    EXPECT_EQ(model->buildState, ModelBuildState::MaterialsApplied) << "never built on for level 4";
}

TEST_F(ModelAssembly, AJobThePoolRefusesIsCancelled)
{
    // One thread and a limit of one job: the first job takes the only place, and as this pool is
    // not pumped in between, the second is refused.
    AssetWorkerPool full(nullptr, nullptr, 1, 0, 1);
    auto first = Job({kBox}, 2);
    auto model = std::make_shared<Model>();
    std::vector<ModelRequest> inputs = Inputs({kBox});
    auto refused = CreateModelAssemblyJob(4096, 2, true, renderer.get(), inputs, model);
    ASSERT_TRUE(full.Submit(first));
    EXPECT_FALSE(full.Submit(refused));
    EXPECT_TRUE(refused->IsCancelled());
    EXPECT_EQ(refused->ResultModel(), nullptr);
    // The refusal released the model from both the job and its state, which leaves the test's own
    // reference.
    EXPECT_EQ(model.use_count(), 1);
    full.Shutdown();
}

TEST_F(ModelAssembly, TheMergeFlagJoinsCompatiblePartsIntoOne)
{
    for (bool merge : {false, true}) {
        auto job = Job({kBox, kPoints}, 2, merge);
        Run(job);
        ASSERT_EQ(job->ResultCode(), AssetJobResultCode::Ok) << merge;
        EXPECT_EQ(job->ResultModel()->parts.size(), merge ? 1u : 2u) << merge;
    }
}

// The seam labels are joined once for two or more inputs and never for one; joined, the points
// model's corner at the bone model's origin takes that corner's label 7.
TEST_F(ModelAssembly, CoincidentVerticesAreMergedOnceForTwoOrMoreInputsOnly)
{
    struct Case {
        std::vector<int> inputs;
        uint8_t level;
        size_t calls;
    };
    // The last number is the expected count of merge calls for the whole job. Three inputs still
    // give 1, so the labels are joined once per job and not once per pair.
    const Case cases[] = {{{kPoints}, 1, 0}, {{kBones}, 2, 0}, {{kBox}, 4, 0}, {{kBones, kPoints}, 1, 1},
                          {{kBones, kPoints}, 2, 1}, {{kBox, kBones, kPoints}, 2, 1}, {{kBox, kPoints}, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs.size() << " inputs, level " << int(c.level));
        // Merging parts is off, so there is one part per input and the last part belongs to the
        // last input.
        auto job = Job(c.inputs, c.level, false);
        // The counter runs across jobs, so the difference is taken. It is exact because a single
        // job runs between the two readings.
        const size_t before = SeamMergeCalls();
        Run(job);
        EXPECT_EQ(SeamMergeCalls() - before, c.calls);
        ASSERT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        const Model& m = *job->ResultModel();
        ASSERT_EQ(m.parts.size(), c.inputs.size());
        // Level 4 has emptied the float positions that the label check reads, so these cases only
        // give their buffers back.
        if (c.level == 4) {
            for (const auto& part : m.parts) part->geometry->ReleaseGpuResources();
            continue;
        }
        if (c.inputs.back() != kPoints) continue;
        // The points model's own corner 0 has no bone; only the joined walk gives it label 7.
        const ModelPartGeometry& points = *m.parts.back()->geometry;
        ASSERT_FALSE(points.positions.empty());
        // The bone id is local to the part and means nothing in another one. The part's label map
        // turns it into the shared label, and 0 stands for no bone.
        const uint8_t local = points.positions[0].boneId;
        const LabelMapEntry* entry = nullptr;
        for (const LabelMapEntry& e : points.boneLabelMap) {
            if (e.localId == local) entry = &e;
        }
        if (c.calls == 0) {
            EXPECT_EQ(local, 0);
        } else {
            ASSERT_NE(local, 0);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->label, 7);
        }
    }
}

TEST_F(ModelAssembly, FiveHundredJobsFinishAndDieOnMain)
{
    // Only the change in this count matters, so destructions from earlier tests do not disturb the
    // check.
    const int32_t offMain = ModelAssemblyOffMainDestructions();
    std::vector<std::shared_ptr<ModelAssemblyJob>> jobs;
    for (int i = 0; i < 500; ++i) {
        // Odd jobs take two inputs to level 2 and even ones a single input to level 1. With
        // merging off they must end with two parts and one part.
        jobs.push_back(i % 2 ? Job({kBox, kPoints}, 2, false) : Job({kPoints}, 1, false));
        ASSERT_TRUE(pool->Submit(jobs.back()));
    }
    ASSERT_TRUE(PumpUntil(*pool, [&] {
        for (const auto& job : jobs) {
            if (job->State() != AssetJobState::Done) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_EQ(jobs[i]->ResultCode(), AssetJobResultCode::Ok) << i;
        EXPECT_EQ(jobs[i]->ResultModel()->parts.size(), i % 2 ? 2u : 1u);
    }
    // The extra rounds let the pool drop references it may still hold before the jobs are cleared,
    // so that the last release happens on this thread. The shutdown then stops the workers before
    // the count is read.
    for (int i = 0; i < 10; ++i) pool->PumpJobs();
    jobs.clear();
    // TearDown shuts the same pool down again, so Shutdown has to accept a second call.
    pool->Shutdown();
    EXPECT_EQ(ModelAssemblyOffMainDestructions(), offMain);
}

TEST(ModelAssemblyPools, The2049thOfEachComesFromTheHeapAndGoesBack)
{
    EXPECT_EQ(ModelAssemblyJobPool().Capacity(), 2048);
    EXPECT_EQ(ModelAssemblyStatePool().Capacity(), 2048);
    EXPECT_EQ(ModelAssemblyWorkerTaskPool().Capacity(), 2048);
    EXPECT_EQ(ModelAssemblyResultPool().Capacity(), 2048);
    if (kPlain) GTEST_SKIP() << "plain pools hand out heap blocks only";
    auto check = [](auto& pool, auto make) {
        std::vector<decltype(make())> live;
        // Objects may already be live in the pool, so it is filled from that count: with 3 live,
        // 2045 more are made. At the end the count must return to the same value, not to 0.
        const int32_t before = pool.PooledLive();
        for (int i = before; i < 2048; ++i) live.push_back(make());
        EXPECT_EQ(pool.PooledLive(), 2048);
        EXPECT_EQ(pool.HeapLive(), 0);
        auto extra = make();
        EXPECT_FALSE(pool.InPool(extra.get()));
        EXPECT_EQ(pool.HeapLive(), 1);
        extra.reset();
        EXPECT_EQ(pool.HeapLive(), 0);
        live.clear();
        EXPECT_EQ(pool.PooledLive(), before);
    };
    // Each job takes a state too, so the states are checked on their own first.
    check(ModelAssemblyStatePool(), [] { return ModelAssemblyStatePool().Create(); });
    check(ModelAssemblyWorkerTaskPool(), [] { return ModelAssemblyWorkerTaskPool().Create(); });
    check(ModelAssemblyResultPool(), [] { return ModelAssemblyResultPool().Create(); });
    check(ModelAssemblyJobPool(), [] {
        std::vector<ModelRequest> none;
        // These jobs are only created and destroyed, never submitted, so they need neither a
        // renderer nor a model.
        return CreateModelAssemblyJob(1, 1, false, nullptr, none, nullptr);
    });
}

}  // namespace
}  // namespace mrv
