// The text measuring instructions, through the text layout the interface renderer draws with
// (markup read, lines wrapped in the default mode), and the sprite glyph table's instructions.
// A font id without a loaded face measures 0 and wraps to no lines.
#include <memory>
#include <string>

#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/InstructionConventions.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/SpriteGlyphMap.h"

namespace mrv {
namespace {

// Measures and wraps script texts with a font face looked up by id, and edits the client's table
// of sprite glyphs. The measuring instructions pop their operands, stop on a fault, then find the
// face and push sizes, counts or one line's text. The face is held by a shared pointer while the
// layout code uses it. A missing face or glyph table is an ordinary case that gives zeros, an
// empty text or no change, and does not fail the script.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Looks at the fault flag once more, so a fault raised after the instruction's own check still
// ends in Failed rather than a push.
ScriptStatus& PushResult(ScriptState& state, int32_t value)
{
    if (state.Faulted()) return ScriptStatus::Failed;
    state.PushInt(value);
    return ScriptStatus::Continue;
}

// The text wrapped to the width in the default mode; no lines without a face.
TextLines Wrap(ScriptState& state, const std::shared_ptr<FontFace>& face, const std::string& text, int32_t width)
{
    TextLines lines;
    // The face is tested because the call below dereferences it.
    if (face && !state.Faulted()) Font::WrapLines(lines, Bytes(text), text.size(), *face, width, true, false);
    return lines;
}

}  // namespace

ScriptStatus& OpMeasureTextWidth(ScriptClient& client, ScriptState& state)
{
    const int32_t fontId = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<FontFace> face = client.FindFontFace(fontId);
    // Without a face the text is not measured and 0 is pushed, so the script still finds its one
    // result on the stack.
    return PushResult(state, face ? Font::MeasureText(Bytes(text), text.size(), *face, -1, false) : 0);
}

ScriptStatus& OpWrappedLineCount(ScriptClient& client, ScriptState& state)
{
    // The font id is on top, with the width and then the text under it; the wrapped width
    // instruction takes the same order.
    const int32_t fontId = state.PopInt();
    const int32_t width = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<FontFace> face = client.FindFontFace(fontId);
    // The lines are built only to be counted; with no face Wrap returns none and the count is 0.
    return PushResult(state, int32_t(Wrap(state, face, text, width).size()));
}

ScriptStatus& OpWrappedTextWidth(ScriptClient& client, ScriptState& state)
{
    const int32_t fontId = state.PopInt();
    const int32_t width = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<FontFace> face = client.FindFontFace(fontId);
    // This call takes the width itself instead of lines from Wrap, so the missing face has to be
    // handled here.
    return PushResult(state, face ? Font::MeasureWrappedWidth(Bytes(text), text.size(), width, *face, false) : 0);
}

ScriptStatus& OpWrappedLineText(ScriptClient& client, ScriptState& state)
{
    const int32_t line = state.PopInt();
    const int32_t fontId = state.PopInt();
    const int32_t width = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The lines are kept in a local because the view pushed below points into them and must stay
    // valid during the push.
    const TextLines lines = Wrap(state, client.FindFontFace(fontId), text, width);
    // The unsigned cast lets one comparison reject both ends: line -1 becomes 4294967295, which is
    // past the last line. A line number out of range gives an empty text, not a failure.
    state.PushString(uint32_t(line) < lines.size() ? std::string_view(lines[size_t(line)]) : std::string_view());
    return ScriptStatus::Continue;
}

ScriptStatus& OpFontMetrics(ScriptClient& client, ScriptState& state)
{
    const int32_t fontId = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    const std::shared_ptr<FontFace> face = client.FindFontFace(fontId);
    // Five values are pushed whether or not there is a face, so the stack depth a script sees
    // stays the same. The line height goes first and ends up deepest; Reserved(1) ends on top.
    const int32_t values[5] = {face ? face->LineHeight() : 0, face ? face->Ascent() : 0, face ? face->Descent() : 0,
                               face ? face->Reserved(0) : 0, face ? face->Reserved(1) : 0};
    for (int32_t v : values) state.PushInt(v);
    return state.Faulted() ? ScriptStatus::Failed : ScriptStatus::Continue;
}

// ---- sprite glyphs ----

ScriptStatus& OpAddSpriteGlyph(ScriptClient& client, ScriptState& state)
{
    const int32_t frame = state.PopInt();
    const int32_t spriteId = state.PopInt();
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    // The key is checked before the table is looked for, so an unusable key fails the script even
    // when the client has no table.
    if (!SpriteGlyphMap::IsValidKey(text)) return ScriptSystem::Fail();
    // With no table the operands are already consumed and the script carries on.
    if (SpriteGlyphMap* glyphs = client.SpriteGlyphs()) glyphs->Add(text, spriteId, frame);
    return ScriptStatus::Continue;
}

ScriptStatus& OpRemoveSpriteGlyph(ScriptClient& client, ScriptState& state)
{
    const std::string text(state.PopString().AsString());
    if (state.Faulted()) return ScriptStatus::Failed;
    if (SpriteGlyphMap* glyphs = client.SpriteGlyphs()) glyphs->Remove(text);
    return ScriptStatus::Continue;
}

ScriptStatus& OpClearSpriteGlyphs(ScriptClient& client, ScriptState&)
{
    // Nothing is popped or pushed here, so the state is not looked at.
    if (SpriteGlyphMap* glyphs = client.SpriteGlyphs()) glyphs->Clear();
    return ScriptStatus::Continue;
}

ScriptStatus& OpApplySpriteGlyphs(ScriptClient& client, ScriptState& state)
{
    // An empty stack is tested before the shortcut below; otherwise the missing operand would go
    // unnoticed whenever there are no glyphs to apply.
    if (state.StringCount() == 0) {
        state.MarkFault("string stack empty");
        return ScriptStatus::Failed;
    }
    const SpriteGlyphMap* glyphs = client.SpriteGlyphs();
    // With no glyphs the text would come back unchanged, so it is left on the stack, where it
    // already serves as the result.
    if (glyphs == nullptr || glyphs->Empty()) return ScriptStatus::Continue;
    const std::string text(state.PopString().AsString());
    std::string out;
    glyphs->ApplyToText(text, out);
    state.PushString(out);
    return ScriptStatus::Continue;
}

ScriptStatus& OpSetSpriteGlyphOverlay(ScriptClient& client, ScriptState& state)
{
    const int32_t flag = state.PopInt();
    if (state.Faulted()) return ScriptStatus::Failed;
    // The popped number is handed on as it is, without being reduced to 0 or 1.
    if (SpriteGlyphMap* glyphs = client.SpriteGlyphs()) glyphs->SetEnabled(flag);
    return ScriptStatus::Continue;
}

}  // namespace mrv
