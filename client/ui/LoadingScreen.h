// The loading screen the client shows while it starts: a status (why start-up waits), a
// progress percentage, a time value, its mode and whether it is visible. Each draw is a whole
// frame: cleared to black and, once the renderer exists, the progress bar through its 2-D batch.
// Its pictures are not drawn yet, so its splash counts as finished and reports no stage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace mrv {

class Font;
class RenderTarget_OGL;
class SceneRenderer;
class TextRenderer;

// The progress bar's fill: each new, higher progress is approached along a smoothstep curve
// over 250 ms at 0 percent down to none at 100 percent, from wherever the fill is then.
class SplashProgress {
public:
    void SetProgress(float percent, int64_t nowMs);
    // The fill shown at nowMs, 0 to 1.
    float DisplayedValue(int64_t nowMs) const;
    bool IsAnimationDone(int64_t nowMs) const { return m_animationEnd <= nowMs; }

private:
    float m_highest = -1.0f;
    float m_startValue = 0.0f;
    float m_target = 0.0f;
    int64_t m_animationStart = 0;
    int64_t m_animationEnd = 0;
};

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
    // The renderer whose batch draws the bar (none: frames are only cleared).
    void SetRenderer(SceneRenderer* renderer) { m_renderer = renderer; }
    // The line above the bar: "Loading - please wait." in the language and the whole
    // percentage, centred, its baseline 8 pixels above the bar, in the font the source gives
    // (nothing while it gives none).
    using FontSource = std::function<std::shared_ptr<Font>()>;
    void SetText(TextRenderer* text, FontSource fonts)
    {
        m_text = text;
        m_fonts = std::move(fonts);
    }
    // Language ids 0 English, 1 German, 2 French, 3 Brazilian Portuguese (others: English).
    void SetLanguage(int32_t language) { m_language = language; }
    // The line as drawn at the current progress.
    std::string StatusLine() const;
    // Where frames go instead of the back buffer (null: the back buffer), with its size.
    void SetTarget(RenderTarget_OGL* target) { m_target = target; }
    const SplashProgress& Progress() const { return m_bar; }
    // Clip-space bar edges at the drawable shape r = height / width.
    static constexpr float kBarHalfWidth = 1.1370667f;
    static constexpr float kBarBottom = -0.4556f;
    static constexpr float kBarTop = -0.3408f;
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
    SceneRenderer* m_renderer = nullptr;
    RenderTarget_OGL* m_target = nullptr;
    TextRenderer* m_text = nullptr;
    FontSource m_fonts;
    int32_t m_language = 0;
    SplashProgress m_bar;
    float m_settledFill = -1.0f;  // the bar's last settled fill, logged once each
};

}  // namespace mrv
