// The sprite and text block instructions, each a by-id and an active form over one body. The
// plain form acts on a component's own block; the slot form first pops a slot number (graphic
// slots 1..3 are a drop-down's arrow, box and list sprites; text slot 0 is the only text slot).
// None of them fails: without a block a setter does nothing and a getter pushes its default.
#include <string>

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/script/ScriptClient.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/InputFieldComponent.h"

namespace mrv {
namespace {

using ComponentPtr = std::shared_ptr<Component>;
using InterfacePtr = std::shared_ptr<Interface>;

// ---- sprite blocks ----

SpriteRef* GraphicBlock(Component* c)
{
    // The bodies below pass c.get() on without checking it, so a null component ends here as "no
    // block" and the instruction falls back to its default. A non-null result in turn proves that
    // c is set, which is why callers dereference *c only after they have a block.
    if (c == nullptr) return nullptr;
    // The type number picks the class and the cast then has to agree with it. If the two disagree
    // the answer is null, the same as for a type without a sprite.
    switch (c->type) {
    case GraphicData::kType:
        if (auto* graphic = dynamic_cast<GraphicData*>(c)) return &graphic->sprite;
        return nullptr;
    case ButtonData::kType:
        if (auto* button = dynamic_cast<ButtonData*>(c)) return &button->sprite;
        return nullptr;
    case CheckBoxData::kType:
        if (auto* box = dynamic_cast<CheckBoxData*>(c)) return &box->sprite;
        return nullptr;
    case InputFieldData::kType:
        // For an input field the plain sprite instructions act on its background.
        if (auto* field = dynamic_cast<InputFieldData*>(c)) return &field->background;
        return nullptr;
    default:
        return nullptr;
    }
}

// Slot 0 is the component's own block and slots 1 to 3 exist on a drop-down only. GraphicBlock has
// no case for a drop-down, so slot 0 gives null there, just as slot 1 does on a button.
SpriteRef* SlotBlock(Component* c, int32_t slot)
{
    if (slot == 0) return GraphicBlock(c);
    if (c == nullptr || c->type != DropDownData::kType) return nullptr;
    auto* drop = dynamic_cast<DropDownData*>(c);
    if (drop == nullptr) return nullptr;
    switch (slot) {
    case 1:
        return &drop->arrowSprite;
    case 2:
        return &drop->boxSprite;
    case 3:
        return &drop->listFrameSprite;
    default:
        return nullptr;
    }
}

// Sets or clears one bit and leaves the others alone: flags 5 with bit 4 switched off becomes 1.
// The arithmetic runs in int, hence the casts back to 8 bits.
void SetFlag(SpriteRef& sprite, uint8_t bit, bool on)
{
    sprite.flags = on ? uint8_t(sprite.flags | bit) : uint8_t(sprite.flags & ~bit);
}

// The sprite itself: the component drops a shown object first, on every type with a block.
void StoreSprite(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, SpriteRef& sprite,
                 int32_t id)
{
    c->SetObjectId(-1);
    sprite.spriteId = id;
    // The reset key tells GetGraphicSpriteSize that the texture still held belongs to the previous
    // sprite. Without it that method would go on measuring the old texture after a change of id.
    sprite.key = SpriteRef::kNoKey;
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentSprite);
}

// Pops one int; false (with the fault marked) on an empty stack.
bool Pop1(ScriptState& state, int32_t& value)
{
    // PopInts takes its count from the length of the array, so a single operand needs an array of
    // one. On failure value is left unset, and callers must return before they read it.
    int32_t v[1];
    if (!PopInts(state, v)) return false;
    value = v[0];
    return true;
}

// The operand is popped before the block is looked up, so a component without a sprite still
// consumes it and the stack stays balanced for the rest of the script. The setters below keep the
// same order.
ScriptStatus& SetGraphicSprite(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t id;
    if (!Pop1(state, id)) return Refuse(state);
    if (SpriteRef* sprite = GraphicBlock(c.get())) StoreSprite(c, iface, client, *sprite, id);
    return ScriptStatus::Continue;
}

ScriptStatus& GetGraphicSprite(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    SpriteRef* sprite = GraphicBlock(c.get());
    // -1 is also the id of a block that has no sprite, so a script can't tell that case from a
    // component without a block.
    state.PushInt(sprite ? sprite->spriteId : -1);
    return ScriptStatus::Continue;
}

// A plain setter of one operand: the field's store, then the key reset when the texture
// depends on it.
constexpr uint32_t kSpriteArchive = 8;

// True when the sprite archive's index is in and does not hold the sprite's group: its texture
// will never load.
bool SpriteNeverLoads(TextureManager& textures, int32_t spriteId)
{
    ArchiveStore* store = textures.Store();
    const ArchiveInfo* sprites = GetArchiveInfo(kSpriteArchive);
    // With no store or no archive record nothing could ever deliver the sprite, so this counts as
    // never loading. Answering false would make GetGraphicSpriteSize suspend the script again and
    // again.
    if (store == nullptr || sprites == nullptr) return true;
    // The group is the low 16 bits of the id: 0x10005 asks for group 5. The id -1 would become
    // group 65535, but the caller has ruled it out. Any status other than Missing means the sprite
    // may still arrive.
    return store->GetFileStatus(*sprites, uint32_t(spriteId) & 0xFFFFu, 0, RequestClass::Get(0), true) ==
           ArchiveStatus::Missing;
}

// The sprite's size once its texture is placed; a sprite still on its way suspends the script
// (the by-id frame puts the id back), one that can never load gives 0 and 0.
ScriptStatus& GetGraphicSpriteSize(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    // This body pops nothing and pushes only at its end, so when it suspends it leaves no
    // half-finished result on the stack and can run again from the start.
    SpriteRef* sprite = GraphicBlock(c.get());
    TextureManager* textures = client.SpriteTextures();
    int32_t width = 0, height = 0;
    // No block, no sprite or no texture manager: waiting would not help, so all three skip to the
    // pushes and answer 0 and 0 at once.
    if (sprite != nullptr && sprite->spriteId != -1 && textures != nullptr) {
        // A key reset by a sprite change drops the old sprite's texture.
        if (sprite->texture == nullptr || sprite->key == SpriteRef::kNoKey) sprite->Request(*textures, nullptr);
        // Bound after the request, so it refers to whatever handle the block holds now. The
        // request may leave it null or not ready, and both are checked before the page is read.
        const TextureHandle& t = sprite->texture;
        if (t != nullptr && t->IsReady()) {
            // The handle only names a page and a slot on it; the size stands in that page's slot
            // record.
            const TextureSlotRecord& slot = t->page->GetSlot(t->slot);
            width = slot.width;
            height = slot.height;
        }
        // A 0 in either dimension is read as "not loaded yet". The archive is asked only then: a
        // group that is Missing lets the zeros through, while anything else suspends until a later
        // run finds the size.
        if ((width == 0 || height == 0) && !SpriteNeverLoads(*textures, sprite->spriteId)) return ScriptStatus::Suspend;
    }
    // Width goes first, so the script finds height on top of the stack.
    state.PushInt(width);
    state.PushInt(height);
    return ScriptStatus::Continue;
}

// Store is a template argument, so each field gets its own instruction body without a runtime
// table. ResetKey is true for the shadow colour, the outline and the key flag, and false for
// angle, flips and tiling. Unlike SetGraphicSprite and SetGraphicFlag, this body marks no local
// change.
template <void (*Store)(SpriteRef&, int32_t), bool ResetKey>
ScriptStatus& PlainSpriteSetter(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t value;
    if (!Pop1(state, value)) return Refuse(state);
    if (SpriteRef* sprite = GraphicBlock(c.get())) {
        Store(*sprite, value);
        if (ResetKey) sprite->key = SpriteRef::kNoKey;
    }
    return ScriptStatus::Continue;
}

void StoreShadow(SpriteRef& s, int32_t v) { s.shadowColour = uint32_t(v); }
// Keeps the low 16 bits of the operand, so 65537 is stored as 1 and -1 as 65535.
void StoreAngle(SpriteRef& s, int32_t v) { s.rotation = uint16_t(v); }
// Only the low 8 bits are kept: 256 becomes 0.
void StoreOutline(SpriteRef& s, int32_t v) { s.outline = uint8_t(v); }
// The bits are kept as they are, so a colour with its top bit set, which a script sees as a
// negative int, comes back unchanged through ReadColour.
void StoreColour(SpriteRef& s, int32_t v) { s.colour = uint32_t(v); }
// There is no clamping: 300 is stored as 44, not as 255.
void StoreAlpha(SpriteRef& s, int32_t v) { s.alpha = uint8_t(v); }
// The plain flag setters take exactly 1 as on.
template <uint8_t Bit>
void StoreBitIfOne(SpriteRef& s, int32_t v) { SetFlag(s, Bit, v == 1); }
// The slot ones take anything but 0.
template <uint8_t Bit>
void StoreBitIfSet(SpriteRef& s, int32_t v) { SetFlag(s, Bit, v != 0); }

ScriptStatus& GetGraphicAngle(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    SpriteRef* sprite = GraphicBlock(c.get());
    // Without a block this answers 0, whereas the slot form of the same getter answers -1.
    state.PushInt(sprite ? sprite->rotation : 0);
    return ScriptStatus::Continue;
}

// Has its own body because, unlike the other flag setters, it must report the change. The mark is
// made even when the flag already had the value, but not without a block. The slot form of this
// flag goes through SlotSpriteSetter and marks nothing.
ScriptStatus& SetGraphicFlag(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t flag;
    if (!Pop1(state, flag)) return Refuse(state);
    SpriteRef* sprite = GraphicBlock(c.get());
    if (sprite == nullptr) return ScriptStatus::Continue;
    SetFlag(*sprite, SpriteRef::kFlag4, flag == 1);
    MarkLocalChange(*c, iface.get(), client, KeyedKind::SpriteFlag);
    return ScriptStatus::Continue;
}

ScriptStatus& SetGraphicSlotSprite(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    // PopInts fills the array in push order, so the last element is the top of the stack. The slot
    // is pushed last and therefore sits at the end of v in each slot setter.
    int32_t v[2];  // sprite id, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (SpriteRef* sprite = SlotBlock(c.get(), v[1])) StoreSprite(c, iface, client, *sprite, v[0]);
    return ScriptStatus::Continue;
}

// The slot counterpart of PlainSpriteSetter. With 128 and then 2 pushed on a drop-down, the alpha
// setter gets v = {128, 2} and stores 128 in the box sprite. An unknown slot, such as 4, consumes
// both operands and changes nothing.
template <void (*Store)(SpriteRef&, int32_t), bool ResetKey>
ScriptStatus& SlotSpriteSetter(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // value, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (SpriteRef* sprite = SlotBlock(c.get(), v[1])) {
        Store(*sprite, v[0]);
        if (ResetKey) sprite->key = SpriteRef::kNoKey;
    }
    return ScriptStatus::Continue;
}

// A slot getter: the field, or -1 without a block.
template <int32_t (*Read)(const SpriteRef&)>
ScriptStatus& SlotSpriteGetter(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    const SpriteRef* sprite = SlotBlock(c.get(), slot);
    // The -1 is unambiguous for the flag readers, which give 0 or 1. For the two colour readers it
    // is also what a stored 0xFFFFFFFF reads as.
    state.PushInt(sprite ? Read(*sprite) : -1);
    return ScriptStatus::Continue;
}

int32_t ReadSprite(const SpriteRef& s) { return s.spriteId; }
int32_t ReadAngle(const SpriteRef& s) { return s.rotation; }
int32_t ReadTiled(const SpriteRef& s) { return s.Has(SpriteRef::kTiled) ? 1 : 0; }
int32_t ReadOutline(const SpriteRef& s) { return s.outline; }
int32_t ReadColour(const SpriteRef& s) { return int32_t(s.colour); }
int32_t ReadAlpha(const SpriteRef& s) { return s.alpha; }
int32_t ReadShadow(const SpriteRef& s) { return int32_t(s.shadowColour); }
int32_t ReadFlag(const SpriteRef& s) { return s.Has(SpriteRef::kFlag4) ? 1 : 0; }

// Both flips are written on each call, so a script can't change one and leave the other as it was.
// With 1, 0, 3 pushed, a drop-down's list sprite ends up flipped horizontally only. The key stays,
// as it does in the plain flip setters.
ScriptStatus& SetGraphicSlotFlips(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // horizontal, vertical, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (SpriteRef* sprite = SlotBlock(c.get(), v[2])) {
        SetFlag(*sprite, SpriteRef::kFlipVertical, v[1] != 0);
        SetFlag(*sprite, SpriteRef::kFlipHorizontal, v[0] != 0);
    }
    return ScriptStatus::Continue;
}

// Pushes horizontal and then vertical, the order the setter expects, so the pair followed by a
// slot number can be handed straight back to it. A missing block reads as two zeros here, not as
// -1.
ScriptStatus& GetGraphicSlotFlips(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    const SpriteRef* sprite = SlotBlock(c.get(), slot);
    state.PushInt(sprite && sprite->Has(SpriteRef::kFlipHorizontal) ? 1 : 0);
    state.PushInt(sprite && sprite->Has(SpriteRef::kFlipVertical) ? 1 : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& SetGraphicSlotBorders(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[5];  // left, top, right, bottom, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (SpriteRef* sprite = SlotBlock(c.get(), v[4])) {
        // Each border keeps only the low 8 bits of its operand, so widths above 255 wrap: 260 is
        // stored as 4.
        sprite->borderLeft = uint8_t(v[0]);
        sprite->borderTop = uint8_t(v[1]);
        sprite->borderRight = uint8_t(v[2]);
        sprite->borderBottom = uint8_t(v[3]);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& GetGraphicSlotBorders(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    const SpriteRef* s = SlotBlock(c.get(), slot);
    // Pushed in the setter's order, which leaves the bottom border on top. Four values are pushed
    // with or without a block, so the stack depth doesn't depend on the component's type.
    state.PushInt(s ? s->borderLeft : 0);
    state.PushInt(s ? s->borderTop : 0);
    state.PushInt(s ? s->borderRight : 0);
    state.PushInt(s ? s->borderBottom : 0);
    return ScriptStatus::Continue;
}

// ---- text blocks ----

TextStyle* TextBlock(Component* c)
{
    // Works like GraphicBlock, with a different set of types: a graphic has no text block, while a
    // drop-down has one of its own that is reached at slot 0.
    if (c == nullptr) return nullptr;
    switch (c->type) {
    case TextData::kType:
        if (auto* text = dynamic_cast<TextData*>(c)) return &text->textStyle;
        return nullptr;
    case ButtonData::kType:
        if (auto* button = dynamic_cast<ButtonData*>(c)) return &button->textStyle;
        return nullptr;
    case CheckBoxData::kType:
        if (auto* box = dynamic_cast<CheckBoxData*>(c)) return &box->textStyle;
        return nullptr;
    case InputFieldData::kType:
        if (auto* field = dynamic_cast<InputFieldData*>(c)) return &field->textStyle;
        return nullptr;
    case DropDownData::kType:
        if (auto* drop = dynamic_cast<DropDownData*>(c)) return &drop->textStyle;
        return nullptr;
    default:
        return nullptr;
    }
}

// A slot other than 0 gives null on each type, including the drop-down, whose extra slots exist
// for sprites only.
TextStyle* TextSlot(Component* c, int32_t slot) { return slot == 0 ? TextBlock(c) : nullptr; }

InputFieldComponent* AsField(Component* c)
{
    // This asks for InputFieldComponent, not the InputFieldData that the block lookups use. When
    // the cast gives null, StoreText and ReadText carry on with the ordinary text block.
    return c != nullptr && c->type == InputFieldData::kType ? dynamic_cast<InputFieldComponent*>(c) : nullptr;
}

// An input field takes the text whatever the slot; the other text types only at slot 0.
void StoreText(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, int32_t slot,
               const std::string& text)
{
    // A field must be tried first: it has a text block as well, so the other order would write the
    // string there at slot 0 and bypass the field's SetText.
    if (InputFieldComponent* field = AsField(c.get())) {
        field->SetText(text);
    } else if (TextStyle* style = TextSlot(c.get(), slot)) {
        style->text = text;
    } else {
        // Nothing was stored, so nothing may be marked. The return also keeps a null component
        // from being dereferenced by the mark below.
        return;
    }
    MarkLocalChange(*c, iface.get(), client, KeyedKind::ComponentText);
}

// Mirrors StoreText: a field answers through GetText for any slot. Without a text block the result
// is an empty string, which a script can't tell from a block whose text is empty.
std::string ReadText(Component* c, int32_t slot)
{
    if (InputFieldComponent* field = AsField(c)) return field->GetText();
    const TextStyle* style = TextSlot(c, slot);
    return style ? style->text : std::string();
}

ScriptStatus& SetText(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    std::string text(state.PopString().AsString());
    // PopString returns the entry itself and not a success value, so an empty stack shows only in
    // the fault state. The check must come before the store, or a failed pop would overwrite the
    // component's text.
    if (state.Faulted()) return Refuse(state);
    StoreText(c, iface, client, 0, text);
    return ScriptStatus::Continue;
}

ScriptStatus& GetText(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    state.PushString(ReadText(c.get(), 0));
    return ScriptStatus::Continue;
}

ScriptStatus& SetTextSlotText(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t slot;
    // The slot is on the int stack and the text on the string stack, so the two pops don't disturb
    // each other. If the string is missing, the slot has already been consumed when the
    // instruction refuses.
    if (!Pop1(state, slot)) return Refuse(state);
    std::string text(state.PopString().AsString());
    if (state.Faulted()) return Refuse(state);
    StoreText(c, iface, client, slot, text);
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextSlotText(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    state.PushString(ReadText(c.get(), slot));
    return ScriptStatus::Continue;
}

void StoreFont(TextStyle& t, int32_t v) { t.fontId = v; }
// Keeps the low 8 bits, so 256 lines are stored as 0.
void StoreMaxLines(TextStyle& t, int32_t v) { t.maxLines = uint8_t(v); }
void StoreTextColour(TextStyle& t, int32_t v) { t.colour = uint32_t(v); }
void StoreTextAlpha(TextStyle& t, int32_t v) { t.alpha = uint8_t(v); }
// The plain and the slot forms read the same operand differently: 2 switches the shadow off here
// and on in StoreShadowIfSet. The two font flag stores below differ in the same way.
void StoreShadowIfOne(TextStyle& t, int32_t v) { t.shadow = v == 1; }
void StoreShadowIfSet(TextStyle& t, int32_t v) { t.shadow = v != 0; }
void StoreFlagAIfOne(TextStyle& t, int32_t v) { t.fontFlag = v == 1 ? 1 : 0; }
void StoreFlagAIfSet(TextStyle& t, int32_t v) { t.fontFlag = v != 0 ? 1 : 0; }
// Only a plain instruction uses this flag, so there is no "if set" twin.
void StoreFlagBIfOne(TextStyle& t, int32_t v) { t.flagB = v == 1 ? 1 : 0; }

// A plain text setter; Kind 0 marks nothing.
template <void (*Store)(TextStyle&, int32_t), int32_t Kind>
ScriptStatus& PlainTextSetter(const ComponentPtr& c, const InterfacePtr& iface, ScriptClient& client, ScriptState& state)
{
    int32_t value;
    if (!Pop1(state, value)) return Refuse(state);
    TextStyle* style = TextBlock(c.get());
    // Returns before the mark as well as the store, since the mark needs a component that exists.
    if (style == nullptr) return ScriptStatus::Continue;
    Store(*style, value);
    // Font, flag A and flag B pass a kind and are reported after the store; shadow and line limit
    // pass 0. Kind is an int and not a KeyedKind so that 0 can stand for "none".
    if (Kind != 0) MarkLocalChange(*c, iface.get(), client, KeyedKind(Kind));
    return ScriptStatus::Continue;
}

// Never marks a change, not even for the font and flag A, whose plain setters do. A script that
// uses the slot form gets the stored value only.
template <void (*Store)(TextStyle&, int32_t)>
ScriptStatus& SlotTextSetter(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[2];  // value, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (TextStyle* style = TextSlot(c.get(), v[1])) Store(*style, v[0]);
    return ScriptStatus::Continue;
}

template <int32_t (*Read)(const TextStyle&)>
ScriptStatus& SlotTextGetter(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    const TextStyle* style = TextSlot(c.get(), slot);
    // As with the sprite getters, a stored colour of 0xFFFFFFFF also reads as -1, the answer given
    // when there is no block.
    state.PushInt(style ? Read(*style) : -1);
    return ScriptStatus::Continue;
}

int32_t ReadFont(const TextStyle& t) { return t.fontId; }
int32_t ReadTextColour(const TextStyle& t) { return int32_t(t.colour); }
int32_t ReadTextAlpha(const TextStyle& t) { return t.alpha; }
int32_t ReadMaxLines(const TextStyle& t) { return t.maxLines; }
int32_t ReadShadowFlag(const TextStyle& t) { return t.shadow ? 1 : 0; }
// Reduced to 0 or 1, so the result can't be confused with the -1 for a missing block.
int32_t ReadFlagA(const TextStyle& t) { return t.fontFlag != 0 ? 1 : 0; }

// This one body serves two instruction names, GetTextFont and ReadTextFont, so a change here
// alters both.
ScriptStatus& GetTextFont(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    const TextStyle* style = TextBlock(c.get());
    state.PushInt(style ? style->fontId : -1);
    return ScriptStatus::Continue;
}

// Takes a reference to an array of exactly three, so a longer operand array doesn't compile here.
// Each value keeps its low 8 bits.
void StoreAlignment(TextStyle& t, const int32_t (&v)[3])
{
    t.alignX = uint8_t(v[0]);
    t.alignY = uint8_t(v[1]);
    t.lineHeight = uint8_t(v[2]);
}

ScriptStatus& SetTextAlignment(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[3];  // horizontal, vertical, line height
    if (!PopInts(state, v)) return Refuse(state);
    if (TextStyle* style = TextBlock(c.get())) StoreAlignment(*style, v);
    return ScriptStatus::Continue;
}

ScriptStatus& SetTextSlotAlignment(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t v[4];  // horizontal, vertical, line height, slot
    if (!PopInts(state, v)) return Refuse(state);
    if (TextStyle* style = TextSlot(c.get(), v[3])) {
        // Drops the slot from the four operands, because StoreAlignment accepts only three.
        const int32_t a[3] = {v[0], v[1], v[2]};
        StoreAlignment(*style, a);
    }
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextSlotAlignment(const ComponentPtr& c, const InterfacePtr&, ScriptClient&, ScriptState& state)
{
    int32_t slot;
    if (!Pop1(state, slot)) return Refuse(state);
    const TextStyle* style = TextSlot(c.get(), slot);
    // Same order as the setter takes, with the line height on top; a missing block gives three
    // zeros.
    state.PushInt(style ? style->alignX : 0);
    state.PushInt(style ? style->alignY : 0);
    state.PushInt(style ? style->lineHeight : 0);
    return ScriptStatus::Continue;
}

// The two locating instructions measure the block's own text (an input field's too) wrapped to
// the component's width, markup read, alignments not applied. Without a face both answer 0.
const uint8_t* TextBytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

ScriptStatus& GetTextCharAtPoint(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t v[2];  // x, y
    if (!PopInts(state, v)) return Refuse(state);
    const TextStyle* style = TextBlock(c.get());
    // A face is looked up only when there is a text block, so a non-null face implies both a style
    // and a component. The call below relies on that when it reads style and c->width.
    const std::shared_ptr<FontFace> face = style ? client.FindFontFace(style->fontId) : nullptr;
    state.PushInt(face ? Font::HitTestWrappedText(TextBytes(style->text), style->text.size(), c->width,
                                                  style->lineHeight, *face, v[0], v[1], false)
                       : 0);
    return ScriptStatus::Continue;
}

ScriptStatus& GetTextCharPosition(const ComponentPtr& c, const InterfacePtr&, ScriptClient& client, ScriptState& state)
{
    int32_t index;
    if (!Pop1(state, index)) return Refuse(state);
    const TextStyle* style = TextBlock(c.get());
    const std::shared_ptr<FontFace> face = style ? client.FindFontFace(style->fontId) : nullptr;
    // Stays at its default values when no face is found, and those are then pushed as the answer.
    CaretPosition at;
    // The index goes through as the script gave it, with no range check in this body.
    if (face) at = Font::GetCaretPosition(TextBytes(style->text), style->text.size(), c->width, style->lineHeight,
                                          *face, index, false);
    // Pushes x and then y, so y is on top.
    state.PushInt(at.x);
    state.PushInt(at.y);
    return ScriptStatus::Continue;
}

// The kinds as plain ints, the form in which PlainTextSetter takes them. A kind whose value is 0
// could not be passed this way, since the setter would read it as "mark nothing".
constexpr int32_t kFontKind = int32_t(KeyedKind::TextFont);
constexpr int32_t kFlagAKind = int32_t(KeyedKind::TextFlag);
constexpr int32_t kFlagBKind = int32_t(KeyedKind::TextOption);

}  // namespace

// From here on, each line binds a body to its by-id and active instructions. A body with a comma
// in its template arguments needs the extra parentheses, or the preprocessor would split it into
// two macro arguments; one with a single template argument does without. When a field has both a
// plain and a slot setter, their ResetKey values must agree, as they do for outline, shadow
// colour, angle and tiling.
MRV_COMPONENT_OP_PAIR(SetGraphicSprite, SetGraphicSprite)
MRV_COMPONENT_OP_PAIR(GetGraphicSprite, GetGraphicSprite)
MRV_COMPONENT_OP_PAIR(SetGraphicShadowColour, (PlainSpriteSetter<StoreShadow, true>))
MRV_COMPONENT_OP_PAIR(SetGraphicAngle, (PlainSpriteSetter<StoreAngle, false>))
MRV_COMPONENT_OP_PAIR(GetGraphicAngle, GetGraphicAngle)
MRV_COMPONENT_OP_PAIR(GetGraphicSpriteSize, GetGraphicSpriteSize)
MRV_COMPONENT_OP_PAIR(SetGraphicVerticalFlip, (PlainSpriteSetter<StoreBitIfOne<SpriteRef::kFlipVertical>, false>))
MRV_COMPONENT_OP_PAIR(SetGraphicHorizontalFlip, (PlainSpriteSetter<StoreBitIfOne<SpriteRef::kFlipHorizontal>, false>))
MRV_COMPONENT_OP_PAIR(SetGraphicTiled, (PlainSpriteSetter<StoreBitIfOne<SpriteRef::kTiled>, false>))
MRV_COMPONENT_OP_PAIR(SetGraphicOutline, (PlainSpriteSetter<StoreOutline, true>))
MRV_COMPONENT_OP_PAIR(SetGraphicVariantFlag, (PlainSpriteSetter<StoreBitIfOne<SpriteRef::kKeyFlag>, true>))
MRV_COMPONENT_OP_PAIR(SetGraphicFlag, SetGraphicFlag)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotSprite, SetGraphicSlotSprite)
MRV_COMPONENT_OP_PAIR(GetGraphicSlotSprite, SlotSpriteGetter<ReadSprite>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotFlips, SetGraphicSlotFlips)
MRV_COMPONENT_OP_PAIR(GetGraphicSlotFlips, GetGraphicSlotFlips)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotBorders, SetGraphicSlotBorders)
MRV_COMPONENT_OP_PAIR(GetGraphicSlotBorders, GetGraphicSlotBorders)
MRV_COMPONENT_OP_PAIR(GetGraphicSlotAngle, SlotSpriteGetter<ReadAngle>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotAngle, (SlotSpriteSetter<StoreAngle, false>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotTiled, SlotSpriteGetter<ReadTiled>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotTiled, (SlotSpriteSetter<StoreBitIfSet<SpriteRef::kTiled>, false>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotOutline, SlotSpriteGetter<ReadOutline>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotOutline, (SlotSpriteSetter<StoreOutline, true>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotColour, SlotSpriteGetter<ReadColour>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotColour, (SlotSpriteSetter<StoreColour, false>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotAlpha, SlotSpriteGetter<ReadAlpha>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotAlpha, (SlotSpriteSetter<StoreAlpha, false>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotShadowColour, SlotSpriteGetter<ReadShadow>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotShadowColour, (SlotSpriteSetter<StoreShadow, true>))
MRV_COMPONENT_OP_PAIR(GetGraphicSlotFlag, SlotSpriteGetter<ReadFlag>)
MRV_COMPONENT_OP_PAIR(SetGraphicSlotFlag, (SlotSpriteSetter<StoreBitIfSet<SpriteRef::kFlag4>, false>))

MRV_COMPONENT_OP_PAIR(SetText, SetText)
MRV_COMPONENT_OP_PAIR(GetText, GetText)
MRV_COMPONENT_OP_PAIR(SetTextFont, (PlainTextSetter<StoreFont, kFontKind>))
MRV_COMPONENT_OP_PAIR(GetTextFont, GetTextFont)
MRV_COMPONENT_OP_PAIR(ReadTextFont, GetTextFont)
MRV_COMPONENT_OP_PAIR(SetTextAlignment, SetTextAlignment)
MRV_COMPONENT_OP_PAIR(SetTextShadow, (PlainTextSetter<StoreShadowIfOne, 0>))
MRV_COMPONENT_OP_PAIR(SetTextMaxLines, (PlainTextSetter<StoreMaxLines, 0>))
MRV_COMPONENT_OP_PAIR(SetTextFlagA, (PlainTextSetter<StoreFlagAIfOne, kFlagAKind>))
MRV_COMPONENT_OP_PAIR(SetTextFlagB, (PlainTextSetter<StoreFlagBIfOne, kFlagBKind>))
MRV_COMPONENT_OP_PAIR(GetTextCharAtPoint, GetTextCharAtPoint)
MRV_COMPONENT_OP_PAIR(GetTextCharPosition, GetTextCharPosition)
MRV_COMPONENT_OP_PAIR(SetTextSlotText, SetTextSlotText)
MRV_COMPONENT_OP_PAIR(GetTextSlotText, GetTextSlotText)
MRV_COMPONENT_OP_PAIR(SetTextSlotAlignment, SetTextSlotAlignment)
MRV_COMPONENT_OP_PAIR(GetTextSlotAlignment, GetTextSlotAlignment)
MRV_COMPONENT_OP_PAIR(GetTextSlotFont, SlotTextGetter<ReadFont>)
MRV_COMPONENT_OP_PAIR(SetTextSlotFont, SlotTextSetter<StoreFont>)
MRV_COMPONENT_OP_PAIR(GetTextSlotColour, SlotTextGetter<ReadTextColour>)
MRV_COMPONENT_OP_PAIR(SetTextSlotColour, SlotTextSetter<StoreTextColour>)
MRV_COMPONENT_OP_PAIR(GetTextSlotAlpha, SlotTextGetter<ReadTextAlpha>)
MRV_COMPONENT_OP_PAIR(SetTextSlotAlpha, SlotTextSetter<StoreTextAlpha>)
MRV_COMPONENT_OP_PAIR(GetTextSlotMaxLines, SlotTextGetter<ReadMaxLines>)
MRV_COMPONENT_OP_PAIR(SetTextSlotMaxLines, SlotTextSetter<StoreMaxLines>)
MRV_COMPONENT_OP_PAIR(GetTextSlotShadow, SlotTextGetter<ReadShadowFlag>)
MRV_COMPONENT_OP_PAIR(SetTextSlotShadow, SlotTextSetter<StoreShadowIfSet>)
MRV_COMPONENT_OP_PAIR(GetTextSlotFlagA, SlotTextGetter<ReadFlagA>)
MRV_COMPONENT_OP_PAIR(SetTextSlotFlagA, SlotTextSetter<StoreFlagAIfSet>)

}  // namespace mrv
