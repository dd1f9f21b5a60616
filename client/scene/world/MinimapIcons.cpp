// The minimap's icons in "mc": points placed as the turned, scaled mosaic places them, the
// sprites of the overlay, the edge arrows and the local player's square.
#include <cmath>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/MapElementShape.h"
#include "client/config/records/MapElementType.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/world/MinimapOverlay.h"
#include "client/scene/world/MinimapRenderer.h"
#include "client/text/Batch2D.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// The cast cuts towards zero, so the half is added with the sign of the value: 2.5 gives 3 and
// -2.5 gives -3.
int32_t RoundAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

}  // namespace

// With a composite size of 200, zoom 1 and angle 0, a point 640 units east of the player has sx 10
// and lands at {110, 100}. At an angle of a quarter turn the same point lands at {100, 90}.
std::array<int32_t, 2> MinimapRenderer::ProjectIcon(float x, float z) const
{
    // World units to "mc" pixels at the displayed zoom (the mosaic's 64 units a pixel), north
    // up, then turned by minus the angle about the centre as the mosaic is.
    const float sx = (x - m_player.x) * m_zoom / 64.0f;
    // The subtraction is the other way round from x because pixel rows grow downwards while z
    // grows to the north.
    const float sy = (m_player.z - z) * m_zoom / 64.0f;
    const float t = -m_angle;
    const float c = std::cos(t);
    const float s = std::sin(t);
    const float half = float(m_compositeSize / 2);
    return {RoundAway(half + sx * c - sy * s), RoundAway(half + sx * s + sy * c)};
}

// The anchor is in pixels from the sprite's top left corner, measured on the sprite after scaling.
// The position follows m_zoom through ProjectIcon, while the size follows m_requestedZoom.
void MinimapRenderer::DrawAnchoredSprite(const MinimapSpriteFrame& frame, float x, float z, float anchorX,
                                         float anchorY)
{
    if (m_batch == nullptr || frame.texture == nullptr) return;
    // The sprite grows more slowly than the map: zoom 1 gives a scale of 1 and zoom 4 a scale of
    // 2.
    const float scale = m_requestedZoom * 0.33333334f + 0.6666666f;
    const int32_t w = int32_t(float(frame.width) * scale);
    const int32_t h = int32_t(float(frame.height) * scale);
    const std::array<int32_t, 2> at = ProjectIcon(x, z);
    const int32_t x0 = int32_t(float(at[0]) - anchorX);
    const int32_t y0 = int32_t(float(at[1]) - anchorY);
    m_batch->DrawQuad(x0, y0, x0 + w, y0 + h, 0xFFFFFFFFu, frame.u, frame.v, frame.u + frame.du, frame.v + frame.dv,
                      frame.texture, false);
}

// Centres the sprite on the point. The scale must stay the same expression as in
// DrawAnchoredSprite, or the anchor no longer falls on the middle. The halving is in whole pixels,
// so a scaled width of 15 is anchored at 7.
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

// Puts the arrow where the direction t, turned by the map's angle, meets the border of the view.
// The target position only decides which border that is, so t has to be the direction to that same
// target.
void MinimapRenderer::DrawEdgeArrow(const MinimapSpriteFrame& frame, float targetX, float targetZ, float t)
{
    if (m_batch == nullptr || frame.texture == nullptr) return;
    const float a = m_angle;
    const float dx = targetX - m_player.x;
    const float dz = targetZ - m_player.z;
    // The angle of the target from the horizontal axis of the turned map. The absolute values fold
    // all four quadrants into 0 to a quarter turn, so one comparison with the corner's angle is
    // enough.
    const float o = std::atan(std::fabs(dz * std::cos(a) + dx * std::sin(a)) / std::fabs(dx * std::cos(a) - dz * std::sin(a)));
    const float corner = std::atan(float((m_height / 8) * 256) / float((m_width / 8) * 256));
    // Below the corner's angle the ray leaves through the left or right side, and half the width
    // is divided by the sine; above it, half the height is divided by the cosine, written as a
    // shifted sine. For a 200 by 160 view at angle 0 and a target due east, t is a quarter turn
    // and the distance is 100.
    const float m = o < corner ? std::sin(a - t) : std::sin(1.5707964f + t - a);
    const int32_t half = m_compositeSize / 2;
    const int32_t hh = frame.height / 2;
    const float dist = std::fabs(float((o >= corner ? m_height : m_width) / 2) / m);
    const int32_t d = int32_t(dist);
    // The quad is laid out straight above the centre with its top edge at distance d, then turned
    // about the centre. The sprite therefore reaches inwards from the border.
    m_batch->DrawRotatedQuad(half - frame.width / 2, half - d, half + frame.width / 2, half + 2 * hh - d, 0xFFFFFFFFu,
                             frame.u, frame.v, frame.u + frame.du, frame.v + frame.dv, t - a, frame.texture, false,
                             float(half), float(half));
}

void MinimapRenderer::DrawPlayerMarker()
{
    if (m_batch == nullptr) return;
    const float c = m_requestedZoom * 0.6666667f + 1.3333333f;
    // c is half the side of the square. At zoom 1 it is 2, so a composite size of 200 gives 98 to
    // 102. The far edge is derived from the near one, which keeps the side independent of how the
    // position was rounded.
    const int32_t a = RoundAway(float(m_compositeSize) * 0.5f - c);
    const int32_t b = a + RoundAway(2.0f * c);
    m_batch->DrawQuad(a, a, b, b, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
}

// A set m_elementDefinitions function answers alone, before any other check. Otherwise null can
// also mean that the definitions are not ready yet, so callers should not take it as final.
std::shared_ptr<MapElementType> MinimapRenderer::FindElementDefinition(int32_t elementId) const
{
    if (m_elementDefinitions) return m_elementDefinitions(elementId);
    if (m_definitions == nullptr || m_definitions->State() != DefinitionLoadState::Ready || elementId < 0) return nullptr;
    auto* list = dynamic_cast<MapElementTypeList*>(m_definitions->RowList(19));
    if (list == nullptr) return nullptr;
    const std::shared_ptr<MapElementType>* record = list->Get(elementId, nullptr);
    return record != nullptr ? *record : nullptr;
}

void MinimapRenderer::DrawElement(MinimapElement& entry)
{
    // The definition is kept in the entry once found; until then each draw looks it up again.
    if (!entry.definition) entry.definition = FindElementDefinition(entry.id);
    if (!entry.definition) return;
    DrawMapElement(entry.definition, entry.x, entry.z, &entry);
}

void MinimapRenderer::DrawElementIcon(int32_t elementId, int32_t x, int32_t z)
{
    const std::shared_ptr<MapElementType> definition = FindElementDefinition(elementId);
    // There is no entry here to keep the definition or the chosen variant in.
    if (definition) DrawMapElement(definition, x, z, nullptr);
}

void MinimapRenderer::DrawMapElement(const std::shared_ptr<MapElementType>& definition, int32_t x, int32_t z,
                                     MinimapElement* entry)
{
    if (!definition || m_batch == nullptr) return;
    std::shared_ptr<MapElementType> element = definition;
    if (!element->transforms.empty()) {
        element = element->ResolveTransformShared(m_variables, m_variableDefinitions);
        // Stored before the check, so that a null result replaces the variant of an earlier draw.
        if (entry != nullptr) entry->variant = element;
        // Only one step of transforms is followed: a result that has transforms of its own is not
        // drawn.
        if (!element || !element->transforms.empty()) return;
    }
    if (!element->shownOnOverview) return;
    if (const MapElementShape* shape = element->Shape(); shape != nullptr && !shape->points.empty()) {
        const size_t n = shape->points.size();
        std::vector<int32_t> vertices;
        vertices.reserve(n * 2);
        for (const MapElementShape::Point& p : shape->points) {
            // Each point is projected by itself, so the polygon turns and scales with the map. For
            // a sprite only the anchor point is projected, and the image stays upright.
            const std::array<int32_t, 2> at = ProjectIcon(float(x + p.x), float(z + p.y));
            vertices.push_back(at[0]);
            vertices.push_back(at[1]);
        }
        std::vector<uint16_t> indices(shape->triangles.begin(), shape->triangles.end());
        const uint32_t fill = shape->fillColour;
        if (!indices.empty()) {
            m_batch->DrawIndexedTriangles(vertices, indices, 0, fill, nullptr, 0.0f, 0.0f,
                                          (fill & 0xFFu) == 0xFFu && m_batch->Opaque(), false);
        }
        const auto edgeColour = [&](size_t edge) -> uint32_t {
            // An edge without a valid palette entry gets colour 0; its line is still issued.
            if (edge >= shape->edgeColourIndex.size()) return 0;
            const int32_t index = shape->edgeColourIndex[edge];
            return index >= 0 && size_t(index) < shape->edgePalette.size() ? shape->edgePalette[size_t(index)] : 0;
        };
        const auto line = [&](size_t from, size_t to, uint32_t colour) {
            m_batch->DrawLine(colour, false, false, float(vertices[from * 2]), float(vertices[from * 2 + 1]),
                              float(vertices[to * 2]), float(vertices[to * 2 + 1]), 1.0f);
        };
        // Edge k joins point k to the next one, and the last edge closes the outline. Four points
        // give 0-1, 1-2 and 2-3 here, then 3-0 with the colour of edge 3.
        for (size_t k = 0; k + 1 < n; ++k) line(k, k + 1, edgeColour(k));
        if (n > 1) line(n - 1, 0, edgeColour(n - 1));
        return;
    }
    // The handle has to live until the quad is drawn, because sprite is a plain pointer to what it
    // refers to.
    const TextureKeepHandle handle = m_textures != nullptr ? element->GetSprite(m_textures, false) : TextureKeepHandle{};
    const auto* sprite = static_cast<const TextureEntry*>(handle.reference.get());
    if (sprite == nullptr || !sprite->IsReady() || sprite->page == nullptr || !sprite->page->PageTexture()) return;
    const TextureSlotRecord& slot = sprite->page->GetSlot(sprite->slot);
    const int32_t size = element->overviewIconSize < 1 ? m_defaultElementSize : element->overviewIconSize;
    const float s = (m_zoom * 0.01f + 0.005f) * float(size);
    const int32_t w = slot.width;
    const int32_t h = slot.height;
    // Gives the pixels before and after the point along one axis. At zoom 4 and size 20, s is 0.9,
    // so a side of 32 gives {0, 28} for align 0 and {14, 14} for align 1. Rounding one half up
    // keeps odd sides whole: 15 splits into 7 and 8 before scaling. Other values give an empty
    // extent.
    const auto extent = [s](int32_t align, int32_t side) -> std::array<int32_t, 2> {
        switch (align) {
        case 0: return {0, int32_t(float(side) * s)};
        case 1: return {int32_t(float(side / 2) * s), int32_t(float((side + 1) / 2) * s)};
        case 2: return {int32_t(float(side) * s), 0};
        default: return {0, 0};
        }
    };
    const std::array<int32_t, 2> across = extent(element->horizontalAlign, w);
    const std::array<int32_t, 2> down = extent(element->verticalAlign, h);
    const std::array<int32_t, 2> at = ProjectIcon(float(x), float(z));
    m_batch->DrawQuad(at[0] - across[0], at[1] - down[0], at[0] + across[1], at[1] + down[1], 0xFFFFFFFFu, slot.u,
                      slot.v, slot.u + slot.du, slot.v + slot.dv, sprite->page->PageTexture().get(), false);
}

}  // namespace mrv
