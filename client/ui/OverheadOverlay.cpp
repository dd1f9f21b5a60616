// The overhead overlay: the per-character drawing groups over a cached screen anchor that each
// element pushes upward, and the NPC icon grid placed per tick.
#include "client/ui/OverheadOverlay.h"

#include <algorithm>

#include "app/input/MouseCapture.h"
#include "client/config/DefinitionManager.h"
#include "client/config/DefinitionTable.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/SpriteSetCache.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/OverheadChat.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/entities/TimedEntrySlots.h"
#include "client/text/Batch2D.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/text/FontRegistry.h"
#include "client/text/SpriteGlyphMap.h"
#include "client/text/TextRenderer.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

namespace {

// Index given to DefinitionManager::GetList. ValueMarkDefinition casts the result with
// dynamic_cast, so a list of another type at this index gives no marks instead of records read as
// the wrong type.
constexpr int32_t kValueMarkOrdinal = 46;
// Colours here are RGBA with alpha in the low byte, which is why the fades below build 0xFFFFFF00
// | alpha.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// When the object defaults give no value-mark offsets: four slots 20 pixels apart.
constexpr int32_t kDefaultMarkOffsetsY[4] = {0, 20, 40, 60};

// The cast is unchecked: the reference must point to a TextureEntry or be null. A non-null result
// has a page with a texture, so callers go on to the slot and PageTexture() without further tests.
const TextureEntry* ReadyEntry(const void* reference)
{
    const auto* entry = static_cast<const TextureEntry*>(reference);
    if (entry == nullptr || !entry->IsReady() || entry->page == nullptr || entry->page->PageTexture() == nullptr) {
        return nullptr;
    }
    return entry;
}

}  // namespace

// The three handlers capture this, so they are valid only while the overlay stays at the address
// where it was built.
OverheadOverlay::OverheadOverlay(OverheadOverlayServices services) : m_services(std::move(services))
{
    m_drawNpc = [this](NpcEntity& npc) { DrawNpc(npc); };
    m_placeNpcIcon = [this](NpcEntity& npc) { PlaceNpcIcon(npc); };
    m_drawPlayer = [this](CharacterEntity& player) { DrawPlayer(player); };
    // The lists are emptied with clear(), which keeps their capacity, so this room is reused from
    // frame to frame and from tick to tick.
    m_textBoxes.reserve(kInlineBoxes);
    m_tileIconCounts.reserve(kInlineBoxes + 1);
    m_npcIcons.reserve(kInlineIcons);
}

// Null for a negative type, while the definitions are not Ready, and for a record whose own status
// is not Ready. The shared pointer is copied out, so the caller keeps the record alive while it
// lays the mark out.
std::shared_ptr<OverheadMarkerType> OverheadOverlay::ValueMarkDefinition(int32_t type) const
{
    DefinitionManager* definitions = m_services.definitions;
    if (definitions == nullptr || type < 0 || definitions->State() != DefinitionLoadState::Ready) return nullptr;
    auto* list = dynamic_cast<OverheadMarkerTypeList*>(definitions->GetList(kValueMarkOrdinal));
    if (list == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<OverheadMarkerType>* record = list->Get(type, &status);
    return record != nullptr && status == ArchiveStatus::Ready ? *record : nullptr;
}

// The defaults keep ownership; the pointer is fetched anew for each character and must not be
// stored. Null leaves the caller on kDefaultMarkOffsetsY.
const ClientDefaults* OverheadOverlay::ObjectDefaults() const
{
    DefinitionManager* definitions = m_services.definitions;
    return definitions != nullptr ? definitions->Defaults().objDefaults.get() : nullptr;
}

TextureKeepHandle OverheadOverlay::BarSprite(OverheadBarType& bar, int32_t spriteId) const
{
    return bar.GetSprite(m_services.textures, spriteId);
}

TextureKeepHandle OverheadOverlay::ValueMarkSprite(OverheadMarkerType& mark, int32_t spriteId) const
{
    return mark.GetSprite(m_services.textures, spriteId);
}

// Gives a font only when its face is present, so callers dereference Face() untested. An id of -1
// means the slot names no font.
std::shared_ptr<Font> OverheadOverlay::DefaultFont(int32_t slot) const
{
    if (m_services.sprites == nullptr || m_services.fonts == nullptr) return nullptr;
    const int32_t id = m_services.sprites->Slot(slot).id;
    if (id == -1) return nullptr;
    const std::shared_ptr<Font>& font = m_services.fonts->GetFont(id, nullptr);
    return font != nullptr && font->Face() != nullptr ? font : nullptr;
}

// A texture that is not ready gives a default Frame without an entry, which the callers test with
// Ready(). Width and height are the slot's own, without its margins; the offsets are the left and
// top margins.
OverheadOverlay::Frame OverheadOverlay::FrameOf(const TextureKeepHandle& handle) const
{
    Frame frame;
    frame.entry = ReadyEntry(handle.reference.get());
    if (frame.entry == nullptr) return frame;
    const TextureSlotRecord& slot = frame.entry->page->GetSlot(frame.entry->slot);
    frame.width = slot.width;
    frame.height = slot.height;
    frame.offsetX = slot.margins[0];
    frame.offsetY = slot.margins[1];
    return frame;
}

void OverheadOverlay::DrawFrame(const Frame& frame, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour,
                                bool opaque)
{
    // The quad maps the whole slot onto the rectangle, so a rectangle narrower than the frame
    // squeezes the picture and does not crop it. A partly filled bar is drawn that way.
    if (m_services.batch == nullptr || frame.entry == nullptr) return;
    const TextureSlotRecord& slot = frame.entry->page->GetSlot(frame.entry->slot);
    m_services.batch->DrawQuad(x0, y0, x1, y1, colour, slot.u, slot.v, slot.u + slot.du, slot.v + slot.dv,
                               frame.entry->page->PageTexture().get(), opaque);
}

// The frame.

void OverheadOverlay::Draw(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!enabled) return;
    // -1 stands for not measured yet. MeasureLineHeight leaves it so while the font is missing,
    // and the next frame tries again.
    if (m_lineHeight == -1) MeasureLineHeight();
    m_viewport = {x, y, width, height};
    m_hasViewport = true;
    // Players go before NPCs, so where chat texts collide the players' texts are already placed
    // and an NPC's text is the one moved down.
    if (m_services.players != nullptr) {
        m_services.players->ForEachPlayer([this](PlayerEntity& player, int32_t) { m_drawPlayer(player); });
    }
    if (m_services.npcs != nullptr) m_services.npcs->ForEach([this](NpcEntity& npc, int32_t) { m_drawNpc(npc); });
    DrawNpcIcons();
    // The count is taken before the boxes are dropped. Clearing them here limits the overlap test
    // to texts of the same frame.
    m_placedTexts = m_textBoxes.size();
    m_textBoxes.clear();
}

void OverheadOverlay::MeasureLineHeight()
{
    const std::shared_ptr<Font> font = DefaultFont(0);
    if (font == nullptr) return;
    m_lineHeight = int32_t(font->Face()->Ascent()) + font->Face()->Descent();
}

void OverheadOverlay::DrawPlayer(CharacterEntity& player) { DrawCharacter(player); }

void OverheadOverlay::DrawNpc(NpcEntity& npc)
{
    if (npc.activeType == nullptr) return;
    DrawCharacter(npc);
}

void OverheadOverlay::DrawCharacter(CharacterEntity& character)
{
    // A priority of -1 leaves out everything over the character, the value marks included.
    if (!m_hasViewport || character.GetOverlayPriority() == -1) return;
    // The anchor members are shared by all characters, so the previous character's anchor has to
    // be dropped first. The order of the calls below is the stacking order upwards: chat text
    // nearest the head, then bars, then head icons. The value marks project a point of their own
    // and do not depend on it.
    m_anchorValid = false;
    const int32_t tick = Tick();
    DrawChatText(character, tick);
    DrawBars(character, tick);
    DrawHeadIcons(character);
    DrawValueMarks(character, tick);
}

// Projects the point height units above the character's position to viewport pixels. False, with
// the outputs untouched, when the scene gives no view or the point is behind the camera or outside
// the view.
bool OverheadOverlay::Project(CharacterEntity& character, float height, float& outX, float& outY) const
{
    // A character whose scene has no view yet is left out.
    Matrix4x4 view, viewProjection;
    if (character.scene == nullptr || !character.scene->GetViewMatrices(view, viewProjection)) return false;
    Vector3 p = character.GetLocalPosition();
    p.y += height;
    const float* m = viewProjection.m;
    const float cx = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float cy = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float cw = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // Only a negative w is caught here. With w = 0 the divisions give infinity or NaN, which the
    // range test below turns down, because it is written as the negation of comparisons that must
    // all hold.
    if (cw < 0.0f) return false;
    const float ndcX = cx / cw;
    // Negated because clip space grows upwards and screen rows grow downwards.
    const float ndcY = -(cy / cw);
    const float depth = -(p.x * view.m[2] + p.y * view.m[6] + p.z * view.m[10] + view.m[14]);
    if (!(ndcX >= -1.0f && ndcX <= 1.0f && ndcY >= -1.0f && ndcY <= 1.0f && depth <= 0.0f)) return false;
    // Maps -1..1 onto the viewport: with width 800 and x 10, ndcX 0.5 gives 800 * 0.75 + 10 = 610.
    outX = float(m_viewport.width) * (ndcX * 0.5f + 0.5f) + float(m_viewport.x);
    outY = float(m_viewport.height) * (ndcY * 0.5f + 0.5f) + float(m_viewport.y);
    return true;
}

bool OverheadOverlay::ProjectAnchor(CharacterEntity& character)
{
    // Once projected, the anchor is reused with whatever the elements below have taken off it.
    // When they have pushed it to 0 or less, the elements that ask for it next are left out. A
    // failed projection is not cached, so each element tries again.
    if (m_anchorValid) return m_anchorY > 0;
    float x = 0.0f, y = 0.0f;
    if (!Project(character, float(character.GetOverheadHeight()), x, y)) return false;
    m_anchorX = int32_t(x);
    m_anchorY = int32_t(y);
    m_anchorValid = true;
    return true;
}

// Chat text.

void OverheadOverlay::DrawChatText(CharacterEntity& character, int32_t tick)
{
    if (character.IsOverheadTextHidden() || character.overheadText.text.empty()) return;
    if (!ProjectAnchor(character)) return;
    // The room is taken before the font is tested, so bars and icons keep their height even when
    // the text cannot be drawn. The line height comes from font slot 0, the text itself from slot
    // 2.
    if (m_lineHeight != 0) m_anchorY -= m_lineHeight + 2;
    const std::shared_ptr<Font> font = DefaultFont(2);
    if (font == nullptr || m_services.text == nullptr) return;
    const FontFace& face = *font->Face();
    const SpriteGlyphMap* glyphs = m_services.glyphs;
    // The converted text serves only to measure the width; DrawOverheadChatText gets the original
    // text together with the glyph map.
    std::string converted;
    const std::string* measured = &character.overheadText.text;
    if (glyphs != nullptr && glyphs->Enabled()) {
        glyphs->ApplyToText(character.overheadText.text, converted);
        measured = &converted;
    }
    const int32_t width =
        Font::MeasureText(reinterpret_cast<const uint8_t*>(measured->data()), measured->size(), face, -1, false);
    TextBox box{m_anchorX - width / 2, m_anchorY + 4 - face.Descent(), width, face.Ascent()};
    if (width > 0 && face.Ascent() != 0) {
        const int32_t bottom = m_viewport.y + m_viewport.height;
        // Each move can bring the box onto one already passed, so the scan starts over. It ends
        // because an overlapping box's bottom lies below this top, so each move goes strictly
        // down. A box at top 100 that meets one at top 95, height 12, moves to 95 + 12 + 2 = 109.
        for (bool moved = true; moved;) {
            moved = false;
            for (const TextBox& other : m_textBoxes) {
                if (other.width <= 0 || other.height <= 0) continue;
                const bool overlaps = box.top + box.height > other.top && box.left + box.width > other.left &&
                                      other.left + other.width > box.left && other.top + other.height > box.top;
                if (!overlaps) continue;
                box.top = other.top + other.height + 2;
                // No room left above the viewport's bottom: the text is dropped for this frame and
                // leaves no box for others to avoid.
                if (box.top + face.Descent() > bottom) return;
                moved = true;
                break;
            }
        }
    }
    m_textBoxes.push_back(box);
    // Without a source for the setting, the effects are on.
    const bool effects = m_services.chatEffects ? m_services.chatEffects() : true;
    DrawOverheadChatText(character.overheadText, m_services.renderer, *m_services.text, glyphs, m_anchorX, box.top,
                         width, *font, effects, tick);
}

// Bars.

void OverheadOverlay::DrawBars(CharacterEntity& character, int32_t tick)
{
    auto* slots = dynamic_cast<TimedEntrySlots*>(character.timedEntries.get());
    if (slots == nullptr || character.suppressed != 0) return;
    // Expired entries go first, because the emptiness and start tests below look at what remains.
    slots->RemoveExpired(tick);
    const std::vector<OverheadBarList>& lists = slots->BarLists();
    if (lists.empty() || lists[0].Empty() || !slots->FirstBarStarted(tick)) return;
    if (!ProjectAnchor(character)) return;
    const int32_t set = character.GetBarSetIndex();
    for (const OverheadBarList& list : lists) {
        // The first empty list ends the bars, so a filled list behind an empty one is not drawn.
        if (list.Empty()) break;
        const OverheadBarEntry& bar = list[0];
        // The six sprites are three pairs of fill and background, chosen by the set: set 1 takes
        // sprites 2 and 3. Any set outside 0..2 would index past the array.
        if (bar.definition == nullptr || set < 0 || set > 2) continue;
        const std::array<int32_t, 6> sprites = bar.definition->Sprites();
        const Frame fill = FrameOf(BarSprite(*bar.definition, sprites[size_t(2 * set)]));
        const Frame background = FrameOf(BarSprite(*bar.definition, sprites[size_t(2 * set + 1)]));
        // A bar still waiting for a sprite takes no height, so the next bar moves into its place.
        if (!fill.Ready() || !background.Ready()) continue;
        const int64_t full = fill.width;
        // Unsigned subtraction keeps the difference right when the tick counter wraps between the
        // start and now.
        const uint32_t elapsed = uint32_t(tick) - uint32_t(bar.startTick);
        const int64_t duration = bar.transitionTicks;
        int64_t width = 0;
        uint32_t colour = kWhite;
        // A transition of 0 ticks does not enter this branch, which keeps the division by duration
        // below from dividing by zero.
        if (int64_t(elapsed) < duration) {
            const int64_t step = bar.definition->fillStep;
            // Rounds the elapsed time down to a multiple of the step, so the fill moves in jumps:
            // 17 ticks with step 5 count as 15. A step of 0 holds the start value until the
            // transition ends. With full 100, start 255, target 51 and duration 30, 15 ticks give
            // 100 + (20 - 100) * 15 / 30 = 60.
            const int64_t e = step == 0 ? 0 : int64_t(elapsed) - int64_t(elapsed) % step;
            const int64_t from = int64_t(bar.startValue) * full / 255;
            const int64_t to = int64_t(bar.targetValue) * full / 255;
            width = from + (to - from) * e / duration;
        } else {
            width = int64_t(bar.targetValue) * full / 255;
            const int32_t fadeStart = bar.definition->fadeStart;
            const int32_t lifetime = bar.definition->fadeEnd;
            // A lifetime equal to its fade start would divide by zero: full alpha.
            if (fadeStart >= 0 && lifetime != fadeStart) {
                // The fade times count from the end of the transition. With duration 30, fade
                // start 40 and lifetime 60, 80 elapsed ticks give (10 << 8) / 20 = 128; up to 70
                // ticks the quotient is 256 or more and is capped at 255.
                const uint32_t numerator = (uint32_t(duration) + uint32_t(lifetime) - elapsed) << 8;
                const uint32_t alpha = numerator / uint32_t(lifetime - fadeStart);
                colour = 0xFFFFFF00u | std::min<uint32_t>(alpha, 255u);
            }
        }
        // A bar whose target is not zero shows at least two pixels, however small the value; only
        // a target of 0 can leave the background alone.
        if (bar.targetValue != 0 && width < 2) width = 2;
        const int32_t left = m_anchorX - background.width / 2;
        // The anchor is the bottom of the free space: it rises by the bar's height before drawing
        // and by a gap of 2 afterwards, so the next element sits above.
        m_anchorY -= background.height;
        DrawFrame(background, left, m_anchorY, left + background.width, m_anchorY + background.height, colour, false);
        if (width > 0) DrawFrame(fill, left, m_anchorY, left + int32_t(width), m_anchorY + fill.height, colour, false);
        m_anchorY -= 2;
    }
}

// Head icons.

void OverheadOverlay::DrawHeadIcons(CharacterEntity& character)
{
    if (character.suppressed != 0) return;
    // The icons' sprites as the character's ids and frames give them now (its override, its
    // definition or, for a player, its head-icon block), looked up in the sprite-set cache.
    character.RefreshHeadIcons(m_services.sprites);
    for (const CharacterEntity::HeadIcon& icon : character.GetHeadIcons()) {
        if (icon.handle == nullptr) continue;
        if (!ProjectAnchor(character)) return;
        const TextureEntry* entry = ReadyEntry(icon.handle.get());
        if (entry == nullptr) {
            // A sprite that is not ready yet takes only the gap, so the icons above it shift up
            // once it arrives.
            m_anchorY -= 2;
            continue;
        }
        const TextureSlotRecord& slot = entry->page->GetSlot(entry->slot);
        // The icon's cell counts the margins on both sides: a slot 20 wide with margins 2 and 2
        // takes 24 pixels, and the quad covers the whole cell.
        const int32_t fullWidth = slot.width + slot.margins[0] + slot.margins[2];
        const int32_t fullHeight = slot.height + slot.margins[1] + slot.margins[3];
        const int32_t x = m_anchorX - fullWidth / 2;
        if (m_services.batch != nullptr) {
            m_services.batch->DrawQuad(x, m_anchorY - fullHeight, x + fullWidth, m_anchorY, kWhite, slot.u, slot.v,
                                       slot.u + slot.du, slot.v + slot.dv, entry->page->PageTexture().get(), false);
        }
        m_anchorY -= fullHeight + 2;
    }
}

// Value marks.

bool OverheadOverlay::LoadValueMark(ValueMarkLayout& layout, int32_t type) const
{
    // The reset comes first, so after a failure the layout has no definition and DrawValueMark
    // draws nothing for it.
    layout = ValueMarkLayout{};
    if (type == -1) return false;
    std::shared_ptr<OverheadMarkerType> definition = ValueMarkDefinition(type);
    if (definition == nullptr) return false;
    if (!definition->transformIds.empty()) {
        // A definition with transforms stands for another one picked by the variables' current
        // values. When none is picked, there is no mark.
        definition = definition->ResolveTransform(m_services.variables, m_services.variableDefinitions);
        if (definition == nullptr) return false;
    }
    layout.definition = std::move(definition);
    return true;
}

void OverheadOverlay::LayoutValueMark(ValueMarkPlacement& placement, ValueMarkLayout& layout, int32_t value)
{
    // Needs a layout that LoadValueMark accepted. Positions are relative to the mark's left edge
    // and run on from placement.cursor, so a second layout continues to the right of the first,
    // and the cursor ends as the width of both.
    OverheadMarkerType& d = *layout.definition;
    layout.start = FrameOf(ValueMarkSprite(d, d.leftSprite));
    layout.fill = FrameOf(ValueMarkSprite(d, d.middleSprite));
    layout.lead = FrameOf(ValueMarkSprite(d, d.iconSprite));
    layout.end = FrameOf(ValueMarkSprite(d, d.rightSprite));
    layout.fontId = d.fontId != -1 ? d.fontId
                    : m_services.sprites != nullptr ? m_services.sprites->Slot(0).id
                                                    : -1;
    layout.font = nullptr;
    if (layout.fontId != -1 && m_services.fonts != nullptr) {
        const std::shared_ptr<Font>& font = m_services.fonts->GetFont(layout.fontId, nullptr);
        if (font != nullptr && font->Face() != nullptr) layout.font = font;
    }
    layout.text.clear();
    layout.textWidth = 0;
    // Without a font the text stays empty and its width 0, while the sprites are still laid out.
    if (layout.font != nullptr) {
        layout.text = d.FormatText(value);
        layout.textWidth = Font::MeasureText(reinterpret_cast<const uint8_t*>(layout.text.data()), layout.text.size(),
                                             *layout.font->Face(), -1, false);
    }
    // A fill sprite of width 0 would divide by zero: one fill tile.
    layout.fillCount = 0;
    // One tile more than fits whole, so the tiles reach past the text: a text of 37 over tiles of
    // 10 gets 37 / 10 + 1 = 4 tiles.
    if (layout.fill.Ready()) layout.fillCount = layout.fill.width > 0 ? layout.textWidth / layout.fill.width + 1 : 1;

    int32_t& cursor = placement.cursor;
    layout.startX = cursor;
    if (layout.start.Ready()) cursor += layout.start.width;
    cursor += 2;
    layout.leadX = cursor;
    if (layout.lead.Ready()) {
        layout.leadX = cursor - layout.lead.offsetX;
        cursor += layout.lead.width;
    }
    const int32_t textStart = cursor;
    layout.partY = 0;
    if (layout.fill.Ready()) {
        layout.fillX = cursor - layout.fill.offsetX;
        layout.partY = -layout.fill.offsetY;
        const int32_t span = layout.fillCount * layout.fill.width;
        // Centres the text on the tiles: a span of 40 and a text of 37 leave (40 - 37) / 2 = 1
        // pixel on the left.
        layout.textX = textStart + (span - layout.textWidth) / 2;
        cursor += span;
    } else {
        layout.fillX = layout.textX = cursor;
        cursor += layout.textWidth;
    }
    layout.endX = cursor;
    if (layout.end.Ready()) {
        layout.endX = cursor - layout.end.offsetX;
        cursor += layout.end.width;
    }
    // The definition's offsets move the lead, fill and end pieces, but not the start piece or the
    // text. The cursor does not count them, so the centring of the whole mark is unaffected.
    layout.leadX += d.horizontalOffset;
    layout.endX += d.horizontalOffset;
    layout.fillX += d.horizontalOffset;
    layout.partY += d.verticalOffset;
}

void OverheadOverlay::DrawValueMark(const ValueMarkPlacement& placement, const ValueMarkLayout& layout)
{
    // textY is not part of the layout step: the caller has to set it before this call. The text
    // comes last so that it lies over the tiles.
    if (layout.definition == nullptr) return;
    const int32_t x = placement.x, y = placement.y;
    const auto draw = [&](const Frame& frame, int32_t at, int32_t top) {
        if (frame.Ready()) DrawFrame(frame, at, top, at + frame.width, top + frame.height, placement.colour, false);
    };
    draw(layout.start, x + layout.startX, y);
    draw(layout.lead, x + layout.leadX, y + layout.partY);
    for (int32_t k = 0; k < layout.fillCount; ++k) {
        draw(layout.fill, x + layout.fillX + k * layout.fill.width, y + layout.partY);
    }
    draw(layout.end, x + layout.endX, y + layout.partY);
    if (layout.font != nullptr && m_services.text != nullptr && !layout.text.empty()) {
        // Moves the RGB text colour up to make room for the alpha: 0x112233 with alpha 0x80
        // becomes 0x11223380.
        const uint32_t colour = uint32_t(layout.definition->textColour) << 8 | uint32_t(placement.alpha);
        m_services.text->DrawAlignedText(reinterpret_cast<const uint8_t*>(layout.text.data()), layout.text.size(),
                                         x + layout.textX, layout.textY - layout.font->Face()->LineHeight(),
                                         *layout.font, 0, 0, colour, std::nullopt, false);
    }
}

void OverheadOverlay::DrawValueMarks(CharacterEntity& character, int32_t tick)
{
    auto* slots = dynamic_cast<TimedEntrySlots*>(character.timedEntries.get());
    if (slots == nullptr) return;
    const ClientDefaults* defaults = ObjectDefaults();
    const std::vector<OverheadMarkerSlot>& records = slots->Markers();
    for (size_t i = 0; i < records.size(); ++i) {
        const OverheadMarkerSlot& record = records[i];
        // Type -1 marks a slot without a mark; one whose end tick has been reached is over.
        if (record.type == -1 || record.endTick <= tick) continue;
        ValueMarkLayout main, second;
        if (!LoadValueMark(main, record.type)) continue;
        const bool hasSecond = LoadValueMark(second, record.type2);
        // A mark can be queued ahead of time: end tick 100 with duration 30 shows nothing before
        // tick 70.
        if (record.endTick - record.duration > tick) continue;
        float fx = 0.0f, fy = 0.0f;
        // Marks sit at half the overhead height and use Project directly, so neither the chat text
        // nor the bars push them up.
        if (!Project(character, float(character.GetOverheadHeight() / 2), fx, fy)) continue;
        int32_t anchorX = int32_t(fx), anchorY = int32_t(fy);
        const size_t offsets = defaults != nullptr && !defaults->markerOffsetX.Empty() ? defaults->markerOffsetX.Count() : 4;
        // The slot's index picks its offset, which keeps simultaneous marks apart. Slots past the
        // table stay at the plain projected point, and a Y table shorter than the X table counts
        // as 0.
        if (i < offsets) {
            if (defaults != nullptr && !defaults->markerOffsetX.Empty()) {
                anchorX += defaults->markerOffsetX[i];
                anchorY += i < defaults->markerOffsetY.Count() ? defaults->markerOffsetY[i] : 0;
            } else {
                anchorY += kDefaultMarkOffsetsY[i];
            }
        }
        ValueMarkPlacement placement;
        placement.anchorX = float(anchorX);
        placement.anchorY = float(anchorY);
        // The main part has to be laid out first: both share the placement's cursor, and its final
        // value centres the pair below.
        LayoutValueMark(placement, main, record.value);
        if (hasSecond) LayoutValueMark(placement, second, record.value2);
        const OverheadMarkerType& d = *main.definition;
        placement.remaining = record.endTick - tick;
        // A duration of 0 would divide by zero: no travel.
        if (record.duration != 0) {
            // Both travels start at 0 and grow with time, X towards +drift and Y towards -drift,
            // which is upwards. With drift 40, duration 20 and 5 ticks remaining, X is 40 - 10 =
            // 30 and Y is 10 - 40 = -30. The main definition's drift and fade apply to both parts.
            placement.travelX = int32_t(d.horizontalDrift - int64_t(d.horizontalDrift) * placement.remaining / record.duration);
            placement.travelY = int32_t(int64_t(d.verticalDrift) * placement.remaining / record.duration - d.verticalDrift);
        }
        placement.x = anchorX + placement.travelX - (placement.cursor >> 1);
        placement.y = anchorY + placement.travelY - 12;
        main.textY = anchorY + placement.travelY + 3 + d.textOffset;
        if (hasSecond) second.textY = anchorY + placement.travelY + 3 + second.definition->textOffset;
        placement.alpha = 255;
        // A duration equal to the fade start would divide by zero: full alpha.
        if (d.fadeStart >= 0 && record.duration != d.fadeStart) {
            // Full alpha until the fade start, then down to 0: with duration 50 and fade start 30,
            // 20 ticks remaining give 255 and 10 give 127. The clamp caps the larger values before
            // the fade.
            const int64_t alpha = int64_t(placement.remaining) * 255 / (record.duration - d.fadeStart);
            placement.alpha = int32_t(std::clamp<int64_t>(alpha, 0, 255));
        }
        placement.colour = 0xFFFFFF00u | uint32_t(placement.alpha);
        DrawValueMark(placement, main);
        if (hasSecond) DrawValueMark(placement, second);
    }
}

// NPC icons.

int32_t& OverheadOverlay::TileIconCount(int32_t tile)
{
    // Finds the tile's count or adds one at 0. The reference points into the vector, so it must be
    // used before another call can add a tile.
    for (TileCount& entry : m_tileIconCounts) {
        if (entry.tile == tile) return entry.count;
    }
    m_tileIconCounts.push_back(TileCount{tile, 0});
    return m_tileIconCounts.back().count;
}

void OverheadOverlay::UpdateNpcIcons()
{
    // The counts number the grid cells, so they have to restart together with the icon list;
    // otherwise icons would start at a later cell on each update.
    m_tileIconCounts.clear();
    // Each visible icon has one entry, at its current position.
    m_npcIcons.clear();
    if (m_services.npcs != nullptr) {
        m_services.npcs->ForEach([this](NpcEntity& npc, int32_t) { m_placeNpcIcon(npc); });
    }
    std::erase_if(m_npcIcons, [](const NpcIconEntry& entry) { return entry.icon.expired(); });
}

void OverheadOverlay::PlaceNpcIcon(NpcEntity& npc)
{
    // The anchor may still belong to another character and carry the height of its elements; the
    // icon needs this NPC's own, unpushed one.
    m_anchorValid = false;
    if (!ProjectAnchor(npc)) return;
    std::shared_ptr<OverheadIcon> icon = npc.GetOverlayIcon();
    // An icon whose texture is not ready is left out before counting, so it takes no cell in the
    // grid.
    if (icon == nullptr || m_services.renderer == nullptr || !icon->IsTextureReady(*m_services.renderer)) return;
    const Vector3 p = npc.GetLocalPosition();
    // Packs level, tile x and tile z into one key, with 512 units to a tile: level 1, x 1100 and z
    // 600 give 1 << 28 | 2 << 14 | 1.
    const int32_t tile = int32_t(uint32_t(npc.level) << 28 | uint32_t(int32_t(p.x / 512.0f)) << 14 |
                                 uint32_t(int32_t(p.z / 512.0f)));
    // The count before the increment is this icon's cell. Cells fill downwards by four, then one
    // column to the right: n = 5 lands in column 1, row 1.
    const int32_t n = TileIconCount(tile)++;
    icon->x = m_anchorX + (n / 4) * kIconCell;
    icon->y = m_anchorY + (n % 4) * kIconCell;
    // Stacked: the world view's stacking pass left this NPC's overlays to another on its tiles.
    m_npcIcons.push_back(NpcIconEntry{icon, tile, npc.suppressed != 0});
    // The hit test uses the position just assigned, so the menu entries match the icon's cell from
    // this update on.
    if (m_services.mouse != nullptr && m_services.menu != nullptr) {
        float x = 0.0f, y = 0.0f;
        m_services.mouse->GetUiPosition(x, y);
        if (OverheadIcon::HitTest(icon->x, icon->y, x, y)) m_services.menu->AddNpcEntries(npc);
    }
}

void OverheadOverlay::DrawNpcIcons()
{
    if (m_services.batch == nullptr) return;
    for (const NpcIconEntry& entry : m_npcIcons) {
        // The list holds weak references, so an icon released since the last update is skipped
        // here.
        const std::shared_ptr<OverheadIcon> icon = entry.icon.lock();
        if (icon == nullptr) continue;
        // A tile with a single icon shows none; the grid appears from two icons on.
        if (TileIconCount(entry.tile) < 2) continue;
        if (!entry.stacked) {
            m_services.batch->FillRect(icon->x - 1, icon->y - 1, kIconSide + 2, kIconSide + 2, kIconBacking, false);
        }
        // Tested again because the texture's state can differ from when the icon was placed; the
        // backing is drawn either way.
        const TextureEntry* texture = ReadyEntry(icon->texture.get());
        if (texture == nullptr) continue;
        const TextureSlotRecord& slot = texture->page->GetSlot(texture->slot);
        m_services.batch->DrawQuad(icon->x, icon->y, icon->x + kIconSide, icon->y + kIconSide, kWhite, slot.u, slot.v,
                                   slot.u + slot.du, slot.v + slot.dv, texture->page->PageTexture().get(), false);
    }
}

}  // namespace mrv
