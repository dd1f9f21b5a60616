// What the camera asks of the world around it: ground heights for its ground avoidance, the
// tile flags of the loaded map squares (the bridge flag lifts a query one level), and the
// current world scene's draw distances for the effective view distance. The map squares and
// the world scene implement it.
#pragma once

#include <cstdint>

namespace mrv {

enum class GroundHeightStatus : int32_t {
  kAvailable = 0,
  kNoHeight = 1,  // the square is not loaded or not built
};

// The first and last square x and z that the grid of loaded squares covers, both included.
struct SquareRange {
  int32_t firstX = 0, firstZ = 0, lastX = -1, lastZ = -1;
};

class CameraGround {
 public:
  // Tile flag of a bridge: the ground of that tile is drawn a level up.
  static constexpr int32_t kBridgeTileFlag = 2;

  virtual ~CameraGround() = default;
  // The ground height (world units, growing upward) at world x and z on a level; the camera
  // passes mode 1 and its ground-query flag.
  virtual GroundHeightStatus GetGroundHeightAt(int32_t& outHeight, int32_t level, int32_t x, int32_t z, int32_t mode,
                                               bool flag) const = 0;
  // The grid of loaded squares; false when there is none.
  virtual bool GetSquareRange(SquareRange& out) const = 0;
  // A tile's flag byte in the square at (squareX, squareZ); -1 for an empty slot, a tile outside
  // 0 to 63 or a level outside the square's levels.
  virtual int32_t GetTileFlags(int32_t squareX, int32_t squareZ, int32_t level, int32_t tileX, int32_t tileZ) const = 0;
  // The current world scene's draw-distance level (0 to 3 in use) and its five distances
  // (index 4 for any other level).
  virtual int32_t GetDrawDistanceLevel() const = 0;
  virtual int32_t GetDrawDistance(int32_t index) const = 0;
};

// The flag byte of the tile under world (x, z) on a level, through the grid's square range;
// -1 outside the grid, outside the int range, or without a grid.
int32_t TileFlagsAt(const CameraGround* grid, int32_t level, double x, double z);

}  // namespace mrv
