// InputFieldComponent (type 13): the editable text box. It takes the keyboard focus when
// clicked, edits its text with caret, selection and clipboard keys, masks it, restricts it to
// letters and digits, digits or an amount with a K or M suffix, scrolls a multi-line text and
// reports changes, submissions and refusals to the interface runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/text/EditableText.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/KeyboardFocus.h"

namespace mrv {

class Font;
class IKeyboardFocusHolder;

// Clipboard text read on the OS main thread for a paste; the field takes it on its next step.
struct ClipboardPaste {
    std::mutex mutex;
    bool ready = false;
    std::string text;
};

class InputFieldComponent : public InputFieldData, public IKeyboardFocus, public ITextFieldReport {
public:
    // Key codes of the keyboard capture.
    enum Key : int32_t {
        kSubmitKey = 13,
        kKeyA = 48,
        kKeyX = 65,
        kKeyC = 66,
        kKeyV = 67,
        kTab = 80,
        kReturn = 84,
        kBackspace = 85,
        kLeft = 96,
        kRight = 97,
        kUp = 98,
        kDown = 99,
        kDelete = 101,
        kHome = 102,
        kEnd = 103,
    };
    // Modifier bits: bit 0 extends the selection, bit 1 lets arrows through ignoreArrowKeys,
    // the value 4 alone is the shortcut modifier.
    static constexpr uint32_t kExtendModifier = 1;
    static constexpr uint32_t kArrowModifier = 2;
    static constexpr uint32_t kShortcutModifiers = 4;
    enum InputState : int32_t { kNormal = 0, kRefused = 1, kRefusalSeen = 2 };
    static constexpr uint16_t kRevealDraws = 100;
    static constexpr uint16_t kNormaliseRevealDraws = 60100;
    static constexpr float kCaretCycle = 1.2f;
    static constexpr float kCaretShown = 0.6f;

    InputFieldComponent(void* owner, uint16_t kind);
    ~InputFieldComponent() override;

    void HandleInput(ComponentInput& input, int32_t x, int32_t y) override;
    void Draw(ComponentDrawArgs& args) override;
    void SetActive(bool value) override;
    void SetInputMode(int32_t option, int32_t mode, int32_t length) override;

    std::string GetText() override;
    virtual void SetText(const std::string& text);
    virtual void ClearText();
    void GainFocus();
    void LoseFocus();
    bool HandleKey(const KeyInputEvent& event);
    void ClearChangeFlags() override { changed = submitted = 0; }
    // Modes 2 and 3: the value of the text; false when it does not parse.
    bool ParseValue(int32_t& value) const override;

    // What the interaction walk reports of the field.
    int32_t InputState() const override { return inputState; }
    void SetInputState(int32_t state) override { inputState = state; }
    bool Changed() const override { return changed != 0; }
    bool Submitted() const override { return submitted != 0; }

    // The keyboard focus face.
    std::shared_ptr<Component> GetComponent() override { return self.lock(); }
    bool IsOwnComponent(const Component* component) const override { return component == this; }
    void Tick() override
    {
        TakePendingPaste();
        ClearChangeFlags();
    }
    void OnFocusLost() override { LoseFocus(); }
    bool ContainsPoint(int32_t, int32_t) override { return false; }
    bool HandleKeyEvent(const KeyInputEvent& event) override { return HandleKey(event); }
    bool TakesKeyEvents() override { return true; }
    void OnFocusGained() override { GainFocus(); }

    bool IsMultiLine() const { return textStyle.maxLines >= 2; }
    int32_t CharacterCount() const { return int32_t(editText.Records().size()); }
    // The text area inside the background's borders, relative to the component.
    struct Area {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    Area TextArea() const;
    // Pen x of the caret at index i: the right edge of the character before it.
    int32_t CaretX(int32_t index) const;
    int32_t LineHeight() const;

    std::weak_ptr<Component> self;
    int32_t cursor = 0;
    EditableText editText;
    std::string utf8Text;
    uint8_t textDirty = 0;
    uint8_t swallowNextChar = 0;
    uint8_t focused = 0;
    int32_t inputState = kNormal;
    uint16_t revealCountdown = 0;
    int32_t firstVisibleChar = 0;
    int32_t selectionAnchor = 0;
    uint8_t changed = 0;
    uint8_t submitted = 0;
    float caretPhase = 0.0f;
    int32_t scrollY = 0;
    int32_t scrollVelocity = 0;
    // A paste waiting for the clipboard's text.
    std::shared_ptr<ClipboardPaste> pendingPaste;

private:
    IKeyboardFocusHolder* FocusHolder() const;
    std::shared_ptr<Font> LoadedFont() const;
    // Mask mode, reveal flag and face follow the field; false without a loaded font.
    bool SyncText(const std::shared_ptr<Font>& font);
    int32_t EffectiveMaxLines() const { return textStyle.maxLines == 0 ? 1 : textStyle.maxLines; }
    int32_t LineCount() const;
    int32_t LineTopOf(int32_t index) const;
    int32_t TextHeight() const;
    void ScrollToCursor();
    void ClampScroll();
    bool HasSelection() const { return cursor != selectionAnchor; }
    void DeleteSelection();
    void DeleteAt(int32_t index);
    void InsertTyped(uint32_t code);
    // Inserts the code points at the caret through the filter and the limits; false when
    // something was refused.
    bool InsertCodes(const uint32_t* codes, size_t count);
    bool InsertBytes(const uint8_t* bytes, size_t length);
    bool AfterInsert(int32_t before, const TextInsertResult& result);
    void Paste(const std::string& utf8);
    bool ApplyAmountRules(uint32_t code);
    void NormaliseAmount();
    // The selection to the clipboard; false (nothing copied) for a masked field.
    bool CopySelection() const;
    // The clipboard is touched on the OS main thread: a read lands in pendingPaste (at once on
    // that thread) and is inserted by TakePendingPaste while the field still has focus.
    void RequestPaste();
    void TakePendingPaste();
    void MoveFocusToNextField();
    // The caret to `to`; the anchor follows unless extending.
    void MoveCaret(int32_t to, bool extend);
    void DrawText(ComponentDrawArgs& args, Font& font, const Area& area, int32_t ox, int32_t oy);

    uint8_t losingFocus = 0;
};

}  // namespace mrv
