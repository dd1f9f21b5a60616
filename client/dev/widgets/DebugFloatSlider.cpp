// The float slider: measure, paint, pointer input and the quantisation to the step.
#include "client/dev/widgets/DebugFloatSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/input/Input.h"
#include "client/dev/widgets/DebugMenu.h"

namespace mrv {

namespace {

// Turns pointer input or text into one float inside a range. Draw calls Measure and then stores
// the track and thumb rectangles that the hover, press and drag handlers work from, so input
// refers to the last paint. Presses, drags, restored text and reverts go through SetValue, which
// clamps, has ApplyValue store the result and then posts the change. Two numbers are kept: the raw
// one places the thumb and feeds relative drags, while the one Quantise puts on the step grid is
// printed and saved.
constexpr uint32_t kTextColour = 0xE0E0E0FFu;
constexpr uint32_t kTrackColour = 0x707070FFu;
constexpr uint32_t kShadow = 0x303030FFu, kActiveShadow = 0x434343FFu;
constexpr uint32_t kThumb = 0x3030C0FFu, kActiveThumb = 0x4343FFFFu;
constexpr uint32_t kBevel = 0x8080FFFFu, kActiveBevel = 0xB3B3FFFFu;
// 2^31, the bound on both scaled operands before they become integers.
constexpr double kScaleLimit = 2147483648.0;
// More decimal places than a float has digits end the count.
constexpr int32_t kMaxDecimals = 12;

// NaN passes through both comparisons unchanged, so SetValue has to replace it first.
float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Rounded half away from zero; only called within the int range.
int64_t RoundAway(double v) { return int64_t(v < 0 ? v - 0.5 : v + 0.5); }

// The multiple of step nearest v (halves up for positive values), or v itself when the step
// gives no usable grid (zero, not finite, or beyond the int range).
float Quantise(float v, float step)
{
    // Written as a negated comparison so that a NaN step leaves here too.
    if (!(std::fabs(step) > 0.0f) || !std::isfinite(step)) return v;
    // A remainder under a tenth of the step counts as zero, which absorbs the float's
    // representation error.
    const double tolerance = std::fabs(0.1 * double(step));
    double frac = double(step) - std::floor(double(step) + 0.5);
    int32_t d = 0;
    // Counts the decimals the step needs: 0.5 leaves -0.5, and one multiplication by ten brings
    // that to 0, so d is 1.
    while (std::fabs(frac) > tolerance && d < kMaxDecimals) {
        ++d;
        frac *= 10.0;
        frac -= std::floor(frac + 0.5);
    }
    double xs = v, ss = step;
    int32_t done = 0;
    // Value and step are scaled together to keep their ratio. If either would pass the limit the
    // loop stops early, and d drops to the places really applied so that the scaling back matches.
    for (; done < d; ++done) {
        if (std::fabs(xs * 10.0) > kScaleLimit || std::fabs(ss * 10.0) > kScaleLimit) break;
        xs *= 10.0;
        ss *= 10.0;
    }
    d = done;
    if (std::fabs(xs) >= kScaleLimit - 1.0 || std::fabs(ss) >= kScaleLimit - 1.0) return v;
    const int64_t xi = RoundAway(xs), si = RoundAway(ss);
    // A step that still rounds to zero after scaling would make the remainder below divide by
    // zero.
    if (si == 0) return v;
    // Adding half a step and dropping the remainder picks the nearest multiple: 1.3 with step 0.5
    // gives xi 13 and si 5, then 13 + 2 = 15 with remainder 0, so the result is 1.5.
    int64_t q = xi + si / 2;
    q -= q % si;
    float r = float(q);
    for (int32_t i = 0; i < d; ++i) r *= 0.1f;
    for (int32_t i = 0; i < d; ++i) r *= 10.0f;
    // d is at most 12, so the power fits 64 bits.
    int64_t power = 1;
    for (int32_t i = 0; i < d; ++i) power *= 10;
    return std::floor(r) / float(power);
}

}  // namespace

std::string FormatDebugFloat(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", double(value));
    std::string text(buffer);
    // Infinity and NaN print without a point and are left as they are.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

DebugFloatSlider::DebugFloatSlider(const char* label, float min, float max, float step)
    : DebugWidget(DebugWidgetKind::FloatSlider, label), m_caption(m_label), m_min(min), m_max(std::max(max, min))
{
    // A step that is NaN fails the comparison and also becomes the range. With min equal to max
    // the step is 0, and Quantise then returns its input.
    m_step = step < m_max - m_min ? step : m_max - m_min;
    m_minText = FormatDebugFloat(m_min);
    m_maxText = FormatDebugFloat(m_max);
}

// Without a menu or font the last size stands. With a control height of 20 and the default factors
// the thumb is 10 wide and the track 15 high, and the width is at least 2 * 10 + 250 = 270.
bool DebugFloatSlider::Measure(int32_t& width, int32_t& height)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (menu && menu->GetFont() != nullptr) {
        m_labelWidth = menu->TextWidth(m_caption);
        m_labelHeight = menu->Ascent() + menu->Descent();
        m_thumbHeight = menu->ControlHeight();
        m_thumbWidth = int32_t(thumbWidthFactor * float(m_thumbHeight));
        m_trackHeight = int32_t(float(m_thumbHeight) * trackHeightFactor);
        m_width = std::max(2 * m_thumbWidth + trackWidth, m_labelWidth);
        // One text line and gap above the track for the caption, and the same below it for the
        // values.
        m_height = m_trackHeight + 2 * (m_labelHeight + trackGap);
        if (m_width > 0) m_unitsPerPixel = (m_max - m_min) / float(m_width);
    }
    width = m_width;
    height = m_height;
    return m_width > 0 && m_height > 0;
}

void DebugFloatSlider::Draw(int32_t x, int32_t y)
{
    const std::shared_ptr<DebugMenu> menu = m_menu.lock();
    if (!menu) return;
    int32_t w = 0, h = 0;
    if (!Measure(w, h)) return;
    m_rect = {x, y, x + w, y + h};
    const int32_t trackTop = y + m_labelHeight + trackGap;
    m_trackRect = {x, trackTop, x + trackWidth + m_thumbWidth, trackTop + m_trackHeight};
    const float range = m_max - m_min;
    // An empty range keeps the thumb at the start.
    const float share = range > 0.0f ? (m_shownValue - m_min) / range : 0.0f;
    // The thumb's left edge travels the track less the thumb's own width: 250 and 10 give offsets
    // 0 to 240, so a half share lands on 120.
    m_thumbOffset = int32_t(Clamp(share, 0.0f, 1.0f) * float(trackWidth - m_thumbWidth));
    // Negative when the thumb is taller than the track: heights 15 and 20 give 7 - 10 = -3, so the
    // thumb rectangle overhangs by 3 at top and bottom.
    const int32_t inset = m_trackHeight / 2 - m_thumbHeight / 2;
    m_thumbRect = {x + m_thumbOffset, trackTop + inset, x + m_thumbOffset + m_thumbWidth,
                   trackTop + m_trackHeight - inset};
    const bool active = m_hovered && (m_thumbHovered || m_dragging);
    const int32_t tx = m_thumbRect.x0, ty = m_thumbRect.y0;

    menu->SetColour(kTextColour);
    menu->DrawTextLine(m_caption, x, y);
    menu->SetColour(kTrackColour);
    menu->FillQuad(x, trackTop, x + trackWidth, trackTop + m_trackHeight);
    menu->SetColour(active ? kActiveShadow : kShadow);
    menu->FillQuad(tx + 1, ty + 1, tx + m_thumbWidth + 2, ty + m_thumbHeight + 2);
    menu->SetColour(active ? kActiveThumb : kThumb);
    menu->FillQuad(tx, ty, tx + m_thumbWidth, ty + m_thumbHeight);
    menu->SetColour(active ? kActiveBevel : kBevel);
    menu->DrawBevel(tx, ty, m_thumbWidth, m_thumbHeight, false);

    menu->SetColour(kTextColour);
    const int32_t textTop = m_thumbRect.y1;
    // The end texts share a row with the value text, so each is dropped once the thumb comes too
    // close to leave it room.
    if (menu->TextWidth(m_minText) <= m_thumbOffset) menu->DrawTextLine(m_minText, x, textTop);
    const int32_t maxWidth = menu->TextWidth(m_maxText);
    if (m_thumbOffset <= trackWidth - maxWidth - m_thumbWidth) {
        menu->DrawTextLine(m_maxText, x + trackWidth - maxWidth, textTop);
    }
    m_valueText = FormatDebugFloat(m_value);
    if (m_thumbOffset < trackWidth / 2) {
        menu->DrawTextLine(m_valueText, x + m_thumbOffset, textTop);
    } else {
        menu->DrawTextLine(m_valueText, x + m_thumbOffset, textTop, 2);
    }
}

bool DebugFloatSlider::OnHover(float x, float y)
{
    // The grab zone is wider than the thumb by one thumb width on each side and reaches half a
    // text line below it.
    m_thumbHovered = x >= float(m_thumbRect.x0 - m_thumbWidth) && x <= float(m_thumbRect.x1 + m_thumbWidth) &&
                     y >= float(m_thumbRect.y0) && y <= float(m_thumbRect.y1 + m_labelHeight / 2);
    m_lastPointerX = x;
    return false;
}

bool DebugFloatSlider::OnMouseButton(float x, float y, bool down)
{
    // Tested before the track, because a press on the thumb must start a drag without moving the
    // value.
    if (down && m_hovered && m_thumbHovered) {
        m_dragging = true;
        m_lastPointerX = x;
        RequestFocus();
        return true;
    }
    if (down && m_trackRect.Contains(x, y)) {
        RequestFocus();
        const float span = float(m_trackRect.x1 - m_trackRect.x0);
        SetValue(m_min + (m_max - m_min) * (x - float(m_trackRect.x0)) / span);
        m_lastPointerX = x;
        m_dragging = true;
        return true;
    }
    // Reached by a release, or by a press that hit neither thumb nor track; either one ends the
    // drag.
    if (m_dragging) {
        ClearMenuFocus();
        m_dragging = false;
        return true;
    }
    return false;
}

bool DebugFloatSlider::OnMouseMove(float x, float)
{
    if (!m_dragging) {
        m_lastPointerX = x;
        return false;
    }
    const bool control = IsKeyDown(kKeyControl) || IsKeyDown(kKeyRightControl);
    const bool shift = IsKeyDown(kKeyShift) || IsKeyDown(kKeyRightShift);
    const bool option = IsKeyDown(kKeyOption) || IsKeyDown(kKeyRightOption);
    float v;
    if (!control) {
        // 125 pixels into a 250 wide track is half the range; a pointer past either end is clamped
        // below.
        v = m_min + (m_max - m_min) * (x - float(m_trackRect.x0)) / float(trackWidth);
    } else {
        const float dx = x - m_lastPointerX;
        float delta;
        // Where a pixel is worth no more than a step, it moves the value by its own worth, and
        // Shift slows that to a quarter step if this is less. Otherwise a pixel moves one step:
        // with step 0.1 and 2 units per pixel, 0.1 plain, 0.025 with Shift and 0.4 with Option.
        if (m_unitsPerPixel <= m_step) {
            delta = dx * m_unitsPerPixel;
            if (shift && m_step / fineDivisor < m_unitsPerPixel) delta = dx * m_step / fineDivisor;
        } else {
            delta = dx * m_step;
            if (shift) delta /= fineDivisor;
        }
        if (option && m_step * coarseFactor < m_unitsPerPixel) delta *= coarseFactor;
        // Added to the raw number, so that moves smaller than a step add up instead of being
        // rounded away each time.
        v = m_shownValue + delta;
    }
    SetValue(Clamp(v, m_min, m_max));
    m_lastPointerX = x;
    return true;
}

void DebugFloatSlider::SetValue(float v)
{
    // Text that is no number clamps to the minimum.
    if (std::isnan(v)) v = m_min;
    v = Clamp(v, m_min, m_max);
    const float old = m_value;
    ApplyValue(v);
    // Compares the unquantised v with the old quantised value: with step 0.5 and 1.5 stored,
    // setting 1.3 posts although the value stays 1.5. Posting after the store lets a handler read
    // the new value.
    if (v != old) PostEvent(DebugWidgetEvent::ValueChanged);
}

void DebugFloatSlider::ApplyValue(float v)
{
    m_shownValue = v;
    // Rounding can leave the range, hence the second clamp: in 0 to 1 with step 0.4, 1 rounds to
    // 1.2 and comes back to 1.
    m_value = Clamp(Quantise(v, m_step), m_min, m_max);
}

void DebugFloatSlider::RevertState()
{
    // Equal values leave the raw number and the thumb where they are.
    if (m_value == m_savedValue) return;
    SetValue(m_savedValue);
    PostEvent(DebugWidgetEvent::ValueChanged);
}

bool DebugFloatSlider::SetStateText(const DebugValueTree& tree)
{
    // strtof gives 0 for text without a leading number, which a range of 5 to 10 turns into 5; the
    // text "nan" parses as NaN and becomes the minimum.
    SetValue(std::strtof(tree.text.c_str(), nullptr));
    return true;
}

void DebugFloatSlider::GetStateText(DebugValueTree& tree) const { tree.text = FormatDebugFloat(m_value); }

std::shared_ptr<DebugFloatSlider> AddDebugFloatSlider(DebugGroup& group, const char* label,
                                                      DebugWidgetCallback callback, float min, float max, float step)
{
    auto slider = std::make_shared<DebugFloatSlider>(label, min, max, step);
    group.AddChild(slider);
    slider->SetCallback(std::move(callback));
    return slider;
}

}  // namespace mrv
