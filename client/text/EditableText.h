// The laid-out text of an input field: one record per character (its code page 1252 byte and
// pen position), kept up to date as text is inserted and erased, the wrap width, the face or
// the mask mode change; hit tests, line moves, the content width and UTF-8 output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mrv {

class FontFace;
class EditableText;

struct TextLayoutRecord {
    int32_t code = 0;  // code page 1252 byte; 10 a line break
    int32_t x = 0;     // pen x from the text's left, kerning included
    int32_t y = 0;     // top of the character's line
};
static_assert(sizeof(TextLayoutRecord) == 12);

// A range of records as drawn: mask mode and show-last flag as they apply to the range.
struct EditableTextRun {
    size_t begin = 0;
    size_t end = 0;
    const EditableText* owner = nullptr;
    int32_t maskMode = 0;
    bool showLast = false;

    bool Empty() const { return begin == end; }
    // Advance of the run's last character (0 for an empty run or a final line break).
    int32_t GetLastAdvance() const;
};

// New cursor index; status bit 0: at the limit on entry, stopped by a refusal, or trimmed to the
// line limit; bits 16-31: refused characters.
struct TextInsertResult {
    int32_t cursor = 0;
    uint32_t status = 0;
};

using CharacterFilter = std::function<bool(uint8_t byte)>;
bool AcceptAllFilter(uint8_t byte);

class EditableText {
public:
    static constexpr uint8_t kMaskByte = 42;  // "*"

    void SetFontFace(std::shared_ptr<FontFace> face);
    void SetWidth(int32_t width);
    void SetMaskMode(int32_t mode);
    void SetShowLast(bool show) { m_showLast = show; }
    // Lays out records [first, end); incremental stops at the next hard line break.
    void MeasureRange(size_t first, size_t end, bool incremental);

    // Limits of 0 are none.
    TextInsertResult Insert(const uint8_t* bytes, size_t length, int32_t cursor, const CharacterFilter& filter,
                            bool stopOnRefusal, int32_t characterLimit, int32_t lineLimit);
    TextInsertResult InsertAll(const uint8_t* bytes, size_t length, int32_t cursor, int32_t characterLimit,
                               int32_t lineLimit);
    TextInsertResult InsertCodePoints(const uint32_t* codes, size_t count, int32_t cursor, const CharacterFilter& filter,
                                      int32_t characterLimit, int32_t lineLimit);
    int32_t EraseAt(int32_t index);
    int32_t EraseRange(int32_t a, int32_t b);

    int32_t HitTest(int32_t px, int32_t py) const;
    int32_t MoveByLines(int32_t index, int32_t lines) const;
    int32_t GetContentWidth() const;
    void ToUtf8(std::string& out) const;
    EditableTextRun GetRun(int32_t a, int32_t b) const;

    // Advance of a code as laid out (masked, tab and zero-advance rules), and in clear.
    int32_t DisplayAdvance(int32_t code) const;
    int32_t PlainAdvance(int32_t code) const;
    int32_t KerningBefore(int32_t previous, int32_t code) const;

    const std::shared_ptr<FontFace>& Face() const { return m_face; }
    const std::vector<TextLayoutRecord>& Records() const { return m_records; }
    int32_t Width() const { return m_wrapWidth; }
    int32_t MaskMode() const { return m_maskMode; }
    bool ShowLast() const { return m_showLast; }

private:
    struct Pen {
        int32_t x = 0, y = 0, advance = 0, previous = 0;
    };
    Pen StartAt(size_t index) const;
    // Places a record of code c after the pen (layout step 2's placement of a character).
    void Place(TextLayoutRecord& r, Pen& pen) const;
    int32_t LineHeight() const;
    int32_t LineCount() const;

    std::shared_ptr<FontFace> m_face;
    int32_t m_wrapWidth = 0;
    int32_t m_maskMode = 0;
    bool m_showLast = false;
    std::vector<TextLayoutRecord> m_records;
};

}  // namespace mrv
