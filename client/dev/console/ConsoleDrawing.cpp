// Drawing the open console over the frame: the panel, the separator, the label, the prompt,
// the input line with its selection, highlighted prefix and blinking cursor, the scroll bar,
// the output walked from the newest line up to the panel's top, and the completion popup.
#include <algorithm>

#include "app/GraphicsApp.h"
#include "client/dev/console/Console.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"

namespace mrv {
namespace {

constexpr uint32_t kPanelColour = 0x33227700u;
constexpr uint32_t kSeparatorColour = 0xffffffffu;
constexpr uint32_t kPromptColour = 0x808080ffu;
constexpr uint32_t kTrackColour = 0x20204000u, kTrackScrolledColour = 0x28285000u;
constexpr uint32_t kThumbColour = 0x40408000u, kThumbScrolledColour = 0x8080c000u;
constexpr int32_t kScrollBarWidth = 16;
constexpr int32_t kCursorPeriod = 30;
constexpr int32_t kCursorShownFrom = 16;

const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Sets the clip to the rectangle, intersected with the current one unless replace.
void SetClip(SceneRenderer* renderer, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool replace) {
    if (renderer != nullptr) {
        renderer->SetClipRect(x0, y0, x1 - x0, y1 - y0, replace);
    }
}

}  // namespace

void Console::Draw(int left) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Batch2D* batch = m_setup.batch;
    TextRenderer* text = m_setup.textRenderer;
    if (!m_open || !m_font || !m_font->Face() || batch == nullptr || text == nullptr) {
        return;
    }
    Font& font = *m_font;
    const FontFace& face = *font.Face();
    m_lineHeight = int32_t(face.Ascent()) + int32_t(face.Descent());
    const int32_t lh = m_lineHeight;
    int32_t W = 0, viewHeight = 0;
    ViewSize(W, viewHeight);
    const int32_t H = m_height;
    const int32_t R = H - lh - 2;
    const int32_t V = lh > 0 ? R / lh : 0;
    const uint32_t a = m_backgroundAlpha & 0xffu;
    const bool opaque = a == 255;

    batch->ClearViewportRect();
    batch->UpdateViewport(true);
    SceneRenderer* renderer = batch->Renderer();
    const ClipRect saved = renderer != nullptr ? renderer->Clip() : ClipRect{};
    SetClip(renderer, 0, 0, W, H, true);

    batch->FillRect(0, 0, W, H, kPanelColour | a, opaque);
    batch->FillRect(0, R, W, 1, kSeparatorColour, opaque);
    const bool defaultEnvironment = m_setup.defaultEnvironment ? m_setup.defaultEnvironment() : true;
    if (!defaultEnvironment) {
        batch->FillRect(0, 0, W, R + 1, kPanelColour | a, opaque);
        batch->FillRect(0, R, W, 1, kSeparatorColour, opaque);
        batch->FillRect(0, R + 1, W, H - R - 1, kPanelColour | 0xffu, true);
    }

    text->DrawAlignedText(Bytes(m_label), m_label.size(), W - 2, R, font, 0, 2, 0xffffffffu, std::nullopt, true);
    const std::string prompt = "->";
    const int32_t textTop = R + 2 + face.Ascent() - face.BaselineOffset();
    text->DrawAlignedText(Bytes(prompt), prompt.size(), left + 4, textTop, font, 0, 0, kPromptColour, std::nullopt,
                          true);
    const int32_t promptWidth = Font::MeasureText(Bytes(prompt), prompt.size(), face, -1, true);
    m_inputBox[0] = left + promptWidth + 8;
    m_inputBox[1] = R + 2;
    m_inputBox[2] = W;
    m_inputBox[3] = H - 1;
    m_inputLine.m_cursorVisible = 1;
    DrawInputLine(m_inputLine, m_inputBox[0], m_inputBox[1], m_inputBox[2], m_inputBox[3], font,
                  m_historyBrowser.m_highlightLength, m_displayMask);

    if (!m_output.empty()) {
        const int32_t T = m_outputLineTotal;
        if (T > V) {
            const int32_t h = R - 8;
            const int32_t s = std::max(1, V * h / std::max(1, T - 1));
            int32_t t = (T - V - m_scrollOffset) * (h - s) / (T - V) + 4;
            if (t < 4) t = 4;
            if (t > h - s) t = h - s;
            const bool scrolled = m_scrollOffset != 0;
            batch->FillRect(W - kScrollBarWidth, 4, kScrollBarWidth, R - 8 - 4,
                            (scrolled ? kTrackScrolledColour : kTrackColour) | a, opaque);
            batch->FillRect(W - kScrollBarWidth, t, kScrollBarWidth, s,
                            (scrolled ? kThumbScrolledColour : kThumbColour) | a, opaque);
        }
        SetClip(renderer, 0, 0, W - kWrapMargin, R, true);
        int32_t passed = 0;
        int32_t bottom = R - 2;
        for (const ConsoleLine& line : m_output) {
            const int32_t n = line.wrappedLines;
            if (passed + n < m_scrollOffset) {
                passed += n;
                continue;
            }
            int32_t visibleHeight = line.height;
            int32_t visibleRows = n;
            if (passed < m_scrollOffset) {
                visibleHeight -= (m_scrollOffset - passed - 1) * lh;
                visibleRows -= m_scrollOffset - passed - 1;
            }
            if (visibleRows > 0) {
                const int32_t top = bottom - visibleHeight;
                const uint32_t colour = ConsoleMessageColour(line.type);
                if (line.text.find('\b') != std::string::npos) {
                    std::vector<std::string> pieces;
                    size_t i = 0;
                    while (i < line.text.size()) {
                        while (i < line.text.size() && line.text[i] == '\b') ++i;
                        const size_t start = i;
                        while (i < line.text.size() && line.text[i] != '\b') ++i;
                        if (i > start) pieces.push_back(line.text.substr(start, i - start));
                    }
                    if (!pieces.empty()) {
                        const int32_t column = (W - kWrapMargin) / int32_t(pieces.size());
                        for (size_t p = 0; p < pieces.size(); ++p) {
                            text->DrawAlignedText(Bytes(pieces[p]), pieces[p].size(), left + 4 + int32_t(p) * column,
                                                  top, font, column, 0, colour, std::nullopt, false);
                        }
                    }
                } else if (line.type == Unwrapped) {
                    text->DrawAlignedText(Bytes(line.text), line.text.size(), left + 4, top, font, 0, 0, colour,
                                          std::nullopt, false);
                } else {
                    text->DrawWrappedText(Bytes(line.text), line.text.size(), left + 4, top, font, W - left - 24,
                                          line.height, 0, 0, lh, std::nullopt, colour, std::nullopt, false);
                }
                bottom -= visibleHeight;
            }
            passed += n;
            if (bottom < 0) {
                break;
            }
        }
    }

    if (m_completionMenu) {
        m_completionMenu->SetMaxSize(-1, R - 1);
        int32_t w = 0, h = 0;
        if (m_completionMenu->MeasureRoot(w, h) && w > 0 && h > 0) {
            SetClip(renderer, 0, 0, W, H, true);
            m_completionMenu->Draw(m_inputBox[0], R - h, w, h);
        }
    }
    if (renderer != nullptr) {
        renderer->Clip() = saved;
    }
}

void Console::DrawInputLine(ConsoleLineEditor& line, int left, int top, int right, int bottom, Font& font,
                            int highlightLength, const std::function<void(std::string&, const std::string&)>& mask) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Batch2D* batch = m_setup.batch;
    TextRenderer* text = m_setup.textRenderer;
    if (batch == nullptr || text == nullptr || font.Face() == nullptr) {
        return;
    }
    const FontFace& face = *font.Face();
    std::string shown;
    if (mask) {
        mask(shown, line.Text());
    } else {
        shown = line.Text();
    }
    const int32_t cursor = std::clamp(line.Cursor(), 0, int32_t(shown.size()));
    const int32_t cx = Font::MeasureText(Bytes(shown), size_t(cursor), face, -1, true);
    const int32_t total = Font::MeasureText(Bytes(shown), shown.size(), face, -1, true);
    const int32_t bw = right - left;
    const int32_t m = bw / 5;
    int32_t& scroll = line.m_scrollX;
    if (scroll >= 1 && cx - scroll < m) {
        scroll = total < bw ? 0 : std::max(0, cx - 2 * m);
    } else if (cx - scroll > bw - m) {
        scroll = std::max(0, cx + 2 * m - bw);
    }
    SceneRenderer* renderer = batch->Renderer();
    const ClipRect saved = renderer != nullptr ? renderer->Clip() : ClipRect{};
    SetClip(renderer, left, top, right, bottom + 1, false);
    const int32_t textY = top + face.Ascent() - face.BaselineOffset();
    const int32_t x = left - scroll;
    if (line.HasSelection()) {
        const int32_t length = int32_t(shown.size());
        const int32_t lo = std::clamp(std::min(line.SelectionAnchor(), cursor), 0, length);
        const int32_t hi = std::clamp(std::max(line.SelectionAnchor(), cursor), 0, length);
        const int32_t lx = Font::MeasureText(Bytes(shown), size_t(lo), face, -1, true);
        const int32_t hx = Font::MeasureText(Bytes(shown), size_t(hi), face, -1, true);
        text->DrawAlignedText(Bytes(shown), size_t(lo), x, textY, font, 0, 0, line.m_textColour, std::nullopt, true);
        batch->FillRect(x + lx, textY, hx - lx, bottom - textY, line.m_selectionColour, false);
        text->DrawAlignedText(Bytes(shown) + lo, size_t(hi - lo), x + lx, textY, font, 0, 0, line.m_selectedTextColour,
                              std::nullopt, true);
        text->DrawAlignedText(Bytes(shown) + hi, size_t(length - hi), x + hx, textY, font, 0, 0, line.m_textColour,
                              std::nullopt, true);
    } else {
        text->DrawAlignedText(Bytes(shown), shown.size(), x, textY, font, 0, 0, line.m_textColour, std::nullopt, true);
    }
    if (highlightLength > 0 && highlightLength < int32_t(shown.size())) {
        text->DrawAlignedText(Bytes(shown), size_t(highlightLength), x, textY, font, 0, 0, line.m_prefixColour,
                              std::nullopt, true);
    }
    const uint64_t frame = m_setup.app != nullptr ? m_setup.app->m_frameCount : 0;
    if (line.m_cursorVisible && int32_t(frame % kCursorPeriod) >= kCursorShownFrom) {
        batch->FillRect(x + cx, top + 1, 1, bottom - 1 - (top + 1), line.m_textColour, true);
    }
    if (renderer != nullptr) {
        renderer->Clip() = saved;
    }
}

}  // namespace mrv
