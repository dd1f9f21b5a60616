// The twelve tile shapes: per-thread builder objects that cut one ground tile between its two
// layers and emit the triangles as build vertices, with blended corner materials.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/renderer/ground/GroundTypes.h"

namespace mrv {

class GroundTileRenderable;

// Tile corners as tile-local (x, z), and the edge midpoints as interior offsets (d, e).
struct GroundTilePoint {
    float x;
    float z;
};
inline constexpr GroundTilePoint kGroundTileCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
inline constexpr GroundTilePoint kGroundTileEdgeDirections[4] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
// Corner code 4 + i names corner i in LayerAtCorner.
inline constexpr int kGroundCornerCode = 4;
inline constexpr int kGroundShapeCount = 12;

class GroundTileBuilder {
public:
    explicit GroundTileBuilder(uint8_t shape);
    virtual ~GroundTileBuilder();
    GroundTileBuilder(const GroundTileBuilder&) = delete;
    GroundTileBuilder& operator=(const GroundTileBuilder&) = delete;

    // Empties the output list and appends the tile's triangles (three vertices each). layerA and
    // layerB point into the tile record (none when absent); the half and corner shapes stamp the
    // tile value and fog proportion into them. The list stays valid until the next Build.
    virtual const std::vector<GroundBuildVertex>& Build(const GroundTile& tile, GroundLayer* layerA,
                                                        GroundLayer* layerB, int gx, int gz,
                                                        const GroundTileRenderable& context) = 0;
    // The layer of this tile covering corner cornerCode - 4; none for other codes.
    virtual const GroundLayer* LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA,
                                             const GroundLayer* layerB, int cornerCode,
                                             const GroundTileRenderable& context) const = 0;

    uint8_t Shape() const { return m_shape; }

protected:
    void Begin(size_t reserve);
    // Appends one triangle, growing to the larger of twice the size and size + 3.
    void Append(const GroundBuildVertex& a, const GroundBuildVertex& b, const GroundBuildVertex& c);

    uint8_t m_shape;
    std::vector<GroundBuildVertex> m_out;
};

// Shapes 0 and 1: two triangles split along a diagonal.
class DiagonalTileBuilder final : public GroundTileBuilder {
public:
    using GroundTileBuilder::GroundTileBuilder;
    const std::vector<GroundBuildVertex>& Build(const GroundTile& tile, GroundLayer* layerA, GroundLayer* layerB,
                                                int gx, int gz, const GroundTileRenderable& context) override;
    const GroundLayer* LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA, const GroundLayer* layerB,
                                     int cornerCode, const GroundTileRenderable& context) const override;
};

// Shapes 2-5 and 9-11: four sectors around a centre point, each of layer A, B or none.
class FanTileBuilder final : public GroundTileBuilder {
public:
    FanTileBuilder(uint8_t shape, std::array<int32_t, 4> selectors, float d, float e);
    const std::vector<GroundBuildVertex>& Build(const GroundTile& tile, GroundLayer* layerA, GroundLayer* layerB,
                                                int gx, int gz, const GroundTileRenderable& context) override;
    const GroundLayer* LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA, const GroundLayer* layerB,
                                     int cornerCode, const GroundTileRenderable& context) const override;

private:
    std::array<int32_t, 4> m_selectors;
    float m_d;
    float m_e;
    std::vector<GroundLayer> m_sectors;
};

// Shape 6: the tile halved between two opposite edge midpoints.
class HalfTileBuilder final : public GroundTileBuilder {
public:
    using GroundTileBuilder::GroundTileBuilder;
    const std::vector<GroundBuildVertex>& Build(const GroundTile& tile, GroundLayer* layerA, GroundLayer* layerB,
                                                int gx, int gz, const GroundTileRenderable& context) override;
    const GroundLayer* LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA, const GroundLayer* layerB,
                                     int cornerCode, const GroundTileRenderable& context) const override;
};

// Shapes 7 and 8: one corner cut off; shape 7 gives the cut corner layer A, shape 8 layer B.
class CornerTileBuilder final : public GroundTileBuilder {
public:
    CornerTileBuilder(uint8_t shape, bool cornerTakesA);
    const std::vector<GroundBuildVertex>& Build(const GroundTile& tile, GroundLayer* layerA, GroundLayer* layerB,
                                                int gx, int gz, const GroundTileRenderable& context) override;
    const GroundLayer* LayerAtCorner(const GroundTile& tile, const GroundLayer* layerA, const GroundLayer* layerB,
                                     int cornerCode, const GroundTileRenderable& context) const override;

private:
    bool m_cornerTakesA;
};

struct GroundNormal {
    float x;
    float y;
    float z;
};

// The per-thread builder set and the vertex rules the shapes share.
struct GroundTileBuilders {
    // Creates the calling thread's twelve builders once; they are destroyed at the thread's exit.
    static void InitThreadLocal();
    // The calling thread's builder of a shape byte value (0-63); none above 11.
    static GroundTileBuilder* ForShape(int shape);
    // Builders alive in the process (every thread's), for leak checks.
    static int LiveCount();

    // The vertex of grid point (gx, gz) for a triangle of `layer` (none: no material).
    static void EmitCornerVertex(const GroundTileRenderable& context, GroundBuildVertex& out, int gx, int gz,
                                 const GroundLayer* layer);
    // The vertex at offset (d, e) inside tile (gx, gz); firstHeight, secondHeight and fog are the
    // tile's own values.
    static void EmitInteriorVertex(const GroundTileRenderable& context, GroundBuildVertex& out,
                                   int32_t firstHeight, int32_t secondHeight, int gx, int gz, float fog,
                                   float d, float e, const GroundLayer& layer);
    static GroundNormal GridNormal(const GroundTileRenderable& context, int gx, int gz);
};

}  // namespace mrv
