// 1/sqrt(d) from the processor's estimate refined by one Newton-Raphson step (about 23 bits).
#pragma once

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace mrv {

// 0 for d = 0.
inline float FastReciprocalSqrt(float d) {
  if (d == 0.0f) return 0.0f;
#if defined(__SSE__)
  const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(d)));
#else
  const float r = 1.0f / std::sqrt(d);
#endif
  return 0.5f * r * (3.0f - d * r * r);
}

}  // namespace mrv
