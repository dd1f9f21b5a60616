// Component styles: the style tables' properties copied over the decoded members of the types
// that have styles. A property writes its member only when the style or a parent defines it.
#include "client/ui/components/ComponentStyles.h"

#include <algorithm>
#include <atomic>

#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownData.h"

namespace mrv {

namespace {
// Copies style properties over a component's decoded members. The client registers a function that
// yields its style list; Component::ApplyStyle fetches the list through it, finds the table of
// styleId and passes it to ApplyStyleTable, where each data type maps property indexes to its
// members through a StyleReader. A missing client, registration, list or style leaves the decoded
// values standing, as does a single missing property. The indexes are fixed numbers shared with
// the style tables, so they must not be renumbered here alone.
std::atomic<ComponentStylesOf> g_stylesOf{nullptr};
}  // namespace

void RegisterComponentStyles(ComponentStylesOf stylesOf) { g_stylesOf.store(stylesOf); }

const PropertyTableList* ComponentStyles(ClientApp* client)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // registers in between.
    const ComponentStylesOf stylesOf = g_stylesOf.load();
    return client != nullptr && stylesOf != nullptr ? stylesOf(client) : nullptr;
}

const PropertyTable* FindStyle(const PropertyTableList& styles, int32_t id)
{
    // The bisection needs the list sorted by ascending id. The table returned still belongs to the
    // list.
    const auto at = std::lower_bound(styles.begin(), styles.end(), id,
                                     [](const auto& entry, int32_t k) { return entry.first < k; });
    return at != styles.end() && at->first == id ? at->second.get() : nullptr;
}

void Component::ApplyStyle()
{
    if (styleId == -1) return;
    const PropertyTableList* styles = ComponentStyles(client);
    if (styles == nullptr) return;
    if (const PropertyTable* style = FindStyle(*styles, styleId)) ApplyStyleTable(*style);
}

namespace {

// Reads properties of one style into members, each through a conversion.
class StyleReader {
public:
    // Only a reference is kept, so the table must outlive the reader.
    explicit StyleReader(const PropertyTable& style) : m_style(style) {}

    const PropertyTable::Entry* Find(int32_t index, const PropertyTable** owner = nullptr) const
    {
        const PropertyTable* found = nullptr;
        const PropertyTable::Entry* entry = m_style.FindByIndex(index, true, found);
        if (owner != nullptr) *owner = found;
        return entry;
    }
    template <typename T>
    void Int(int32_t index, T& member) const
    {
        if (const auto* e = Find(index)) member = T(e->value);
    }
    void Byte(int32_t index, uint8_t& member) const
    {
        // Only the low 8 bits survive: 300 is stored as 44.
        if (const auto* e = Find(index)) member = uint8_t(e->value);
    }
    // True exactly for the value 1.
    template <typename T>
    void IsOne(int32_t index, T& member) const
    {
        if (const auto* e = Find(index)) member = T(e->value == 1 ? 1 : 0);
    }
    // An RGB value with full opacity.
    void Rgba(int32_t index, uint32_t& member) const
    {
        // 0xFF8000 becomes 0xFF8000FF. The unsigned multiplication drops anything above 24 bits
        // instead of overflowing.
        if (const auto* e = Find(index)) member = uint32_t(e->value) * 256u + 255u;
    }
    // Uses ten consecutive indexes from a: sprite id, across and down borders, four single sides,
    // tiling, colour and opacity. Borders and tiling are considered only when an id is found,
    // while colour and opacity apply on their own.
    void Sprite(int32_t a, SpriteRef& sprite) const
    {
        const PropertyTable* owner = nullptr;
        if (const auto* e = Find(a, &owner)) {
            sprite.SetSprite(e->value);
            const PropertyTable* unused = nullptr;
            // Borders are looked up from the table that supplied the sprite id, not from m_style.
            // A style that takes its id from a parent therefore gets the borders that go with that
            // sprite, and its own border entries are not consulted.
            const auto* across = owner->FindByIndex(a + 1, true, unused);
            const auto* down = owner->FindByIndex(a + 2, true, unused);
            if (across != nullptr) sprite.borderLeft = sprite.borderRight = uint8_t(across->value);
            if (down != nullptr) sprite.borderTop = sprite.borderBottom = uint8_t(down->value);
            // Single sides count only when neither paired border is defined. With just the across
            // value present, top and bottom keep what they had.
            if (across == nullptr && down == nullptr) {
                uint8_t* sides[4] = {&sprite.borderLeft, &sprite.borderTop, &sprite.borderRight, &sprite.borderBottom};
                for (int32_t k = 0; k < 4; ++k) {
                    if (const auto* side = owner->FindByIndex(a + 3 + k, false, unused)) *sides[k] = uint8_t(side->value);
                }
            }
            if (const auto* tiled = Find(a + 7)) {
                sprite.flags = uint8_t(uint8_t(tiled->value) != 0 ? sprite.flags | SpriteRef::kTiled
                                                                  : sprite.flags & ~SpriteRef::kTiled);
            }
        }
        Int(a + 8, sprite.colour);
        Byte(a + 9, sprite.alpha);
    }
    // The sprite id (key reset), colour and opacity alone.
    void SpriteBasics(int32_t idIndex, SpriteRef& sprite) const
    {
        if (const auto* e = Find(idIndex)) sprite.SetSprite(e->value);
        Int(idIndex + 1, sprite.colour);
        Byte(idIndex + 2, sprite.alpha);
    }
    void ScrollBarSprites(int32_t arrow, int32_t thumb, int32_t track, ScrollBar& bar) const
    {
        Sprite(arrow, bar.arrow);
        Sprite(thumb, bar.thumb);
        Sprite(track, bar.track);
    }

private:
    const PropertyTable& m_style;
};

}  // namespace

void ButtonData::ApplyStyleTable(const PropertyTable& style)
{
    const StyleReader r(style);
    r.Byte(1, alpha);
    r.Int(0, colour);
    r.Int(2, textStyle.fontId);
    r.Int(3, textStyle.colour);
    r.Byte(4, textStyle.alpha);
    r.IsOne(5, textStyle.shadow);
    // Alignment here is reduced to 0 or 1, so a value of 2 gives 0; the input field and the
    // drop-down store the byte itself.
    r.IsOne(6, textStyle.alignX);
    r.IsOne(7, textStyle.alignY);
    r.Byte(8, insets[0]);
    // Property order differs from array order: 9 fills insets[2] and 10 fills insets[1].
    r.Byte(10, insets[1]);
    r.Byte(9, insets[2]);
    r.Byte(11, insets[3]);
    r.Sprite(12, sprite);
}

void CheckBoxData::ApplyStyleTable(const PropertyTable& style)
{
    const StyleReader r(style);
    r.Byte(23, alpha);
    r.Int(22, colour);
    r.Byte(32, boxSize);
    // The byte is reinterpreted as signed, so 255 becomes -1.
    if (const auto* side = r.Find(31)) boxSide = int8_t(uint8_t(side->value));
    r.Int(27, textStyle.fontId);
    r.Int(28, textStyle.colour);
    r.Byte(29, textStyle.alpha);
    r.IsOne(30, textStyle.shadow);
    r.SpriteBasics(24, sprite);
}

void InputFieldData::ApplyStyleTable(const PropertyTable& style)
{
    const StyleReader r(style);
    r.Byte(105, alpha);
    r.Int(104, colour);
    r.Int(106, textStyle.fontId);
    r.Int(107, textStyle.colour);
    r.Byte(108, textStyle.alpha);
    r.IsOne(109, textStyle.shadow);
    r.Byte(110, textStyle.alignX);
    r.Byte(111, textStyle.alignY);
    r.Sprite(115, background);
    r.Rgba(112, caretColour);
    r.Rgba(113, refusedCaretColour);
    r.Rgba(114, selectionColour);
    // The arguments are arrow, thumb, track, but the track's block comes before the thumb's: 125
    // to 134 arrow, 135 to 144 track, 145 to 154 thumb.
    r.ScrollBarSprites(125, 145, 135, scrollBar);
}

void GridLayoutData::ApplyStyleTable(const PropertyTable& style)
{
    if (const auto* e = StyleReader(style).Find(156)) {
        spacing = e->value;
        // Raised whenever the property is defined, even if the spacing did not change.
        dirty = true;
    }
}

void StackLayoutData::ApplyStyleTable(const PropertyTable& style)
{
    if (const auto* e = StyleReader(style).Find(155)) {
        spacing = e->value;
        dirty = true;
    }
}

void DropDownData::ApplyStyleTable(const PropertyTable& style)
{
    const StyleReader r(style);
    r.Byte(34, alpha);
    r.Int(33, colour);
    r.Byte(35, visibleRows);
    r.Byte(47, rowHeight);
    r.Int(41, textStyle.fontId);
    r.Int(42, textStyle.colour);
    r.Byte(43, textStyle.alpha);
    r.IsOne(44, textStyle.shadow);
    r.Byte(45, textStyle.alignX);
    r.Byte(46, textStyle.alignY);
    r.Sprite(54, boxSprite);
    r.Sprite(64, listFrameSprite);
    r.SpriteBasics(38, arrowSprite);
    r.Byte(36, arrowSize);
    r.Byte(37, arrowMargin);
    r.Int(48, disabledTextColour);
    r.Int(49, hoverTextColour);
    r.Int(50, selectedTextColour);
    r.Int(51, disabledBackColour);
    r.Int(52, hoverBackColour);
    r.Int(53, selectedBackColour);
    // Same order as in the input field: track from 84, thumb from 94, which ends at 103, just
    // below the input field's first index.
    r.ScrollBarSprites(74, 94, 84, scrollBar);
}

}  // namespace mrv
