// A debug widget that edits one float between a minimum and a maximum, quantised to a step: a
// caption, a track with a thumb and the minimum, maximum and value texts. A press on the track
// jumps there, a drag follows the pointer, and with Control held the drag is relative (Shift
// finer, Option coarser).
#pragma once

#include <string>

#include "client/dev/widgets/DebugWidget.h"

namespace mrv {

// "%f" with trailing zeros and then a trailing point removed: 1.5 -> "1.5", 100 -> "100".
std::string FormatDebugFloat(float value);

class DebugFloatSlider final : public DebugWidget {
public:
    // Modifier keys, as the key-down map holds them.
    static constexpr int32_t kKeyControl = 0x3B, kKeyRightControl = 0x3E;
    static constexpr int32_t kKeyShift = 0x38, kKeyRightShift = 0x3C;
    static constexpr int32_t kKeyOption = 0x3A, kKeyRightOption = 0x3D;

    // The range is (min, max(max, min)); a step above the range becomes the range.
    DebugFloatSlider(const char* label, float min, float max, float step);

    void Draw(int32_t x, int32_t y) override;
    bool Measure(int32_t& width, int32_t& height) override;
    bool OnMouseButton(float x, float y, bool down) override;
    bool OnMouseMove(float x, float y) override;
    bool OnHover(float x, float y) override;
    void SaveState() override { m_savedValue = m_value; }
    void RevertState() override;
    bool SetStateText(const DebugValueTree& tree) override;
    void GetStateText(DebugValueTree& tree) const override;

    // Clamps, applies and posts ValueChanged when the clamped value differs from the stored one.
    void SetValue(float v);
    // Stores v as shown and its quantised, clamped form as the value; posts nothing.
    virtual void ApplyValue(float v);

    float Value() const { return m_value; }
    float ShownValue() const { return m_shownValue; }
    float SavedValue() const { return m_savedValue; }
    float Min() const { return m_min; }
    float Max() const { return m_max; }
    float Step() const { return m_step; }
    float UnitsPerPixel() const { return m_unitsPerPixel; }
    int32_t ThumbOffset() const { return m_thumbOffset; }
    const DebugRect& TrackRect() const { return m_trackRect; }
    const DebugRect& ThumbRect() const { return m_thumbRect; }
    bool IsDragging() const { return m_dragging; }
    bool IsThumbHovered() const { return m_thumbHovered; }

    float fineDivisor = 4.0f;
    float coarseFactor = 4.0f;
    int32_t trackGap = 3;
    float trackHeightFactor = 0.75f;
    float thumbWidthFactor = 0.5f;
    int32_t trackWidth = 250;

private:
    int32_t m_thumbOffset = 10;
    int32_t m_thumbWidth = 7;
    int32_t m_thumbHeight = 20;
    int32_t m_trackHeight = 10;
    DebugRect m_trackRect;
    DebugRect m_thumbRect;
    std::string m_caption;
    std::string m_minText, m_maxText, m_valueText;
    int32_t m_labelWidth = 50;
    int32_t m_labelHeight = 17;
    float m_value = 1.5f;
    float m_shownValue = 1.5f;
    float m_savedValue = 0.0f;
    float m_min, m_max, m_step;
    float m_unitsPerPixel = 0.01f;
    float m_lastPointerX = 0.0f;
    bool m_thumbHovered = false;
    bool m_dragging = false;
};

std::shared_ptr<DebugFloatSlider> AddDebugFloatSlider(DebugGroup& group, const char* label,
                                                      DebugWidgetCallback callback, float min, float max, float step);

}  // namespace mrv
