// A quad over the whole viewport as a four-vertex triangle strip: position (x, y, z), texture
// coordinate (u, v), with v = 1 at the top.
#pragma once

namespace mrv {

inline constexpr float kFullViewportQuad[4][5] = {
    {-1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
};

}  // namespace mrv
