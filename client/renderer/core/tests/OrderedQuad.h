// A full-view quad at one depth and colour for pass tests: it records the order it was drawn in,
// the depth state and the pass index it got.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/renderer/core/RenderQueue.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv::test {

class OrderedQuad : public DrawItem {
public:
    OrderedQuad(float z, float r, float g, float b, float a, ShaderProgram_OGL* program, int id, std::vector<int>& order)
        : m_program(program), m_id(id), m_order(order)
    {
        const float v[4][7] = {{-1, -1, z, r, g, b, a}, {1, -1, z, r, g, b, a}, {1, 1, z, r, g, b, a},
                               {-1, 1, z, r, g, b, a}};
        // Both windings, so that neither culling preset hides the quad.
        const uint16_t i[12] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
        m_layout.CopyFrom(StandardAttributes::PosColour, 2);
        EXPECT_TRUE(m_vertices.Create(sizeof(v), 0, v));
        EXPECT_TRUE(m_indices.Create(sizeof(i), 0, i, GL_UNSIGNED_SHORT));
    }
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc&, int32_t pass, EffectBlockSet&) override
    {
        RenderItem copy(item);
        copy.GetGeometry()->SetVertexBuffer(&m_layout, &m_vertices);
        copy.GetGeometry()->SetIndexBuffer(&m_indices);
        copy.GetStateSet()->m_program = m_program;
        depthState = copy.GetStateSet()->m_depthStencil;
        passIndex = pass;
        m_order.push_back(m_id);
        GetRenderDevice()->GetMainContext()->DrawIndexed(copy, GL_TRIANGLES, 12, 0);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

    const DepthStencilState* depthState = nullptr;
    int32_t passIndex = -1;

private:
    VertexLayout m_layout;
    VertexBuffer_OGL m_vertices;
    IndexBuffer_OGL m_indices;
    ShaderProgram_OGL* m_program;
    int m_id;
    std::vector<int>& m_order;
};

}  // namespace mrv::test
