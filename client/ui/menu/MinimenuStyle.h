// The looks of the option menu: the built-in plain style and the framed style the style
// instructions configure. Both find their font (the style's id, else the client's default menu
// font) and take the row height from it when it loads.
#pragma once

#include <cstdint>
#include <memory>

#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class ClientApp;
class Font;
class IMenuHost;

class MinimenuStyle {
public:
    MinimenuStyle(ClientApp* client, IMenuHost* host) : m_client(client), m_host(host) {}
    virtual ~MinimenuStyle() = default;

    // The style's font, cached once found; null without one.
    const std::shared_ptr<Font>& GetFont();
    // Called once when the font is first found: the row height is its ascent + descent.
    virtual void OnFontLoaded();

    ClientApp* m_client;
    IMenuHost* m_host;
    // -1: the client's default menu font.
    int32_t m_fontId = -1;
    std::shared_ptr<Font> m_font;
    int32_t m_rowHeight = 0;
    int32_t m_layout[4] = {3, 13, 31, 22};
};

class PlainMinimenuStyle final : public MinimenuStyle {
public:
    using MinimenuStyle::MinimenuStyle;
};

// The framed look: its five sprite references start empty.
class FramedMinimenuStyle final : public MinimenuStyle {
public:
    using MinimenuStyle::MinimenuStyle;
    int32_t m_spriteIds[5] = {-1, -1, -1, -1, -1};
    // The frame sprites as loaded (empty until requested).
    TextureHandle m_sprites[5];
    int32_t m_colours[2] = {0, 0};
    int32_t m_values[2] = {0, 0};
};

}  // namespace mrv
