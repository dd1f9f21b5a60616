// The console's one-line text editor: typed characters, the editing and movement keys with
// their Control forms, the selection and copying it to the system clipboard. Positions are
// byte positions; typed characters are stored as Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class ConsoleLineEditor {
public:
    // Key codes the editor handles (macOS virtual keys and function-key characters).
    static constexpr int kKeyA = 0;
    static constexpr int kKeyX = 7;
    static constexpr int kKeyBackspace = 51;
    static constexpr int kKeyShift = 56;
    static constexpr int kKeyControl = 59;
    static constexpr int kKeyLeft = 0xF702;
    static constexpr int kKeyRight = 0xF703;
    static constexpr int kKeyForwardDelete = 0xF728;
    static constexpr int kKeyHome = 0xF729;
    static constexpr int kKeyEnd = 0xF72B;

    ConsoleLineEditor() { m_text.reserve(255); }

    // One UTF-16 code unit of a character event; units outside 32..191 (and 128) are dropped.
    bool InsertChar(int codeUnit);
    // True when the key-down was consumed.
    bool HandleKey(int key);
    void CopySelection() const;
    void WordLeft();
    void WordRight();
    void Backspace();
    void DeleteSelection();
    void InsertText(const std::string& bytes);
    void SetText(const std::string& bytes);
    void Clear();
    void SelectAll();

    const std::string& Text() const { return m_text; }
    int Cursor() const { return m_cursor; }
    int SelectionAnchor() const { return m_selectionAnchor; }
    bool Selecting() const { return m_selecting != 0; }
    // Shift released (the console's key-up handling).
    void SetSelecting(bool selecting) { m_selecting = selecting ? 1 : 0; }
    bool HasSelection() const { return m_selectionAnchor >= 0 && m_selectionAnchor != m_cursor; }

    int m_scrollX = 0;
    int m_cursor = 0;
    std::string m_text;
    int m_selectionAnchor = -1;
    uint8_t m_selecting = 0;
    uint8_t m_cursorVisible = 1;
    uint32_t m_textColour = 0xffffffff;
    uint32_t m_selectedTextColour = 0x000000ff;
    uint32_t m_selectionColour = 0x8080ffa0;
    uint32_t m_prefixColour = 0xff8080ff;

private:
    int Length() const { return int(m_text.size()); }
    // Clears m_selecting and deletes a non-empty selection; an empty one loses its anchor.
    // True when bytes were deleted.
    bool TakeSelection();
    void EraseRange(int from, int to);
    void DropAnchorUnlessSelecting();
};

}  // namespace mrv
