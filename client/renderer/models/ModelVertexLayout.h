// The vertex layout every mesh part is drawn with (stream 0 the quantised positions, 8 bytes;
// stream 1 the vertex records, 24 bytes) and the two one-stream layouts of billboard pieces.
#pragma once

#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

class ModelVertexLayout {
public:
    static constexpr uint32_t kPositionStride = 8;
    static constexpr uint32_t kAttributeStride = 24;

    // The layout, built on the first call. Never touches the registry, so any thread may ask.
    static const VertexLayout& Get();
    // Enters the layout in the device's layout registry (the first registration of its hash
    // stays); the renderer calls it whenever it creates its device resources.
    static void Register();
    // Takes it out of the registry again; the layout itself stays as built.
    static void Reset();
};

// An attribute entry with its hash over stream, name, format, normalised flag, usage and offset.
VertexAttribute MakeModelVertexAttribute(uint32_t stream, const char* name, uint32_t format, bool normalised,
                                         uint32_t usage, uint32_t offset);

class BillboardVertexLayout {
public:
    static constexpr uint32_t kFullStride = 36;     // float positions
    static constexpr uint32_t kCompactStride = 28;  // 16-bit positions

    // Builds both layouts again and registers them with the device's layout registry; the
    // renderer calls it whenever it creates its device resources.
    static void Get();
    // Takes both out of the registry and back to the state without device objects.
    static void Reset();
    static VertexLayout& Full();
    static VertexLayout& Compact();
};

}  // namespace mrv
