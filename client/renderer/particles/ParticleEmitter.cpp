/*
 * Emits and advances the particles of one emitter. Init ties the emitter to its definition and
 * manager, SetTriangle supplies the surface it emits from, and SubStep advances it by a time step
 * t: it refreshes the values derived from the triangle if dirty is set, spawns, gathers effectors
 * and forces, then runs the particles through one loop that also builds the bounding box. Spawn
 * relies on the normal and angle windows SubStep has brought up to date, so it has to run after
 * that refresh. The random values come from one twister shared behind a lock.
 */
#include "client/renderer/particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <random>
#include <type_traits>
#include <vector>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/RuntimeParticleDefinitions.h"
#include "core/assert/Assert.h"
#include "core/math/Noise.h"

namespace mrv {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kMaxFloat = 3.4028235e38f;

// The step moves a particle as four floats: position and depthKey, direction and speed.
static_assert(offsetof(Particle, depthKey) == offsetof(Particle, position) + 3 * sizeof(float));
static_assert(offsetof(Particle, speed) == offsetof(Particle, direction) + 3 * sizeof(float));

std::mutex& TwisterLock()
{
    static std::mutex lock;
    return lock;
}

// c[0] goes to the top byte and c[3] to the lowest, fractions dropped: 255, 128, 0, 64 packs to
// 0xFF800040. The values must lie in 0 to 255, as Clamp255 leaves them, since nothing is masked
// and a larger one would spill into the neighbouring channel.
uint32_t Pack(const float c[4])
{
    return uint32_t(int32_t(c[0])) << 24 | uint32_t(int32_t(c[1])) << 16 | uint32_t(int32_t(c[2])) << 8 |
           uint32_t(int32_t(c[3]));
}

float Clamp255(float v) { return v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v); }

}  // namespace

// The lock is held for one draw, not for a whole particle, so emitters stepped on several threads
// would interleave their draws.
uint32_t ParticleDraw()
{
    std::lock_guard<std::mutex> hold(TwisterLock());
    return uint32_t(SharedTwister()());
}

// Scales a 32-bit draw by 2^-32. The result lies in 0 to 1 with 1 included, because the conversion
// to float rounds draws from 0xFFFFFF80 up to 2^32.
float ParticleUniform() { return float(ParticleDraw()) * 0x1p-32f; }

// Uniform over min to max, both included, by rejection and not by modulo, which would favour some
// values. For 10 to 15 the range is 5 and the mask 7; a masked draw of 6 or 7 is thrown away and
// redrawn, so on average fewer than two draws are needed. min must not exceed max.
int32_t UniformIntInRange(int32_t min, int32_t max)
{
    if (min == max) return min;
    const uint32_t range = uint32_t(max) - uint32_t(min);
    if (range == 0xFFFFFFFFu) return int32_t(ParticleDraw());
    uint32_t mask = range;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    uint32_t v;
    do {
        v = ParticleDraw() & mask;
    } while (v > range);
    return int32_t(uint32_t(min) + v);
}

// Puts the emitter back to blank and then, if both from and owner are given, binds it to the
// definition that from->id selects. With either missing, definition stays null and the emitter
// must not be stepped, as SubStep dereferences definition and manager.
void ParticleEmitter::Init(const std::shared_ptr<ModelParticlePoint>& from, ParticleManager* owner,
                           ParticleSystem* into)
{
    source.reset();
    definition = nullptr;
    manager = nullptr;
    system = nullptr;
    levelProvider = nullptr;
    std::memset(levelHeights, 0, sizeof levelHeights);
    heightsQueryPending = 0;
    level = -1;
    std::memset(corners, 0, sizeof corners);
    std::memset(centroid, 0, sizeof centroid);
    std::memset(normal, 0, sizeof normal);
    hasTriangle = 0;
    dirty = 1;
    stepCount = 0;
    stamp = 0;
    emissionStopped = 0;
    degenerate = 0;
    particles.Clear();
    excluded = 0;
    forceIds = Array<uint32_t>();
    effectorRefs = Array<int32_t>();
    accumulator = 0.0f;
    yawBase = yawRange = pitchBase = pitchRange = 0.0f;
    slotCode = 0;
    if (from == nullptr || owner == nullptr) return;

    // This points into the manager's table, so the table has to stay in place for as long as the
    // emitter uses it.
    definition = &owner->EmitterDefinitions()[from->id];
    // Starting part way to the next particle spreads out the first spawns of emitters that share a
    // rate and start together.
    accumulator = ParticleUniform();
    const RuntimeEmitterDefinition& d = *definition;
    if (d.forceIds.Count() > 0) {
        MRV_CHECK(forceIds.Resize(d.forceIds.Count(), kArrayReallocate));
        for (size_t i = 0; i < d.forceIds.Count(); ++i) forceIds[i] = d.forceIds[i];
    }
    const size_t a = d.attractingIds.Count(), r = d.repellingIds.Count();
    if (a + r > 0) {
        MRV_CHECK(effectorRefs.Resize(a + r, kArrayReallocate));
        // Attracting ids are stored as id + 1 and repelling ones as ~id, so the sign tells them
        // apart even for id 0: attracting 0 becomes 1 and repelling 0 becomes -1. SubStep undoes
        // this with v - 1 and ~v.
        for (size_t i = 0; i < a; ++i) effectorRefs[i] = int32_t(d.attractingIds[i] + 1);
        for (size_t i = 0; i < r; ++i) effectorRefs[a + i] = ~int32_t(d.repellingIds[i]);
    }
    source = from;
    manager = owner;
    system = into;
    levelProvider = owner->Levels();
}

void ParticleEmitter::SetTriangle(const float a[3], const float b[3], const float c[3])
{
    const float* in[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        if (corners[k][0] != in[k][0] || corners[k][1] != in[k][1] || corners[k][2] != in[k][2]) {
            std::memcpy(corners[k], in[k], sizeof corners[k]);
            dirty = 1;
        }
    }
    hasTriangle = 1;
    // True only when all three corners coincide, which stops spawning in SubStep. A triangle
    // flattened to a line is not caught here; the zero-length test on the normal in SubStep guards
    // the division for it.
    degenerate = corners[0][0] == corners[1][0] && corners[0][1] == corners[1][1] && corners[0][2] == corners[1][2] &&
                 corners[1][0] == corners[2][0] && corners[1][1] == corners[2][1] && corners[1][2] == corners[2][2];
    stamp = stepCount;
}

void ParticleEmitter::AssignParticles(const Particle* first, const Particle* last)
{
    particles.Clear();
    particles.Reserve(size_t(last - first));
    for (const Particle* p = first; p != last; ++p) particles.PushBack(*p);
}

// Moves source, forceIds and effectorRefs but copies the particles, so from keeps its own. Each
// field is listed by hand: a new member of ParticleEmitter has to be added here or it is lost on
// the move. to and from must be different emitters, because AssignParticles clears the target
// before it copies.
void ParticleEmitter::MoveAssign(ParticleEmitter& to, ParticleEmitter& from)
{
    to.source = std::move(from.source);
    to.definition = from.definition;
    to.manager = from.manager;
    to.system = from.system;
    to.levelProvider = from.levelProvider;
    std::memcpy(to.levelHeights, from.levelHeights, sizeof to.levelHeights);
    to.heightsQueryPending = from.heightsQueryPending;
    to.level = from.level;
    std::memcpy(to.corners, from.corners, sizeof to.corners);
    std::memcpy(to.centroid, from.centroid, sizeof to.centroid);
    std::memcpy(to.normal, from.normal, sizeof to.normal);
    to.hasTriangle = from.hasTriangle;
    to.dirty = from.dirty;
    to.stepCount = from.stepCount;
    to.stamp = from.stamp;
    to.emissionStopped = from.emissionStopped;
    to.degenerate = from.degenerate;
    to.AssignParticles(from.particles.begin(), from.particles.end());
    to.excluded = from.excluded;
    to.forceIds = std::move(from.forceIds);
    to.effectorRefs = std::move(from.effectorRefs);
    to.accumulator = from.accumulator;
    to.yawBase = from.yawBase;
    to.yawRange = from.yawRange;
    to.pitchBase = from.pitchBase;
    to.pitchRange = from.pitchRange;
    to.slotCode = from.slotCode;
    std::memcpy(to.box, from.box, sizeof to.box);
}

// Appends one particle with random properties from the definition's ranges, at a random point of
// the triangle. Each ParticleUniform call takes the next value of the shared sequence, so
// reordering the calls changes the outcome for a given seed.
void ParticleEmitter::Spawn()
{
    const RuntimeEmitterDefinition& d = *definition;
    Particle p{};
    p.lifetime = d.lifetime[0] + (d.lifetime[1] - d.lifetime[0]) * ParticleUniform();
    p.speed = d.speed[0] + (d.speed[1] - d.speed[0]) * ParticleUniform();
    p.size = d.size[0] + (d.size[1] - d.size[0]) * ParticleUniform();
    int32_t c[4];
    if (d.oneRandomColour != 0) {
        // One u drives all four channels, so they vary together, each starting at channels[k][0]
        // and scaled by channels[k][2]. With 100 and 50, u = 0.5 gives 125. The other branch draws
        // each channel on its own.
        const float u = ParticleUniform();
        for (int k = 0; k < 4; ++k) c[k] = int32_t(float(d.channels[k][2]) * u) + d.channels[k][0];
    } else {
        for (int k = 0; k < 4; ++k) c[k] = UniformIntInRange(d.channels[k][0], d.channels[k][1]);
    }
    p.packedColour = uint32_t(c[0]) << 24 | uint32_t(c[1] & 0xFF) << 16 | uint32_t(c[2] & 0xFF) << 8 |
                     uint32_t(c[3] & 0xFF);
    p.spin = d.spin[0] + (d.spin[1] - d.spin[0]) * ParticleUniform();
    if (d.rotation[0] == d.rotation[1]) {
        p.rotation = d.rotation[0];
    } else if (d.rotationSteps == 0.0f) {
        p.rotation = d.rotation[0] + (d.rotation[1] - d.rotation[0]) * ParticleUniform();
    } else {
        // Picks among evenly spaced angles between the two rotation limits. Four steps over 0 to 2
        // with a draw of 0.5 give floor(5 * 0.5) = 2, so a rotation of 1.
        const float k = std::floor((d.rotationSteps + 1.0f) * ParticleUniform());
        p.rotation = d.rotation[0] + k * (d.rotation[1] - d.rotation[0]) / d.rotationSteps;
    }
    for (int k = 0; k < 4; ++k) p.channels[k] = float((p.packedColour >> (24 - 8 * k)) & 0xFF);
    p.colourFadeActive = d.targetColourEndAge != kParticleNone && d.colourRate[0] != kParticleNone;
    p.alphaFadeActive = d.targetAlphaEndAge != kParticleNone && d.alphaRate != kParticleNone;

    if (d.yawSpread[1] == 0.0f && d.pitchSpread[1] == 0.0f) {
        std::memcpy(p.direction, normal, sizeof p.direction);
    } else {
        const float yaw = yawRange * ParticleUniform() + yawBase;
        // fmod keeps the sign of its first argument, so a negative pitch is lifted by kPi: -0.5
        // becomes about 2.64. That keeps sin(pitch) from going negative, which would turn the yaw
        // around.
        float pitch = std::fmod(pitchRange * ParticleUniform() + pitchBase, kPi);
        if (pitch < 0.0f) pitch += kPi;
        p.direction[0] = std::cos(yaw) * std::sin(pitch);
        p.direction[1] = std::cos(pitch);
        p.direction[2] = std::sin(yaw) * std::sin(pitch);
    }
    float a = ParticleUniform();
    float b = ParticleUniform();
    // Two draws cover a square, and the half beyond the diagonal is folded back onto the triangle:
    // 0.8 and 0.6 become 0.2 and 0.4, leaving 0.4 for rest. Without this, rest would go negative
    // and the point would fall outside the triangle.
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    const float rest = 1.0f - a - b;
    for (int k = 0; k < 3; ++k) p.position[k] = corners[0][k] * a + corners[1][k] * b + corners[2][k] * rest;
    particles.PushBack(p);
}

// Spawning comes first, so a new particle is already aged and moved by the full t in the call that
// makes it. definition and manager must be set, and system as well once effectorRefs has entries.
void ParticleEmitter::SubStep(float t)
{
    const RuntimeEmitterDefinition& d = *definition;

    // Spawning.
    if (emissionStopped == 0 && degenerate == 0) {
        if (dirty != 0) {
            float old[3];
            std::memcpy(old, centroid, sizeof old);
            for (int k = 0; k < 3; ++k) centroid[k] = (corners[0][k] + corners[1][k] + corners[2][k]) * 0.33333334f;
            const float e1[3] = {corners[1][0] - corners[0][0], corners[1][1] - corners[0][1],
                                 corners[1][2] - corners[0][2]};
            const float e2[3] = {corners[2][0] - corners[0][0], corners[2][1] - corners[0][1],
                                 corners[2][2] - corners[0][2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int k = 0; k < 3; ++k) normal[k] = len == 0.0f ? 0.0f : n[k] / len;
            if (d.yawSpread[1] != 0.0f || d.pitchSpread[1] != 0.0f) {
                const float yaw0 = std::atan2(normal[2], normal[0]);
                const float pitch0 = std::atan2(normal[1], std::sqrt(normal[0] * normal[0] + normal[2] * normal[2]));
                yawRange = d.yawSpread[1] - d.yawSpread[0];
                // The yaw window is centred on yawSpread[0] plus the normal's yaw: spreads of 0.2
                // and 0.6 with yaw0 = 1 give yawRange 0.4 and yawBase 1.0, so draws run from 1.0
                // to 1.4.
                yawBase = d.yawSpread[0] - yawRange / 2.0f + yaw0;
                pitchRange = d.pitchSpread[1] - d.pitchSpread[0];
                pitchBase = d.pitchSpread[0] - pitchRange / 2.0f - pitch0;
            }
            dirty = 0;
            if (levelProvider != nullptr && levelProvider->NeedsRequery(old, centroid)) heightsQueryPending = 1;
        }
        const float rate = d.rate[0] + (d.rate[1] - d.rate[0]) * ParticleUniform();
        accumulator += rate * t;
        if (accumulator >= 1.0f) {
            // The fraction carries over: 0.4 left, a rate of 30 and t = 0.1 make 3.4, so three
            // particles spawn and 0.4 waits for the next step.
            const float n = std::floor(accumulator);
            accumulator -= n;
            for (uint32_t i = 0; i < uint32_t(n); ++i) {
                // The whole part has already been subtracted, so spawns cut off by the cap are
                // dropped, not postponed.
                if (particles.Size() > kMaxSpawnedBeyond) break;
                Spawn();
            }
        }
    }

    // The system's effectors the references name, in reference order, and the forces.
    struct Push {
        const RuntimeEffectorDefinition* f;
        float at[3];
        float force[3];   // what is pushed
        float cone[3];    // what the cone is tested against
        bool hasCone;
        float role, h, k;
    };
    // The first 16 stay on the stack and the vector allocates only beyond that. The array is run
    // before the vector, which keeps the reference order.
    Push pushes[16];
    size_t pushCount = 0;
    std::vector<Push> morePushes;
    auto addPush = [&](const Push& push) {
        if (pushCount < 16) {
            pushes[pushCount++] = push;
        } else {
            morePushes.push_back(push);
        }
    };
    for (size_t r = 0; r < effectorRefs.Count(); ++r) {
        const int32_t v = effectorRefs[r];
        const bool repels = v < 0;
        const uint32_t id = repels ? uint32_t(~v) : uint32_t(v - 1);
        for (const ParticleEffector& x : system->effectors) {
            if (x.definition == nullptr || x.definition->id != id) continue;
            const RuntimeEffectorDefinition& f = *x.definition;
            Push push{};
            push.f = &f;
            std::memcpy(push.at, x.position, sizeof push.at);
            push.force[0] = x.force[0];
            push.force[1] = f.force[1];
            push.force[2] = x.force[2];
            push.hasCone = f.coneAngle != 0.0f && f.coneAngle != kTwoPi;
            for (int c = 0; c < 3; ++c) push.cone[c] = push.hasCone && f.strength < 0.0f ? -push.force[c] : push.force[c];
            push.role = repels ? 4.0f : 1.0f;
            push.h = f.falloffKind == 1 ? 0.0625f * f.falloffDivisor
                                        : (f.falloffKind == 2 ? 0.00390625f * f.falloffDivisor : 0.0f);
            const float len = std::sqrt(push.force[0] * push.force[0] + push.force[1] * push.force[1] +
                                        push.force[2] * push.force[2]);
            push.k = len == 0.0f ? 0.0f : 1.0f / len;
            addPush(push);
        }
    }
    struct Force {
        float delta[3];
        uint32_t mode;
    };
    Force forces[8];
    size_t forceCount = 0;
    std::vector<Force> moreForces;
    const Array<RuntimeEffectorDefinition>& table = manager->EffectorDefinitions();
    for (size_t i = 0; i < forceIds.Count(); ++i) {
        if (forceIds[i] >= table.Count()) continue;
        const RuntimeEffectorDefinition& f = table[forceIds[i]];
        const Force force{{f.force[0] * t, f.force[1] * t, f.force[2] * t}, f.movesPositions};
        if (forceCount < 8) {
            forces[forceCount++] = force;
        } else {
            moreForces.push_back(force);
        }
    }

    const bool speedTarget = d.falloffKind <= 2 && d.targetSpeed != kParticleNone;
    const bool falloff = d.falloffKind == 1 || d.falloffKind == 2;
    // No level band applies if both levels are -2 or a height query is pending, which includes one
    // requested earlier in this same call.
    bool band = !(d.firstLevel == -2 && d.lastLevel == -2) && heightsQueryPending == 0;
    double upper = 2147483648.0, lower = -2147483648.0;
    if (band) {
        // -1 stands for the emitter's own level. With first and last both 1, particles are kept
        // from levelHeights[1] up to but not including levelHeights[2]; a level outside the
        // accepted range leaves that side open.
        const int32_t last = d.lastLevel == -1 ? level : d.lastLevel;
        const int32_t first = d.firstLevel == -1 ? level : d.firstLevel;
        const bool hasUpper = last >= 0 && last <= 3;
        const bool hasLower = first >= 0 && first <= 4;
        if (hasUpper) upper = double(levelHeights[last + 1]);
        if (hasLower) lower = double(levelHeights[first]);
        band = hasUpper || hasLower;
    }
    const bool sizing = d.targetSizeEndAge != kParticleNone;

    // One pass: every step below touches only its own particle, so each particle runs the
    // steps in their order (a removed one takes the last, not yet visited, into its slot).
    auto push = [&](Particle& p, const Push& x) {
        const float dv[3] = {p.position[0] - x.at[0], p.position[1] - x.at[1], p.position[2] - x.at[2]};
        const float q = dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2];
        // reach is compared with the squared distance, so a value of 9 acts out to a distance of
        // 3.
        if (q > x.f->reach) return;
        const float rr = q == 0.0f ? 1.0f : std::sqrt(q);
        if (x.hasCone && (dv[0] * x.cone[0] + dv[1] * x.cone[1] + dv[2] * x.cone[2]) * x.k / rr * x.role < x.f->coneCos) {
            return;
        }
        float delta[3];
        if (x.f->radial != 0) {
            // Dividing by rr makes the push the same size at any distance above zero: strength * t
            // away from the effector, or toward it if strength is negative.
            const float s = x.f->strength * t / rr;
            for (int c = 0; c < 3; ++c) delta[c] = dv[c] * s;
        } else {
            const uint32_t kind = x.f->falloffKind;
            const float m = kind == 1 ? x.h * rr : (kind == 2 ? (q == 0.0f ? x.h : x.h * q) : 0.0f);
            for (int c = 0; c < 3; ++c) delta[c] = (x.force[c] - m) * t;
        }
        if (x.f->movesPositions == 0) {
            for (int c = 0; c < 3; ++c) p.direction[c] += delta[c];
            p.directionChanged = 1;
        } else if (x.f->movesPositions == 1) {
            for (int c = 0; c < 3; ++c) p.position[c] += delta[c];
        }
    };
    auto force = [](Particle& p, const Force& f) {
        if (f.mode == 1) {
            for (int c = 0; c < 3; ++c) p.position[c] += f.delta[c];
        } else if (f.mode == 0) {
            for (int c = 0; c < 3; ++c) p.direction[c] += f.delta[c];
            p.directionChanged = 1;
        }
    };

    // Locals the compiler may keep in registers while particles are written. The box's extremes
    // are one vector each (lane 3 unused), so they stay in registers through the loop.
    __m128 lo = _mm_set1_ps(kMaxFloat), hi = _mm_set1_ps(-kMaxFloat);
    const __m128 kXyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const float targetSpeedEnd = d.targetSpeedEndAge, speedStep = d.speedRate * t;
    const float falloffStep = d.falloffRate * t;
    const bool linearFalloff = d.falloffKind == 1;
    const float c0 = centroid[0], c1 = centroid[1], c2 = centroid[2];
    const float sizeEnd = d.targetSizeEndAge, sizeStep = d.sizeRate * t, targetSize = d.targetSize;
    // Taken after spawning, because PushBack may move the array. Nothing below may add particles
    // while data is in use.
    Particle* const data = particles.begin();
    const size_t count = particles.Size();
    size_t n = count;
    // Without effectors, forces, speed or size targets, falloff and level band (the common
    // case) the loop runs a copy compiled without those steps' tests.
    const bool plain = pushCount == 0 && morePushes.empty() && forceCount == 0 && moreForces.empty() && !speedTarget &&
                       !falloff && !band && !sizing;
    // The tag makes the choice a compile-time constant, so the optional steps drop out of the
    // plain copy. A new optional step has to be added to the plain condition too, or it is
    // silently skipped when the others are off.
    auto run = [&](auto plainTag) {
        constexpr bool kPlain = decltype(plainTag)::value;
        for (size_t i = 0; i < n;) {
            Particle& p = data[i];
            // Ageing.
            p.age += t;
            if (p.age >= p.lifetime) {
                // i is not advanced, so the particle moved into this slot is processed next.
                p = data[--n];
                continue;
            }
            // Speed.
            if (!kPlain && speedTarget && p.age < targetSpeedEnd) p.speed += speedStep;
            if (!kPlain && falloff) {
                const float dx = p.position[0] - c0, dy = p.position[1] - c1, dz = p.position[2] - c2;
                const float q = dx * dx + dy * dy + dz * dz;
                const float dist = linearFalloff ? std::sqrt(q) : q;
                float f = dist * falloffStep;
                // The clamp keeps the speed from changing sign. With linear falloff, distance 4
                // and a falloffStep of 0.05, f is 0.2 and a speed of 10 drops to 8; from distance
                // 20 on the speed becomes 0.
                f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
                p.speed -= p.speed * f;
            }
            // Effectors, then the forces on every particle.
            if (!kPlain) {
                for (size_t j = 0; j < pushCount; ++j) push(p, pushes[j]);
                for (const Push& x : morePushes) push(p, x);
                for (size_t j = 0; j < forceCount; ++j) force(p, forces[j]);
                for (const Force& f : moreForces) force(p, f);
            }
            // Move.
            if (p.directionChanged != 0) {
                while (std::fabs(p.direction[0]) > 32767.0f || std::fabs(p.direction[1]) > 32767.0f ||
                       std::fabs(p.direction[2]) > 32767.0f) {
                    // Halving the direction and doubling the speed leaves their product, and so
                    // the motion, unchanged: 40000 at speed 3 becomes 20000 at speed 6.
                    for (float& c : p.direction) c *= 0.5f;
                    p.speed *= 2.0f;
                }
                p.directionChanged = 0;
            }
            // position += direction * (speed * t), lane by lane as the scalar sum, in one 16-byte
            // store that writes depthKey back unchanged: the box below reads the moved position
            // from the register (reloading it from the narrower stores stalled on every particle).
            const __m128 from = _mm_loadu_ps(p.position);
            const __m128 moved = _mm_add_ps(from, _mm_mul_ps(_mm_loadu_ps(p.direction), _mm_set1_ps(p.speed * t)));
            const __m128 at = _mm_or_ps(_mm_and_ps(kXyz, moved), _mm_andnot_ps(kXyz, from));
            _mm_storeu_ps(p.position, at);
            // Level band.
            if (!kPlain && band) {
                // Tested on the moved position and before the box is updated, so a removed
                // particle does not stretch the box.
                const double y = p.position[1];
                if (y < lower || y >= upper) {
                    p = data[--n];
                    continue;
                }
            }
            // Size.
            if (!kPlain && sizing) {
                if (p.age < sizeEnd) {
                    p.size += sizeStep;
                } else {
                    p.size = targetSize;
                }
            }
            // Looks.
            if (p.colourFadeActive != 0) {
                if (p.age >= d.targetColourEndAge) {
                    p.colourFadeActive = 0;
                    p.packedColour = (d.targetColour & 0xFFFFFF00u) | (p.packedColour & 0xFFu);
                } else {
                    for (int k = 0; k < 3; ++k) p.channels[k] = Clamp255(p.channels[k] + d.colourRate[k] * t);
                    p.packedColour = Pack(p.channels);
                }
            }
            if (p.alphaFadeActive != 0) {
                if (p.age >= d.targetAlphaEndAge) {
                    p.alphaFadeActive = 0;
                    p.packedColour = (p.packedColour & 0xFFFFFF00u) | (d.targetColour & 0xFFu);
                } else {
                    p.channels[3] = Clamp255(p.channels[3] + d.alphaRate * t);
                    p.packedColour = (p.packedColour & 0xFFFFFF00u) | uint32_t(int32_t(p.channels[3]));
                }
            }
            if (p.spin != 0.0f) {
                // A positive spin lowers the angle, and fmod may return a negative one: 0.1 - 2 *
                // 0.1 = -0.1 wraps to about 6.18.
                float r = std::fmod(p.rotation - p.spin * t, kTwoPi);
                if (r < 0.0f) r += kTwoPi;
                p.rotation = r;
            }
            // The box of the kept particles (lane 3 unused), taken while the particle is at hand:
            // a pass of its own read every particle a second time. min(v, lo) keeps lo on ties,
            // as std::min(lo, v) does.
            const __m128 half = _mm_set1_ps(p.size);
            lo = _mm_min_ps(_mm_sub_ps(at, half), lo);
            hi = _mm_max_ps(_mm_add_ps(at, half), hi);
            ++i;
        }
    };
    if (plain) {
        run(std::true_type{});
    } else {
        run(std::false_type{});
    }
    for (size_t k = n; k < count; ++k) particles.PopBack();
    float extremes[8];
    _mm_storeu_ps(extremes, lo);
    _mm_storeu_ps(extremes + 4, hi);
    // If no particle is left the box stays inverted, with kMaxFloat as its lows and -kMaxFloat as
    // its highs, so merging it by min and max changes nothing.
    box[0] = extremes[0];
    box[1] = extremes[1];
    box[2] = extremes[2];
    box[3] = extremes[4];
    box[4] = extremes[5];
    box[5] = extremes[6];
}

}  // namespace mrv
