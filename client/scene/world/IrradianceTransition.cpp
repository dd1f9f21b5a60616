/*
 * Blends linearly between two sets of irradiance terms by the time passed.
 */
#include "client/scene/world/IrradianceTransition.h"

namespace mrv {

SHIrradianceTerms IrradianceTransition::ValueAt(uint64_t nowMs) const
{
    // Tested first, so an end of 0 means no blend and the division below cannot meet an empty
    // window.
    if (nowMs >= m_endMs) return m_target;
    if (nowMs < m_startMs) return m_from;
    const double s = static_cast<double>(nowMs - m_startMs) / static_cast<double>(m_endMs - m_startMs);
    return m_from + (m_target - m_from) * static_cast<float>(s);
}

void IrradianceTransition::SetTarget(const SHIrradianceTerms& target, int64_t durationMs, uint64_t nowMs)
{
    if (durationMs <= 0) {
        m_target = target;
        m_endMs = 0;
        return;
    }
    // Must precede the writes below, which change what ValueAt reads.
    m_from = ValueAt(nowMs);
    m_startMs = nowMs;
    m_target = target;
    m_endMs = nowMs + static_cast<uint64_t>(durationMs);
}

}  // namespace mrv
