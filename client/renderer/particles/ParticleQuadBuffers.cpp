/*
 * Turns particles into textured quads in one CPU staging buffer and draws them in batches through
 * OpenGL. Fill walks a system's emitters, writes four vertices per visible particle and hands each
 * batch to the callback; DrawBatch uploads the same staging memory and draws it with a shared
 * index buffer. The callback must be done with the vertices when it returns, because the next
 * batch overwrites them from the start.
 */
#include "client/renderer/particles/ParticleQuadBuffers.h"

#include <GL/glew.h>

#include <vector>

#include "client/renderer/particles/ParticleSystem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/BufferRecyclePool_OGL.h"

namespace mrv {

ParticleQuadBuffers::ParticleQuadBuffers() : m_staging(new ParticleVertex[kMaxVertices]()) {}

uint8_t ParticleQuadBuffers::CornerAngle(float rotation, int corner)
{
    // Angles are in 256ths of a turn and wrap through the mask. Rotation 1.0 at corner 1 gives
    // 40.7 + 224, cut to 264, so 8. Going through a signed integer keeps negative rotations right:
    // -5.0 at corner 2 gives -171, which masks to 85.
    const int32_t v = int32_t(rotation * kAngleScale + float(kCornerAngles[corner]));
    return uint8_t(uint32_t(v) & 0xFFu);
}

void ParticleQuadBuffers::WriteParticle(size_t i, const Particle& particle, uint16_t slotCode)
{
    static constexpr int16_t kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ParticleVertex* v = m_staging.get() + 4 * i;
    const float size = particle.size * kSizeScale;
    for (int k = 0; k < 4; ++k) {
        ParticleVertex& c = v[k];
        // All four vertices carry the particle's centre; only the angle byte and uv tell the
        // corners apart.
        c.position[0] = particle.position[0];
        c.position[1] = particle.position[1];
        c.position[2] = particle.position[2];
        c.size[0] = c.size[1] = size;
        c.colour[0] = uint8_t(particle.packedColour >> 24);
        c.colour[1] = uint8_t(particle.packedColour >> 16);
        c.colour[2] = uint8_t(particle.packedColour >> 8);
        c.colour[3] = uint8_t(particle.packedColour);
        c.slotRotation[0] = uint8_t(slotCode & 0xFF);
        c.slotRotation[1] = uint8_t(slotCode >> 8);
        c.slotRotation[2] = CornerAngle(particle.rotation, k);
        c.uv[0] = kUv[k][0];
        c.uv[1] = kUv[k][1];
    }
}

size_t ParticleQuadBuffers::Fill(const ParticleSystem& system, const DrawQuads& draw)
{
    size_t i = 0, batches = 0;
    auto flush = [&] {
        draw(m_staging.get(), i);
        ++batches;
        i = 0;
    };
    for (const ParticleEmitter& e : system.emitters) {
        if (e.excluded != 0) continue;
        // The emitter's whole count is used, tiny particles included, so the test can flush early
        // but never late. With 1500 written, an emitter of 548 reaches 2048 and starts a new
        // batch. An empty buffer is not flushed.
        if (i + e.particles.Size() >= kMaxParticles && i > 0) flush();
        for (const Particle& p : e.particles) {
            if (p.size <= 1.0f) continue;
            // An emitter may hold 2049: the full buffer is drawn before the next is written.
            if (i == kMaxParticles) flush();
            WriteParticle(i, p, e.slotCode);
            ++i;
        }
    }
    if (i > 0) flush();
    return batches;
}

bool ParticleQuadBuffers::DrawBatch(RenderItem& item, DeferredRenderContext_OGL& context, size_t particles)
{
    if (particles == 0) return true;
    if (particles > kMaxParticles) particles = kMaxParticles;
    // A size of zero means the index buffer is not made yet. Its content is the same for every
    // batch, so one full-size buffer serves them all.
    if (m_indices.m_size == 0) {
        if (GetRenderDevice() == nullptr) return false;
        // Corners 2, 1, 0 and 3, 2, 0 of every quad: clockwise on screen, the winding that
        // back-face culling keeps. The last vertex is 8191, within 16 bits.
        std::vector<uint16_t> pattern(kMaxParticles * 6);
        for (size_t q = 0; q < kMaxParticles; ++q) {
            // Quad 1 has vertices 4 to 7 and gets the indices 6, 5, 4, 7, 6, 4.
            const uint16_t v = uint16_t(4 * q);
            const uint16_t six[6] = {uint16_t(v + 2), uint16_t(v + 1), v, uint16_t(v + 3), uint16_t(v + 2), v};
            for (int k = 0; k < 6; ++k) pattern[6 * q + size_t(k)] = six[k];
        }
        if (!m_indices.Create(uint32_t(pattern.size() * 2), 0, pattern.data(), GL_UNSIGNED_SHORT)) return false;
    }
    GpuBufferDeque::Slot& slot = m_buffers.PushBack();
    if (!CreateFromPool(slot.buffer, uint32_t(particles * 4 * sizeof(ParticleVertex)), BUFFER_FLAG_UNTRACKED,
                        m_staging.get())) {
        return false;
    }
    m_geometry.SetVertexBuffer(&ParticleVertexLayout::Get(), &slot.buffer);
    m_geometry.SetIndexBuffer(&m_indices);
    m_geometry.UpdateBufferNames();
    item.SetGeometry(&m_geometry);
    context.DrawIndexed(item, GL_TRIANGLES, uint32_t(particles * 6), 0);
    return true;
}

void ParticleQuadBuffers::ReleaseDeviceResources()
{
    m_buffers.Clear();
    m_indices.Reset();
    m_geometry.m_vertexArray.reset();
}

}  // namespace mrv
