// Input field: focus, keys, amount rules, masking, the clipboard, scrolling and drawing.
#include "client/ui/components/InputFieldComponent.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "app/system/Clipboard.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/TextRenderer.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/EntryDrawing.h"
#include "client/ui/components/TypedCharacterFilter.h"
#include "core/text/TextConvert.h"
#include "platform/MainQueue.h"

namespace mrv {

namespace {

// Wide enough that a single-line text never wraps.
constexpr int32_t kUnwrappedWidth = 0x3FFFFFFF;

// Tests upper case only, so typed input goes through Upper first. ApplyAmountRules stores the
// suffix in upper case, which is why record codes can be compared here without conversion.
bool IsSuffix(uint32_t c) { return c == 'K' || c == 'M'; }
uint32_t Upper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

InputFieldComponent::InputFieldComponent(void* owner_, uint16_t kind_) : InputFieldData(owner_, kind_)
{
    maxLength = kDefaultMaxLength;
}

InputFieldComponent::~InputFieldComponent()
{
    if (focused) {
        if (inputMode == 3) {
            // Cleared before the call because NormaliseAmount pads and trims the zeros only in a
            // field without focus.
            focused = 0;
            NormaliseAmount();
        }
        focused = 0;
        if (IKeyboardFocusHolder* holder = FocusHolder()) {
            // Set before the holder is told, so that a call back into LoseFocus during destruction
            // returns at once.
            losingFocus = 1;
            holder->ClearKeyboardFocus();
        }
    }
}

IKeyboardFocusHolder* InputFieldComponent::FocusHolder() const
{
    IComponentServices* services = ComponentServices(client);
    return services != nullptr ? services->ComponentFocusHolder() : nullptr;
}

std::shared_ptr<Font> InputFieldComponent::LoadedFont() const
{
    IComponentServices* services = ComponentServices(client);
    return services != nullptr ? services->ComponentFont(textStyle.fontId) : nullptr;
}

// Brings the layout object in line with the field's mask, reveal and font settings, and must
// succeed before anything is measured or drawn. A single-line text gets its width here; a
// multi-line one gets it in HandleInput, which knows whether the scroll bar takes up room.
bool InputFieldComponent::SyncText(const std::shared_ptr<Font>& font)
{
    if (font == nullptr || font->Face() == nullptr) return false;
    editText.SetMaskMode(inputOption);
    editText.SetShowLast(revealCountdown != 0);
    editText.SetFontFace(font->Face());
    if (!IsMultiLine()) editText.SetWidth(kUnwrappedWidth);
    return true;
}

void InputFieldComponent::SetInputMode(int32_t option, int32_t mode, int32_t length)
{
    InputFieldData::SetInputMode(option, mode, length);
    editText.SetMaskMode(option);
}

void InputFieldComponent::SetActive(bool value)
{
    active = value ? 1 : 0;
    if (!value && focused) LoseFocus();
}

// Returns the text rectangle relative to the field: the background's borders are taken off, then a
// 2 pixel margin on each side. A field 200 wide with left and right borders of 5 gives left 7 and
// width 186. Borders that together would fill the field are ignored for that axis.
InputFieldComponent::Area InputFieldComponent::TextArea() const
{
    int32_t left = background.borderLeft, right = background.borderRight;
    int32_t top = background.borderTop, bottom = background.borderBottom;
    if (left + right == 0 || left + right >= width) left = right = 0;
    if (top + bottom == 0 || top + bottom >= height) top = bottom = 0;
    return {left + 2, top + 2, width - left - right - 4, height - top - bottom - 4};
}

int32_t InputFieldComponent::LineHeight() const
{
    const std::shared_ptr<FontFace>& face = editText.Face();
    return face != nullptr ? face->LineHeight() : 0;
}

// The index is a position between characters, so the caret sits at the right edge of the character
// before it: index 3 reads record 2. After a line break the caret starts again at x 0. An index
// past the end is treated as the end.
int32_t InputFieldComponent::CaretX(int32_t index) const
{
    const auto& records = editText.Records();
    if (index <= 0 || records.empty()) return 0;
    const TextLayoutRecord& r = records[size_t(std::min<int32_t>(index, int32_t(records.size())) - 1)];
    return r.code == 10 ? 0 : r.x + editText.DisplayAdvance(r.code);
}

// Unlike CaretX this reads the record at the index itself, so a caret at the start of a wrapped
// line gets that line's top. At the end of the text there is no such record and the last one
// stands in.
int32_t InputFieldComponent::LineTopOf(int32_t index) const
{
    const auto& records = editText.Records();
    if (records.empty()) return 0;
    if (index < int32_t(records.size())) return records[size_t(std::max(index, 0))].y;
    return records.back().y;
}

int32_t InputFieldComponent::LineCount() const
{
    const auto& records = editText.Records();
    // At least 1, because LineHeight is 0 until a font face is set and the next line divides by
    // it. A last record at y 40 with 20 pixel lines gives 3 lines; an empty text has 0.
    const int32_t l = std::max(LineHeight(), 1);
    return records.empty() ? 0 : records.back().y / l + 1;
}

int32_t InputFieldComponent::TextHeight() const { return LineCount() * LineHeight(); }

// The furthest scroll puts the last line at the top of the area, not at its bottom, so a text can
// be scrolled further than is needed to show its end.
void InputFieldComponent::ClampScroll()
{
    const int32_t last = editText.Records().empty() ? 0 : editText.Records().back().y;
    scrollY = std::clamp(scrollY, 0, std::max(last, 0));
}

void InputFieldComponent::ScrollToCursor()
{
    cursor = std::clamp(cursor, 0, CharacterCount());
    const Area area = TextArea();
    if (!IsMultiLine()) {
        // The caret has reached the left edge of the view. Stepping the view back by one shows the
        // character before the caret, the one that Left or Backspace would act on next.
        if (cursor == firstVisibleChar && cursor != 0) {
            --firstVisibleChar;
            return;
        }
        const int32_t caretX = CaretX(cursor);
        int32_t i = firstVisibleChar > cursor ? 0 : firstVisibleChar;
        // Finds the first start, going right, from which the caret still fits in the area. With 10
        // pixel characters, an area 100 wide and the caret at 25, caretX is 250 and the loop stops
        // at 15. A caret left of the view restarts the search from 0.
        for (; i < cursor; ++i) {
            if (caretX - CaretX(i) <= area.width) break;
        }
        firstVisibleChar = i;
        return;
    }
    if (cursor == 0) {
        scrollY = 0;
        return;
    }
    const int32_t top = LineTopOf(cursor);
    if (top < scrollY) scrollY = top;
    // Scrolls just far enough to put the caret's line at the bottom edge. A line at 60 that is 20
    // high, in an area 50 high with no scroll, gives 60 + 20 - 50 = 30.
    if (top + LineHeight() > scrollY + area.height) scrollY = top + LineHeight() - area.height;
    ClampScroll();
}

// The UTF-8 copy is rebuilt only when textDirty is set. Code that changes editText must set that
// flag or refresh utf8Text itself, or callers keep getting the old text.
std::string InputFieldComponent::GetText()
{
    if (textDirty) {
        editText.ToUtf8(utf8Text);
        textDirty = 0;
    }
    return utf8Text;
}

void InputFieldComponent::SetText(const std::string& text)
{
    // An equal text leaves focus, caret and selection alone, so setting the same value repeatedly
    // does not disturb someone who is typing.
    if (text == GetText()) return;
    if (focused) LoseFocus();
    editText.EraseRange(0, CharacterCount());
    // Must be reset before Paste, which first deletes the selection and then inserts at the
    // cursor; old indices would point into text that has just been erased.
    cursor = selectionAnchor = firstVisibleChar = 0;
    changed = submitted = 0;
    Paste(text);
    // A text set for the field is not the user's change.
    changed = 0;
    // Reads the text back from the layout instead of storing the argument, since the mode's filter
    // and the length limit may have dropped some of it.
    editText.ToUtf8(utf8Text);
    textDirty = 0;
}

void InputFieldComponent::ClearText()
{
    if (focused) LoseFocus();
    if (focused) LoseFocus();
    editText.EraseRange(0, CharacterCount());
    utf8Text.clear();
    textDirty = 0;
    cursor = selectionAnchor = firstVisibleChar = 0;
    changed = submitted = 0;
}

void InputFieldComponent::GainFocus()
{
    if (focused) return;
    focused = 1;
    caretPhase = 0.0f;
    inputState = kNormal;
    cursor = selectionAnchor = CharacterCount();
    ScrollToCursor();
}

// Gives up the keyboard focus and puts the caret back to the start; GainFocus later moves it to
// the end. `focused` is cleared before NormaliseAmount runs, because an amount is tidied only once
// editing has ended.
void InputFieldComponent::LoseFocus()
{
    // The holder tells the focus that it lost it: that call lands here again.
    if (losingFocus) return;
    losingFocus = 1;
    focused = 0;
    if (IKeyboardFocusHolder* holder = FocusHolder()) holder->ClearKeyboardFocus();
    cursor = selectionAnchor = 0;
    if (inputMode == 3) NormaliseAmount();
    losingFocus = 0;
}

// Removes the half-open range from the lower to the higher of cursor and anchor, whichever way the
// selection was made, and leaves both at its start. Without a selection it changes nothing, so the
// insertion paths call it unconditionally.
void InputFieldComponent::DeleteSelection()
{
    if (!HasSelection()) return;
    const int32_t a = std::min(cursor, selectionAnchor), b = std::max(cursor, selectionAnchor);
    editText.EraseRange(a, b);
    cursor = selectionAnchor = a;
    textDirty = 1;
    changed = 1;
}

void InputFieldComponent::DeleteAt(int32_t index)
{
    // Makes Delete at the end of the text do nothing, without marking the field as changed.
    if (index < 0 || index >= CharacterCount()) return;
    editText.EraseAt(index);
    cursor = selectionAnchor = index;
    textDirty = 1;
    changed = 1;
}

bool InputFieldComponent::InsertCodes(const uint32_t* codes, size_t count)
{
    const int32_t mode = inputMode;
    const CharacterFilter filter = [mode](uint8_t b) { return TypedCharacterFilter::Accept(mode, Cp1252CodePoint(b)); };
    const int32_t before = cursor;
    const TextInsertResult r =
        editText.InsertCodePoints(codes, count, cursor, filter, LimitLength(maxLength), EffectiveMaxLines());
    return AfterInsert(before, r);
}

// Shared end of both insertion paths. An insertion can be partly taken: the caret moves past what
// went in, and the field is still marked refused if the status has bit 0 set or a count in its
// upper 16 bits. The return value tells only about that refusal, not about an amount that
// NormaliseAmount finds too large.
bool InputFieldComponent::AfterInsert(int32_t before, const TextInsertResult& r)
{
    if (r.cursor != before) {
        // The countdown that shows the last character of a masked text starts only for input at
        // the end, since that is the character shown.
        if (r.cursor == CharacterCount()) revealCountdown = kRevealDraws;
        textDirty = 1;
        changed = 1;
        cursor = r.cursor;
    }
    const bool refused = (r.status & 1) != 0 || (r.status >> 16) != 0;
    if (refused) inputState = kRefused;
    selectionAnchor = cursor;
    ScrollToCursor();
    if (inputMode == 3) NormaliseAmount();
    return !refused;
}

bool InputFieldComponent::InsertBytes(const uint8_t* bytes, size_t length)
{
    const int32_t mode = inputMode;
    const CharacterFilter filter = [mode](uint8_t b) { return TypedCharacterFilter::Accept(mode, Cp1252CodePoint(b)); };
    const int32_t before = cursor;
    TextInsertResult r =
        editText.Insert(bytes, length, cursor, filter, false, LimitLength(maxLength), EffectiveMaxLines());
    // Characters cut by the length limit are refused too (read as the insertion reads them).
    size_t offered = 0;
    // Counts the characters offered by stepping over lead bytes of 1, 2 or 3 bytes. If 5 are
    // offered, 3 go in and the filter turned none away, taken is 3 and the status gets its refused
    // bit.
    for (size_t pos = 0; pos < length; ++offered) pos += bytes[pos] < 0xC0 ? 1 : bytes[pos] < 0xE0 ? 2 : 3;
    const size_t taken = size_t(std::max(r.cursor - before, 0)) + (r.status >> 16);
    if (taken < offered) r.status |= 1;
    return AfterInsert(before, r);
}

// The selection goes first, so the amount rules judge the text that remains. It stays deleted even
// if the character is then refused.
void InputFieldComponent::InsertTyped(uint32_t code)
{
    DeleteSelection();
    if (inputMode == 3 && ApplyAmountRules(code)) return;
    InsertCodes(&code, 1);
}

// Inserts at the cursor in place of the selection. An amount is split: everything but its last
// character goes in as bytes, then the last one goes through ApplyAmountRules. From "1500k",
// "1500" is inserted first and the k then becomes the suffix K.
void InputFieldComponent::Paste(const std::string& utf8)
{
    DeleteSelection();
    if (utf8.empty()) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t length = utf8.size();
    uint32_t last = 0;
    if (inputMode == 3) {
        // An amount's last character goes through the suffix rules first.
        size_t start = 0;
        for (size_t pos = 0; pos < utf8.size();) {
            start = pos;
            const size_t was = pos;
            last = DecodeUtf8Char(bytes, pos, utf8.size());
            // Moves on by one byte when the decoder makes no progress, so that malformed input
            // cannot hang the loop.
            if (pos == was) ++pos;
        }
        length = start;
    }
    if (inputMode == 3 && length != 0 && cursor == CharacterCount() && CharacterCount() != 0 &&
        IsSuffix(uint32_t(editText.Records().back().code))) {
        // Nothing follows an amount's suffix: the digits would land after it.
        inputState = kRefused;
        length = 0;
    }
    if (length != 0) InsertBytes(bytes, length);
    // Runs even when the part before it was refused. Pasting "5M" at the end of "2K" drops the 5
    // but still swaps the suffix, which leaves "2M" in the refused state.
    if (inputMode == 3 && !ApplyAmountRules(last)) InsertCodes(&last, 1);
}

// Returns true when the character has been dealt with, by insertion, by refusal or because nothing
// needed to change. False means that the caller should insert it in the ordinary way.
bool InputFieldComponent::ApplyAmountRules(uint32_t code)
{
    const auto& records = editText.Records();
    // Copied before the edits below, because the reference sees the records change.
    const uint32_t lastCode = records.empty() ? 0 : uint32_t(records.back().code);
    const uint32_t c = Upper(code);
    if (IsSuffix(c)) {
        const int32_t caret = cursor;
        if (lastCode == c) {
            selectionAnchor = cursor;
            return true;
        }
        // The old suffix is removed before the new one is added, so a swap also fits when the text
        // is already at its length limit.
        if (IsSuffix(lastCode)) editText.EraseAt(CharacterCount() - 1);
        const TextInsertResult r = editText.InsertCodePoints(&c, 1, CharacterCount(), AcceptAllFilter,
                                                             LimitLength(maxLength), EffectiveMaxLines());
        if ((r.status & 1) != 0) inputState = kRefused;
        textDirty = 1;
        changed = 1;
        // A suffix goes to the end of the text wherever the caret is, and the caret keeps its
        // place. Typing k after the 5 in "1500" gives "1500K" with the caret still at 2.
        cursor = selectionAnchor = std::min(caret, CharacterCount());
        ScrollToCursor();
        NormaliseAmount();
        return true;
    }
    // The caret stands after the suffix or just before it: the digit would follow the suffix or
    // end the number the suffix multiplies.
    if (c >= '0' && c <= '9' && IsSuffix(lastCode) && cursor >= CharacterCount() - 1) {
        inputState = kRefused;
        return true;
    }
    return false;
}

// With focus it only checks the value, so half-typed amounts are left as they are. Without focus
// it first tidies the zeros: empty becomes "0", "K" becomes "0K", "007" becomes "7" and "00K"
// becomes "0K". These edits set textDirty but not `changed`, as they are not the user's.
void InputFieldComponent::NormaliseAmount()
{
    if (!focused) {
        const auto& records = editText.Records();
        if (records.empty() || IsSuffix(uint32_t(records.front().code))) {
            const uint32_t zero = '0';
            const TextInsertResult r =
                editText.InsertCodePoints(&zero, 1, 0, AcceptAllFilter, LimitLength(maxLength), EffectiveMaxLines());
            if (r.status != 0) {
                inputState = kRefused;
            } else {
                revealCountdown = kNormaliseRevealDraws;
                textDirty = 1;
            }
        } else if (records.size() > 1) {
            int32_t zeros = 0;
            const int32_t count = CharacterCount();
            while (zeros < count - 1 && records[size_t(zeros)].code == '0') ++zeros;
            // One zero stays before a suffix.
            if (zeros > 0 && IsSuffix(uint32_t(records[size_t(zeros)].code))) --zeros;
            if (zeros > 0) {
                editText.EraseRange(0, zeros);
                textDirty = 1;
            }
            cursor = selectionAnchor = firstVisibleChar = 0;
        }
    }
    int32_t value = 0;
    if (!ParseValue(value)) inputState = kRefused;
}

// Reads the leading digits as a number and, in mode 3, applies the suffix after them. Empty text
// is 0 and valid; text without a leading digit is not. Modes other than 2 and 3 hold no number and
// succeed with 0. On failure `value` stays 0.
bool InputFieldComponent::ParseValue(int32_t& value) const
{
    value = 0;
    if (inputMode != 2 && inputMode != 3) return true;
    const auto& records = editText.Records();
    size_t i = 0;
    int64_t number = 0;
    bool digits = false;
    for (; i < records.size() && records[i].code >= '0' && records[i].code <= '9'; ++i) {
        // Checked before the multiplication, so that a long run of digits fails here instead of
        // overflowing the 64-bit number.
        if (number > (INT64_MAX - 9) / 10) return false;
        number = number * 10 + (records[i].code - '0');
        digits = true;
    }
    if (records.empty()) return true;
    if (!digits) return false;
    if (inputMode == 3 && i < records.size()) {
        if (records[i].code == 'M') {
            // 2147M is 2,147,000,000 and fits a signed 32-bit value, while 2148M does not. In the
            // same way the limit for K is 2147483.
            if (number > 2147) return false;
            number *= 1000000;
        } else if (records[i].code == 'K') {
            if (number > 2147483) return false;
            number *= 1000;
        }
    }
    // A plain number past the signed 32-bit range is refused rather than cut.
    if (number > INT32_MAX) return false;
    value = int32_t(number);
    return true;
}

// Returns false for a masked text, and Cut relies on that: it deletes the selection only after a
// true result.
bool InputFieldComponent::CopySelection() const
{
    // A masked text never leaves the field.
    if (inputOption != 0) return false;
    std::string out;
    const auto& records = editText.Records();
    const int32_t a = std::min(cursor, selectionAnchor), b = std::max(cursor, selectionAnchor);
    for (int32_t i = std::max(a, 0); i < b && i < int32_t(records.size()); ++i) {
        const uint32_t cp = Cp1252CodePoint(uint8_t(records[size_t(i)].code));
        if (cp == 0 || cp > 0xFFFF) continue;
        AppendUtf8CodePoint(cp, out);
    }
    // Written on the OS main thread; the game thread does not wait for it.
    platform::PostToMainQueue([text = std::move(out)] { SetClipboardText(text.c_str()); });
    return true;
}

// Reading the clipboard happens on the main queue, and the result comes back through a slot that
// both sides own. The task therefore stays valid if the field is destroyed first. A second request
// replaces pendingPaste, and the text of the earlier one is then ignored.
void InputFieldComponent::RequestPaste()
{
    auto slot = std::make_shared<ClipboardPaste>();
    pendingPaste = slot;
    const bool queued = platform::PostToMainQueue([slot] {
        std::string text;
        GetClipboardText(text);
        const std::lock_guard<std::mutex> lock(slot->mutex);
        slot->text = std::move(text);
        slot->ready = true;
    });
    if (!queued) {
        pendingPaste.reset();
        return;
    }
    // Picks the text up at once if the task has already run; otherwise a later HandleKey or
    // HandleInput call collects it.
    TakePendingPaste();
}

void InputFieldComponent::TakePendingPaste()
{
    if (pendingPaste == nullptr) return;
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(pendingPaste->mutex);
        if (!pendingPaste->ready) return;
        text = std::move(pendingPaste->text);
    }
    // Released after the lock's scope has ended, since this may destroy the slot together with its
    // mutex. The request is used up even when the text is then dropped because the field has lost
    // focus.
    pendingPaste.reset();
    if (!focused || text.empty()) return;
    Paste(text);
}

void InputFieldComponent::MoveFocusToNextField()
{
    const std::shared_ptr<Component> parent = parentRef.lock();
    const std::shared_ptr<Component> me = self.lock();
    if (parent == nullptr || !parent->IsContainer() || me == nullptr) {
        inputState = kRefused;
        return;
    }
    const std::shared_ptr<Component> next = Component::FindNextOfType(*parent, me);
    auto* field = dynamic_cast<InputFieldComponent*>(next.get());
    // With no other input field in the parent there is nowhere to go, so focus stays here and the
    // field shows the refused state.
    if (field == nullptr || field == this) {
        inputState = kRefused;
        return;
    }
    if (IKeyboardFocusHolder* holder = FocusHolder()) {
        // The pointer shares ownership with the component but points to its IKeyboardFocus part,
        // so the holder needs no separate object.
        holder->SetKeyboardFocus(std::shared_ptr<IKeyboardFocus>(next, static_cast<IKeyboardFocus*>(field)));
    }
    // The Tab press was handled here, but its character record arrives after the focus has moved,
    // so the new field has to swallow it.
    field->swallowNextChar = 1;
    field->focused = 1;
}

void InputFieldComponent::MoveCaret(int32_t to, bool extend)
{
    cursor = std::clamp(to, 0, CharacterCount());
    if (!extend) selectionAnchor = cursor;
}

namespace {

// The keyboard capture's codes of the keys that type characters: the four rows of character
// keys, the space bar and the keypad's operator keys.
bool TypesCharacter(int32_t key)
{
    return (key >= 16 && key <= 28) || (key >= 32 && key <= 43) || (key >= 48 && key <= 59) ||
           (key >= 64 && key <= 73) || key == 83 || (key >= 87 && key <= 90);
}

}  // namespace

// Handles two kinds of record: key presses, and characters, which come with key -1. The result
// says whether the press was consumed. Editing keys fall out of the switch to the shared scroll
// and caret reset at the end; the other branches return on their own.
bool InputFieldComponent::HandleKey(const KeyInputEvent& event)
{
    const int32_t key = event.key;
    const uint32_t mods = event.modifiers;
    if (ignoreArrowKeys == 1 && (mods & kArrowModifier) == 0 && key >= kLeft && key <= kDown) return false;
    // Done before the key acts, so that pasted text which has arrived lands ahead of what was
    // typed after it.
    TakePendingPaste();
    if (key == -1) {
        // Set by branches that have already acted on a press, so that the character record
        // following it is not inserted as well.
        if (swallowNextChar) {
            swallowNextChar = 0;
            return true;
        }
        inputState = kNormal;
        InsertTyped(uint32_t(uint16_t(event.character)));
        caretPhase = 0.0f;
        return true;
    }
    inputState = kNormal;
    // An exact match: with a further modifier held, the press is no shortcut and typing() turns it
    // down too.
    const bool shortcut = mods == kShortcutModifiers;
    const bool extend = (mods & kExtendModifier) != 0;
    // A key that types a character (alone or with the extend modifier) is taken: its character
    // record follows it and reaches the field only when the press was consumed. Other keys are
    // left to the key hooks.
    auto typing = [&] { return (mods & ~uint32_t(kExtendModifier)) == 0 && TypesCharacter(key); };
    auto submit = [this] {
        LoseFocus();
        changed = submitted = 1;
        return false;
    };
    switch (key) {
        case kSubmitKey: return submit();
        case kKeyA:
            if (!shortcut) return typing();
            selectionAnchor = 0;
            cursor = CharacterCount();
            swallowNextChar = 1;
            break;
        case kKeyX:
            if (!shortcut) return typing();
            if (CopySelection()) DeleteSelection();
            swallowNextChar = 1;
            break;
        case kKeyC:
            if (!shortcut) return typing();
            CopySelection();
            swallowNextChar = 1;
            break;
        case kKeyV: {
            if (!shortcut) return typing();
            RequestPaste();
            swallowNextChar = 1;
            break;
        }
        case kTab:
            swallowNextChar = 1;
            // With the extend modifier, a single-line field also tries to insert a tab instead of
            // moving on.
            if (IsMultiLine() || extend) {
                InsertTyped(9);
            } else {
                MoveFocusToNextField();
                ScrollToCursor();
                return true;
            }
            break;
        case kReturn:
            // A single-line Return is not consumed, so its character record never reaches the
            // field: nothing to swallow.
            if (!IsMultiLine()) return submit();
            if (LineCount() < EffectiveMaxLines()) {
                InsertTyped(10);
            } else {
                inputState = kRefused;
            }
            swallowNextChar = 1;
            break;
        case kBackspace:
            if (HasSelection()) {
                DeleteSelection();
            } else if (cursor > 0) {
                DeleteAt(cursor - 1);
            }
            swallowNextChar = 1;
            break;
        case kLeft: MoveCaret(cursor - 1, extend); break;
        case kRight: MoveCaret(cursor + 1, extend); break;
        case kUp:
        case kDown: {
            const int32_t moved = editText.MoveByLines(cursor, key == kUp ? -1 : 1);
            // A negative result means there is no line to move to. The caret then stays, but
            // without the extend modifier the selection still collapses.
            MoveCaret(moved < 0 ? cursor : moved, extend);
            break;
        }
        case kDelete:
            if (HasSelection()) {
                DeleteSelection();
            } else {
                DeleteAt(cursor);
            }
            break;
        case kHome:
        case kEnd:
            // Extending, Home and End select from the old caret.
            if (extend) selectionAnchor = cursor;
            MoveCaret(key == kHome ? 0 : CharacterCount(), extend);
            break;
        default: return typing();
    }
    ScrollToCursor();
    caretPhase = 0.0f;
    return true;
}

// Runs the field for one input pass: collects a pending paste, counts down the reveal, scrolls a
// multi-line text, and then lets a press or hold take the focus and place the caret. The wheel and
// leftover scroll speed work without focus.
void InputFieldComponent::HandleInput(ComponentInput& input, int32_t x_, int32_t y_)
{
    if (!active) return;
    const std::shared_ptr<Font> font = LoadedFont();
    if (!SyncText(font)) {
        cursor = std::min<int32_t>(int32_t(textStyle.text.size()), CharacterCount());
        return;
    }
    TakePendingPaste();
    if (revealCountdown > 0) --revealCountdown;
    editText.SetShowLast(revealCountdown != 0);

    // The walk's flags: a press landed here, the button is held over the field, the pointer is
    // over it (not under a blocking component, not clipped away).
    const bool click = input.click;
    const bool held = input.held;
    const Area area = TextArea();

    if (IsMultiLine()) {
        const int32_t lh = LineHeight();
        const bool fits = TextHeight() <= area.height;
        bool barTook = false;
        if (!(scrollBar.Has(ScrollBar::kAutoHide) && fits)) {
            editText.SetWidth(area.width - scrollBar.thickness);
            // The speed is halved on each pass and dropped below 2. From 20 the text moves 20, 10,
            // 5 and 2, then stops.
            if (std::abs(scrollVelocity) < 2) {
                scrollVelocity = 0;
            } else {
                scrollY += scrollVelocity;
                ClampScroll();
                scrollVelocity /= 2;
            }
            if (input.hovered && input.wheelDelta != 0) {
                // A quarter of a line per wheel unit, applied at once and also added to the speed.
                // With 20 pixel lines one unit moves 5 now, then 5 and 2 on the next passes.
                const int32_t d = int32_t(double(lh) * 0.25) * input.wheelDelta;
                scrollY += d;
                ClampScroll();
                scrollVelocity += d;
            }
            firstVisibleChar = editText.HitTest(0, scrollY);
            const int32_t barX = x_ + area.x + area.width - scrollBar.thickness;
            const ScrollBar::InputResult r =
                scrollBar.HandleInput(input, barX, y_ + area.y, scrollBar.thickness, area.height,
                                      {x_ + area.x, y_ + area.y, area.width, area.height}, scrollY, TextHeight(), lh);
            if (r.position != scrollY) {
                scrollY = r.position;
                ClampScroll();
            }
            // A press on the scroll bar must not also move the caret or take the focus, so the
            // method returns early for it.
            barTook = r.handled && (click || held) && input.pointerX >= barX;
        } else {
            editText.SetWidth(area.width);
            scrollY = scrollVelocity = firstVisibleChar = 0;
            scrollBar.dragMode = ScrollBar::kNone;
            // Ends a drag along with the hidden bar, so it does not carry on when the bar comes
            // back.
            scrollBar.Set(ScrollBar::kCaptured, false);
        }
        if ((!click && !held) || barTook) return;
    } else if (!click && !held) {
        return;
    }

    inputState = kNormal;
    // Also when already focused: a press or hold takes the focus again, so that the press the
    // components below the field see does not clear it.
    if (IKeyboardFocusHolder* holder = FocusHolder()) {
        if (std::shared_ptr<Component> me = self.lock()) {
            holder->SetKeyboardFocus(std::shared_ptr<IKeyboardFocus>(me, static_cast<IKeyboardFocus*>(this)));
        }
    }
    focused = 1;
    caretPhase = 0.0f;
    const int32_t px = input.pointerX - (x_ + area.x);
    const int32_t py = input.pointerY - (y_ + area.y);
    if (px > area.width || py > area.height) {
        cursor = CharacterCount();
    } else {
        const int32_t offsetX = IsMultiLine() ? 0 : CaretX(firstVisibleChar);
        // Pointer positions are relative to the visible area, so the scrolled-off part is added
        // back first. Positions left of or above the area count as 0.
        cursor = editText.HitTest(std::max(px + offsetX, 0), std::max(py + (IsMultiLine() ? scrollY : 0), 0));
    }
    ScrollToCursor();
    // Only the press sets the anchor. While the button is held the cursor alone follows the
    // pointer, which makes the selection: a press at 2 dragged to 6 selects characters 2 to 5.
    if (click) selectionAnchor = cursor;
}

// Draws the background, then the hint or the text with its caret, then the scroll bar. Nothing
// appears until the services, font and background are ready.
void InputFieldComponent::Draw(ComponentDrawArgs& args)
{
    if (alpha == 0 || args.batch == nullptr || args.renderer == nullptr) return;
    IComponentServices* services = ComponentServices(client);
    if (services == nullptr) return;
    TextureManager* textures = services->ComponentTextures();
    TextRenderer* text = services->ComponentTextRenderer();
    const std::shared_ptr<Font> font = LoadedFont();
    if (textures == nullptr || text == nullptr || !SyncText(font)) return;
    if (background.Request(*textures, this) != ArchiveStatus::Ready) return;
    const uint32_t own = ToRgba(colour, alpha);
    if (!DrawSpriteRef(*args.batch, *args.renderer, background, -1, args.x, args.y, width, height, own)) {
        return;
    }
    // Must come before any text is drawn, because the text renderer writes to whichever batch is
    // set on it.
    text->m_batch = args.batch;
    const Area area = TextArea();
    const int32_t lh = LineHeight();
    const int32_t ax = args.x + area.x, ay = args.y + area.y;
    int32_t ox = ax, oy = ay;
    int32_t caretHeight = 0;
    if (!IsMultiLine()) {
        caretHeight = int32_t(0.9f * float(std::min(area.height, lh)));
        const int32_t textWidth = editText.GetContentWidth();
        if (textStyle.alignX == 1) ox += (area.width - textWidth) / 2;
        if (textStyle.alignX == 2) ox += area.width - textWidth;
        if (textStyle.alignY == 1) oy += (area.height - lh) / 2;
        if (textStyle.alignY == 2) oy += area.height - lh;
    } else {
        caretHeight = int32_t(0.9f * float(lh));
        oy -= scrollY;
    }
    const uint32_t caret = inputState != kNormal ? refusedCaretColour : caretColour;
    const ShadowColour shadow = textStyle.shadow ? ShadowColour(0x000000FFu) : std::nullopt;
    const float frame = float(args.seconds);
    // Moves the blink forward for an empty field. With text present DrawText does it instead, so
    // the phase advances once per draw in either case.
    auto advancePhase = [&] { caretPhase = std::fmod(caretPhase + frame, kCaretCycle); };
    if (CharacterCount() == 0) {
        if (focused) {
            advancePhase();
            if (caretPhase <= kCaretShown) args.batch->FillRect(ox, oy, 1, caretHeight, caret, false);
        } else if (!hintText.empty()) {
            text->DrawWrappedText(reinterpret_cast<const uint8_t*>(hintText.data()), hintText.size(), ax, ay, *font,
                                  area.width, area.height, textStyle.alignX, textStyle.alignY, 0, std::nullopt,
                                  hintColour, shadow, false);
        }
    } else {
        const ClipRect saved = args.renderer->Clip();
        args.renderer->SetClipRect(ax, ay, area.width, area.height, false);
        // Shifts the text left so that the first visible character starts at the edge; the clip
        // rectangle set above hides what is before it.
        if (!IsMultiLine()) ox -= CaretX(firstVisibleChar);
        DrawText(args, *font, area, ox, oy);
        if (focused) {
            const int32_t caretX = ox + CaretX(cursor);
            const int32_t caretY = oy + LineTopOf(cursor);
            if (caretPhase <= kCaretShown) args.batch->FillRect(caretX, caretY, 1, caretHeight, caret, false);
        }
        // Restores the caller's clip before the scroll bar and later components are drawn.
        args.renderer->Clip() = saved;
    }
    if (IsMultiLine() && scrollBar.IsShown(area.height, TextHeight())) {
        scrollBar.Draw(*args.batch, *args.renderer, *textures, this, ax + area.width - scrollBar.thickness, ay,
                       scrollBar.thickness, area.height, scrollY, TextHeight(), active != 0, alpha);
    }
}

// Draws the selection highlight and then the glyphs over it. It uses the services without checking
// them, so it relies on Draw having done so.
void InputFieldComponent::DrawText(ComponentDrawArgs& args, Font& font, const Area& area, int32_t ox, int32_t oy)
{
    IComponentServices* services = ComponentServices(client);
    TextRenderer& text = *services->ComponentTextRenderer();
    const uint32_t glyphs = ModulateRgba(ToRgba(textStyle.colour, textStyle.alpha), ToRgba(colour, alpha));
    const ShadowColour shadow = textStyle.shadow ? ShadowColour(0x000000FFu) : std::nullopt;
    const int32_t count = CharacterCount();
    // In text coordinates, so the scroll is added: a scroll of 40 in an area 100 high gives 140.
    const int32_t stopY = IsMultiLine() ? scrollY + area.height : -1;
    if (focused) {
        caretPhase = std::fmod(caretPhase + float(args.seconds), kCaretCycle);
        if (HasSelection()) {
            // -1 is the component's own colour and alpha.
            const uint32_t highlight = selectionColour == 0xFFFFFFFFu
                                           ? ToRgba(colour, alpha)
                                           : ModulateRgba(selectionColour, ToRgba(colour, 255));
            const int32_t a = std::min(cursor, selectionAnchor), b = std::max(cursor, selectionAnchor);
            const auto& records = editText.Records();
            // One quad per line segment.
            int32_t start = a;
            while (start < b) {
                int32_t end = start + 1;
                while (end < b && records[size_t(end)].y == records[size_t(start)].y) ++end;
                const TextLayoutRecord& first = records[size_t(start)];
                const TextLayoutRecord& last = records[size_t(end - 1)];
                const int32_t x0 = first.code == 10 ? 0 : first.x;
                const int32_t x1 = last.code == 10 ? x0 : last.x + editText.DisplayAdvance(last.code);
                args.batch->FillRect(ox + x0, oy + records[size_t(start)].y, x1 - x0, LineHeight(), highlight, false);
                start = end;
            }
        }
    }
    const int32_t a = focused ? std::min(cursor, selectionAnchor) : 0;
    const int32_t b = focused ? std::max(cursor, selectionAnchor) : 0;
    // Splits the text before, at and after the selection and skips empty pieces. A focused field
    // of 10 characters with its caret at 4 and no selection draws 0 to 4 and 4 to 10; without
    // focus it is one run.
    const int32_t cuts[4] = {0, a, b, count};
    for (int32_t i = 0; i < 3; ++i) {
        if (cuts[i] >= cuts[i + 1]) continue;
        text.DrawGlyphRun(editText.GetRun(cuts[i], cuts[i + 1]), ox, oy, font, glyphs, shadow, stopY);
    }
}

}  // namespace mrv
