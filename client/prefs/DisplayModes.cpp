// Full-screen display modes (see DisplayModes.h). The view's list is copied under its mutex,
// since the platform side replaces it when the display changes.
#include "client/prefs/DisplayModes.h"

#include <utility>
#include <vector>

#include "app/window/OpenGLView.h"
#include "client/prefs/PreferenceOptions.h"

namespace mrv {

void GetDisplayMode(OpenGLView& view, int32_t index, int32_t& width, int32_t& height) {
    std::vector<std::pair<int32_t, int32_t>> modes;
    view.GetDisplayModes(modes);
    // Zeroed first, so an index outside the list, or an empty list, leaves 0 x 0 instead of the
    // caller's old numbers.
    width = 0;
    height = 0;
    if (index >= 0 && size_t(index) < modes.size()) {
        width = modes[size_t(index)].first;
        height = modes[size_t(index)].second;
    }
}

int32_t FindDisplayMode(OpenGLView& view, int32_t width, int32_t height) {
    std::vector<std::pair<int32_t, int32_t>> modes;
    view.GetDisplayModes(modes);
    for (size_t i = 0; i < modes.size(); ++i) {
        // Both sides must match exactly: 1920 x 1200 is not found in a list that holds only 1920 x
        // 1080.
        if (modes[i].first == width && modes[i].second == height) return int32_t(i);
    }
    return -1;
}

void ApplyFullScreenResolution(WindowModeOption& option, OpenGLView& view) {
    if (option.m_value != WindowModeOption::kFullScreen) return;
    // The fallback is written into the option's own fields by reference, so option and view end
    // with the same size. With an empty list both become 0 x 0.
    if (FindDisplayMode(view, option.m_fullScreenWidth, option.m_fullScreenHeight) == -1) {
        GetDisplayMode(view, 0, option.m_fullScreenWidth, option.m_fullScreenHeight);
    }
    view.m_fullScreenWidth = option.m_fullScreenWidth;
    view.m_fullScreenHeight = option.m_fullScreenHeight;
}

}  // namespace mrv
