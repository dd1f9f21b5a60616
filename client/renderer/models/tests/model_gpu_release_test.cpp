// Geometry GPU release off the render thread of a deferring device: the vertex-array and
// buffer deletions are recorded and, once replayed, every GL name is gone.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/ModelBillboard.h"
#include "hal/render/OGL/tests/DeferredDrawFixture.h"

namespace mrv {
namespace {

using ModelGpuRelease = test::DeferredDrawTest;

// glIsBuffer needs the GL context, so the query runs on the render thread and its result comes
// back through the captured local, which is valid because the call waits. If the command fails,
// false is returned but the EXPECT_TRUE inside still fails the test, so a lost query can't pass as
// a deleted buffer.
bool IsBuffer(DeferredRenderContext_OGL* c, uint32_t name)
{
    bool is = false;
    EXPECT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { is = glIsBuffer(name) == GL_TRUE; }).value);
    return is;
}

TEST_F(ModelGpuRelease, PartAndPieceBuffersGoAfterReplay)
{
    // The geometries keep a pointer to this layout, so it is declared before them and is destroyed
    // after them.
    VertexLayout layout;
    layout.CopyFrom(StandardAttributes::PosColour, 2);
    ModelPartGeometry part;
    BillboardGeometry piece;
    // Source data for every Create below; 96 bytes match the largest size requested,
    // attributeBuffer's.
    const std::vector<uint8_t> bytes(96, 1);
    std::vector<uint32_t> names;
    size_t vertexArrays = 0;
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL& rc) {
                     // Every index buffer gets a GL name although only the first is attached to a
                     // geometry, so the release has to walk the whole array and not just the
                     // buffers in use.
                     for (IndexBuffer_OGL& index : part.indexBuffers) {
                         EXPECT_TRUE(index.Create(12, 0, bytes.data(), GL_UNSIGNED_SHORT));
                     }
                     EXPECT_TRUE(part.attributeBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 96, 0,
                                                             bytes.data()));
                     EXPECT_TRUE(part.positionBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 32, 0,
                                                            bytes.data()));
                     EXPECT_TRUE(piece.indexBuffer.Create(12, 0, bytes.data(), GL_UNSIGNED_SHORT));
                     EXPECT_TRUE(piece.vertexBuffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 72, 0,
                                                           bytes.data()));
                     part.renderGeometry[0].SetVertexBuffer(&layout, &part.attributeBuffer);
                     part.renderGeometry[0].SetIndexBuffer(&part.indexBuffers[0]);
                     BindGeometryVertexArray(rc.Immediate(), part.renderGeometry[0]);
                     piece.renderGeometry.SetVertexBuffer(&layout, &piece.vertexBuffer);
                     piece.renderGeometry.SetIndexBuffer(&piece.indexBuffer);
                     BindGeometryVertexArray(rc.Immediate(), piece.renderGeometry);
                     // The element array binding belongs to the bound vertex array, so leaving the
                     // piece's array current would let a later index buffer bind change it.
                     glBindVertexArray(0);
                     vertexArrays = VertexArrayCache_OGL::Get()->GetEntryCount();
                 }).value);
    // One entry for each geometry: the two use different buffers, so they can't share a vertex
    // array.
    EXPECT_EQ(vertexArrays, 2u);
    ASSERT_NE(part.renderGeometry[0].m_vertexArray, nullptr);
    ASSERT_NE(piece.renderGeometry.m_vertexArray, nullptr);
    // The cache keeps its entries; the test watches the GL objects.
    const std::shared_ptr<VertexArrayObject_OGL> arrays[2] = {part.renderGeometry[0].m_vertexArray,
                                                              piece.renderGeometry.m_vertexArray};
    // The names are copied now because the release sets each GetName() to 0, after which there
    // would be nothing left to ask GL about.
    for (const IndexBuffer_OGL& index : part.indexBuffers) names.push_back(index.GetName());
    names.push_back(part.attributeBuffer.GetName());
    names.push_back(part.positionBuffer.GetName());
    names.push_back(piece.indexBuffer.GetName());
    names.push_back(piece.vertexBuffer.GetName());
    // glIsBuffer(0) is false, so a zero name would pass the deletion check at the end without
    // proving anything.
    for (uint32_t name : names) ASSERT_NE(name, 0u);

    // Off the render thread: recorded into the frame, nothing deleted yet.
    ASSERT_TRUE(c->BeginFrame());
    part.ReleaseGpuResources();
    piece.ReleaseGpuResources();
    // The objects forget their names as soon as the deletion is recorded, while the GL buffers
    // themselves live on until the replay.
    EXPECT_EQ(part.attributeBuffer.GetName(), 0u);
    EXPECT_EQ(part.indexBuffers[4].GetName(), 0u);
    EXPECT_EQ(piece.vertexBuffer.GetName(), 0u);
    EXPECT_EQ(part.renderGeometry[0].m_vertexArray, nullptr);
    EXPECT_EQ(part.renderGeometry[0].m_primitiveType, -1);
    // ExecuteAndWait runs while the frame is still open and does not replay what the frame has
    // recorded, so all the names must still be buffers.
    for (uint32_t name : names) EXPECT_TRUE(IsBuffer(c, name)) << name;
    for (const auto& array : arrays) EXPECT_NE(array->m_name, 0u);
    c->EndFrame();
    // The second frame is empty and serves only as a fence, since the first EndFrame may return
    // before its commands have run.
    ASSERT_TRUE(c->BeginFrame());
    c->EndFrame();  // returns after the first frame was replayed

    for (uint32_t name : names) EXPECT_FALSE(IsBuffer(c, name)) << name;
    // The shared pointers held in arrays keep these objects alive after the geometries dropped
    // theirs, so the name can be seen going to 0 in the replay.
    for (const auto& array : arrays) EXPECT_EQ(array->m_name, 0u) << "the vertex array was deleted";
    // A second release (the destructors') finds nothing to give back.
    part.ReleaseGpuResources();
    piece.ReleaseGpuResources();
}

}  // namespace
}  // namespace mrv
