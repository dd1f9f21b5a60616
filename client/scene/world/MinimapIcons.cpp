// The minimap's icons in "mc": points placed as the turned, scaled mosaic places them, the
// sprites of the overlay, the edge arrows and the local player's square.
#include <cmath>

#include "client/scene/world/MinimapOverlay.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/ui/text/Batch2D.h"

namespace mrv {

namespace {

int32_t RoundAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

}  // namespace

std::array<int32_t, 2> MinimapRenderer::ProjectIcon(float x, float z) const
{
    // World units to "mc" pixels at the displayed zoom (the mosaic's 64 units a pixel), north
    // up, then turned by minus the angle about the centre as the mosaic is.
    const float sx = (x - m_player.x) * m_zoom / 64.0f;
    const float sy = (m_player.z - z) * m_zoom / 64.0f;
    const float t = -m_angle;
    const float c = std::cos(t);
    const float s = std::sin(t);
    const float half = float(m_compositeSize / 2);
    return {RoundAway(half + sx * c - sy * s), RoundAway(half + sx * s + sy * c)};
}

void MinimapRenderer::DrawAnchoredSprite(const MinimapSpriteFrame& frame, float x, float z, float anchorX,
                                         float anchorY)
{
    if (m_batch == nullptr || frame.texture == nullptr) return;
    const float scale = m_requestedZoom * 0.33333334f + 0.6666666f;
    const int32_t w = int32_t(float(frame.width) * scale);
    const int32_t h = int32_t(float(frame.height) * scale);
    const std::array<int32_t, 2> at = ProjectIcon(x, z);
    const int32_t x0 = int32_t(float(at[0]) - anchorX);
    const int32_t y0 = int32_t(float(at[1]) - anchorY);
    m_batch->DrawQuad(x0, y0, x0 + w, y0 + h, 0xFFFFFFFFu, frame.u, frame.v, frame.u + frame.du, frame.v + frame.dv,
                      frame.texture, false);
}

void MinimapRenderer::DrawSprite(const MinimapSpriteFrame& frame, float x, float z)
{
    const float scale = m_requestedZoom * 0.33333334f + 0.6666666f;
    DrawAnchoredSprite(frame, x, z, float(int32_t(float(frame.width) * scale) / 2),
                       float(int32_t(float(frame.height) * scale) / 2));
}

bool MinimapRenderer::IsInView(float x, float z) const
{
    return MinimapInView(x - m_player.x, z - m_player.z, m_angle, m_width, m_height, m_zoom);
}

void MinimapRenderer::DrawEdgeArrow(const MinimapSpriteFrame& frame, float targetX, float targetZ, float t)
{
    if (m_batch == nullptr || frame.texture == nullptr) return;
    const float a = m_angle;
    const float dx = targetX - m_player.x;
    const float dz = targetZ - m_player.z;
    const float o = std::atan(std::fabs(dz * std::cos(a) + dx * std::sin(a)) / std::fabs(dx * std::cos(a) - dz * std::sin(a)));
    const float corner = std::atan(float((m_height / 8) * 256) / float((m_width / 8) * 256));
    const float m = o < corner ? std::sin(a - t) : std::sin(1.5707964f + t - a);
    const int32_t half = m_compositeSize / 2;
    const int32_t hh = frame.height / 2;
    const float dist = std::fabs(float((o >= corner ? m_height : m_width) / 2) / m);
    const int32_t d = int32_t(dist);
    m_batch->DrawRotatedQuad(half - frame.width / 2, half - d, half + frame.width / 2, half + 2 * hh - d, 0xFFFFFFFFu,
                             frame.u, frame.v, frame.u + frame.du, frame.v + frame.dv, t - a, frame.texture, false,
                             float(half), float(half));
}

void MinimapRenderer::DrawPlayerMarker()
{
    if (m_batch == nullptr) return;
    const float c = m_requestedZoom * 0.6666667f + 1.3333333f;
    const int32_t a = RoundAway(float(m_compositeSize) * 0.5f - c);
    const int32_t b = a + RoundAway(2.0f * c);
    m_batch->DrawQuad(a, a, b, b, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
}

}  // namespace mrv
