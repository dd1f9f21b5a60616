// The display's full-screen modes as the view lists them, and the step that checks the
// WindowMode option's full-screen size against them and hands it to the view.
#pragma once

#include <cstdint>

namespace mrv {

class OpenGLView;
class WindowModeOption;

// Width and height of the mode at the index; (0, 0) for an index outside the list.
void GetDisplayMode(OpenGLView& view, int32_t index, int32_t& width, int32_t& height);
// The first index whose mode is (width, height), or -1.
int32_t FindDisplayMode(OpenGLView& view, int32_t width, int32_t height);
// At window mode 3 only: a size the display does not list becomes its first mode, then the
// size goes to the view.
void ApplyFullScreenResolution(WindowModeOption& option, OpenGLView& view);

}  // namespace mrv
