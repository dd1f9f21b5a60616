// The splash image: its pictures as textures, the eased bar fill, the bar, highlight and frame.
#include "client/ui/SplashImage.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureBlitter.h"
#include "client/ui/LoadingScreen.h"
#include "client/ui/SplashPictures.h"
#include "core/container/Packet.h"
#include "core/image/Png.h"
#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/resources/PrimitiveShaderSet.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

namespace mrv {

namespace {

// Draws the loading picture in layers, back to front, and eases the bar's fill between reported
// percentages. CreateResources decodes the embedded pictures and makes the two vertex buffers, so
// it comes before Draw. SetProgress only records an animation from the fill shown at that moment;
// Draw then asks DisplayedValue for the fill at the current frame clock and rebuilds the bar from
// it. The bar's edges are constants in clip space, and the scissor and frame positions in Draw
// restate them as fractions of the drawable, so they must change together.
struct Rgba {
    float r, g, b, a;
};
constexpr Rgba kTrack{0.278f, 0.305f, 0.294f, 1.0f};
constexpr Rgba kFill{1.0f, 0.75f, 0.1f, 1.0f};
// Same red, green and blue as kFill, so the highlight's left edge meets the fill without a colour
// step.
constexpr Rgba kHighlightLeft{1.0f, 0.75f, 0.1f, 0.0f};
constexpr Rgba kHighlightRight{1.0f, 0.95f, 0.3f, 1.0f};

ColourVertex Vertex(float x, float y, const Rgba& c) { return ColourVertex{x, y, 0.0f, c.r, c.g, c.b, c.a}; }

// Two triangles over x0..x1 between the bar's bottom and top.
void Quad(ColourVertex* out, float x0, float x1, const Rgba& left, const Rgba& right)
{
    // Writes exactly six vertices, both triangles clockwise. With x0 equal to x1, as for an empty
    // fill, they have no area.
    const float yb = SplashImage::kBarBottom, yt = SplashImage::kBarTop;
    out[0] = Vertex(x0, yb, left);
    out[1] = Vertex(x0, yt, left);
    out[2] = Vertex(x1, yt, right);
    out[3] = Vertex(x0, yb, left);
    out[4] = Vertex(x1, yt, right);
    out[5] = Vertex(x1, yb, right);
}

void SetMatrix(ShaderProgram_OGL* program, const char* name, const Matrix4x4& m)
{
    SetUniformMatrix4fv(program, program->GetUniformLocation(UniformName(name)), 1, m.m, UNIFORM_FLAG_CACHED);
}

}  // namespace

bool DecodePngToTexture(Texture2D_OGL& texture, const unsigned char* bytes, uint32_t size, bool flipRows)
{
    PacketT packet(size);
    // An empty input skips the copy, as memcpy must not be given a null source even for zero
    // bytes.
    if (size > 0) std::memcpy(packet.Data(), bytes, size);
    Image image;
    if (!DecodePng(image, packet)) {
        Logger::Instance().Printf("Splash image: a picture of %u bytes did not decode", unsigned(size));
        return false;
    }
    const int32_t width = image.Width(), height = image.Height();
    if (flipRows && height >= 2 && width > 0) {
        // Rows are counted at four bytes per pixel, like the size passed to Create below.
        const size_t row = size_t(width) * 4;
        std::vector<uint8_t> swap(row);
        // Swaps the outermost rows first and works inwards; with an odd height the middle row
        // stays, so 5 rows take 2 swaps.
        for (int32_t i = 0; i < height / 2; ++i) {
            uint8_t* a = image.Pixels() + size_t(i) * row;
            uint8_t* b = image.Pixels() + size_t(height - 1 - i) * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    }
    return Texture2D::Create(texture, width, height, image.Pixels(), 1, uint64_t(width) * uint64_t(height) * 4, false,
                             true, false, kTextureFlagRgba8, 0);
}

SplashImage::SplashImage(LoadingScreen* owner, int32_t argument, bool withNotice)
    : m_owner(owner), m_argument(argument), m_withNotice(withNotice)
{
}

SplashImage::~SplashImage()
{
    m_frameTexture.Release();
    m_noticeTexture.Release();
    m_backgroundTexture.Release();
    ReleaseVertexBufferAfterRecorded(m_barVertexBuffer);
    ReleaseVertexBufferAfterRecorded(m_highlightVertexBuffer);
}

float SplashImage::DisplayedValue(uint64_t now) const
{
    if (m_animationEnd > now) {
        // Also keeps the unsigned subtraction below from wrapping when the clock reads earlier
        // than the start.
        if (now < m_animationStart) return m_animationStartValue;
        const double f = double(now - m_animationStart) / double(m_animationEnd - m_animationStart);
        // Smoothstep: from 0.2 to 0.4, a quarter of the time gives 0.2 + 0.2 * 0.15625 = 0.23125,
        // and half gives 0.3.
        return float(m_animationStartValue + (m_animationTarget - m_animationStartValue) * f * f * (3.0 - 2.0 * f));
    }
    return m_animationTarget;
}

void SplashImage::SetProgress(float p)
{
    // Progress never runs backwards: repeated or lower values are dropped, and the negated test
    // drops NaN too. The initial highest of -1 lets a first 0 be recorded, but the next test
    // leaves the fill at its initial 0.01.
    if (!(p > m_highestProgress)) return;
    m_highestProgress = p;
    if (!(p > 0.0f)) return;
    const uint64_t now = uint64_t(FrameClock::NowMs());
    // Read before the animation fields change, since DisplayedValue computes from them; this lets
    // a new value arrive mid-animation without a jump.
    const float v = DisplayedValue(now);
    m_animationTarget = v;
    // At 40 % this gives 250 - 100 = 150 ms; at 100 % it gives 0, and the cleared end time makes
    // the target show at once.
    const int64_t duration = 250 - int64_t(p * 2.5f);
    m_animationEnd = 0;
    if (duration > 0) {
        m_animationStartValue = v;
        m_animationStart = now;
        m_animationTarget = p * 0.01f;
        m_animationEnd = now + uint64_t(duration);
    } else {
        m_animationTarget = p * 0.01f;
    }
}

bool SplashImage::IsAnimationDone() const
{
    const uint64_t now = uint64_t(FrameClock::NowMs());
    // A clock reading before the start also counts as done, although DisplayedValue then still
    // gives the start value.
    return m_animationEnd <= now || m_animationStart > now;
}

void SplashImage::CreateResources(int32_t language, int32_t width, int32_t height)
{
    // The background is stored bottom row first and needs no flip; the frame and notices are
    // stored top row first and do.
    DecodePngToTexture(m_backgroundTexture, kSplashBackground.bytes, kSplashBackground.size, false);
    DecodePngToTexture(m_frameTexture, kSplashFrame.bytes, kSplashFrame.size, true);
    if (m_withNotice && language >= 0 && language <= 3) {
        DecodePngToTexture(m_noticeTexture, kSplashNoticeBytes[language], kSplashNoticeSizes[language], true);
    }
    m_barVertexBuffer.Create(sizeof m_barVertices, 1, nullptr);
    m_highlightVertexBuffer.Create(sizeof m_highlightVertices, 1, nullptr);
    const float r = width > 0 ? float(height) / float(width) : 0.0f;
    // Uploaded once, with the height-to-width ratio given here, while Draw refills the bar each
    // time. Only the highlight's translation changes afterwards.
    Quad(m_highlightVertices, -kBarHalfWidth * r, kBarHalfWidth * r, kHighlightLeft, kHighlightRight);
    m_highlightVertexBuffer.Upload(0, sizeof m_highlightVertices, m_highlightVertices, BufferUploadMode::SubData);
}

// Progress and animation values are kept, so the bar continues from them if the resources are
// created again.
void SplashImage::ReleaseResources()
{
    m_backgroundTexture.Release();
    m_noticeTexture.Release();
    m_frameTexture.Release();
    ReleaseVertexBufferAfterRecorded(m_barVertexBuffer);
    ReleaseVertexBufferAfterRecorded(m_highlightVertexBuffer);
}

Viewport SplashImage::PictureRect(int32_t W, int32_t H, int32_t pictureWidth, int32_t pictureHeight, float centreY)
{
    // The factor is 1/1080: pictures keep their pixel size on a drawable 1080 high and scale with
    // height alone. A narrow drawable therefore cuts them at the sides, and x can be negative.
    const float s = float(H) * 0.00092592591f;
    const int32_t w = int32_t(float(pictureWidth) * s);
    const int32_t h = int32_t(float(pictureHeight) * s);
    Viewport v;
    // The 16:9 terms cancel to W / 2, so a 1363 wide picture at 1920 x 1080 starts at 960 - 681 =
    // 279.
    v.x = int32_t((float(W) - 1.7777778f * float(H)) * 0.5f + 0.8888889f * float(H)) - int32_t(float(w) * 0.5f);
    v.y = int32_t(centreY * float(H)) - int32_t(float(h) * 0.5f);
    v.width = w;
    v.height = h;
    return v;
}

void SplashImage::Draw(DeferredRenderContext_OGL& context, const RenderItem& item, TextureBlitter& blitter,
                       int32_t W, int32_t H)
{
    if (W <= 0 || H <= 0) return;
    const float r = float(H) / float(W);
    // 1. Background.
    LoadingScreen::DrawFullScreenTexture(m_backgroundTexture, context, item, blitter, W, H);
    // 2. The notice.
    if (m_noticeTexture.IsCreated()) {
        const TextureDesc& d = m_noticeTexture.GetDesc();
        LoadingScreen::DrawTextureRect(m_noticeTexture, PictureRect(W, H, d.width, d.height, 0.149999976f), true,
                                       context, item, blitter);
    }
    // 3-5. The bar: the track, then the fill up to the value shown now.
    const float v = DisplayedValue(uint64_t(FrameClock::NowMs()));
    const float x0 = -kBarHalfWidth * r, x1 = kBarHalfWidth * r;
    // The factor is twice kBarHalfWidth, so a value of 1 brings the fill exactly to x1.
    const float xf = x0 + 2.2741334f * r * v;
    Quad(m_barVertices, x0, x1, kTrack, kTrack);
    // The fill follows the track in the same buffer, so the single draw of 12 vertices paints it
    // on top.
    Quad(m_barVertices + 6, x0, xf, kFill, kFill);
    // The filled part in pixels, from clip space by x * 0.5 + 0.5. At 1920 x 1080 the left edge is
    // 960 - 614 = 346, and a half-full bar is about 614 wide.
    m_highlightScissor[0] = (0.5f - 0.56853336f * r) * float(W);
    m_highlightScissor[1] = 0.2722f * float(H);
    m_highlightScissor[2] = (xf * 0.5f + 0.5f) * float(W) - m_highlightScissor[0];
    m_highlightScissor[3] = 0.0574f * float(H);
    m_barVertexBuffer.Upload(0, sizeof m_barVertices, m_barVertices, BufferUploadMode::SubData);
    // 6. Drawn with the item's states (opaque, no depth test).
    ShaderProgram_OGL* program = GetPrimitiveProgram(PRIM_SHADER_COLOUR);
    if (program != nullptr && m_barVertexBuffer.m_name != 0) {
        RenderItem bar(item);
        bar.GetStateSet()->m_program = program;
        bar.GetGeometry()->SetVertexBuffer(&program->GetVertexLayout(), &m_barVertexBuffer);
        SetMatrix(program, "uWorldMat", Matrix4x4::Identity());
        // Identity matrices leave the vertices in clip space, where the bar's constants are
        // defined.
        SetMatrix(program, "uViewProjMat", Matrix4x4::Identity());
        context.Submit(bar);
        context.DrawArrays(GL_TRIANGLES, 0, 12);
        // 7. The highlight over the filled part, one hundredth further each draw.
        if (m_highestProgress > 0.0f && m_highlightVertexBuffer.m_name != 0) {
            // Advances per draw, not by time: a sweep takes about 100 draws. Subtracting 0.99 is
            // the same step wrapped by 1.
            m_highlightPhase = m_highlightPhase + 0.01f < 1.0f ? m_highlightPhase + 0.01f : m_highlightPhase - 0.99f;
            bar.GetGeometry()->SetVertexBuffer(&program->GetVertexLayout(), &m_highlightVertexBuffer);
            // Moves the quad's centre from -1.5 towards 1.5. At 16:9 its half width is about 0.64,
            // so both ends lie outside the bar and the wrap is not seen.
            SetMatrix(program, "uWorldMat", Matrix4x4::Translation(Vector3{m_highlightPhase * 3.0f - 1.5f, 0.0f, 0.0f}));
            // Added only after the bar's own draw, so the track is not clipped to the filled part.
            bar.GetTargetSetup()->m_scissorRects.PushBack(
                ScissorRect{int32_t(m_highlightScissor[0]), int32_t(m_highlightScissor[1]),
                            int32_t(m_highlightScissor[2]), int32_t(m_highlightScissor[3])});
            context.Submit(bar);
            context.DrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    // 8. The frame, centred on the bar.
    const TextureDesc& f = m_frameTexture.GetDesc();
    // The centre height is the bar's: 0.2722 + 0.0574 / 2 = 0.3009 of the height.
    LoadingScreen::DrawTextureRect(m_frameTexture, PictureRect(W, H, f.width, f.height, 0.30089998f), true, context,
                                   item, blitter);
}

}  // namespace mrv
