// What input reads of the interface scaler (client/text's UiScaler publishes it): the design
// rectangle and the render-to-interface factor. The renderer writes these on its thread while
// events read them, hence atomics.
#pragma once

#include <atomic>
#include <cstdint>

namespace mrv {

struct UiScaleState {
    std::atomic<int32_t> designOriginX{0};
    std::atomic<int32_t> designOriginY{0};
    // A width of 0 or less: no fixed design size.
    std::atomic<int32_t> designWidth{0};
    std::atomic<int32_t> designHeight{0};
    // Interface units per render pixel.
    std::atomic<float> renderToUiFactor{1.0f};
};

}  // namespace mrv
