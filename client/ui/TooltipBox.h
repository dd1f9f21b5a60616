// The tooltip box the screen renderer embeds: a render-device listener of group 1 that keeps
// the scene renderer, the archive store, the application's 2-D drawing record and the font
// registry it draws with, and the screen's status message (up to 127 characters).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class SceneRenderer;
class ArchiveStore;
struct Draw2DRecord;
class FontRegistry;

class TooltipBox final : public IDeviceListener {
public:
    static constexpr size_t kMaxText = 127;

    TooltipBox(SceneRenderer* renderer, ArchiveStore* store, Draw2DRecord* draw2D, FontRegistry* fonts);
    ~TooltipBox() override;
    TooltipBox(const TooltipBox&) = delete;
    TooltipBox& operator=(const TooltipBox&) = delete;

    // No device objects are held yet: the drawing resources come with the font registry.
    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}

    const std::string& Text() const { return m_text; }
    // Cut to 127 bytes, never inside a UTF-8 sequence.
    void SetText(std::string_view text);
    SceneRenderer* Renderer() const { return m_renderer; }
    ArchiveStore* Store() const { return m_store; }
    Draw2DRecord* Draw2D() const { return m_draw2D; }
    FontRegistry* Fonts() const { return m_fonts; }

private:
    SceneRenderer* m_renderer;
    ArchiveStore* m_store;
    Draw2DRecord* m_draw2D;
    FontRegistry* m_fonts;
    std::string m_text;
};

}  // namespace mrv
