// The loading screen the client shows while it starts, while the definitions load and after a
// change of language: every draw is a whole frame of its own (the frame clock advanced, the
// back buffer cleared, the splash image drawn under a black fade-in over the first 500 ms,
// the frame ended and presented). It owns at most one splash image, made by mode 4 (without
// the language notice) and 5 (with it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "client/renderer/materials/TextureBlitter.h"
#include "client/ui/SplashImage.h"

namespace mrv {

class RenderTarget_OGL;

class LoadingScreen {
public:
    enum Status : int32_t {
        kStatusNone = 0,
        kStatusConfigNotFetched = 2,  // the launch configuration could not be fetched
        kStatusClientOutOfDate = 3,   // the server is newer than this client
    };

    // owner: the application that shows it (not owned). The render context's parameter (the
    // swap interval) is 0 while the screen exists and back to 1 when it closes.
    explicit LoadingScreen(void* owner);
    virtual ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    int32_t GetStatus() const { return m_status; }
    void SetStatus(int32_t status) { m_status = status; }
    float GetProgress() const { return m_progress; }
    void SetProgress(float percent) { m_progress = percent; }
    // The start-up time the launch parameters give, in seconds.
    float GetTimeValue() const { return m_timeValue; }
    void SetTimeValue(float seconds) { m_timeValue = seconds; }

    // Mode 4 or 5 makes a new image (5 with the notice) unless the image's kind and argument
    // equal mode and argument; other modes re-create the current image's resources.
    void SetMode(int32_t mode, int32_t argument);
    // 1 to 4: SetMode(n, n); other values do nothing.
    void SetPhase(int32_t n);
    bool IsVisible() const { return m_visible; }
    // One frame.
    void Draw();
    // Releases the image and the fade buffer, gives the context parameter 1, hides the screen.
    void Close();

    // Whether an image shows, the start-up phase it stands for (its argument), and whether its
    // fill has come to rest (nothing to wait for without one).
    bool ShowsSplash() const { return m_image != nullptr; }
    int32_t SplashStage() const { return m_image != nullptr ? m_image->GetArgument() : 0; }
    bool IsSplashFinished() const { return m_image == nullptr || m_image->IsAnimationDone(); }
    SplashImage* Image() const { return m_image.get(); }
    bool Started() const { return m_started; }

    // The language the notice is in (0-3), read when an image's resources are made.
    void SetLanguageSource(std::function<int32_t()> language) { m_language = std::move(language); }
    // Where frames go instead of the back buffer (null: the back buffer).
    void SetTarget(RenderTarget_OGL* target) { m_target = target; }
    // The frame clock's time source in nanoseconds (none: the steady clock).
    void SetClockSource(std::function<uint64_t()> nowNs) { m_clock = std::move(nowNs); }
    void* Owner() const { return m_owner; }

    // The two texture draws of the splash image, into the item's drawable of width x height:
    // the 16:9 picture over the whole target, kept in proportion; and a picture into a pixel
    // rectangle (x, y from the bottom-left), alpha-blended when asked. Nothing for a texture
    // without a GL texture.
    static void DrawFullScreenTexture(const Texture2D_OGL& texture, DeferredRenderContext_OGL& context,
                                      const RenderItem& item, TextureBlitter& blitter, int32_t width, int32_t height);
    static void DrawTextureRect(const Texture2D_OGL& texture, const Viewport& rect, bool alphaBlend,
                                DeferredRenderContext_OGL& context, const RenderItem& item, TextureBlitter& blitter);

private:
    static void SetContextParameter(int32_t value);
    // The image's pictures and buffers, when a device exists.
    void CreateImageResources();

    void* m_owner;
    std::unique_ptr<SplashImage> m_image;
    bool m_started = false;
    int32_t m_status = kStatusNone;
    float m_progress = 0.0f;
    float m_timeValue = 0.0f;
    bool m_visible = false;
    uint64_t m_startTime = 0;
    VertexBuffer_OGL m_fadeVertexBuffer;
    ColourVertex m_fadeVertices[6] = {};
    TextureBlitter m_blitter;
    std::function<int32_t()> m_language;
    std::function<uint64_t()> m_clock;
    RenderTarget_OGL* m_target = nullptr;
    float m_settledFill = -1.0f;  // the bar's last logged resting fill
};

}  // namespace mrv
