// The particle quads written into the staging buffer: corner bytes (angle, colour, slot, UV,
// size), particles too small to draw, and the batches a system's emitters make, never past
// the buffer's 8192 vertices (the address sanitizer run would see a write beyond it).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleQuadBuffers.h"
#include "client/renderer/particles/ParticleSystem.h"

namespace mrv {
namespace {

// Builds particles by hand, has ParticleQuadBuffers turn them into quads of four vertices, and
// reads the result back from the staging buffer. The first test writes quads directly by index;
// the other two go through Fill, which walks a system's emitters and hands each batch to a
// callback that records its particle count. The default size of 4 lies above 1, the size at which
// a particle is skipped.
Particle Drawable(float x, float size = 4.0f)
{
    Particle p{};
    p.position[0] = x;
    p.position[1] = 2.0f;
    p.position[2] = 3.0f;
    p.size = size;
    p.packedColour = 0x11223344u;
    return p;
}

TEST(ParticleQuads, CornerBytesFollowTheRotationColourAndSlot)
{
    ParticleQuadBuffers quads;
    Particle p = Drawable(1.0f);
    // The shift binds tighter than the or, so the slot is 5 + 768 = 773: column in the low byte,
    // row in the high one.
    quads.WriteParticle(0, p, uint16_t(5 | 3 << 8));
    p.rotation = 3.14159265f;
    quads.WriteParticle(1, p, 0);
    const ParticleVertex* v = quads.Staging();
    // A whole turn is 256 steps, so successive corners lie 64 apart. Half a turn adds 128 modulo
    // 256: corner 0 goes from 160 to 288, which wraps to 32.
    const int upright[4] = {160, 224, 32, 96}, turned[4] = {32, 96, 160, 224};
    const int16_t uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].slotRotation[2], upright[k]) << "rotation 0, corner " << k;
        EXPECT_EQ(v[4 + k].slotRotation[2], turned[k]) << "rotation pi, corner " << k;
        EXPECT_EQ(v[k].slotRotation[3], 0);
        EXPECT_EQ(v[k].uv[0], uv[k][0]);
        EXPECT_EQ(v[k].uv[1], uv[k][1]);
    }
    EXPECT_EQ(v[0].slotRotation[0], 5) << "slot column";
    EXPECT_EQ(v[0].slotRotation[1], 3) << "slot row";
    EXPECT_EQ(v[0].colour[0], 0x11);
    EXPECT_EQ(v[0].colour[3], 0x44) << "R, G, B, A bytes in order";
    EXPECT_EQ(v[0].size[0], 4.0f * 1.4142135f);
    EXPECT_EQ(v[0].size[1], 4.0f * 1.4142135f);
    EXPECT_EQ(v[3].position[2], 3.0f);
}

TEST(ParticleQuads, EmittersBatchBeforeTheBufferWouldFillAndNeverWritePastIt)
{
    ParticleManager manager(1024, nullptr);
    struct Case {
        std::vector<size_t> emitters;
        std::vector<size_t> batches;
    };
    // At four vertices a quad, 2048 particles fill the buffer. 1000 + 1048 reaches that exactly
    // and still splits, so emitters share a batch only while their sum stays below 2048; a single
    // emitter of 2049 is cut at 2048.
    for (const Case& c : {Case{{1500, 1500}, {1500, 1500}}, Case{{1000, 1048}, {1000, 1048}},
                          Case{{2049}, {2048, 1}}, Case{{10, 20, 30}, {60}}}) {
        ParticleSystem system(&manager);
        for (size_t n : c.emitters) {
            system.emitters.PushBack(ParticleEmitter());
            ParticleEmitter& e = system.emitters[system.emitters.Size() - 1];
            for (size_t i = 0; i < n; ++i) e.particles.PushBack(Drawable(float(i)));
        }
        ParticleQuadBuffers quads;
        std::vector<size_t> drawn;
        const size_t batches = quads.Fill(system, [&](const ParticleVertex* v, size_t n) {
            // Each batch starts again at the front of the staging buffer, so its vertices have to
            // be used inside the callback, before the next batch overwrites them.
            EXPECT_EQ(v, quads.Staging());
            drawn.push_back(n);
        });
        EXPECT_EQ(drawn, c.batches) << c.emitters.size() << " emitters, the first of " << c.emitters[0];
        EXPECT_EQ(batches, c.batches.size());
    }
}

TEST(ParticleQuads, SizeOneAndExcludedEmittersDrawNothing)
{
    ParticleManager manager(1024, nullptr);
    ParticleSystem system(&manager);
    system.emitters.PushBack(ParticleEmitter());
    system.emitters.PushBack(ParticleEmitter());
    system.emitters[0].particles.PushBack(Drawable(0.0f, 1.0f));
    system.emitters[0].particles.PushBack(Drawable(7.0f, 1.5f));
    // Large enough to draw, so only the excluded flag set below keeps it out.
    system.emitters[1].particles.PushBack(Drawable(9.0f));
    system.emitters[1].excluded = 1;
    ParticleQuadBuffers quads;
    std::vector<size_t> drawn;
    quads.Fill(system, [&](const ParticleVertex*, size_t n) { drawn.push_back(n); });
    EXPECT_EQ(drawn, std::vector<size_t>{1});
    // The skipped particle leaves no gap: the second one takes vertex 0.
    EXPECT_EQ(quads.Staging()[0].position[0], 7.0f) << "only the particle above size 1";
}

}  // namespace
}  // namespace mrv
