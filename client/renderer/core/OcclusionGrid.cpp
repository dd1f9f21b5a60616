// Decoding and publishing of the occlusion grid.
#include "client/renderer/core/OcclusionGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

bool DeviceSupportsOcclusionReadback() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device && device->m_hasDepthTextures && device->m_glslLevel > 2 && device->m_hasPixelBuffers &&
           (device->m_hasIntelMapTexture || device->m_hasMapBufferRange);
}

void OcclusionGrid::Allocate(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    depthHolder = std::make_unique<OcclusionGridDepthHolder>(static_cast<int32_t>(w), static_cast<int32_t>(h));
    const size_t bytes = size_t{w} * h * sizeof(float);
    MRV_CHECK(publishedDepths.Resize(bytes, kArrayReallocate | kArrayKeep));
    MRV_CHECK(decodeBuffer.Resize(bytes, kArrayReallocate | kArrayKeep));
    depthHolder->publishedDepths = reinterpret_cast<float*>(publishedDepths.Data());
    depthHolder->decodeBuffer = reinterpret_cast<float*>(decodeBuffer.Data());
    OcclusionCullingEnabled = OcclusionCullingEnabled && DeviceSupportsOcclusionReadback();
}

void OcclusionGrid::Release() {
    depthHolder.reset();
    width = 0;
    height = 0;
}

bool OcclusionGrid::HasPublishedDepths() const {
    return depthHolder && width != 0 && height != 0 &&
           publishedDepths.Count() >= size_t{width} * height * sizeof(float);
}

void OcclusionGrid::DecodeReadback(const uint8_t* pixels, bool swapped, uint32_t frameNumber) {
    const size_t count = size_t{width} * height;
    if (decodeBuffer.Count() < count * sizeof(float) || pixels == nullptr || count == 0) {
        return;
    }
    float* out = reinterpret_cast<float*>(decodeBuffer.Data());
    const size_t rowBytes = (size_t{width} * 2) & ~size_t{3};
    // Byte places of the first value's high and low byte and of the second value's.
    const int firstHigh = swapped ? 2 : 0, firstLow = 1, secondHigh = swapped ? 0 : 2, secondLow = 3;
    constexpr float kHigh = 1.0f / 254.0f, kLow = 1.0f / (254.0f * 255.0f);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* row = pixels + r * rowBytes;
        float* values = out + size_t{r} * width;
        for (uint32_t c = 0; c + 8 <= width; c += 8) {
            const uint8_t* texels = row + 2 * c;
            for (int t = 0; t < 4; ++t) {
                const uint8_t* texel = texels + 4 * t;
                values[c + 2 * t] = 1.0f - (texel[firstHigh] * kHigh + texel[firstLow] * kLow);
                values[c + 2 * t + 1] = 1.0f - (texel[secondHigh] * kHigh + texel[secondLow] * kLow);
            }
        }
    }
    float lowest = 1.0f, highest = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        lowest = std::min(lowest, out[i]);
        highest = std::max(highest, out[i]);
    }
    minPublishedDepth = lowest;
    if (highest - lowest > kMinPublishedRange) {
        lastAcceptedFrame = frameNumber;
        if (publishedDepths.Count() != decodeBuffer.Count()) {
            MRV_CHECK(publishedDepths.Resize(decodeBuffer.Count(), kArrayReallocate));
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
    for (int j = 0; j < 3; ++j) {
        r[j] = std::fabs(m(0, j)) * e.x + std::fabs(m(1, j)) * e.y + std::fabs(m(2, j)) * e.z;
    }
    exemptBox = AABB(centre - r, centre + r);
}

}  // namespace mrv
