#include "client/renderer/particles/ParticleQuadBuffers.h"

#include "client/renderer/particles/ParticleSystem.h"

namespace mrv {

ParticleQuadBuffers::ParticleQuadBuffers() : m_staging(new ParticleVertex[kMaxVertices]()) {}

uint8_t ParticleQuadBuffers::CornerAngle(float rotation, int corner)
{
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

}  // namespace mrv
