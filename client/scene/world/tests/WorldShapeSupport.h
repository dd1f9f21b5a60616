// Flat-coloured world shapes for the scene's drawing tests: a box (or a flat quad) around its
// node, filed into the main, point-light face and reflection slots of the passes a view runs,
// drawn with the view's view-projection by a colour program.
#pragma once

#include <cstdint>
#include <vector>

#include "client/renderer/SceneRenderer.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/scene/entities/SceneEntity.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv::test {

// Triangles in world space, one colour, drawn with the view's view-projection.
class WorldTrianglesItem final : public DrawItem {
public:
    WorldTrianglesItem(const std::vector<Vector3>& corners, const std::vector<uint16_t>& indices, const float rgb[3],
                       ShaderProgram_OGL* program)
        : m_program(program), m_count(uint32_t(indices.size())) {
        std::vector<float> v;
        for (const Vector3& c : corners) v.insert(v.end(), {c.x, c.y, c.z, rgb[0], rgb[1], rgb[2], 1.0f});
        m_layout.CopyFrom(StandardAttributes::PosColour, 2);
        EXPECT_TRUE(m_vertices.Create(uint32_t(v.size() * sizeof(float)), 0, v.data()));
        EXPECT_TRUE(m_indices.Create(uint32_t(indices.size() * 2), 0, indices.data(), GL_UNSIGNED_SHORT));
    }
    void Release() override { delete this; }
    void Draw(SceneRenderer&, RenderItem& item, RenderViewDesc& view, int32_t, EffectBlockSet&) override {
        RenderItem copy(item);
        copy.GetGeometry()->SetVertexBuffer(&m_layout, &m_vertices);
        copy.GetGeometry()->SetIndexBuffer(&m_indices);
        RenderStateSet* states = copy.GetStateSet();
        states->m_program = m_program;
        states->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        if (states->m_depthStencil == nullptr) states->m_depthStencil = &GetDefaultRenderStates()->m_defaultDepthStencil;
        if (states->m_blend == nullptr) states->m_blend = &GetDefaultRenderStates()->m_opaqueBlend;
        SetUniformMatrix4fv(m_program, m_program->GetUniformLocation(UniformName("uViewProjMat")), 1,
                            view.camera.viewProjection.m, 1);
        GetRenderDevice()->GetMainContext()->DrawIndexed(copy, GL_TRIANGLES, m_count, 0);
    }
    SharedRenderResources* GetSharedResources(SceneRenderer&) override { return nullptr; }

private:
    VertexLayout m_layout;
    VertexBuffer_OGL m_vertices;
    IndexBuffer_OGL m_indices;
    ShaderProgram_OGL* m_program;
    uint32_t m_count;
};

// A box of the half size, or a flat quad when flat, around its node, filed into the main, the
// point-light face and the reflection slots of the passes the view runs.
class ShapeEntity final : public SceneEntity {
public:
    ShapeEntity(Vector3 half, const float rgb[3], ShaderProgram_OGL* program) : m_half(half), m_program(program) {
        for (int i = 0; i < 3; ++i) m_rgb[i] = rgb[i];
    }
    void Render(RenderPassSlot* slots, SceneRenderer&, const Matrix4x4& transform, RenderViewDesc& view,
                EffectBlockSet&) override {
        const Vector3 c{transform(3, 0), transform(3, 1), transform(3, 2)};
        std::vector<Vector3> corners;
        for (int i = 0; i < 8; ++i) {
            corners.push_back({c.x + ((i & 1) ? m_half.x : -m_half.x), c.y + ((i & 2) ? m_half.y : -m_half.y),
                               c.z + ((i & 4) ? m_half.z : -m_half.z)});
        }
        const std::vector<uint16_t> box = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5};
        for (int32_t slot : {int32_t(kPassPointLightShadow), int32_t(kPassReflection), int32_t(kPassMainGeometry)}) {
            if ((view.passMask & (1u << slot)) == 0) continue;
            slots[slot].queues[0].PushBackGrow(
                RenderQueueEntry(0, new WorldTrianglesItem(corners, box, m_rgb, m_program), &m_owner));
        }
    }

private:
    Vector3 m_half;
    float m_rgb[3];
    ShaderProgram_OGL* m_program;
    CountingRenderable m_owner;
};

}  // namespace mrv::test
