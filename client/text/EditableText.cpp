// Layout records of input text.
#include "client/text/EditableText.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "client/text/FontFace.h"
#include "client/text/TextMarkup.h"
#include "core/text/TextConvert.h"

namespace mrv {

bool AcceptAllFilter(uint8_t) { return true; }

// Width of the run's last character as it is shown: zero for a line feed, the mask's width if it
// is hidden, and its own width in mode 1 when showLast is set.
int32_t EditableTextRun::GetLastAdvance() const
{
    if (Empty() || owner == nullptr) return 0;
    const int32_t code = owner->Records()[end - 1].code;
    if (code == 10) return 0;
    if (maskMode == 2 || (maskMode == 1 && !showLast)) return owner->PlainAdvance(EditableText::kMaskByte);
    return owner->PlainAdvance(code);
}

int32_t EditableText::LineHeight() const { return m_face ? m_face->LineHeight() : 0; }

// A character without a width of its own in the face takes the width of a space, and a tab takes
// three: with a space of 8, a tab is 24.
int32_t EditableText::PlainAdvance(int32_t code) const
{
    if (code == 10 || m_face == nullptr) return 0;
    const int32_t a = m_face->Metrics(uint8_t(code)).advance;
    if (a != 0) return a;
    const int32_t space = m_face->Metrics(32).advance;
    return code == 9 ? 3 * space : space;
}

// Layout uses the mask's width in both mask modes, even while the last character is shown, so
// showing or hiding it moves no record.
int32_t EditableText::DisplayAdvance(int32_t code) const
{
    if (code == 10) return 0;
    return PlainAdvance(m_maskMode == 1 || m_maskMode == 2 ? kMaskByte : code);
}

int32_t EditableText::KerningBefore(int32_t previous, int32_t code) const
{
    if (m_face == nullptr) return 0;
    // Masked text is spaced as a row of equal mask characters, so the real characters do not show
    // through in the spacing.
    if (m_maskMode == 1 || m_maskMode == 2) return m_face->Kerning(kMaskByte, kMaskByte);
    return m_face->Kerning(uint8_t(previous), uint8_t(code));
}

void EditableText::SetFontFace(std::shared_ptr<FontFace> face)
{
    if (face == m_face) return;
    m_face = std::move(face);
    MeasureRange(0, m_records.size(), false);
}

void EditableText::SetWidth(int32_t width)
{
    // Without a face the new width is not stored, so the face has to be set first.
    if (m_face == nullptr || width == m_wrapWidth) return;
    m_wrapWidth = width;
    MeasureRange(0, m_records.size(), false);
}

void EditableText::SetMaskMode(int32_t mode)
{
    if (mode == m_maskMode) return;
    m_maskMode = mode;
    MeasureRange(0, m_records.size(), false);
}

// Rebuilds the pen as it stood after the record before index, so measuring can resume in mid-text.
// Index 0 gives the starting pen.
EditableText::Pen EditableText::StartAt(size_t index) const
{
    Pen pen;
    if (index > 0 && index <= m_records.size()) {
        const TextLayoutRecord& r = m_records[index - 1];
        pen = {r.x, r.y, DisplayAdvance(r.code), r.code};
    }
    return pen;
}

// Places one record after the previous one and moves the pen on to it. pen.x is the left edge of
// the last record, not its end, so the advance is added here.
void EditableText::Place(TextLayoutRecord& r, Pen& pen) const
{
    r.x = pen.x + pen.advance + KerningBefore(pen.previous, r.code);
    r.y = pen.y;
    pen.advance = DisplayAdvance(r.code);
    // Wrapping is by character, not by word. At a wrap width of 100, a character of width 8 at x =
    // 96 would end at 104 and goes to x = 0 on the next line. A first character wider than the
    // wrap width also moves down a line.
    if (r.x + pen.advance > m_wrapWidth) {
        r.x = 0;
        pen.y += LineHeight();
        r.y = pen.y;
    }
    pen.x = r.x;
    pen.previous = r.code;
}

// Lays out records from first on, relying on the record before it being right already. The
// incremental form is for edits: it works only up to the next line feed.
void EditableText::MeasureRange(size_t first, size_t end, bool incremental)
{
    if (m_face == nullptr || m_records.empty()) return;
    end = std::min(end, m_records.size());
    Pen pen = StartAt(first);
    for (size_t i = first; i < end; ++i) {
        TextLayoutRecord& r = m_records[i];
        if (r.code == 10) {
            pen.y += LineHeight();
            if (incremental) {
                // A line feed restarts x at 0, so an edit before it can only move the later text
                // up or down. If the line feed was at y = 16 and now belongs at 32, everything
                // from it onwards moves by 16 and keeps its x.
                const int32_t delta = pen.y - r.y;
                if (delta != 0) {
                    for (size_t j = i; j < end; ++j) m_records[j].y += delta;
                }
                return;
            }
            r.x = 0;
            r.y = pen.y;
            pen.x = 0;
            pen.advance = 0;
            continue;
        }
        Place(r, pen);
    }
}

// Reads only the last record, so the layout must be up to date. With a line height of 16 and a
// last y of 32 the result is 3. A line feed is placed on the line it opens, so a trailing one
// counts as a line.
int32_t EditableText::LineCount() const
{
    if (m_records.empty()) return 0;
    const int32_t l = LineHeight() != 0 ? LineHeight() : 1;
    return (m_records.back().y + l) / l;
}

// Returns the new cursor and a status: bit 0 means that a limit or a refusal stopped or trimmed
// the text, and the upper 16 bits count refused characters. A limit of 0 means none.
TextInsertResult EditableText::InsertCodePoints(const uint32_t* codes, size_t count, int32_t cursor,
                                                const CharacterFilter& filter, int32_t characterLimit, int32_t lineLimit)
{
    const size_t n = m_records.size();
    cursor = std::clamp<int32_t>(cursor, 0, int32_t(n));
    if (characterLimit > 0 && n >= size_t(characterLimit)) return {cursor, 1};
    const size_t room = characterLimit > 0 ? size_t(characterLimit) - n : count;
    m_records.reserve(n + std::min(room, count));
    const int32_t begin = cursor;
    Pen pen = StartAt(size_t(cursor));
    uint32_t status = 0;
    for (size_t i = 0; i < count && i < room; ++i) {
        const uint8_t b = uint8_t(CodePointToCp1252(codes[i]));
        if (!filter(b)) {
            // Characters accepted before the refusal stay, so the text behind them has to be
            // measured again before returning.
            MeasureRange(size_t(cursor), m_records.size(), true);
            return {cursor, 0x10001};
        }
        TextLayoutRecord r{b, 0, 0};
        if (b == 10) {
            pen.y += LineHeight();
            r.y = pen.y;
            pen = {0, pen.y, 0, b};
        } else {
            Place(r, pen);
        }
        m_records.insert(m_records.begin() + cursor, r);
        ++cursor;
    }
    MeasureRange(size_t(cursor), m_records.size(), true);
    if (lineLimit > 0) {
        // Takes inserted characters off again, last one first, until the text fits. It stops at
        // begin, so earlier text stays even if it was already over the limit. Measuring inside the
        // loop is needed because LineCount reads the last record's y.
        while (LineCount() > lineLimit && cursor > begin) {
            m_records.erase(m_records.begin() + (cursor - 1));
            --cursor;
            MeasureRange(size_t(cursor), m_records.size(), true);
            status |= 1;
        }
    }
    return {cursor, status};
}

TextInsertResult EditableText::Insert(const uint8_t* bytes, size_t length, int32_t cursor,
                                      const CharacterFilter& filter, bool stopOnRefusal, int32_t characterLimit,
                                      int32_t lineLimit)
{
    if (characterLimit > 0 && m_records.size() >= size_t(characterLimit)) {
        return {std::clamp<int32_t>(cursor, 0, int32_t(m_records.size())), 1};
    }
    // Decoded as the input field reads text: a lead byte below 0xC0 is one byte.
    std::vector<uint32_t> codes;
    codes.reserve(length);
    for (size_t pos = 0; pos < length;) {
        const uint8_t lead = bytes[pos];
        const size_t need = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : 3;
        uint32_t value = 0;
        // A sequence cut off by the end of the input gives code 0 for its lead byte, and decoding
        // goes on with the next byte.
        if (pos + need > length) {
            pos += 1;
        } else if (need == 1) {
            value = lead & 0x7F;
            pos += 1;
        } else if (need == 2) {
            // Five bits of the lead byte and six of the next are joined: 0xC3 0xA9 gives 0xC0 |
            // 0x29 = 0xE9.
            value = uint32_t(lead & 0x1F) << 6 | uint32_t(bytes[pos + 1] & 0x3F);
            pos += 2;
        } else {
            value = uint32_t(lead & 0x0F) << 12 | uint32_t(bytes[pos + 1] & 0x3F) << 6 | uint32_t(bytes[pos + 2] & 0x3F);
            pos += 3;
        }
        codes.push_back(value);
    }
    if (stopOnRefusal) {
        return InsertCodePoints(codes.data(), codes.size(), cursor, filter, characterLimit, lineLimit);
    }
    // Without stopping, refused characters are counted and left out.
    std::vector<uint32_t> kept;
    kept.reserve(codes.size());
    uint32_t refusals = 0;
    const size_t n = m_records.size();
    const size_t room = characterLimit > 0 && n < size_t(characterLimit) ? size_t(characterLimit) - n : codes.size();
    for (uint32_t code : codes) {
        // Only accepted characters use up room. Once it is full the loop ends, so later characters
        // are neither tested nor counted as refused.
        if (kept.size() >= room) break;
        if (filter(uint8_t(CodePointToCp1252(code)))) {
            kept.push_back(code);
        } else {
            ++refusals;
        }
    }
    // The characters have passed the filter already, so it is not asked a second time.
    TextInsertResult r = InsertCodePoints(kept.data(), kept.size(), cursor, AcceptAllFilter, characterLimit, lineLimit);
    r.status |= refusals << 16;
    return r;
}

TextInsertResult EditableText::InsertAll(const uint8_t* bytes, size_t length, int32_t cursor, int32_t characterLimit,
                                         int32_t lineLimit)
{
    return Insert(bytes, length, cursor, AcceptAllFilter, false, characterLimit, lineLimit);
}

// Takes the ends in either order and clamps them: 7 and 3 on 5 records erase records 3 and 4. The
// result is the cursor position where the gap closed.
int32_t EditableText::EraseRange(int32_t a, int32_t b)
{
    const int32_t count = int32_t(m_records.size());
    const int32_t lo = std::clamp(std::min(a, b), 0, count);
    const int32_t hi = std::clamp(std::max(a, b), 0, count);
    m_records.erase(m_records.begin() + lo, m_records.begin() + hi);
    MeasureRange(size_t(lo), m_records.size(), true);
    return lo;
}

int32_t EditableText::EraseAt(int32_t index)
{
    if (index < 0 || size_t(index) >= m_records.size()) return index;
    return EraseRange(index, index + 1);
}

// Finds the line first, then the record under px on it. Points beyond the wrap width or below the
// text give the end of the text.
int32_t EditableText::HitTest(int32_t px, int32_t py) const
{
    if (px < 0 || py < 0 || m_face == nullptr) return 0;
    const int32_t count = int32_t(m_records.size());
    if (px > m_wrapWidth) return count;
    if (count == 0) return 0;
    const int32_t l = LineHeight();
    for (int32_t i = 0; i < count; ++i) {
        const TextLayoutRecord& r = m_records[size_t(i)];
        if (r.y + l < py) continue;
        if (r.y > py) break;
        // The first record starting right of px shows that the one before it is meant: with
        // records at x = 0, 8 and 16, px = 10 gives 1.
        if (r.x > px) return i == 0 ? 0 : i - 1;
        if (i == count - 1) break;
        // On the last record of a line no later one can decide, so its own right edge does: inside
        // gives the record, beyond it the position after.
        if (m_records[size_t(i) + 1].y != r.y) return r.x + DisplayAdvance(r.code) > px ? i : i + 1;
    }
    const TextLayoutRecord& last = m_records.back();
    if (last.x > px || last.x + DisplayAdvance(last.code) < px || last.y > py) return count;
    return py <= last.y + l ? count - 1 : count;
}

// Moves a cursor up or down and keeps it as near as possible to its old x. Position j lies at the
// right edge of record j - 1, and a change of y between neighbouring records counts as one line.
int32_t EditableText::MoveByLines(int32_t index, int32_t lines) const
{
    const int32_t count = int32_t(m_records.size());
    if (m_face == nullptr || count == 0 || index < 0 || index > count) return 0;
    if (lines == 0) return index;
    auto right = [&](int32_t r) { return m_records[size_t(r)].x + DisplayAdvance(m_records[size_t(r)].code); };
    int32_t cx = 0, y = 0;
    if (index > 0) {
        cx = right(index - 1);
        y = m_records[size_t(index) - 1].y;
    } else if (lines < 0) {
        return 0;
    }
    const int32_t target = std::abs(lines);
    const int32_t step = lines > 0 ? 1 : -1;
    int32_t counted = 0, best = -1, bestDistance = INT_MAX;
    for (int32_t j = index + step; lines > 0 ? j <= count : j >= 1; j += step) {
        const int32_t ry = m_records[size_t(j) - 1].y;
        if (ry != y) {
            if (counted + 1 > target) return best;
            ++counted;
            y = ry;
        }
        if (counted == target) {
            const int32_t d = std::abs(right(j - 1) - cx);
            // Right edges run in one direction along a line, so once the distance stops shrinking
            // no later position can be nearer.
            if (best >= 0 && d >= bestDistance) return best;
            best = j;
            bestDistance = d;
        }
    }
    if (lines > 0) return count;
    if (counted < target) {
        // Position 0 is one line above a first record that wrapped.
        return 0;
    }
    // Position 0 has no record before it, so the loop never tries it. Its x is 0, which makes cx
    // its distance: with cx = 3 and a nearest right edge at 8, 3 is less than 5 and 0 wins.
    const int32_t startLine = counted + (m_records[0].y != 0 ? 1 : 0);
    return startLine == target && cx < bestDistance ? 0 : best;
}

int32_t EditableText::GetContentWidth() const
{
    if (m_records.empty()) return 0;
    const TextLayoutRecord& last = m_records.back();
    const int32_t l = LineHeight() != 0 ? LineHeight() : 1;
    if ((last.y + l) / l == 1) return last.x + DisplayAdvance(last.code);
    int32_t widest = 0;
    for (size_t i = 0; i < m_records.size(); ++i) {
        // Only the last record of each line is measured, as it reaches furthest right.
        if (i + 1 == m_records.size() || m_records[i + 1].y != m_records[i].y) {
            widest = std::max(widest, m_records[i].x + DisplayAdvance(m_records[i].code));
        }
    }
    return widest;
}

void EditableText::ToUtf8(std::string& out) const
{
    out.clear();
    size_t length = 0;
    for (const TextLayoutRecord& r : m_records) {
        const uint32_t cp = Cp1252CodePoint(uint8_t(r.code));
        // Adds up the encoded size first, so that the string is allocated once. A byte without a
        // code point counts as one, because it is written below as a question mark.
        length += cp == 0 || cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    }
    out.reserve(length);
    for (const TextLayoutRecord& r : m_records) {
        const uint32_t cp = Cp1252CodePoint(uint8_t(r.code));
        AppendUtf8CodePoint(cp == 0 ? 63 : cp, out);
    }
}

EditableTextRun EditableText::GetRun(int32_t a, int32_t b) const
{
    const int32_t count = int32_t(m_records.size());
    EditableTextRun run;
    run.owner = this;
    run.maskMode = m_maskMode;
    if (a != b && a >= 0 && b >= 0 && a <= count && b <= count) {
        run.begin = size_t(std::min(a, b));
        run.end = size_t(std::max(a, b));
        const bool toEnd = run.end == size_t(count);
        // Mode 1 can show only the last character of the whole text. A run that ends earlier is
        // therefore passed on as mode 2, fully masked: with 5 records, 0 to 3 becomes mode 2,
        // while 2 to 5 stays mode 1.
        run.maskMode = m_maskMode == 1 && !toEnd ? 2 : m_maskMode;
        run.showLast = toEnd && m_showLast;
    }
    return run;
}

}  // namespace mrv
