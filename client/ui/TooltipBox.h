// The tooltip box the screen renderer embeds: one script-styled text box over the interfaces,
// sized around its wrapped text and framed by three sprites (corner, edge, background). The
// interface runtime puts in the text (up to 127 characters, also the screen's status message);
// a script sets the rest. A render-device listener of group 1 that drops its textures and font
// on device loss and resolves them again at the next draw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/renderer/materials/TextureEntry.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class SceneRenderer;
class ArchiveStore;
struct Draw2DRecord;
class Font;
class FontRegistry;
class TextRenderer;

class TooltipBox final : public IDeviceListener {
public:
    static constexpr size_t kMaxText = 127;
    static constexpr int32_t kWrapWidth = 250;

    // Distances from the screen edges that bound where the box goes.
    struct Margins {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    struct Box {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    TooltipBox(SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D, FontRegistry* fonts);
    ~TooltipBox() override;
    TooltipBox(const TooltipBox&) = delete;
    TooltipBox& operator=(const TooltipBox&) = delete;

    void OnDeviceLost() override { ReleaseResources(); }
    void OnDeviceReset(int32_t phase) override
    {
        if (phase == 0) ReleaseResources();
    }

    const std::string& Text() const { return m_text; }
    // Cut to 127 bytes, never inside a UTF-8 sequence; empty hides the box.
    void SetText(std::string_view text);
    // The script's settings, in the order it pops them; the sprites are asked for and the box
    // is shown.
    void Set(int32_t alignX, int32_t alignY, int32_t x, int32_t y, int32_t minWidth, int32_t minHeight,
             int32_t cornerSprite, int32_t edgeSprite, int32_t backgroundSprite, int32_t textColour, int32_t fontId);
    // Resolves the three textures and the font; true when all are ready.
    bool Prepare();
    // Draws the box placed inside the margins; nothing until enabled, with a text, and ready.
    void Draw(const Margins& margins);
    // Drops the three textures and the font.
    void ReleaseResources();
    // Where a box of the size goes on a screen of the size (integer divisions toward zero).
    static Box Place(int32_t alignX, int32_t alignY, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t screenWidth, int32_t screenHeight, const Margins& margins);
    // The box size around a text block with the edge inset.
    Box Measure(int32_t textWidth, int32_t textHeight, int32_t inset) const;

    void SetTextRenderer(TextRenderer* text) { m_textRenderer = text; }
    bool Enabled() const { return m_enabled != 0; }
    // The script's settings in Set's order.
    std::array<int32_t, 11> Settings() const
    {
        return {m_alignX,       m_alignY,     m_x,
                m_y,            m_minWidth,   m_minHeight,
                m_cornerSprite, m_edgeSprite, m_backgroundSprite,
                m_textColour,   m_fontId};
    }
    SceneRenderer* Renderer() const { return m_renderer; }
    ArchiveStore* Store() const { return m_store; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    FontRegistry* Fonts() const { return m_fonts; }
    // The box of the last draw (zero before any).
    const Box& LastBox() const { return m_lastBox; }

private:
    SceneRenderer* m_renderer;
    ArchiveStore* m_store;
    Draw2DRecord* m_draw2D;
    FontRegistry* m_fonts;
    TextRenderer* m_textRenderer = nullptr;
    std::string m_text;
    int32_t m_alignX = 0;
    int32_t m_alignY = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_minWidth = 0;
    int32_t m_minHeight = 0;
    int32_t m_cornerSprite = -1;
    int32_t m_edgeSprite = -1;
    int32_t m_backgroundSprite = -1;
    int32_t m_fontId = -1;
    TextureHandle m_corner;
    TextureHandle m_edge;
    TextureHandle m_background;
    std::shared_ptr<Font> m_font;
    int32_t m_textColour = 0;
    uint8_t m_enabled = 0;
    Box m_lastBox;
};

}  // namespace mrv
