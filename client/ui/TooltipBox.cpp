#include "client/ui/TooltipBox.h"

#include <algorithm>

namespace mrv {

TooltipBox::TooltipBox(SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D, FontRegistry* fonts)
    : m_renderer(renderer), m_store(store), m_draw2D(draw2D), m_fonts(fonts)
{
    Register(kDeviceGroupDefault);
}

TooltipBox::~TooltipBox() { Unregister(); }

void TooltipBox::SetText(std::string_view text)
{
    size_t length = std::min(text.size(), kMaxText);
    // Back off continuation bytes so a cut never splits a character.
    if (length < text.size()) {
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    }
    m_text.assign(text.substr(0, length));
}

}  // namespace mrv
