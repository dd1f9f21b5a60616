// The loading screen the client shows while it starts: a status (why start-up waits), a
// progress percentage, a time value, its mode and whether it is visible. It has no splash
// image until interface drawing exists, so its splash counts as finished and reports no stage.
#pragma once

#include <cstdint>

namespace mrv {

class LoadingScreen {
public:
    enum Status : int32_t {
        kStatusNone = 0,
        kStatusConfigNotFetched = 2,  // the launch configuration could not be fetched
        kStatusClientOutOfDate = 3,   // the server is newer than this client
    };

    // owner: the application that shows it (not owned).
    explicit LoadingScreen(void* owner) : m_owner(owner) {}
    ~LoadingScreen() = default;
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    float GetProgress() const { return m_progress; }
    void SetProgress(float percent) { m_progress = percent; }
    // Seconds.
    float GetTimeValue() const { return m_timeValue; }
    void SetTimeValue(float seconds) { m_timeValue = seconds; }

    // The mode and its argument (both the start-up stage while the client starts).
    void SetMode(int32_t mode, int32_t argument);
    int32_t GetMode() const { return m_mode; }
    int32_t GetModeArgument() const { return m_modeArgument; }

    // Whether a splash image is showing, and the start-up stage it reports. Without an image
    // there is nothing to show: the splash is finished.
    bool ShowsSplash() const { return false; }
    bool IsSplashFinished() const { return !ShowsSplash(); }
    int32_t SplashStage() const { return 0; }

    bool IsVisible() const { return m_visible; }
    // One frame of the screen; counts the frames drawn while visible.
    void Draw();
    uint64_t DrawCount() const { return m_draws; }
    // Hides it for good; later draws do nothing.
    void Close();

    void* Owner() const { return m_owner; }

private:
    void* m_owner;
    int32_t m_status = kStatusNone;
    float m_progress = 0.0f;
    float m_timeValue = 0.0f;
    int32_t m_mode = 0;
    int32_t m_modeArgument = 0;
    bool m_visible = true;
    uint64_t m_draws = 0;
};

}  // namespace mrv
