// The shape sub-record of a map element and the fixed pool of 256 shapes it comes from; once
// the pool is full (always, in builds with plain pools) a shape comes from the heap and its
// handle says so.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "client/config/ByteString.h"
#include "client/config/RecordVectors.h"
#include "core/container/Array.h"

namespace mrv {

class MapElementShape {
public:
    static constexpr int32_t kPoolCapacity = 256;
    static constexpr size_t kPoolAlignment = 16;

    // The map element's hold on its shape: the record and two flag bytes, the second one set
    // when the record came from the heap (both set before a record is made).
    struct Handle {
        MapElementShape* record = nullptr;
        uint8_t flags[2] = {1, 1};
        bool FromHeap() const { return flags[1] != 0; }
    };

    // A zeroed shape from the pool, or from the heap when the pool is full.
    static MapElementShape* Create(Handle& handle);
    // Frees the shape's buffers and gives it back to where it came from; no record: nothing.
    static void Delete(const uint8_t (&handleFlags)[2], MapElementShape* record);
    static void Delete(Handle& handle);

    // Frees every buffer.
    void FreeBuffers();
    // The values of a new shape: no points, empty bounds, no colours.
    void SetDefaults();

    IntVector m_points;
    Array<int32_t> m_first;
    Array<int32_t> m_second;
    ByteString m_text;

    struct Point {
        int32_t x = 0;
        int32_t y = 0;
    };
    // Map units (file value x 512).
    std::vector<Point> points;
    // File units; empty (min above max) until a point is seen.
    int32_t minX = std::numeric_limits<int32_t>::max();
    int32_t minY = std::numeric_limits<int32_t>::max();
    int32_t maxX = std::numeric_limits<int32_t>::min();
    int32_t maxY = std::numeric_limits<int32_t>::min();
    // RGBA, red in the top byte.
    uint32_t fillColour = 0;
    int32_t auxBytes[3] = {-1, -1, -1};
    std::vector<uint32_t> edgePalette;
    // The palette entry of the edge from each point as read to the next.
    std::vector<int32_t> edgeColourIndex;
    // Point indexes, three a triangle.
    std::vector<int32_t> triangles;
};

class MapElementShapePool {
public:
    // Frees the buffers of every shape in use, then, for a new positive capacity, replaces the
    // storage; every slot is free afterwards.
    static void Reset(int32_t capacity, size_t alignment);
    static int32_t Live();
    static int32_t Capacity();
};

}  // namespace mrv
