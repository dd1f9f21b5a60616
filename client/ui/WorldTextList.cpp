/*
 * Expires and draws texts anchored at world points; drawing removes nothing, so ExpireTexts has to
 * run first for ended texts to stay off the screen.
 */
#include "client/ui/WorldTextList.h"

#include "client/scene/world/WorldScene.h"
#include "client/text/TextRenderer.h"

namespace mrv {

void WorldTextList::ExpireTexts(uint32_t tick)
{
    const uint16_t now = uint16_t(tick);
    // An end of 5 at now 65534 wraps to 7 and stays; an end of 65534 at now 5 gives -7 and goes.
    m_entries.remove_if([now](const Entry& e) { return int16_t(uint16_t(e.endTick - now)) < 0; });
}

void WorldTextList::Draw(TextRenderer& text, Font* font, const WorldScene* scene) const
{
    if (m_entries.empty() || font == nullptr || scene == nullptr) return;
    for (const Entry& e : m_entries) {
        text.DrawTextAtWorldPoint(Vector3{e.x, e.height, e.z}, scene->pickProjection, scene->pickViewTransform,
                                  reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size(), *font, e.colour,
                                  ShadowColour(e.colour & 0xFFu));
    }
}

}  // namespace mrv
