// Full-screen display modes: the two lookups over the view's list and the step that hands the
// WindowMode option's full-screen size to the view.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/window/OpenGLView.h"
#include "client/prefs/DisplayModes.h"
#include "client/prefs/PreferenceOptions.h"

namespace mrv {
namespace {

// A view without a window, its modes set as the platform side would.
class ModeListView final : public OpenGLView {
public:
    explicit ModeListView(std::vector<std::pair<int32_t, int32_t>> modes) : OpenGLView(nullptr, nullptr) {
        SetDisplayModes(std::move(modes));
    }
};

std::pair<int32_t, int32_t> ModeAt(OpenGLView& view, int32_t index) {
    std::pair<int32_t, int32_t> mode{-7, -7};
    GetDisplayMode(view, index, mode.first, mode.second);
    return mode;
}

TEST(DisplayModes, LookupsOverTheViewsList) {
    ModeListView view({{1920, 1080}, {1280, 720}, {1920, 1200}, {1280, 720}});
    EXPECT_EQ(ModeAt(view, 0), std::make_pair(1920, 1080));
    EXPECT_EQ(ModeAt(view, 3), std::make_pair(1280, 720));
    EXPECT_EQ(ModeAt(view, -1), std::make_pair(0, 0));
    EXPECT_EQ(ModeAt(view, 4), std::make_pair(0, 0));
    EXPECT_EQ(FindDisplayMode(view, 1280, 720), 1);
    EXPECT_EQ(FindDisplayMode(view, 1920, 1200), 2);
    EXPECT_EQ(FindDisplayMode(view, 1920, 1000), -1);
    ModeListView empty({});
    EXPECT_EQ(ModeAt(empty, 0), std::make_pair(0, 0));
    EXPECT_EQ(FindDisplayMode(empty, 0, 0), -1);
}

TEST(DisplayModes, TheFullScreenSizeReachesTheViewOnlyInWindowModeThree) {
    ModeListView view({{1920, 1080}, {960, 540}});
    WindowModeOption window(nullptr, "WindowMode", 1, 2, 3);
    for (int32_t mode : {1, 2}) {
        window.m_value = mode;
        window.SetFullScreenSize(1234, 567);
        ApplyFullScreenResolution(window, view);
        EXPECT_EQ(window.m_fullScreenWidth, 1234);
        EXPECT_EQ(window.m_fullScreenHeight, 567);
        EXPECT_EQ(view.m_fullScreenWidth.load(), 0);
        EXPECT_EQ(view.m_fullScreenHeight.load(), 0);
    }
    // The range stops at 2: only direct access reaches 3. A size the display does not list
    // becomes its first mode; a listed one goes as it is.
    window.m_value = WindowModeOption::kFullScreen;
    ApplyFullScreenResolution(window, view);
    EXPECT_EQ(window.m_fullScreenWidth, 1920);
    EXPECT_EQ(window.m_fullScreenHeight, 1080);
    EXPECT_EQ(view.m_fullScreenWidth.load(), 1920);
    EXPECT_EQ(view.m_fullScreenHeight.load(), 1080);
    window.SetFullScreenSize(960, 540);
    ApplyFullScreenResolution(window, view);
    EXPECT_EQ(view.m_fullScreenWidth.load(), 960);
    EXPECT_EQ(view.m_fullScreenHeight.load(), 540);
    // No modes at all: (0, 0).
    ModeListView empty({});
    window.SetFullScreenSize(1234, 567);
    ApplyFullScreenResolution(window, empty);
    int32_t width = -1, height = -1;
    window.GetFullScreenSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

}  // namespace
}  // namespace mrv
