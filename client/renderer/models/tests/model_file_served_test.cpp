// The standard set's model files served by the loopback content server through the real
// archive store and content worker, decoded on an asset worker and on the main thread, against
// what decode_expected.py derives from their description.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "ModelServedTestSupport.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "core/container/Packet.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

// Fetches model files through the fixture's store, decodes them into Model objects and compares
// the results as text lines or field by field. Dump flattens a model into lines, ExpectedDumps
// runs the script that prints the wanted ones, and ExpectSame pairs the two lists by index. Fetch
// ticks the store harness until a file is no longer pending; a decode on a worker then runs as a
// ModelFileJob, while the main thread pumps the pool until the job is done. The pools live inside
// the test bodies, so they are gone before TearDown drops the harness whose store they use.
constexpr uint32_t kModelArchive = 47;
// The model id is also the group id in the archive, so with six models the loops fetch file 0 of
// groups 100 to 105. A model added to the set needs a higher kModelCount, because the first test
// wants the script to print exactly that many.
constexpr int kFirstModel = 100;
constexpr int kModelCount = 6;

// Nine significant digits tell any two different floats apart, so equal text means equal values:
// 0.1f prints as 0.100000001 and 1.0f as 1. The sign of zero shows as well, -0.0f giving -0.
std::string Num(float x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", double(x));
    return text;
}

// An empty list gives an empty string, so a line such as "part 0 faceAlphas " ends in a space and
// the expected line must carry that space too. The callable has to return a std::string, because
// the separator is a plain char pointer that is added to its result.
template <typename T, typename F>
std::string Join(const std::vector<T>& values, F&& each, const char* separator = " ")
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) out += (i ? separator : "") + each(values[i]);
    return out;
}

// Entries keep their stored order, which is therefore part of the comparison: {3, 2} followed by
// {7, 1} prints as "3:2 7:1".
std::string Map(const std::vector<LabelMapEntry>& map)
{
    return Join(map, [](const LabelMapEntry& e) { return std::to_string(e.label) + ":" + std::to_string(e.localId); });
}

// Group 0 with vertex 2 and group 1 with vertices 0 and 3 print as "0: 2 | 1: 0 3".
std::string Groups(const std::vector<BoneVertexGroup>& groups)
{
    return Join(groups, [](const BoneVertexGroup& g) {
        return std::to_string(g.boneId) + ": " + Join(g.vertices, [](uint16_t v) { return std::to_string(v); });
    }, " | ");
}

// A 16-bit value has at most four hex digits, so digits and terminator fit the buffer; 7 prints as
// 0007 and 0xFFFF as ffff.
std::string Hex4(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

std::string Group(const FaceGroup& g)
{
    std::string out = "group tile " + std::to_string(g.tilePosition) + " priority " + std::to_string(g.priority) +
                      " material " + std::to_string(g.materialIndex) + " second " + std::to_string(g.secondKey) +
                      " tint " + std::to_string(g.tint) + " ranges";
    // The pairs carry no level number, so their place in the line tells which level a range
    // belongs to.
    for (const IndexRange& r : g.lodRange) out += " " + std::to_string(r.start) + " " + std::to_string(r.end);
    return out + " vertices " + std::to_string(g.vertexRange.start) + " " + std::to_string(g.vertexRange.end);
}

// The decoded model in decode_expected.py's line format.
std::vector<std::string> Dump(int id, const Model& m)
{
    std::vector<std::string> out;
    // ExpectedDumps cuts the script's output at lines that begin like this one and reads the id
    // right after the first word. Since ExpectSame pairs lines by index, a line added anywhere in
    // this function needs its counterpart at the same place in the script's output.
    out.push_back("model " + std::to_string(id) + " parts " + std::to_string(m.parts.size()) + " pieces " +
                  std::to_string(m.pieces.size()) + " emitters " + std::to_string(m.emitterPoints.size()) + " effectors " +
                  std::to_string(m.effectorPoints.size()));
    for (size_t i = 0; i < m.parts.size(); ++i) {
        const ModelPart& part = *m.parts[i];
        const ModelPartGeometry& g = *part.geometry;
        const std::string p = "part " + std::to_string(i) + " ";
        // The draw flag is reduced to 0 or 1 and printed beside the geometry's own notRendered, so
        // a decode that sets one without the other changes the line.
        out.push_back(p + "colours " + std::to_string(g.hasFaceColours) + " alpha " + std::to_string(g.hasFaceAlpha) +
                      " notRendered " + std::to_string(g.notRendered) + " draw400 " +
                      std::to_string((part.drawState.drawFlags & kDrawNotRendered) ? 1 : 0) + " lodCount " +
                      std::to_string(g.lodCount));
        out.push_back(p + "faceColours " + Join(g.faceColours, Hex4));
        out.push_back(p + "faceAlphas " + Join(g.faceAlphas, [](uint8_t a) { return std::to_string(a); }));
        // Runs over the lists themselves and not up to lodCount, so a list filled beyond that
        // count would show up as well.
        for (size_t k = 0; k < g.lodIndices.size(); ++k) {
            out.push_back(p + "list " + std::to_string(k) + ": " +
                          Join(g.lodIndices[k], [](uint16_t x) { return std::to_string(x); }));
        }
        out.push_back(p + "bones count " + std::to_string(g.boneIdCount) + " map " + Map(g.boneLabelMap));
        out.push_back(p + "boneGroups " + Groups(g.boneVertexGroups));
        out.push_back(p + "extras count " + std::to_string(g.extraIdCount) + " map " + Map(g.extraLabelMap));
        // vertices is read with the index of positions, so the two must be equally long. That
        // holds after a plain decode, but stage 4 empties vertices, so this function cannot be
        // used on a model built that far.
        for (size_t j = 0; j < g.positions.size(); ++j) {
            const ModelPartPosition& q = g.positions[j];
            out.push_back(p + "position " + std::to_string(j) + ": " + Num(q.x) + " " + Num(q.y) + " " + Num(q.z) +
                          " bone " + std::to_string(q.boneId) + " extra " + std::to_string(q.extraId));
            // The record is dumped byte for byte, which also covers the fields the decoder leaves
            // at zero. The 16-bit values therefore appear in the host's byte order.
            uint8_t bytes[sizeof(ModelPartVertex)];
            std::memcpy(bytes, &g.vertices[j], sizeof bytes);
            out.push_back(p + "vertex " + std::to_string(j) + ": " + test::Hex(bytes, sizeof bytes));
        }
        // A part that is not rendered has no face group. The explicit line states this, where a
        // merely absent line would shift the ones after it.
        if (part.faceGroups.empty()) {
            out.push_back(p + "no group");
        }
        for (const FaceGroup& fg : part.faceGroups) out.push_back(p + Group(fg));
    }
    for (size_t i = 0; i < m.pieces.size(); ++i) {
        const ModelPiece& piece = *m.pieces[i];
        const BillboardGeometry& g = *piece.geometry;
        const std::string p = "piece " + std::to_string(i) + " ";
        out.push_back(p + "indices " + Join(g.indices, [](uint16_t x) { return std::to_string(x); }));
        out.push_back(p + "colours " + Join(g.quadColours, Hex4) + " alphas " +
                      Join(g.quadAlphas, [](uint8_t a) { return std::to_string(a); }));
        for (size_t j = 0; j < g.vertices.size(); ++j) {
            // Width and height are signed and place the corner around the centre: a quad of size 4
            // by 5 has widths of -4 and 4 and heights of -5 and 5 among its four vertices.
            const BillboardVertex& v = g.vertices[j];
            out.push_back(p + "vertex " + std::to_string(j) + ": " + Num(v.x) + " " + Num(v.y) + " " + Num(v.z) +
                          " depth " + Num(v.depthOffset) + " size " + Num(v.width) + " " + Num(v.height) + " uv " +
                          std::to_string(v.u) + " " + std::to_string(v.v) + " bone " + std::to_string(v.boneId) +
                          " label " + std::to_string(v.labelId) + " board " + std::to_string(v.billboardLabel2));
        }
        out.push_back(p + "labels count " + std::to_string(g.labelCount) + " map " + Map(g.labelMap));
        out.push_back(p + "bones count " + std::to_string(g.boneCount) + " map " + Map(g.boneMap));
        out.push_back(p + "boards count " + std::to_string(g.billboardLabelCount) + " map " + Map(g.billboardLabelMap));
        out.push_back(p + "boneGroups " + Groups(g.boneVertexGroups));
        for (const FaceGroup& fg : piece.faceGroups) out.push_back(p + Group(fg));
    }
    // The kind is printed just when it is not the one the list should hold. The script's lines
    // need no kind, and a wrong one appears as extra text that fails the comparison.
    auto points = [&](const char* kind, const std::vector<std::shared_ptr<ModelParticlePoint>>& list, uint8_t expectedKind) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ModelParticlePoint& pt = *list[i];
            std::string line = std::string(kind) + " " + std::to_string(i) + " id " + std::to_string(pt.id) + " corners ";
            for (int c = 0; c < 3; ++c) {
                const ParticlePointCorner& k = pt.corners[c];
                line += (c ? " | " : "") + Num(k.x) + " " + Num(k.y) + " " + Num(k.z) + " " + std::to_string(k.bone);
            }
            if (pt.kind != expectedKind) line += " kind " + std::to_string(pt.kind);
            out.push_back(line);
        }
    };
    points("emitter", m.emitterPoints, ModelParticlePoint::kEmitter);
    points("effector", m.effectorPoints, ModelParticlePoint::kEffector);
    return out;
}

// decode_expected.py's lines, by model id.
std::map<int, std::vector<std::string>> ExpectedDumps()
{
    int status = 0;
    // A failing script is reported with its output but does not end the test here, because gtest's
    // fatal checks work only in functions that return void. The caller's check on the number of
    // models stops the test if output is lacking.
    const std::string text = test::RunCommand(std::string(MRV_PYTHON) + " " + MRV_DECODE_EXPECTED, &status);
    EXPECT_EQ(status, 0) << text;
    std::map<int, std::vector<std::string>> out;
    std::istringstream in(text);
    // Lines ahead of the first model line are stored under -1. That makes the map one entry
    // larger, so stray output fails the caller's count of six.
    int current = -1;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 matches at the start of the line alone. substr(6) skips "model "
        // and stoi stops at the next space, so "model 100 parts 3" selects 100.
        if (line.rfind("model ", 0) == 0) current = std::stoi(line.substr(6));
        out[current].push_back(line);
    }
    return out;
}

// Stops at the first difference, since one missing line shifts those after it and would report
// them as well. The loop runs to the longer length, so a list that ends early shows as "(none)".
void ExpectSame(const std::vector<std::string>& got, const std::vector<std::string>& want, const std::string& what)
{
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
        const std::string g = i < got.size() ? got[i] : "(none)";
        const std::string w = i < want.size() ? want[i] : "(none)";
        if (g != w) {
            ADD_FAILURE() << what << " line " << i << ":\n decoded  " << g << "\n expected " << w;
            return;
        }
    }
}

using test::ModelFileJob;

class ModelFileServed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, where resetting a null
        // harness does nothing.
        ASSERT_TRUE(server.Start());
        harness = std::make_unique<test::StoreWithWorker>(server);
    }
    void TearDown() override { harness.reset(); }

    // Returns null after recording a failure, so callers check the pointer before they use it. If
    // the wait gives up, status is still Pending, and the second check then names the model that
    // did not arrive.
    std::shared_ptr<PacketT> Fetch(int group)
    {
        std::shared_ptr<PacketT> file;
        const ArchiveInfo& archive = *harness->archives->Get(kModelArchive);
        const ArchiveStatus* status = nullptr;
        EXPECT_TRUE(harness->TickUntil([&] {
            status = harness->store->GetFile(file, archive, uint32_t(group), 0, RequestClass::Get(0), true, false, false);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready) << "model " << group;
        return status == ArchiveStatus::Ready ? file : nullptr;
    }

    test::ContentServerProcess server;
    std::unique_ptr<test::StoreWithWorker> harness;
};

// The same file is decoded on both threads against the same lines, so a result that depends on the
// thread can be told from a decode that is wrong everywhere.
TEST_F(ModelFileServed, EachStandardModelDecodesOnAnAssetWorkerAndOnMainToItsExpectedValues)
{
    const auto expected = ExpectedDumps();
    ASSERT_EQ(expected.size(), size_t(kModelCount));
    AssetWorkerPool pool(harness->store.get(), nullptr, 1, 0, AssetWorkerPool::kNoLimit);
    for (int id = kFirstModel; id < kFirstModel + kModelCount; ++id) {
        ASSERT_EQ(expected.count(id), 1u) << id;
        std::shared_ptr<PacketT> file = Fetch(id);
        ASSERT_NE(file, nullptr);

        Model onMain;
        // Taken before the decode as a lower bound: BuildParts has to give the model a later
        // serial.
        const int32_t serial = NextModelSerial();
        ASSERT_TRUE(onMain.BuildParts(*file)) << id;
        EXPECT_GT(onMain.serial, serial);
        EXPECT_EQ(onMain.buildState, ModelBuildState::Decoded);
        ExpectSame(Dump(id, onMain), expected.at(id), "model " + std::to_string(id) + " on Main");

        // The job gets a packet object of its own, because decoding moves the read position and
        // the one above has already been read to its end.
        auto job = std::make_shared<ModelFileJob>(std::make_shared<PacketT>(*file));
        ASSERT_TRUE(pool.Submit(job));
        ASSERT_TRUE(test::WaitFor([&] {
            pool.PumpJobs();
            return job->State() == AssetJobState::Done;
        }));
        ASSERT_EQ(job->ResultCode(), AssetJobResultCode::Ok);
        ASSERT_NE(job->task, nullptr);
        EXPECT_TRUE(job->task->decoded);
        // The values alone would not show where the decode ran: a pool that ran the job inside
        // Submit would pass the comparison below as well.
        EXPECT_NE(job->task->thread, std::this_thread::get_id()) << "decoded on a worker";
        auto onWorker = std::static_pointer_cast<Model>(job->Result());
        ASSERT_NE(onWorker, nullptr);
        EXPECT_EQ(onWorker->buildState, ModelBuildState::Decoded);
        ExpectSame(Dump(id, *onWorker), expected.at(id), "model " + std::to_string(id) + " on a worker");
    }
    pool.Shutdown();
}

// Stages 1, 2 and 4 on an asset worker: stage 4's buffers are made on the render thread of a
// deferring device while the worker waits; without a thread that may issue GL the model stays at 3.
TEST_F(ModelFileServed, TheStagedBuildOfEveryStandardModel)
{
    ASSERT_TRUE(test::InitHalTestProcess());
    MaterialTable table;
    table.Default() = MaterialRecord::DefaultOneLevel();
    table.Default().valid = 1;
    TextureManager manager;
    manager.SetMaterialTable(&table);
    // Jobs receive the context by address, and it points at the table and at the manager's
    // atlases. The pool is declared after all three, so it is destroyed first, also when an
    // assertion returns early.
    ModelBuildContext context;
    context.materials = &table;
    context.materialContext.atlases = &manager.AtlasSet();
    AssetWorkerPool pool(harness->store.get(), nullptr, 1, 0, AssetWorkerPool::kNoLimit);
    // Runs one build up to the given stage and waits for it. The last parameter is the value the
    // task's decoded flag should have: a stage 4 build without GL reports false and still hands
    // back its model.
    auto onWorker = [&](const std::shared_ptr<PacketT>& file, uint8_t stage,
                        bool built = true) -> std::shared_ptr<Model> {
        auto job = std::make_shared<ModelFileJob>(std::make_shared<PacketT>(*file), stage, &context);
        EXPECT_TRUE(pool.Submit(job));
        EXPECT_TRUE(test::WaitFor([&] {
            pool.PumpJobs();
            return job->State() == AssetJobState::Done;
        }));
        // EXPECT does not return on failure, so the null test has to stand in the same expression
        // as the access.
        EXPECT_TRUE(job->task != nullptr && job->task->decoded == built);
        EXPECT_TRUE(job->task != nullptr && job->task->thread != std::this_thread::get_id());
        return std::static_pointer_cast<Model>(job->Result());
    };
    for (int id = kFirstModel; id < kFirstModel + kModelCount; ++id) {
        SCOPED_TRACE(id);
        std::shared_ptr<PacketT> file = Fetch(id);
        ASSERT_NE(file, nullptr);
        // The reference stays at the plain decode with its bounds added, so its vertices can be
        // compared with what stages 1 and 2 make of the same file.
        Model decoded;
        ASSERT_TRUE(decoded.BuildParts(*file));
        decoded.ComputeBounds();

        auto one = onWorker(file, 1);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->buildState, ModelBuildState::Decoded);
        EXPECT_EQ(one->bounds.min, decoded.bounds.min);
        EXPECT_EQ(one->bounds.max, decoded.bounds.max);
        ASSERT_EQ(one->parts.size(), decoded.parts.size());
        for (size_t i = 0; i < one->parts.size(); ++i) {
            EXPECT_EQ(one->parts[i]->geometry->vertices, decoded.parts[i]->geometry->vertices);
        }

        auto two = onWorker(file, 2);
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(two->buildState, ModelBuildState::MaterialsApplied);
        EXPECT_EQ(two->materialSets.Size(), 0u);
        // Colours without sets: the face colours went into the vertex records.
        for (size_t i = 0; i < two->parts.size(); ++i) {
            const ModelPartGeometry& g = *two->parts[i]->geometry;
            // The comparison needs a part that has face colours and is drawn; for the others,
            // changed vertices are not expected.
            if (g.hasFaceColours == 0 || g.notRendered != 0) continue;
            EXPECT_NE(g.vertices, decoded.parts[i]->geometry->vertices) << "part " << i;
        }
    }

    {
        auto device = test::MakeDevice(true);
        ASSERT_NE(device, nullptr);
        // Without a deferring context this block would run into the same refusal as the one below,
        // and the buffer checks would mean nothing.
        ASSERT_TRUE(device->GetMainContext()->Defers());
        InitialiseRenderHAL(HalPoolSizes());
        // The result is unused: the call is there so that the main thread touches the layout
        // before a worker's build can.
        BillboardVertexLayout::Get();
        for (int id = kFirstModel; id < kFirstModel + kModelCount; ++id) {
            SCOPED_TRACE(id);
            std::shared_ptr<PacketT> file = Fetch(id);
            ASSERT_NE(file, nullptr);
            auto built = onWorker(file, 4);
            ASSERT_NE(built, nullptr);
            Model& four = *built;
            EXPECT_EQ(four.buildState, ModelBuildState::Renderable);
            std::vector<int32_t> indices;
            four.CollectMaterialIndices(indices);
            // One set serves the whole model however many indices were collected, and a model
            // without materials gets none.
            EXPECT_EQ(four.materialSets.Size(), indices.empty() ? 0u : 1u);
            for (const PartHandle<ModelPart>& part : four.parts) {
                const ModelPartGeometry& g = *part->geometry;
                // Only rendered parts get a buffer, but the vertices on the CPU side are gone from
                // both kinds once stage 4 has run.
                EXPECT_EQ(g.positionBuffer.GetName() != 0, g.notRendered == 0);
                EXPECT_TRUE(g.vertices.empty());
            }
            for (const PartHandle<ModelPiece>& piece : four.pieces) {
                EXPECT_NE(piece->geometry->vertexBuffer.GetName(), 0u);
                EXPECT_EQ(piece->drawState.programs[4].allow.Test(19), piece->geometry->compact != 0);
            }
            // The names are the render thread's: it sees them as buffers.
            const uint32_t name = four.pieces.empty() ? 0u : four.pieces[0]->geometry->vertexBuffer.GetName();
            // Name 0 stands for a model without pieces and counts as passed, since glIsBuffer
            // would answer false for it. ExecuteAndWait blocks until the lambda has run, so the
            // lambda may write this local by reference.
            bool isBuffer = name == 0;
            device->GetMainContext()->ExecuteAndWait(
                [&](DeferredRenderContext_OGL&) { isBuffer = isBuffer || glIsBuffer(name) == GL_TRUE; });
            EXPECT_TRUE(isBuffer);
            built.reset();
        }
        // The HAL is shut down while its device still exists, and the next block starts it again
        // for a device of its own.
        ShutdownRenderHAL();
    }
    {
        // A main context that does not defer is current on Main only, and no application takes
        // main-thread work: the worker creates nothing.
        auto device = test::MakeDevice(false);
        ASSERT_NE(device, nullptr);
        InitialiseRenderHAL(HalPoolSizes());
        std::shared_ptr<PacketT> file = Fetch(kFirstModel);
        ASSERT_NE(file, nullptr);
        auto three = onWorker(file, 4, false);
        ASSERT_NE(three, nullptr);
        EXPECT_FALSE(three->buildState == ModelBuildState::Renderable);
        // The model keeps the last stage it finished and is not emptied, unlike after a failed
        // decode.
        EXPECT_EQ(three->buildState, ModelBuildState::RenderPiecesBuilt);
        for (const PartHandle<ModelPart>& part : three->parts) EXPECT_EQ(part->geometry->positionBuffer.GetName(), 0u);
        ShutdownRenderHAL();
    }
    pool.Shutdown();
}

TEST_F(ModelFileServed, EveryPrefixOfEveryStandardModelLeavesAnEmptyModel)
{
    // Pooled and heap objects are added up, so it does not matter where an object was placed, just
    // that none is left over.
    const int64_t parts = ModelPartPool().PooledLive() + ModelPartPool().HeapLive();
    const int64_t pieces = ModelPiecePool().PooledLive() + ModelPiecePool().HeapLive();
    const int64_t points = ParticlePointPool().PooledLive() + ParticlePointPool().HeapLive();
    for (int id = kFirstModel; id < kFirstModel + kModelCount; ++id) {
        std::shared_ptr<PacketT> file = Fetch(id);
        ASSERT_NE(file, nullptr);
        // Covers lengths from 0 to one byte short of the whole file; the full length is left out
        // because it has to decode.
        for (size_t n = 0; n < file->Size(); ++n) {
            PacketT prefix(n);
            // memcpy must not be given a null pointer even for zero bytes, and an empty packet may
            // have no storage.
            if (n != 0) std::memcpy(prefix.Data(), file->Data(), n);
            Model model;
            const int32_t serial = NextModelSerial();
            EXPECT_FALSE(model.BuildParts(prefix)) << id << " prefix " << n;
            EXPECT_TRUE(model.parts.empty() && model.pieces.empty() && model.emitterPoints.empty() &&
                        model.effectorPoints.empty());
            EXPECT_GT(model.serial, serial);
            EXPECT_EQ(model.buildState, ModelBuildState::Decoded);
            // Counted while the model is still alive, so the failed BuildParts itself has to give
            // the objects back and cannot leave that to the destructor.
            EXPECT_EQ(ModelPartPool().PooledLive() + ModelPartPool().HeapLive(), parts);
            EXPECT_EQ(ModelPiecePool().PooledLive() + ModelPiecePool().HeapLive(), pieces);
            EXPECT_EQ(ParticlePointPool().PooledLive() + ParticlePointPool().HeapLive(), points);
            // One cause would probably fail a long run of prefixes, so the first one that fails
            // ends the test.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace mrv
