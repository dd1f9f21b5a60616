/*
 * Stacks debug panels down from an anchor and drives their graphs, text and hover growth.
 * AddSample puts changes of value into a linked list; when DrawAll calls a panel's Draw, it
 * settles height and opacity, walks the list from the newest sample for the graph, then prints
 * text to the graph's left. That order matters, because the text uses the graph's width and
 * statistics and the hover area uses the text's width. DrawAll then compares the mouse with that
 * area and starts an animation that shows from the next frame on.
 */
#include "client/dev/overlays/DebugOverlays.h"

#include <algorithm>
#include <cmath>

#include "app/input/Input.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"
#include "core/time/FrameClock.h"

namespace mrv {

// With 64-bit pointers, two pointers, the padded value and the time fill 32 bytes, so the pool of
// 3072 nodes takes 96 KB inside each history. A field that grows the node stops compilation here.
static_assert(sizeof(DebugHistory::Node) == 32);

namespace {

constexpr size_t kColumnsInPlace = 512;
constexpr double kGraphWindowMs = 15000.0;

uint32_t Rgb(int64_t r, int64_t g, int64_t b)
{
    return uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8;
}

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

float AnimatedValue::Value(uint64_t now) const
{
    // Testing the end first covers a zero duration and an end time of 0, so the division below
    // runs only when the end lies after the start. From 14 at 1000 to 44 at 1500, time 1250 gives
    // f = 0.5 and 29.
    if (now >= m_endTime) return m_endValue;
    if (now < m_startTime) return m_startValue;
    const double f = double(now - m_startTime) / double(m_endTime - m_startTime);
    return float(m_startValue + (m_endValue - m_startValue) * f);
}

void AnimatedValue::Retarget(uint64_t now, float target, uint64_t duration)
{
    m_startValue = Value(now);
    m_startTime = now;
    m_endValue = target;
    m_endTime = now + duration;
}

uint32_t DebugColourRamp(int32_t value, int32_t zero, int32_t full)
{
    if (zero == 0 && full == 0) return 0;
    int64_t v = value, z = zero, f = full;
    if (f < z) {
        // Falling bounds are mirrored into rising ones: 250 between 1000 and 0 becomes 750 between
        // 0 and 1000. The 64-bit copies keep the sums and products from overflowing.
        v = z + f - v;
        std::swap(z, f);
    }
    // Equal bounds give no range to measure against.
    if (f == z) return 0;
    if (v > f) {
        // Starts from the same (0, 255, 64) that the full bound itself gives, so the colour does
        // not jump there. For 80 against 0 and 60, u is 85 and the result is (85, 128, 255).
        const int64_t u = (v - f) * 255 / (f - z);
        return Rgb(std::min<int64_t>(u, 128), 255 - 2 * u > 128 ? 255 - 2 * u : 128, std::min<int64_t>(3 * u + 64, 255));
    }
    const int64_t t = std::max<int64_t>((v - z) * 255 / (f - z), 0);
    if (t < 128) return Rgb(255, 2 * t, 64);
    return Rgb(510 - 2 * t, 255, 64);
}

DebugHistory::~DebugHistory() { Clear(); }

DebugHistory::Node* DebugHistory::TakeNode()
{
    // Returned nodes are reused first, then untouched pool entries, then the heap. m_poolUsed
    // never goes down, since the free list brings pool nodes back. The fields come stale or unset;
    // AddSample fills in all four.
    if (m_free != nullptr) {
        Node* node = m_free;
        m_free = node->next;
        return node;
    }
    if (m_poolUsed < kPoolNodes) return &m_pool[m_poolUsed++];
    return new Node;
}

void DebugHistory::ReturnNode(Node* node)
{
    if (InPool(node)) {
        node->next = m_free;
        m_free = node;
    } else {
        delete node;
    }
}

// The node's links must be read before ReturnNode, which overwrites next for the free list or
// deletes the node. For the same reason RemoveBefore and Clear start again from m_head instead of
// stepping on from an unlinked node.
void DebugHistory::Unlink(Node* node)
{
    (node->prev ? node->prev->next : m_head) = node->next;
    (node->next ? node->next->prev : m_tail) = node->prev;
    --m_size;
    ReturnNode(node);
}

void DebugHistory::AddSample(uint64_t time, int32_t value)
{
    if (time == 0) return;
    // An unchanged value returns before the trim as well, so a steady reading neither adds a node
    // nor drops old ones.
    if (m_tail != nullptr && m_tail->value == value) return;
    Node* node = TakeNode();
    node->value = value;
    node->time = time;
    node->next = nullptr;
    node->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = node;
    m_tail = node;
    ++m_size;
    m_scaleMax = std::max(m_scaleMax, value);
    m_oldestTime = m_head->time;
    // Signed arithmetic lets the cutoff go negative early on, where unsigned would wrap to a huge
    // time. With a window of 15 it lies 16500 ms back: for time 40000 and samples at 1000, 2000
    // and 30000 the cutoff is 23500, and 2000 becomes the head.
    const int64_t cutoff = int64_t(time) - int64_t(m_windowSeconds) * kKeptPerMille;
    if (int64_t(m_head->time) < cutoff) {
        // Keep the newest sample older than the cutoff: the graph's left edge has a value.
        Node* keep = m_head;
        while (keep->next != nullptr && int64_t(keep->next->time) < cutoff) keep = keep->next;
        RemoveBefore(keep);
        m_oldestTime = m_head->time;
    }
}

// The node must belong to this list: with null or a foreign node the loop finds no match and
// empties the history.
void DebugHistory::RemoveBefore(Node* node)
{
    while (m_head != nullptr && m_head != node) Unlink(m_head);
}

void DebugHistory::Clear()
{
    while (m_head != nullptr) Unlink(m_head);
}

bool DebugDisplay::s_showGraphs = true;

DebugDisplay::DebugDisplay(DebugOverlays* owner, int32_t id, bool visible)
    : m_owner(owner), m_visible(visible), m_id(id)
{
}

void DebugDisplay::SetLineHeight(int32_t height)
{
    m_lineStep = height + 2;
    m_heightAnim.m_endValue = float(m_lineStep);
    m_heightAnim.m_endTime = 0;
    m_expandedHeight = 3 * m_lineStep + 2;
}

int32_t DebugDisplay::GetLineFade(int32_t line) const
{
    if (m_lineStep == 0) return 0;
    const float f = std::clamp(float(m_currentHeight - line * m_lineStep) / float(m_lineStep), 0.0f, 1.0f);
    return int32_t(f * 255.0f);
}

void DebugDisplay::Draw(uint64_t now, int32_t x, int32_t y)
{
    if (now == 0) return;
    m_currentHeight = int32_t(m_heightAnim.Value(now));
    m_alpha = int32_t(m_alphaAnim.Value(now));
    if (!s_showGraphs) {
        m_graphWidth = 0;
    } else {
        DrawGraph(now, x, y);
    }
    DrawContents(x, y);
    m_hoverRect[0] = x - m_width;
    m_hoverRect[1] = y;
    m_hoverRect[2] = m_width;
    m_hoverRect[3] = m_currentHeight - 1;
    m_lastDrawTime = now;
}

void DebugDisplay::DrawGraph(uint64_t now, int32_t x, int32_t y)
{
    const int32_t w = m_graphWidth = 5 * m_currentHeight;
    const int32_t h = m_currentHeight - 2;
    m_history.m_windowSeconds = 15;
    m_history.m_graphLeft = x - w;
    m_history.m_graphTop = y;
    m_history.m_graphWidth = w;
    m_history.m_graphHeight = h;
    if (w <= 0) return;
    Batch2D* batch = m_owner ? m_owner->Renderer().GetBatch2D() : nullptr;
    const uint32_t alpha = uint32_t(std::clamp(m_alpha, 0, 255));
    if (batch != nullptr) batch->DrawQuad(x - w, y, x, y + h, alpha, 0, 0, 1, 1, nullptr, false);

    int32_t inPlace[kColumnsInPlace] = {};
    std::vector<int32_t> onHeap;
    int32_t* columns = inPlace;
    if (size_t(w) > kColumnsInPlace) {
        onHeap.assign(size_t(w), 0);
        columns = onHeap.data();
    }
    const int32_t scale = m_history.m_scaleMax;
    double prev = w;
    int64_t sum = 0;
    int32_t count = 0, lowest = 0, highest = 0;
    DebugHistory::Node* last = nullptr;
    for (DebugHistory::Node* s = m_history.Newest(); s != nullptr; s = s->prev) {
        // Age maps to distance from the right edge: in a graph 70 wide, a sample 7500 ms old lands
        // on 35. One taken now lands on 70 and is pulled back to 69, the last valid index.
        double pos = w - w * (double(int64_t(now) - int64_t(s->time)) / kGraphWindowMs);
        const bool ends = pos < 0;
        pos = std::max(pos, 0.0);
        if (pos >= w) pos = w - 1;
        int32_t bar = scale != 0 ? int32_t(int64_t(s->value) * h / scale) : 0;
        if (bar == 0 && s->value > 0) bar = 1;
        if (bar != 0) {
            const int32_t p = int32_t(pos), q = int32_t(prev);
            if (p < q) {
                // A sample holds until the next one, so its bar fills the columns between the two.
                // Columns where neighbours meet take the taller bar, which keeps a short peak
                // visible; the check on q guards the newest sample, whose prev is w, one past the
                // end.
                for (int32_t c = p + 1; c < q; ++c) columns[c] = bar;
            }
            columns[p] = std::max(columns[p], bar);
            if (q < w && p != q) columns[q] = std::max(columns[q], bar);
        }
        // The mean weighs each recorded change equally, not by how long it held: 60 for fourteen
        // seconds and 30 for one give 45.
        sum += s->value;
        lowest = count == 0 ? s->value : std::min(lowest, s->value);
        highest = count == 0 ? s->value : std::max(highest, s->value);
        ++count;
        prev = pos;
        last = s;
        if (ends) break;
    }
    if (count > 0) {
        // Two samples beyond the left edge stay.
        if (last->prev != nullptr) m_history.RemoveBefore(last->prev);
        m_history.m_mean = int32_t(sum / count);
        m_history.m_min = lowest;
        m_history.m_max = highest;
    }

    if (batch == nullptr) return;
    for (int32_t c = 0; c < w;) {
        const int32_t bar = columns[c];
        int32_t end = c + 1;
        while (end < w && columns[end] == bar) ++end;
        if (bar > 0) {
            const uint32_t rgb = m_history.m_higherIsBetter ? DebugColourRamp(bar, 0, h) : DebugColourRamp(bar, h, 0);
            batch->DrawQuad(x - w + c, y + h - std::min(bar, h), x - w + end, y + h, rgb | alpha, 0, 0, 1, 1, nullptr,
                            false);
        }
        c = end;
    }
}

void DebugDisplay::DrawTextLine(const std::string& text, int32_t x, int32_t y, uint32_t colour, uint32_t shadow)
{
    Font* font = m_owner ? m_owner->GetFont() : nullptr;
    int32_t textWidth = 0;
    if (!text.empty() && font != nullptr && font->Face() != nullptr) {
        TextRenderer& renderer = m_owner->Text();
        const int32_t baseline = y + m_currentHeight - m_lineStep + font->Face()->BaselineOffset();
        renderer.ResetStyle(colour, shadow == TextRenderer::kNoLine ? 0u : shadow);
        textWidth = Font::MeasureText(Bytes(text), text.size(), *font->Face(), -1, false);
        renderer.DrawMarkupText(Bytes(text), text.size(), x - 2 - m_graphWidth - textWidth, baseline, *font, nullptr,
                                false);
    }
    const int32_t lineWidth = m_graphWidth + textWidth + 2;
    // Expanded, the panel is as wide as its widest line; otherwise the last line drawn decides.
    // DrawAll zeroes m_width before each frame, as the maximum could never shrink without it.
    m_width = m_expandState != 1 ? lineWidth : std::max(m_width, lineWidth);
}

DebugOverlays::DebugOverlays(Input& input, SceneRenderer& renderer, TextRenderer& textRenderer, bool enabled)
    : m_enabled(enabled), m_input(input), m_renderer(renderer), m_textRenderer(textRenderer)
{
    Register(kDeviceGroupDefault);
    m_displays.reserve(kDisplayRoom);
}

DebugOverlays::~DebugOverlays()
{
    m_displays.clear();
    m_font.reset();
    Unregister();
}

void DebugOverlays::AddDisplay(std::shared_ptr<DebugDisplay> display)
{
    if (!display) return;
    display->SetLineHeight(m_lineHeight);
    m_displays.push_back(std::move(display));
}

void DebugOverlays::TickAll(uint64_t now)
{
    for (const std::shared_ptr<DebugDisplay>& display : m_displays) display->Tick(now);
}

void DebugOverlays::ShowDiagnostics(bool on)
{
    if (!on) {
        m_enabled = false;
        return;
    }
    DebugDisplay::s_showGraphs = true;
    // This overrules m_keepExpanded too, so open panels shrink at the next DrawAll. Switching off
    // later does not restore the hover setting.
    m_hoverExpand = false;
    for (const std::shared_ptr<DebugDisplay>& display : m_displays) {
        if (display->m_id == kConnectionStatusId) display->m_visible = true;
    }
    m_enabled = true;
}

void DebugOverlays::DrawAll(const std::shared_ptr<Font>& font)
{
    if (!m_enabled || !font) return;
    if (!m_initialised) {
        m_font = font;
        const FontFace* face = m_font->Face().get();
        m_lineHeight = face ? int32_t(face->Ascent()) + int32_t(face->Descent()) : 0;
        for (const std::shared_ptr<DebugDisplay>& display : m_displays) display->SetLineHeight(m_lineHeight);
        m_initialised = true;
    }
    if (Batch2D* batch = m_renderer.GetBatch2D()) batch->ClearViewportRect();
    if (m_displays.empty()) return;

    float mx = 0, my = 0;
    m_input.GetLastMovePosition(mx, my);
    // The panels lie in interface pixels: the back buffer's pixels (the window's points) divided
    // by the interface scale.
    const float scale = m_renderer.UiScale() > 0.0f ? 1.0f / m_renderer.UiScale() : 1.0f;
    const int32_t mouseX = int32_t(std::round(float(int32_t(mx)) * scale));
    const int32_t mouseY = int32_t(std::round(float(int32_t(my)) * scale));

    int32_t y = m_anchorY;
    const int64_t clock = FrameClock::NowMs();
    const uint64_t now = clock > 0 ? uint64_t(clock) : 0;
    for (const std::shared_ptr<DebugDisplay>& display : m_displays) {
        // Asked before the visibility test, so a hidden panel goes on sampling where HasData takes
        // the samples, as in the frame-rate panel.
        if (!display->IsActive(now)) continue;
        display->m_width = 0;
        if (!display->m_visible) continue;
        display->Draw(now, m_anchorX, y);
        y += display->m_currentHeight;
        const int32_t* r = display->m_hoverRect;
        const bool over = mouseX >= r[0] && mouseX <= r[0] + r[2] && mouseY >= r[1] && mouseY <= r[1] + r[3];
        const bool wanted = m_hoverExpand && (over || display->m_keepExpanded);
        // The state test starts each animation once; without it every hovered frame would retarget
        // from the current height and the panel would creep instead of finishing in time.
        if (wanted && display->m_expandState != 1 && display->m_expandedHeight != display->m_lineStep) {
            display->m_heightAnim.Retarget(now, float(display->m_expandedHeight), DebugDisplay::kExpandMs);
            display->m_alphaAnim.Retarget(now, 255.0f, DebugDisplay::kExpandMs);
            display->m_expandState = 1;
        } else if (!wanted && display->m_expandState != 0) {
            display->m_heightAnim.Retarget(now, float(display->m_lineStep), DebugDisplay::kExpandMs);
            display->m_alphaAnim.Retarget(now, 128.0f, DebugDisplay::kExpandMs);
            display->m_expandState = 0;
        }
    }
}

}  // namespace mrv
