// The particles' CPU quads: one shared staging buffer of 8192 particle vertices (2048
// particles, four corners each) that a system's visible particles are written into, drawn in
// batches that never hold more than the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/core/GpuBufferDeque.h"
#include "client/renderer/particles/ParticleEmitter.h"
#include "client/renderer/shaders/ParticleVertexLayout.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class ParticleSystem;

class ParticleQuadBuffers {
public:
    static constexpr size_t kMaxVertices = 8192;
    static constexpr size_t kMaxParticles = kMaxVertices / 4;
    static constexpr float kSizeScale = 1.4142135f;
    static constexpr float kAngleScale = 40.743664f;  // 256 / 2 pi
    static constexpr int32_t kCornerAngles[4] = {160, 224, 32, 96};

    // Draws the first n particles of the staging buffer.
    using DrawQuads = std::function<void(const ParticleVertex* vertices, size_t particles)>;

    ParticleQuadBuffers();

    // The four corners of one particle at staging place i (below kMaxParticles).
    void WriteParticle(size_t i, const Particle& particle, uint16_t slotCode);
    // Every drawable particle (size above 1) of the system's emitters that are not excluded, in
    // batches: an emitter that would bring the batch to 2048 or more starts a new batch first,
    // and a full buffer inside one emitter is drawn before its next particle is written.
    // Returns the number of batches drawn.
    size_t Fill(const ParticleSystem& system, const DrawQuads& draw);

    // Uploads the first n particles of the staging buffer into a fresh per-draw buffer and
    // draws them with six indices each through the item (its program and states already set).
    // The shared index buffer is made on the first batch; false when it cannot be.
    bool DrawBatch(RenderItem& item, DeferredRenderContext_OGL& context, size_t particles);
    // One frame end: the per-draw buffers of frames no longer in flight are recycled.
    void EndFrame() { m_buffers.Age(); }
    // Forgets every GL object; the next batch makes them again.
    void ReleaseDeviceResources();

    RenderGeometry& Geometry() { return m_geometry; }
    size_t BuffersInFlight() const { return m_buffers.Size(); }
    // The byte size of per-draw buffer i, oldest first.
    uint32_t BufferBytes(size_t i) { return m_buffers.At(i).buffer.m_size; }
    const ParticleVertex* Staging() const { return m_staging.get(); }

    // The atlas texture units (renderer's binding table), set by the renderer.
    int32_t atlasUnit = -1;
    int32_t atlasSettingsUnit = -1;
    // The corner angle byte for a rotation and corner.
    static uint8_t CornerAngle(float rotation, int corner);

private:
    std::unique_ptr<ParticleVertex[]> m_staging;
    IndexBuffer_OGL m_indices;
    GpuBufferDeque m_buffers;
    RenderGeometry m_geometry;
};

}  // namespace mrv
