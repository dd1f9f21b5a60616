// Measuring, line breaking, caret and hit tests of displayed text.
#include <algorithm>
#include <cstring>

#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextMarkup.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

// previous is the glyph before this one on the line, or -1 where no kerning applies, as at a
// line's start or after an image.
int32_t Advance(const FontFace& face, int32_t glyph, int32_t previous)
{
    const int32_t kern = previous >= 0 && face.HasKerning() ? face.Kerning(uint8_t(previous), uint8_t(glyph)) : 0;
    return face.Metrics(uint8_t(glyph)).advance + kern;
}

// The line step: the given height, else the face's; never 0.
int32_t LineStep(int32_t lineHeight, const FontFace& face)
{
    const int32_t h = lineHeight != 0 ? lineHeight : face.LineHeight();
    return h != 0 ? h : 1;
}

// Counts displayed characters, tag characters included: "<br>" is 4. Caret and hit-test indices
// use this count.
int32_t CountChars(const uint8_t* text, size_t length)
{
    int32_t n = 0;
    uint32_t code = 0;
    for (size_t pos = 0; pos < length; ++n) pos = DecodeDisplayChar(text, length, pos, code);
    return n;
}

bool EndsWithBreak(std::string_view s) { return s.size() >= 4 && s.substr(s.size() - 4) == "<br>"; }

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

int32_t Font::TabWidth(const FontFace& face) { return 4 * face.Metrics(77).advance; }

// A closed tag is one token, so WrapLines can't break inside it; a '<' with no '>' after it is an
// ordinary character. Needs t < length.
size_t Font::TokenEnd(const uint8_t* text, size_t length, size_t t, bool raw)
{
    if (!raw && text[t] == '<') {
        const void* close = std::memchr(text + t + 1, '>', length - t - 1);
        if (close != nullptr) return size_t(static_cast<const uint8_t*>(close) - text) + 1;
    }
    uint32_t code = 0;
    return DecodeDisplayChar(text, length, t, code);
}

int32_t Font::MeasureText(const uint8_t* text, size_t length, const FontFace& face, int32_t maxChars, bool raw)
{
    // maxChars counts decoded characters, those of tags included; the byte length serves as the
    // limit for -1 because a character takes at least one byte.
    const int64_t n = maxChars == -1 ? int64_t(length) : maxChars;
    if (n < 1) return 0;
    const int32_t tab = TabWidth(face);
    int32_t w = 0;
    int32_t p = -1;
    TagReader tags;
    int64_t count = 0;
    for (size_t pos = 0; count < n && pos < length; ++count) {
        const size_t start = pos;
        uint32_t code = 0;
        pos = DecodeDisplayChar(text, length, pos, code);
        const int32_t g = CodePointToCp1252(code);
        if (g == 9) {
            // Moves to the next tab stop: with stops every 28, a width of 30 becomes 56, and so
            // does exactly 28.
            if (tab > 0) w = tab * (w / tab + 1);
            continue;
        }
        if (!raw) {
            const TagReader::Step step = tags.Read(code, start, pos);
            // A tag's width is added when the reader reports it closed, so a count that ends
            // inside one leaves it out.
            if (step == TagReader::kInside) continue;
            if (step == TagReader::kClosed) {
                const uint8_t* content = text + tags.ContentStart();
                const size_t len = tags.ContentLength();
                int32_t entity = -1;
                switch (ClassifyTag(content, len, entity)) {
                case TagKind::Entity:
                    w += Advance(face, entity, p);
                    p = entity;
                    break;
                case TagKind::Image: {
                    int32_t width = 0;
                    if (InlineImageWidth(content, len, width)) {
                        w += width;
                        p = -1;
                    }
                    break;
                }
                case TagKind::Sprite: {
                    int32_t width = 0, height = 0;
                    if (len >= 8 && InlineSpriteSize(content, len, face, width, height)) {
                        w += width;
                        p = -1;
                    }
                    break;
                }
                // A style tag leaves p alone, so kerning carries across it.
                case TagKind::Style:
                    break;
                }
                continue;
            }
        }
        w += Advance(face, g, p);
        p = g;
    }
    return w;
}

// Measures one token from TokenEnd. previous carries the kerning state from token to token: a
// glyph or entity sets it, a break, image or sprite resets it to -1, and another tag leaves it as
// it was.
int32_t Font::MeasureToken(const uint8_t* token, size_t length, int32_t& previous, const FontFace& face)
{
    if (length >= 3 && token[0] == '<' && token[length - 1] == '>') {
        const uint8_t* content = token + 1;
        const size_t len = length - 2;
        if (len == 2 && std::memcmp(content, "br", 2) == 0) {
            previous = -1;
            return 0;
        }
        const int32_t entity = LookupTextEntity(content, len);
        if (entity >= 0) {
            const int32_t w = Advance(face, entity, previous);
            previous = entity;
            return w;
        }
        if (StartsWith(content, len, "img=")) {
            int32_t width = 0;
            InlineImageWidth(content, len, width);
            previous = -1;
            return width;
        }
        if (len >= 8 && StartsWith(content, len, "sprite=")) {
            int32_t width = 0, height = 0;
            InlineSpriteSize(content, len, face, width, height);
            previous = -1;
            return width;
        }
        return 0;
    }
    if (length == 2 && token[0] == '<' && token[1] == '>') {
        previous = -1;
        return 0;
    }
    if (length == 0) return 0;
    uint32_t code = 0;
    DecodeDisplayChar(token, length, 0, code);
    const int32_t g = CodePointToCp1252(code);
    const int32_t w = Advance(face, g, previous);
    previous = g;
    return w;
}

// Fills out with views into text, which must outlive them. Walks token by token, remembering in b
// the last place to break, in widthAtBreak the line's width through it, and in drop whether its
// space is cut off.
int32_t Font::WrapLines(TextLines& out, const uint8_t* text, size_t length, const FontFace& face, int32_t maxWidth,
                        bool dropBreakSpaces, bool raw)
{
    out.clear();
    if (length == 0) return 0;
    const bool hasMax = maxWidth > 0;
    auto emit = [&](size_t from, size_t to) {
        out.push_back(std::string_view(reinterpret_cast<const char*>(text) + from, to - from));
    };
    size_t s = 0;
    int32_t lineWidth = 0;
    int64_t b = -1;
    int32_t widthAtBreak = 0;
    size_t drop = 0;
    int32_t p = -1;
    for (size_t t = 0; t < length;) {
        const size_t e = TokenEnd(text, length, t, raw);
        const int32_t width = MeasureToken(text + t, e - t, p, face);
        const int32_t g = p;
        // The break tag stays at the end of its line, even with dropBreakSpaces; the caret and
        // hit-test code looks for it there.
        if (!raw && e - t == 4 && std::memcmp(text + t, "<br>", 4) == 0) {
            emit(s, t + 4);
            s = t + 4;
            lineWidth = 0;
            b = -1;
            t = e;
            continue;
        }
        if (width == 0 || !hasMax) {
            lineWidth += width;
            t = e;
            continue;
        }
        lineWidth += width;
        // Noted before the overflow test, so a space that itself overflows can be the break.
        if (g == 32) {
            b = int64_t(t);
            widthAtBreak = lineWidth;
            drop = dropBreakSpaces ? 1 : 0;
        }
        if (lineWidth > maxWidth) {
            if (b >= 0) {
                emit(s, size_t(b) + 1 - drop);
                s = size_t(b) + 1;
                // widthAtBreak includes the break character, so what remains is the width of the
                // text carried over. At 10 per glyph, a limit of 50 and break spaces dropped, "aaa
                // bbb" overflows at 60; "aaa" is emitted and 60 - 40 = 20 stays for "bb".
                lineWidth -= widthAtBreak;
            } else {
                emit(s, t);
                s = t;
                lineWidth = width;
            }
            p = -1;
            b = -1;
        }
        // Noted after the overflow test, so a hyphen that does not fit moves on rather than ending
        // the line; one that fits stays visible at the line's end.
        if (g == 45) {
            b = int64_t(t);
            widthAtBreak = lineWidth;
            drop = 0;
        }
        t = e;
    }
    if (s < length) emit(s, length);
    return int32_t(out.size());
}

int32_t Font::MeasureWrappedText(int32_t& lineCount, const uint8_t* text, size_t length, int32_t width,
                                 int32_t lineHeight, const FontFace& face, bool raw)
{
    TextLines lines;
    lineCount = WrapLines(lines, text, length, face, width, true, raw);
    // The last line counts its ascent and descent instead of a full step: 3 lines, step 12, ascent
    // 10 and descent 3 give 24 + 13 = 37.
    return LineStep(lineHeight, face) * (lineCount - 1) + face.Ascent() + face.Descent();
}

int32_t Font::MeasureWrappedHeight(const uint8_t* text, size_t length, int32_t width, int32_t lineHeight,
                                   const FontFace& face, bool raw)
{
    int32_t lines = 0;
    return MeasureWrappedText(lines, text, length, width, lineHeight, face, raw);
}

int32_t Font::MeasureWrappedWidth(const uint8_t* text, size_t length, int32_t width, const FontFace& face, bool raw)
{
    TextLines lines;
    WrapLines(lines, text, length, face, width, true, raw);
    int32_t widest = 0;
    for (std::string_view line : lines) widest = std::max(widest, MeasureText(Bytes(line), line.size(), face, -1, raw));
    return widest;
}

CaretPosition Font::GetCaretPosition(const uint8_t* text, size_t length, int32_t width, int32_t lineHeight,
                                     const FontFace& face, int32_t index, bool raw)
{
    const int32_t ascent = face.Ascent();
    if (index < 1 || length == 0) return {0, ascent};
    const int32_t total = CountChars(text, length);
    const int32_t k = std::min(index, total);
    TextLines lines;
    // Break spaces are kept so that the lines' character counts add up to the index in the whole
    // text.
    if (WrapLines(lines, text, length, face, width, false, raw) == 0) return {0, 0};
    int32_t before = 0;
    size_t line = 0;
    for (; line < lines.size(); ++line) {
        const int32_t c = CountChars(Bytes(lines[line]), lines[line].size());
        if (before + c > k || (line + 1 == lines.size() && k == total)) break;
        before += c;
    }
    line = std::min(line, lines.size() - 1);
    const std::string_view l = lines[line];
    std::string prefix;
    uint32_t code = 0;
    size_t pos = 0;
    for (int32_t i = 0; i < k - before && pos < l.size(); ++i) {
        pos = DecodeDisplayChar(Bytes(l), l.size(), pos, code);
        AppendUtf8CodePoint(code, prefix);
    }
    int32_t x = 0;
    if (EndsWithBreak(prefix)) {
        // WrapLines gives no line after a final "<br>", so the caret steps down to it here.
        ++line;
    } else {
        x = MeasureText(Bytes(prefix), prefix.size(), face, -1, raw);
    }
    return {x, int32_t(line) * LineStep(lineHeight, face) + ascent};
}

int32_t Font::HitTestWrappedText(const uint8_t* text, size_t length, int32_t maxWidth, int32_t lineHeight,
                                 const FontFace& face, int32_t x, int32_t y, bool raw)
{
    TextLines lines;
    const int32_t count = WrapLines(lines, text, length, face, maxWidth, false, raw);
    if (count == 0) return 0;
    const int32_t line = std::min(std::max(0, y) / LineStep(lineHeight, face), count - 1);
    const std::string_view l = lines[size_t(line)];
    const int32_t c = CountChars(Bytes(l), l.size());
    int32_t i = 0, f = 0, g = 0;
    if (x >= 1 && c > 0) {
        for (i = 1;; ++i) {
            f = MeasureText(Bytes(l), l.size(), face, i, raw);
            if (i == c || f >= x) break;
            g = f;
        }
    }
    // Puts the hit before the break tag, not after it, which would be the next line.
    if (i == c && EndsWithBreak(l)) i = c - 4;
    // Picks the nearer side of the character: at 10 per glyph, x = 14 gives i = 2, g = 10, f = 20,
    // and 4 < 6 steps back to 1; x = 16 stays at 2.
    if (x - g < f - x) i = std::max(0, i - 1);
    int32_t before = 0;
    for (int32_t j = 0; j < line; ++j) before += CountChars(Bytes(lines[size_t(j)]), lines[size_t(j)].size());
    return i + before;
}

}  // namespace mrv
