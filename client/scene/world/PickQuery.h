// The query an entity pick job hands to each candidate's hit test: the scene's pick context,
// the pick ray and either a second ray value or the candidate's two values; and the small
// record with a shared reference the pick code resets between uses.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Vector.h"

namespace mrv {

struct PickContext {
    float rows[3][4] = {};
    int32_t values[4] = {};
};

class PickQuery {
public:
    static constexpr size_t kHitRoom = 16;
    enum Mode : uint8_t { kCandidateValues = 0, kRayPair = 1 };

    // Every field zero, room reserved in the hit array.
    PickQuery();

    void SetRayPair(const PickContext& context, const Vector4& ray, const float second[2]);
    void SetCandidate(const PickContext& context, const Vector4& ray, const float first[2], const float second[2]);

    uint64_t lead = 0;
    PickContext context;
    Vector4 ray{0.0f, 0.0f, 0.0f, 0.0f};
    float secondRay[2] = {0.0f, 0.0f};
    float candidateFirst[2] = {0.0f, 0.0f};
    float candidateSecond[2] = {0.0f, 0.0f};
    uint8_t mode = kCandidateValues;
    std::vector<uint32_t> hits;
    std::vector<uint32_t> scratch;
};

struct SharedRefRecord {
    uint64_t words[4] = {0, 0, 0, 0};
    std::shared_ptr<void> ref;

    // The four words zero and the reference dropped.
    void Reset();
};

}  // namespace mrv
