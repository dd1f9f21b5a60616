/*
 * Fills a pick query in one of two modes and clears a small reference record; the other mode's
 * fields keep their old values, so mode tells which are current.
 */
#include "client/scene/world/PickQuery.h"

namespace mrv {

// Reserving up front lets the first 16 hits land without a reallocation.
PickQuery::PickQuery() { hits.reserve(kHitRoom); }

void PickQuery::SetRayPair(const PickContext& pickContext, const Vector4& pickRay, const float second[2])
{
    mode = kRayPair;
    context = pickContext;
    ray = pickRay;
    secondRay[0] = second[0];
    secondRay[1] = second[1];
}

void PickQuery::SetCandidate(const PickContext& pickContext, const Vector4& pickRay, const float first[2],
                             const float second[2])
{
    mode = kCandidateValues;
    context = pickContext;
    ray = pickRay;
    candidateFirst[0] = first[0];
    candidateFirst[1] = first[1];
    candidateSecond[0] = second[0];
    candidateSecond[1] = second[1];
}

void SharedRefRecord::Reset()
{
    for (uint64_t& w : words) w = 0;
    ref.reset();
}

}  // namespace mrv
