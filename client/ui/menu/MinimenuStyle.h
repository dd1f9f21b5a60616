// The looks of the option menu: the built-in plain style and the framed style the style
// instructions configure. Both find their font (the style's id, else the client's default menu
// font) and take the row height from it when it loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class ClientApp;
class Font;
class IMenuHost;
class Minimenu;
struct MinimenuEntry;
struct MinimenuGroup;

// A box on the interface: x, y, width, height.
struct MenuRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class MinimenuStyle {
public:
    MinimenuStyle(ClientApp* client, IMenuHost* host) : m_client(client), m_host(host) {}
    virtual ~MinimenuStyle() = default;

    // The style's font, cached once found; null without one.
    const std::shared_ptr<Font>& GetFont();
    // Called once when the font is first found: the row height is its ascent + descent, the
    // row's text band ascent + 1 above and descent + 1 below its line.
    virtual void OnFontLoaded();

    using EntryList = std::vector<std::shared_ptr<MinimenuEntry>>;
    using GroupList = std::vector<std::shared_ptr<MinimenuGroup>>;
    // The box with one list's entries as rows (none with hideRows); the last entry is the top row.
    virtual void DrawList(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool hideRows) = 0;
    // The open menu: ungrouped rows, or the groups with the open group's sub-box.
    virtual void Draw(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool grouped,
                      const MenuRect& subBox, const std::shared_ptr<MinimenuGroup>& openGroup,
                      const GroupList& groupOrder) = 0;
    // One row: the composed text at (x + 3, y + 1), in hoverColour under the mouse, then the
    // entry's sprites after it.
    void DrawEntryRow(Minimenu& menu, int32_t x, int32_t width, int32_t y, const MinimenuEntry& entry, uint32_t colour,
                      float mx, float my, uint32_t hoverColour);
    // Title band height: ascent + 6 with a font, 37 without.
    int32_t HeaderHeight() const;
    // Text at (x, y) (the line's top) in the style's font, left aligned.
    void DrawText(const std::string& text, int32_t x, int32_t y, uint32_t colour);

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
    static constexpr uint32_t kBoxColour = 0x5D5447FFu;
    void DrawList(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool hideRows) override;
    // Never shows groups: the grouped flag hides the rows.
    void Draw(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool grouped, const MenuRect& subBox,
              const std::shared_ptr<MinimenuGroup>& openGroup, const GroupList& groupOrder) override;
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

    // Slots of m_spriteIds and m_sprites.
    enum Slot : size_t { kTitleCap, kTitleMiddle, kSide, kBottomMiddle, kBottomCorner };
    void DrawList(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool hideRows) override;
    void Draw(Minimenu& menu, const MenuRect& box, const EntryList& entries, bool grouped, const MenuRect& subBox,
              const std::shared_ptr<MinimenuGroup>& openGroup, const GroupList& groupOrder) override;
    // The title sprites (else a background band), the title and the background body.
    void DrawBoxAndTitle(const MenuRect& box, const std::string& title);
    // The sides and the bottom edge below the box, when all three of their sprites are there.
    void DrawFrameEdges(const MenuRect& box);

private:
    // The frame's texture rectangle drawn over (x0, y0)-(x1, y1); false without a texture.
    bool DrawSlot(size_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t uMode, int32_t vMode);
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
};

}  // namespace mrv
