// Mesh-part quantisation and upload on Mesa: the buffers' bytes read back against
// build_expected.py, level pruning, what stays on the CPU, parts never drawn and empty parts.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "ModelTestSupport.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

using ModelUpload = test::DeferredDrawTest;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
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
    g.bounds.min = {-1.5f, -32000.0f, -3.9f};
    g.bounds.max = {40000.0f, 2.7f, 5.0f};
    g.vertices.resize(4);
    for (size_t i = 0; i < 4; ++i) {
        auto* bytes = reinterpret_cast<uint8_t*>(&g.vertices[i]);
        for (size_t k = 0; k < 24; ++k) bytes[k] = uint8_t(i * 24 + k);
    }
    g.lodCount = uint32_t(sizes.size());
    for (size_t level = 0; level < sizes.size(); ++level) {
        g.lodIndices[level].resize(sizes[level]);
        for (size_t j = 0; j < sizes[level]; ++j) g.lodIndices[level][j] = uint16_t((j * 7 + level) % 4);
    }
}

std::vector<uint8_t> ReadBuffer(uint32_t target, const Buffer_OGL& buffer)
{
    GLint size = 0;
    glBindBuffer(target, buffer.GetName());
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    if (size > 0) glGetBufferSubData(target, 0, size, bytes.data());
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
    EXPECT_EQ(g.positions.capacity(), 0u);
    ASSERT_EQ(g.quantised.size(), 4u);
    EXPECT_EQ(g.inverseScale, std::stof(expected.at("inverse")));
    EXPECT_FLOAT_EQ(g.inverseScale, 1.2207403f);
    EXPECT_EQ(g.quantised[0].x, 32767);  // 40000 at the bound
    EXPECT_EQ(g.quantised[1].x, -1);     // -1.5 x 0.819175, truncated toward zero
    EXPECT_EQ(g.quantised[3].x, 32767);  // beyond the stale bounds: saturated, not wrapped
    EXPECT_EQ(g.quantised[3].y, -32768);
    std::vector<uint8_t> bytes(g.quantised.size() * 8);
    std::memcpy(bytes.data(), g.quantised.data(), bytes.size());
    EXPECT_EQ(Hex(bytes), expected.at("stream0"));

    // In range: no scale, inverse stays 1; negative space takes the smallest minimum.
    ModelPart plain(&model, 1u);
    plain.geometry->positions = {{-2.9f, 32767.0f, -32768.0f, 0, 0, {}}};
    plain.geometry->bounds.min = {-2.9f, 0.0f, -32768.0f};
    plain.geometry->bounds.max = {0.0f, 32767.0f, 0.0f};
    plain.QuantisePositions();
    EXPECT_EQ(plain.geometry->inverseScale, 1.0f);
    EXPECT_EQ(plain.geometry->quantised[0], (QuantisedPosition{-2, 32767, -32768, 0, 0}));
    ModelPart negative(&model, 1u);
    negative.geometry->positions = {{-40000.0f, 0.0f, 0.0f, 0, 0, {}}};
    negative.geometry->bounds.min = {-40000.0f, -1.0f, -1.0f};
    negative.geometry->bounds.max = {-30000.0f, 1.0f, 1.0f};
    negative.QuantisePositions();
    EXPECT_FLOAT_EQ(1.0f / negative.geometry->inverseScale, std::stof(expected.at("negative")));
    EXPECT_EQ(negative.geometry->quantised[0].x, -32767);
    // A second call finds no float positions.
    negative.QuantisePositions();
    EXPECT_TRUE(negative.geometry->quantised.empty());
}

TEST_F(ModelUpload, StreamsLevelsAndWhatStays)
{
    const std::map<std::string, std::string> expected = test::BuildExpected();
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {{"five900", {900, 900, 900, 900, 900}}, {"steps", {900, 600, 450}}, {"gap", {900, 0, 300}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Model model;
        ModelPart part(&model, 1u);
        FillGeometry(part, k.sizes);
        part.geometry->faceColours = {1, 2};
        part.geometry->faceAlphas = {3, 4};
        part.QuantisePositions();
        ModelPartGeometry& g = *part.geometry;
        std::map<std::string, std::string> got;
        ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                         g.Upload();
                         got["stream0"] = Hex(ReadBuffer(GL_ARRAY_BUFFER, g.positionBuffer));
                         got["stream1"] = Hex(ReadBuffer(GL_ARRAY_BUFFER, g.attributeBuffer));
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
            EXPECT_EQ(g.renderGeometry[level].m_indexBuffer, &g.indexBuffers[level]);
            EXPECT_EQ(g.renderGeometry[level].m_vertexBuffers[0], &g.positionBuffer);
            EXPECT_EQ(g.renderGeometry[level].m_vertexBuffers[1], &g.attributeBuffer);
            EXPECT_EQ(g.renderGeometry[level].m_vertexLayout, &ModelVertexLayout::Get());
        }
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
    hidden.QuantisePositions();
    hidden.geometry->ReleaseCpuData();
    const ModelPartGeometry& h = *hidden.geometry;
    EXPECT_EQ(h.vertices.capacity(), 0u);
    EXPECT_EQ(h.positions.capacity(), 0u);
    EXPECT_EQ(h.quantised.capacity(), 0u);
    for (const auto& list : h.lodIndices) EXPECT_EQ(list.capacity(), 0u);
    EXPECT_EQ(h.faceColours.size(), 1u);
    EXPECT_EQ(h.boneLabelMap.size(), 1u);
    EXPECT_EQ(h.positionBuffer.GetName(), 0u);

    ModelPart empty(&model, 1u);
    empty.QuantisePositions();
    ModelPartGeometry& e = *empty.geometry;
    GLint sizes[2] = {-1, -1};
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                     e.Upload();
                     sizes[0] = GLint(ReadBuffer(GL_ARRAY_BUFFER, e.positionBuffer).size());
                     sizes[1] = GLint(ReadBuffer(GL_ARRAY_BUFFER, e.attributeBuffer).size());
                     e.ReleaseGpuResources();
                 }).value);
    EXPECT_EQ(e.lodCount, 1u);
    EXPECT_EQ(sizes[0], 0);
    EXPECT_EQ(sizes[1], 0);
}

}  // namespace
}  // namespace mrv
