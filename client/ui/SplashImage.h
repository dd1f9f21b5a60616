// What the loading screen shows: the background picture, the language notice (optional), the
// progress bar whose fill eases towards each new value with a highlight sweeping over the filled
// part, and the ornamental frame over the bar.
#pragma once

#include <cstdint>

#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class DeferredRenderContext_OGL;
class LoadingScreen;
class TextureBlitter;
struct RenderItem;

// The vertex of the colour program: position, then colour.
struct ColourVertex {
    float x, y, z;
    float r, g, b, a;
};
static_assert(sizeof(ColourVertex) == 28);

// Decodes the PNG bytes into the texture (8-bit RGBA, one level, linear filtering, clamped),
// the rows flipped when asked. False, with the texture left empty and a log line, when the bytes
// do not decode.
bool DecodePngToTexture(Texture2D_OGL& texture, const unsigned char* bytes, uint32_t size, bool flipRows);

class SplashImage {
public:
    static constexpr int32_t kKind = 4;
    // Clip-space bar, x scaled by height / width.
    static constexpr float kBarHalfWidth = 1.1370667f;
    static constexpr float kBarBottom = -0.4556f;
    static constexpr float kBarTop = -0.3408f;

    SplashImage(LoadingScreen* owner, int32_t argument, bool withNotice);
    virtual ~SplashImage();
    SplashImage(const SplashImage&) = delete;
    SplashImage& operator=(const SplashImage&) = delete;

    // Background, notice, bar, highlight and frame into the drawable of width x height.
    virtual void Draw(DeferredRenderContext_OGL& context, const RenderItem& item, TextureBlitter& blitter,
                      int32_t width, int32_t height);
    virtual int32_t GetArgument() const { return m_argument; }
    // A higher percentage starts a smoothstep from the fill shown now, over 250 ms at 0 % down
    // to none at 100 %.
    virtual void SetProgress(float percent);
    virtual void Update(int32_t) {}
    virtual bool IsAnimationDone() const;
    // language: the notice's (0-3; others load none).
    virtual void CreateResources(int32_t language, int32_t width, int32_t height);
    virtual void ReleaseResources();

    bool HasResources() const { return m_barVertexBuffer.m_name != 0; }
    int32_t Kind() const { return kKind; }
    LoadingScreen* Owner() const { return m_owner; }
    bool WithNotice() const { return m_withNotice; }
    float HighlightPhase() const { return m_highlightPhase; }
    float HighestProgress() const { return m_highestProgress; }
    // The fill shown at nowMs, 0 to 1.
    float DisplayedValue(uint64_t nowMs) const;
    const Texture2D_OGL& Background() const { return m_backgroundTexture; }
    const Texture2D_OGL& Notice() const { return m_noticeTexture; }
    const Texture2D_OGL& Frame() const { return m_frameTexture; }
    // The pixel rectangle (x, y from the bottom-left) of a w x h picture centred at 0.8888889 H
    // across a 16:9 area and at centreY x H up.
    static Viewport PictureRect(int32_t width, int32_t height, int32_t pictureWidth, int32_t pictureHeight,
                                float centreY);

private:
    LoadingScreen* m_owner;
    int32_t m_argument;
    float m_highlightPhase = 0.0f;
    float m_highlightScissor[4] = {};
    VertexBuffer_OGL m_highlightVertexBuffer;
    ColourVertex m_highlightVertices[6] = {};
    VertexBuffer_OGL m_barVertexBuffer;
    ColourVertex m_barVertices[12] = {};
    float m_highestProgress = -1.0f;
    uint64_t m_animationStart = 0;
    float m_animationStartValue = 0.0f;
    uint64_t m_animationEnd = 0;
    float m_animationTarget = 0.01f;
    bool m_withNotice;
    Texture2D_OGL m_backgroundTexture{"Texture2D"};
    Texture2D_OGL m_noticeTexture{"Texture2D"};
    Texture2D_OGL m_frameTexture{"Texture2D"};
};

}  // namespace mrv
