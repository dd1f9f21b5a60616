// Interface scaling: how many logical interface units one back-buffer pixel is worth (the
// player's interface scale, with a logical screen of at least 800 x 600 when a scale is asked
// for), the letterboxed fit of an optional design rectangle, the factors the 2-D batch sizes its
// target with, and conversions between back-buffer and logical coordinates.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class OpenGLView;
class SceneRenderer;
struct UiScaleState;

class UiScaler final : public IDeviceListener {
public:
    static constexpr int32_t kMinLogicalWidth = 800;
    static constexpr int32_t kMinLogicalHeight = 600;
    static constexpr int32_t kMinInterfaceScale = 10;
    static constexpr int32_t kMaxInterfaceScale = 400;

    struct Rect {
        int32_t x = 0, y = 0, w = 0, h = 0;
    };

    // published: where input reads the factors and the design rectangle (may be null).
    explicit UiScaler(SceneRenderer* renderer, UiScaleState* published = nullptr);
    ~UiScaler() override;

    void OnDeviceLost() override {}
    void OnDeviceReset(int32_t) override {}
    void OnDeviceEvent(const DeviceEvent*) override { Update(); }

    void Update();
    // The interface-scale preference: a percentage applied at the next tick (0: none).
    void SetPendingInterfaceScale(int32_t percent) { m_pendingScale = percent; }
    void ApplyPendingInterfaceScale();
    void ApplyToBatch();
    void SetDesignRect(int32_t x, int32_t y, int32_t width, int32_t height);
    void ClearDesignRect();
    void FitLogicalSize(int32_t width, int32_t height);
    // The application's view, which the view scale is given to (may stay unset).
    void SetView(std::weak_ptr<OpenGLView> view) { m_view = std::move(view); }
    // A new scale is kept, given to the view and flagged for the next forced drawable resize.
    void SetViewScale(float scale);
    void AutoScaleForDisplay();
    void SetLogicalHeight(int32_t height, bool adjust);

    void ScaleRect(Rect& rect, bool useFit) const;
    void ScaleRectToEdges(Rect& rect, bool useFit) const;
    void ToPhysicalRect(Rect& rect, bool useFit) const;
    void ToLogicalPoint(float& x, float& y, bool useFit) const;
    void ToPhysicalPoint(int32_t& x, int32_t& y, bool useFit) const;
    int32_t ToLogicalLength(int32_t length, bool useFit) const;
    int32_t ToPhysicalLength(int32_t length, bool useFit) const;

    float Ratio() const { return m_ratio; }
    float Scale() const { return m_scale; }
    float Fit() const { return m_fit; }
    float RequestedRatio() const { return m_requestedRatio; }
    float RenderSizeMultiplier() const { return m_renderSizeMultiplier; }
    float ViewScale() const { return m_viewScale; }
    bool Changed() const { return m_changed; }
    const Rect& DesignRect() const { return m_design; }

private:
    bool HasDesign() const { return m_design.w > 0; }
    // The letterboxed area of the design rectangle: size and offsets in back-buffer pixels.
    void Letterbox(float& fw, float& fh, float& ox, float& oy) const;
    void Publish();

    float m_baseFactor = 1.0f;
    SceneRenderer* m_renderer;
    UiScaleState* m_published;
    bool m_changed = true;
    float m_viewScale = 1.0f;
    std::weak_ptr<OpenGLView> m_view;
    float m_requestedRatio = 0.0f;
    int32_t m_pendingScale = 0;
    Rect m_design;
    float m_fit = 1.0f;
    float m_inverseFit = 1.0f;
    float m_ratio = 1.0f;
    float m_ratioOverFit = 1.0f;
    float m_fitOverRatio = 1.0f;
    float m_scale = 1.0f;
    float m_renderSizeMultiplier = 1.0f;
};

}  // namespace mrv
