// The vertex layout every mesh part is drawn with: stream 0 the quantised positions (8 bytes),
// stream 1 the vertex records (24 bytes).
#pragma once

#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class ModelVertexLayout {
public:
    static constexpr uint32_t kPositionStride = 8;
    static constexpr uint32_t kAttributeStride = 24;

    // Built and registered on the first call; later calls return the registered layout.
    static const VertexLayout& Get();
};

}  // namespace mrv
