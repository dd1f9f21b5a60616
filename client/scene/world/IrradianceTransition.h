// A square's ambient light blending from one set of irradiance terms to the next over a window
// of the frame clock (milliseconds).
#pragma once

#include <cstdint>

#include "client/renderer/lighting/SHIrradiance.h"

namespace mrv {

class IrradianceTransition {
public:
    // Both values the given terms, no blend running.
    explicit IrradianceTransition(const SHIrradianceTerms& initial = SHIrradianceTerms())
        : m_from(initial), m_target(initial)
    {
    }

    // Blends from the value at now to the target over the duration; 0 or less jumps at once.
    void SetTarget(const SHIrradianceTerms& target, int64_t durationMs, uint64_t nowMs);

    // The from value before the start, the target from the end on, the blend between.
    SHIrradianceTerms ValueAt(uint64_t nowMs) const;

    uint64_t StartTime() const { return m_startMs; }
    uint64_t EndTime() const { return m_endMs; }
    const SHIrradianceTerms& From() const { return m_from; }
    const SHIrradianceTerms& Target() const { return m_target; }

private:
    uint64_t m_startMs = 0;
    SHIrradianceTerms m_from;
    uint64_t m_endMs = 0;
    SHIrradianceTerms m_target;
};

}  // namespace mrv
