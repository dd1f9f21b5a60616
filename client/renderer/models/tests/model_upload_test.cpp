// Mesh-part quantisation and upload on Mesa: the buffers' bytes read back against
// build_expected.py, level pruning, what stays on the CPU, parts never drawn and empty parts.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "ModelTestSupport.h"
#include "client/renderer/models/ModelAssembler.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/materials/AtlasCellGrid.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

using ModelUpload = test::DeferredDrawTest;

// Takes mesh parts and billboard pieces from float data to GL buffers and compares the bytes,
// written as hex text, with a map of expected strings. For a part the order is fill, quantise,
// upload, read back, release. GL work runs inside callbacks given to ExecuteAndWait, which copy
// their results into locals that the test checks once the call has returned. The later tests take
// the same path through a whole model, once merged by the assembler and once copied in each copy
// mode after its upload.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        // The high half of the byte comes first and bytes follow in memory order, so the 16-bit
        // value 1 reads "0100" on a little-endian machine.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The geometry the script describes: four vertices, level L of sizes[L] indices.
void FillGeometry(ModelPart& part, const std::vector<size_t>& sizes)
{
    ModelPartGeometry& g = *part.geometry;
    g.positions = {{40000.0f, 0.0f, 0.0f, 1, 2, {}}, {-1.5f, 2.7f, -3.9f, 0, 0, {}},
                   {100.25f, -32000.0f, 5.0f, 3, 1, {}}, {50000.0f, -50000.0f, 1.0f, 2, 0, {}}};
    // These bounds leave out the fourth vertex (50000, -50000, 1) on purpose. The scale therefore
    // comes from 40000, and the fourth vertex has to saturate.
    g.bounds.min = {-1.5f, -32000.0f, -3.9f};
    g.bounds.max = {40000.0f, 2.7f, 5.0f};
    g.vertices.resize(4);
    for (size_t i = 0; i < 4; ++i) {
        auto* bytes = reinterpret_cast<uint8_t*>(&g.vertices[i]);
        // Bytes 0 to 95 are all different across the four vertices, so a shifted or swapped byte
        // shows in the read-back.
        for (size_t k = 0; k < 24; ++k) bytes[k] = uint8_t(i * 24 + k);
    }
    g.lodCount = uint32_t(sizes.size());
    for (size_t level = 0; level < sizes.size(); ++level) {
        g.lodIndices[level].resize(sizes[level]);
        // Level 0 runs 0, 3, 2, 1 and level 1 runs 1, 0, 3, 2, so equal-sized levels still differ
        // if they are mixed up. The remainder keeps each index within the four vertices.
        for (size_t j = 0; j < sizes[level]; ++j) g.lodIndices[level][j] = uint16_t((j * 7 + level) % 4);
    }
}

std::vector<uint8_t> ReadBuffer(uint32_t target, const Buffer_OGL& buffer)
{
    // Starts at 0, so a query that writes nothing ends in an empty vector. The function needs a
    // current GL context and asks GL for the size, which checks the allocation as well as the
    // contents.
    GLint size = 0;
    glBindBuffer(target, buffer.GetName());
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    if (size > 0) glGetBufferSubData(target, 0, size, bytes.data());
    // Leaves the target with no buffer bound, so later code does not write into this one by
    // accident.
    glBindBuffer(target, 0);
    return bytes;
}

TEST(ModelQuantise, ScaleAndSaturation)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    Model model;
    ModelPart part(&model, 1u);
    FillGeometry(part, {3});
    part.QuantisePositions();
    const ModelPartGeometry& g = *part.geometry;
    // Capacity 0 means the storage was given back; a plain clear() would keep it.
    EXPECT_EQ(g.positions.capacity(), 0u);
    ASSERT_EQ(g.quantised.size(), 4u);
    EXPECT_EQ(g.inverseScale, std::stof(expected.at("inverse")));
    // The inverse is 40000 / 32767 = 1.2207403, the factor that takes a stored coordinate back to
    // model units.
    EXPECT_FLOAT_EQ(g.inverseScale, 1.2207403f);
    EXPECT_EQ(g.quantised[0].x, 32767);  // 40000 at the bound
    EXPECT_EQ(g.quantised[1].x, -1);     // -1.5 x 0.819175, truncated toward zero
    EXPECT_EQ(g.quantised[3].x, 32767);  // beyond the stale bounds: saturated, not wrapped
    EXPECT_EQ(g.quantised[3].y, -32768);
    // Each record takes 8 bytes, so the four vertices give 32 bytes, or 64 hex digits.
    std::vector<uint8_t> bytes(g.quantised.size() * 8);
    std::memcpy(bytes.data(), g.quantised.data(), bytes.size());
    EXPECT_EQ(Hex(bytes), expected.at("stream0"));

    // In range: no scale, inverse stays 1; negative space takes the smallest minimum.
    ModelPart plain(&model, 1u);
    // Both ends of the signed 16-bit range are stored as they are, and -2.9 is cut toward zero to
    // -2.
    plain.geometry->positions = {{-2.9f, 32767.0f, -32768.0f, 0, 0, {}}};
    plain.geometry->bounds.min = {-2.9f, 0.0f, -32768.0f};
    plain.geometry->bounds.max = {0.0f, 32767.0f, 0.0f};
    plain.QuantisePositions();
    EXPECT_EQ(plain.geometry->inverseScale, 1.0f);
    EXPECT_EQ(plain.geometry->quantised[0], (QuantisedPosition{-2, 32767, -32768, 0, 0}));
    ModelPart negative(&model, 1u);
    negative.geometry->positions = {{-40000.0f, 0.0f, 0.0f, 0, 0, {}}};
    // The largest magnitude sits in the minimum here. A scale taken from the maxima alone would
    // see nothing above 1, leave the scale at 1 and saturate x at -32768 instead of giving -32767.
    negative.geometry->bounds.min = {-40000.0f, -1.0f, -1.0f};
    negative.geometry->bounds.max = {-30000.0f, 1.0f, 1.0f};
    negative.QuantisePositions();
    EXPECT_FLOAT_EQ(1.0f / negative.geometry->inverseScale, std::stof(expected.at("negative")));
    EXPECT_EQ(negative.geometry->quantised[0].x, -32767);
    // A second call finds no float positions.
    negative.QuantisePositions();
    // The second call replaces the good result with an empty list, so positions must be quantised
    // once per fill.
    EXPECT_TRUE(negative.geometry->quantised.empty());
}

TEST_F(ModelUpload, StreamsLevelsAndWhatStays)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
    };
    // Equal levels, shrinking levels, and an empty level between two filled ones. The names are
    // also parts of the keys into the expected map.
    const Case cases[] = {{"five900", {900, 900, 900, 900, 900}}, {"steps", {900, 600, 450}}, {"gap", {900, 0, 300}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model model;
        ModelPart part(&model, 1u);
        FillGeometry(part, k.sizes);
        part.geometry->faceColours = {1, 2};
        part.geometry->faceAlphas = {3, 4};
        // Has to come before Upload, because stream 0 is made from the quantised records and not
        // from the float positions.
        part.QuantisePositions();
        ModelPartGeometry& g = *part.geometry;
        std::map<std::string, std::string> got;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         g.Upload();
                         got["stream0"] = Hex(ReadBuffer(GL_ARRAY_BUFFER, g.positionBuffer));
                         got["stream1"] = Hex(ReadBuffer(GL_ARRAY_BUFFER, g.attributeBuffer));
                         // lodCount is read after Upload, which can lower it by dropping levels,
                         // so the loop covers just the levels that were kept.
                         for (uint32_t level = 0; level < g.lodCount; ++level) {
                             got["indices " + std::to_string(level)] =
                                 Hex(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffers[level]));
                         }
                     }).value);
        EXPECT_EQ(std::to_string(g.lodCount), expected.at(std::string("kept ") + k.name));
        EXPECT_EQ(got["stream0"], expected.at("stream0"));
        EXPECT_EQ(got["stream1"], expected.at("stream1"));
        for (uint32_t level = 0; level < g.lodCount; ++level) {
            EXPECT_EQ(got["indices " + std::to_string(level)],
                      expected.at("indices " + std::string(k.name) + " " + std::to_string(level)));
            // The render geometry points at buffers inside the same part geometry, so that object
            // has to stay at its address while it is drawn. Stream 0 is positions, stream 1 the
            // other attributes, and all levels share both.
            EXPECT_EQ(g.renderGeometry[level].m_indexBuffer, &g.indexBuffers[level]);
            EXPECT_EQ(g.renderGeometry[level].m_vertexBuffers[0], &g.positionBuffer);
            EXPECT_EQ(g.renderGeometry[level].m_vertexBuffers[1], &g.attributeBuffer);
            EXPECT_EQ(g.renderGeometry[level].m_vertexLayout, &ModelVertexLayout::Get());
        }
        // Levels past the kept ones must have neither a GL buffer nor a pointer to one, or a draw
        // could pick up a level that does not exist.
        for (uint32_t level = g.lodCount; level < kModelLodLevels; ++level) {
            EXPECT_EQ(g.indexBuffers[level].GetName(), 0u);
            EXPECT_EQ(g.renderGeometry[level].m_indexBuffer, nullptr);
        }
        // Only level 0, the face colours and alphas and the quantised positions stay.
        EXPECT_EQ(g.lodIndices[0].size(), k.sizes[0]);
        for (uint32_t level = 1; level < kModelLodLevels; ++level) EXPECT_EQ(g.lodIndices[level].capacity(), 0u);
        EXPECT_EQ(g.vertices.capacity(), 0u);
        EXPECT_EQ(g.positions.capacity(), 0u);
        EXPECT_EQ(g.quantised.size(), 4u);
        EXPECT_EQ(g.faceColours.size(), 2u);
        EXPECT_EQ(g.faceAlphas.size(), 2u);
        // Deleting buffers needs the GL context, so they are released in a callback before the
        // part goes out of scope.
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { g.ReleaseGpuResources(); });
    }
}

TEST_F(ModelUpload, NotRenderedAndEmptyGeometry)
{
    Model model;
    ModelPart hidden(&model, 1u);
    FillGeometry(hidden, {900, 600});
    hidden.geometry->faceColours = {1};
    hidden.geometry->boneLabelMap = {{7, 1}};
    // Quantised first, so that ReleaseCpuData has those records to drop as well. Upload keeps
    // them, and it keeps level 0 of the indices too; this path keeps neither.
    hidden.QuantisePositions();
    hidden.geometry->ReleaseCpuData();
    const ModelPartGeometry& h = *hidden.geometry;
    EXPECT_EQ(h.vertices.capacity(), 0u);
    EXPECT_EQ(h.positions.capacity(), 0u);
    EXPECT_EQ(h.quantised.capacity(), 0u);
    for (const auto& list : h.lodIndices) EXPECT_EQ(list.capacity(), 0u);
    // Face colours and the bone label map outlive the release, so code that needs them can still
    // read them on a part that is not drawn.
    EXPECT_EQ(h.faceColours.size(), 1u);
    EXPECT_EQ(h.boneLabelMap.size(), 1u);
    EXPECT_EQ(h.positionBuffer.GetName(), 0u);

    ModelPart empty(&model, 1u);
    empty.QuantisePositions();
    ModelPartGeometry& e = *empty.geometry;
    // Starts at -1, so a callback that never ran is not mistaken for a buffer of size 0.
    GLint sizes[2] = {-1, -1};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     e.Upload();
                     sizes[0] = GLint(ReadBuffer(GL_ARRAY_BUFFER, e.positionBuffer).size());
                     sizes[1] = GLint(ReadBuffer(GL_ARRAY_BUFFER, e.attributeBuffer).size());
                     e.ReleaseGpuResources();
                 }).value);
    // A part with no vertices or indices still counts one level, so code may not take lodCount
    // above 0 to mean that there is something to draw.
    EXPECT_EQ(e.lodCount, 1u);
    EXPECT_EQ(sizes[0], 0);
    EXPECT_EQ(sizes[1], 0);
}

// The script's billboard vertices; their bounds reach 32767 on y.
void FillBillboards(BillboardGeometry& g)
{
    struct Row {
        float p[3], depth;
        uint8_t colour[4];
        float size[2];
        uint8_t slot[4], labels[3];
    };
    // The second row sits on both limits of a signed 16-bit coordinate, 32767 and -32768, and the
    // third has a depth offset of -70000, far outside that range. The fractions show how values
    // are rounded in the compact form.
    const Row rows[] = {{{1.0f, 2.0f, 3.0f}, 0.0f, {10, 20, 30, 40}, {2.0f, 3.0f}, {1, 2, 3, 4}, {0, 0, 0}},
                        {{-1.7f, 32767.0f, -32768.0f}, 5.9f, {255, 0, 128, 1}, {0.5f, 0.25f}, {41, 0, 9, 8}, {1, 2, 6}},
                        {{100.5f, -0.2f, 7.99f}, -70000.0f, {1, 1, 1, 1}, {1.0f, 1.0f}, {0, 2, 0, 0}, {3, 0, 0}}};
    g.vertices.clear();
    // Reset before the rows are added, so the bounds come from these three vertices and not from
    // earlier contents.
    g.bounds = AABB();
    for (const Row& r : rows) {
        BillboardVertex v;
        v.x = r.p[0];
        v.y = r.p[1];
        v.z = r.p[2];
        v.depthOffset = r.depth;
        std::copy(std::begin(r.colour), std::end(r.colour), v.colour);
        v.width = r.size[0];
        v.height = r.size[1];
        v.slotX = r.slot[0];
        v.slotY = r.slot[1];
        v.u = r.slot[2];
        v.v = r.slot[3];
        v.boneId = r.labels[0];
        v.labelId = r.labels[1];
        v.billboardLabel2 = r.labels[2];
        g.vertices.push_back(v);
        g.bounds.AddPoint(Vector3(v.x, v.y, v.z));
    }
    // Two triangles over the same three vertices, wound in opposite directions.
    g.indices = {0, 1, 2, 0, 2, 1};
}

TEST_F(ModelUpload, BillboardRecordsCompactAtTheBoundAndFullPastIt)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    BillboardVertexLayout::Get();
    struct Case {
        const char* name;
        float maxY;  // the bounds' maximum y
        uint8_t compact;
        const VertexLayout* layout;
    };
    // 32767 is the last maximum that still fits the compact form and 32767.5 is just past it. The
    // vertices are the same in both cases, so the bounds alone tip the choice to the full form.
    const Case cases[] = {{"compact", 32767.0f, 1, &BillboardVertexLayout::Compact()},
                          {"full", 32767.5f, 0, &BillboardVertexLayout::Full()}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BillboardGeometry g;
        FillBillboards(g);
        g.bounds.max.y = k.maxY;
        std::string bytes, indices;
        uint32_t names[2] = {0, 0}, again[2] = {0, 0};
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         g.Upload();
                         names[0] = g.indexBuffer.GetName();
                         names[1] = g.vertexBuffer.GetName();
                         bytes = Hex(ReadBuffer(GL_ARRAY_BUFFER, g.vertexBuffer));
                         indices = Hex(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, g.indexBuffer));
                         g.Upload();  // a second upload creates nothing
                         again[0] = g.indexBuffer.GetName();
                         again[1] = g.vertexBuffer.GetName();
                     }).value);
        EXPECT_EQ(g.compact, k.compact);
        EXPECT_EQ(bytes, expected.at(std::string("billboard ") + k.name));
        // The indices 0, 1, 2, 0, 2, 1 as 16-bit little-endian values, four hex digits each.
        EXPECT_EQ(indices, "000001000200000002000100");
        EXPECT_NE(names[0], 0u);
        // Equal names show that the second call kept the buffers; making them again would drop the
        // first pair without deleting it.
        EXPECT_EQ(again[0], names[0]);
        EXPECT_EQ(again[1], names[1]);
        EXPECT_EQ(g.indexBuffer.m_indexType, GL_UNSIGNED_SHORT);
        EXPECT_EQ(g.renderGeometry.m_vertexLayout, k.layout);
        EXPECT_EQ(g.renderGeometry.m_vertexBuffers[0], &g.vertexBuffer);
        EXPECT_EQ(g.renderGeometry.m_indexBuffer, &g.indexBuffer);
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { g.ReleaseGpuResources(); });
    }
    // A vertex moved past stale bounds falls back to the full form instead of wrapping.
    BillboardGeometry moved;
    FillBillboards(moved);
    // The bounds still end at x 100.5, so they alone would allow the compact form. FitsCompact
    // must look at the vertices too and find 40000.
    moved.vertices[2].x = 40000.0f;
    EXPECT_FALSE(moved.FitsCompact());
    BillboardGeometry empty;
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { empty.Upload(); });
    // An empty geometry gets no GL names at all, so there is nothing to release afterwards.
    EXPECT_EQ(empty.indexBuffer.GetName(), 0u);
    EXPECT_EQ(empty.vertexBuffer.GetName(), 0u);
}

TEST(ModelBillboardLayouts, OffsetsStridesAndHashes)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    BillboardVertexLayout::Get();
    for (const auto& [name, layout] : {std::pair<std::string, VertexLayout*>{"full", &BillboardVertexLayout::Full()},
                                       {"compact", &BillboardVertexLayout::Compact()}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(layout->m_attributes.size(), 6u);
        std::string offsets, hashes;
        for (size_t i = 0; i < 6; ++i) {
            char hash[16];
            // Padded to eight digits, so a hash with leading zeros still matches the table's text;
            // 16 characters leave room for the end mark.
            std::snprintf(hash, sizeof hash, "%08x", layout->m_attributes[i].hash);
            offsets += (i ? "," : "") + std::to_string(layout->m_offsets[i]);
            hashes += (i ? "," : "") + std::string(hash);
            // All six attributes read from stream 0, which is why one vertex buffer and one stride
            // are enough for a billboard.
            EXPECT_EQ(layout->m_attributes[i].stream, 0u);
        }
        EXPECT_EQ(std::to_string(layout->m_strides[0]), expected.at("layout " + name + " stride"));
        EXPECT_EQ(offsets, expected.at("layout " + name + " offsets"));
        EXPECT_EQ(hashes, expected.at("layout " + name + " hashes"));
    }
    // The constants are held to the layouts' real strides, so a changed attribute cannot leave
    // them behind unnoticed.
    EXPECT_EQ(BillboardVertexLayout::Full().m_strides[0], BillboardVertexLayout::kFullStride);
    EXPECT_EQ(BillboardVertexLayout::Compact().m_strides[0], BillboardVertexLayout::kCompactStride);
}

TEST_F(ModelUpload, AnAssembledBatchBuildsToRenderable)
{
    BillboardVertexLayout::Get();
    Model sources[3];
    for (Model& m : sources) {
        test::BuildTestModel(m);
        // The state is set by hand, as no build step runs on the sources here. The merged model is
        // expected to come out in the same state.
        m.buildState = ModelBuildState::RenderPiecesBuilt;
    }
    Model merged;
    ModelAssembler assembler;
    // Begin names the target, AddModel is called once per source, and Finish completes the batch.
    // The target and sources are passed by pointer, so they have to stay alive until then.
    assembler.Begin(&merged, false);
    const TextureAtlasLayout layout = TextureAtlasLayout::Preset(0);
    for (const Model& m : sources) assembler.AddModel(&m, layout, false);
    assembler.Finish();
    ASSERT_EQ(merged.buildState, ModelBuildState::RenderPiecesBuilt);
    ASSERT_FALSE(merged.parts.empty());
    // Moves the model from RenderPiecesBuilt to Renderable, and runs in the callback because it
    // creates the buffers.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { merged.FinishUpload(); }).value);
    EXPECT_EQ(merged.buildState, ModelBuildState::Renderable);
    for (const PartHandle<ModelPart>& part : merged.parts) EXPECT_NE(part->geometry->positionBuffer.GetName(), 0u);
    for (const PartHandle<ModelPiece>& piece : merged.pieces) EXPECT_NE(piece->geometry->vertexBuffer.GetName(), 0u);
}

TEST_F(ModelUpload, FinishUploadAndCopiesOfARenderableModel)
{
    BillboardVertexLayout::Get();
    Model model;
    test::BuildTestModel(model);
    // Set before the upload, since FinishUpload reads it to choose between making buffers and just
    // dropping the CPU data.
    model.parts[1]->geometry->notRendered = 1;
    model.buildState = ModelBuildState::RenderPiecesBuilt;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     // Parts need their quantised records before FinishUpload, the same order as
                     // for a single part.
                     model.QuantisePartPositions();
                     model.FinishUpload();
                 }).value);
    EXPECT_EQ(model.buildState, ModelBuildState::Renderable);
    EXPECT_NE(model.parts[0]->geometry->positionBuffer.GetName(), 0u);
    EXPECT_EQ(model.parts[1]->geometry->positionBuffer.GetName(), 0u);  // never drawn: CPU data released
    EXPECT_TRUE(model.parts[1]->geometry->quantised.empty());
    const BillboardGeometry& piece = *model.pieces[0]->geometry;
    EXPECT_NE(piece.vertexBuffer.GetName(), 0u);
    EXPECT_EQ(piece.compact, 1);
    for (const ShaderProgramRef& ref : model.pieces[0]->drawState.programs) EXPECT_TRUE(ref.allow.Test(19));

    for (ModelCopyMode mode : {ModelCopyMode::Deep, ModelCopyMode::DeepWithoutMaterialSets, ModelCopyMode::Shared}) {
        SCOPED_TRACE(int(mode));
        std::unique_ptr<Model> copy;
        // The copy is made inside the callback because a deep copy of a Renderable model creates
        // its buffers right away, as the names checked below show.
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { copy = std::make_unique<Model>(model, mode); })
                        .value);
        const bool shared = mode == ModelCopyMode::Shared;
        const ModelPartGeometry& g0 = *copy->parts[0]->geometry;
        const BillboardGeometry& b0 = *copy->pieces[0]->geometry;
        // Addresses are compared, not contents: a Shared copy holds the very same geometry object,
        // and the two deep modes hold their own.
        EXPECT_EQ(&g0 == model.parts[0]->geometry.get(), shared);
        EXPECT_EQ(&b0 == model.pieces[0]->geometry.get(), shared);
        if (!shared) {
            // Its own buffers, made once each; the part never drawn makes none.
            EXPECT_NE(g0.positionBuffer.GetName(), 0u);
            EXPECT_NE(g0.positionBuffer.GetName(), model.parts[0]->geometry->positionBuffer.GetName());
            EXPECT_NE(b0.vertexBuffer.GetName(), 0u);
            EXPECT_NE(b0.vertexBuffer.GetName(), piece.vertexBuffer.GetName());
            EXPECT_EQ(copy->parts[1]->geometry->positionBuffer.GetName(), 0u);
            for (const ShaderProgramRef& ref : copy->pieces[0]->drawState.programs) EXPECT_TRUE(ref.allow.Test(19));
        }
        // Destroyed in the callback, since a deep copy owns GL buffers. After the Shared pass the
        // model still holds the geometry, so it outlives the copy.
        c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { copy.reset(); });
    }
    // The model itself lives until the test returns, outside any callback, so its buffers are
    // released here first.
    c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
        for (PartHandle<ModelPart>& part : model.parts) part->geometry->ReleaseGpuResources();
        for (PartHandle<ModelPiece>& p : model.pieces) p->geometry->ReleaseGpuResources();
    });
}

}  // namespace
}  // namespace mrv
