// Decoding and publishing of the occlusion grid.
#include "client/renderer/core/OcclusionGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

// Without a device the answer is no. The two mapping flags are alternatives, so either one is
// enough, while the other three conditions must all hold.
bool DeviceSupportsOcclusionReadback() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_hasDepthTextures && device->m_glslLevel > 2 && device->m_hasPixelBuffers &&
           (device->m_hasIntelMapTexture || device->m_hasMapBufferRange);
}

void OcclusionGrid::Allocate(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    // A new holder replaces any earlier one, so pointers to the old holder end here. A grid of 192
    // by 108 depths takes 82,944 bytes in each array.
    depthHolder = std::make_unique<OcclusionGridDepthHolder>(static_cast<int32_t>(w), static_cast<int32_t>(h));
    const size_t bytes = size_t{w} * h * sizeof(float);
    MRV_CHECK(publishedDepths.Resize(bytes, kArrayReallocate | kArrayKeep));
    MRV_CHECK(decodeBuffer.Resize(bytes, kArrayReallocate | kArrayKeep));
    // The holder only borrows the arrays' storage, so these pointers are taken after both resizes,
    // and a later resize has to set them again, as DecodeReadback does.
    depthHolder->publishedDepths = reinterpret_cast<float*>(publishedDepths.Data());
    depthHolder->decodeBuffer = reinterpret_cast<float*>(decodeBuffer.Data());
    // The flag is shared by the whole process and can only be turned off here: an unsupported
    // device clears it, a supported one leaves it as it was.
    OcclusionCullingEnabled = OcclusionCullingEnabled && DeviceSupportsOcclusionReadback();
}

// Leaves both arrays as they are. The missing holder makes HasPublishedDepths false, and the zero
// size makes DecodeReadback return early.
void OcclusionGrid::Release() {
    depthHolder.reset();
    width = 0;
    height = 0;
}

// Counts bytes, not floats, and answers for the storage alone: it can be true before a read-back
// was accepted. The age of the data is a question for IsFresh.
bool OcclusionGrid::HasPublishedDepths() const {
    return depthHolder && width != 0 && height != 0 &&
           publishedDepths.Count() >= size_t{width} * height * sizeof(float);
}

namespace {

// A value is 1 - (high / 254 + low / (254 * 255)). Bytes 127 and 0 give 1 - 0.5 = 0.5, and 0 and 0
// give 1; a high byte of 255 comes out slightly below 0.
constexpr float kHighWeight = 1.0f / 254.0f, kLowWeight = 1.0f / (254.0f * 255.0f);

#if defined(__SSE2__)
// Two texels' weighted bytes to their four values in texel order: (R, G) and (B, A) pairs, or
// (R, G) and (B, A) from B, G, R, A bytes when swapped.
template <bool Swapped>
inline __m128 PairSums(__m128 first, __m128 second) {
    // The first shuffle gathers the high bytes, exchanged within each texel when swapped; the
    // second gathers the low bytes, which sit at positions 1 and 3 in both byte orders.
    if constexpr (Swapped) {
        return _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(0, 2, 0, 2)),
                          _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
        return _mm_add_ps(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

// Eight values from 16 bytes a step, four floats wide; returns the minimum and maximum.
template <bool Swapped>
void DecodeRows(const uint8_t* pixels, size_t rowBytes, uint32_t width, uint32_t height, float* out, float& lowest,
                float& highest) {
    // High bytes sit at positions 0 and 2 in either byte order, so one weight vector serves both
    // and only PairSums has to know about the swap.
    const __m128 weights = _mm_setr_ps(kHighWeight, kLowWeight, kHighWeight, kLowWeight);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i zero = _mm_setzero_si128();
    __m128 lo = _mm_set1_ps(1.0f), hi = _mm_setzero_ps();
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = pixels + r * rowBytes;
        float* values = out + size_t{r} * width;
        // A step needs eight whole columns. With a width of 20, columns 0 to 15 are written and 16
        // to 19 are not, so the returned range leaves those out too.
        for (uint32_t c = 0; c + 8 <= width; c += 8) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * c));
            // Interleaving with zero widens the bytes to 16 and then 32 bits, which puts one texel
            // in each of t0 to t3.
            const __m128i w0 = _mm_unpacklo_epi8(bytes, zero), w1 = _mm_unpackhi_epi8(bytes, zero);
            const __m128 t0 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w0, zero)), weights);
            const __m128 t1 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w0, zero)), weights);
            const __m128 t2 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w1, zero)), weights);
            const __m128 t3 = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w1, zero)), weights);
            const __m128 v0 = _mm_sub_ps(one, PairSums<Swapped>(t0, t1));
            const __m128 v1 = _mm_sub_ps(one, PairSums<Swapped>(t2, t3));
            _mm_storeu_ps(values + c, v0);
            _mm_storeu_ps(values + c + 4, v1);
            lo = _mm_min_ps(lo, _mm_min_ps(v0, v1));
            hi = _mm_max_ps(hi, _mm_max_ps(v0, v1));
        }
    }
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    lowest = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
    highest = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
}
#else
template <bool Swapped>
void DecodeRows(const uint8_t* pixels, size_t rowBytes, uint32_t width, uint32_t height, float* out, float& lowest,
                float& highest) {
    // The plain version keeps the weights and the grouping by eight columns, so it leaves the same
    // columns unwritten as the wide one.
    const int firstHigh = Swapped ? 2 : 0, firstLow = 1, secondHigh = Swapped ? 0 : 2, secondLow = 3;
    lowest = 1.0f;
    highest = 0.0f;
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = pixels + r * rowBytes;
        float* values = out + size_t{r} * width;
        for (uint32_t c = 0; c + 8 <= width; c += 8) {
            for (int t = 0; t < 4; ++t) {
                const uint8_t* texel = row + 2 * c + 4 * t;
                const float a = 1.0f - (texel[firstHigh] * kHighWeight + texel[firstLow] * kLowWeight);
                const float b = 1.0f - (texel[secondHigh] * kHighWeight + texel[secondLow] * kLowWeight);
                values[c + 2 * t] = a;
                values[c + 2 * t + 1] = b;
                lowest = std::min(lowest, std::min(a, b));
                highest = std::max(highest, std::max(a, b));
            }
        }
    }
}
#endif

}  // namespace

void OcclusionGrid::DecodeReadback(const uint8_t* pixels, bool swapped, uint32_t frameNumber) {
    const size_t count = size_t{width} * height;
    if (decodeBuffer.Count() < count * sizeof(float) || pixels == nullptr || count == 0) {
        return;
    }
    float* out = reinterpret_cast<float*>(decodeBuffer.Data());
    // A row is width / 2 whole texels of 4 bytes, so 192 columns give 384 bytes; the mask drops
    // the half texel of an odd width.
    const size_t rowBytes = (size_t{width} * 2) & ~size_t{3};
    float lowest = 1.0f, highest = 0.0f;
    if (swapped) {
        DecodeRows<true>(pixels, rowBytes, width, height, out, lowest, highest);
    } else {
        DecodeRows<false>(pixels, rowBytes, width, height, out, lowest, highest);
    }
    if (width % 8 != 0) {
        // Columns past the last whole group keep what they held; they count all the same.
        lowest = 1.0f;
        highest = 0.0f;
        for (size_t i = 0; i < count; ++i) {
            lowest = std::min(lowest, out[i]);
            highest = std::max(highest, out[i]);
        }
    }
    minPublishedDepth = lowest;
    // A flat image, such as one spanning 0.00 to 0.03, leaves the earlier depths and their frame
    // number in place, so they age: accepted at frame 100, they are fresh up to frame 104 and no
    // longer at 105.
    if (highest - lowest > kMinPublishedRange) {
        lastAcceptedFrame = frameNumber;
        if (publishedDepths.Count() != decodeBuffer.Count()) {
            MRV_CHECK(publishedDepths.Resize(decodeBuffer.Count(), kArrayReallocate));
            // The resize may hand out other storage, so the holder's borrowed pointer is set
            // again.
            if (depthHolder) {
                depthHolder->publishedDepths = reinterpret_cast<float*>(publishedDepths.Data());
            }
        }
        std::memcpy(publishedDepths.Data(), decodeBuffer.Data(), decodeBuffer.Count());
    }
}

void OcclusionGrid::SetExemptBoxCentre(const Vector3& centre, const Matrix3x3& m) {
    const Vector3& e = exemptHalfExtents;
    Vector3 r;
    // Half extents of the upright box around the turned one; absolute values let each turned axis
    // add its full reach. After a quarter turn about z, half extents 1, 2, 3 become 2, 1, 3.
    for (int j = 0; j < 3; ++j) {
        r[j] = std::fabs(m(0, j)) * e.x + std::fabs(m(1, j)) * e.y + std::fabs(m(2, j)) * e.z;
    }
    exemptBox = AABB(centre - r, centre + r);
}

}  // namespace mrv
