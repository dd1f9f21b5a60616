// The option menu's tick: the entries' order, the default entry, the click conditions, opening
// and following the box with its sub-menus, closing, and running the chosen entry; the row
// texts and widths and the mouse-over text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/config/records/DefaultsRecords.h"
#include "client/renderer/materials/TexturePage.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/text/Font.h"
#include "client/text/FontFace.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/ui/menu/MenuHost.h"
#include "client/ui/menu/Minimenu.h"

namespace mrv {
namespace {

// Runs the menu's tick: Build orders the filed entries, picks the default one, and then either
// follows the open box or reads the pending click to open a box or run an entry. Entries further
// back in the list have precedence, so the last one is the default and the top row of an ungrouped
// box. A choice made while a drag or mouse tracking is going on is stored, and RunPendingAction
// carries it out later. The geometry helpers serve clicks, hovering and the cursor alike, so they
// must agree with the sizes that Open and OpenSubMenu compute.
int32_t Measure(const std::string& text, const Font& font)
{
    const FontFace* face = font.Face().get();
    if (face == nullptr) return 0;
    return Font::MeasureText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *face, -1, false);
}

// A float position truncated to int32; the int32 minimum when out of range.
int32_t TruncatePosition(float v)
{
    // Written as a negation so that NaN, which fails both comparisons, also takes the early
    // return. float(INT32_MAX) rounds up to 2147483648, so the strict bound keeps the cast in
    // range.
    if (!(v > float(INT32_MIN) && v < float(INT32_MAX))) return INT32_MIN;
    return int32_t(v);
}

}  // namespace

// With an ascent of 12 the title is 18 high. RowAt and the box heights both rest on this value, so
// rows shift if only one of them changes.
int32_t Minimenu::TitleHeight() const
{
    if (m_style == nullptr || m_style->m_fontId == -1 || m_style->m_font == nullptr) return kNoFontTitle;
    const FontFace* face = m_style->m_font->Face().get();
    return face != nullptr ? int32_t(face->Ascent()) + 6 : kNoFontTitle;
}

int32_t Minimenu::RowHeight() const { return m_style != nullptr ? m_style->m_rowHeight : 0; }

void Minimenu::MousePosition(float& x, float& y) const
{
    x = y = 0.0f;
    if (m_host == nullptr) return;
    int32_t button = 0, count = 0;
    // A waiting click reports its own position, which may differ from where the mouse is by now.
    if (!m_host->PendingMouseEvent(button, count, x, y)) m_host->MousePosition(x, y);
}

// In Build, condition 1 runs the default entry, 2 the second entry, 3 opens the box, 4 chooses in
// an open box, and 5 makes the second entry the default.
bool Minimenu::TestCondition(int32_t index, bool withEvent) const
{
    const TaggedValueDefaults* defaults = m_host != nullptr ? m_host->InputConditions() : nullptr;
    if (defaults == nullptr) return false;
    const TaggedCondition* condition = nullptr;
    switch (index) {
    case 1: condition = defaults->condition1.get(); break;
    case 2: condition = defaults->condition2.get(); break;
    case 3: condition = defaults->condition3.get(); break;
    case 4: condition = defaults->condition4.get(); break;
    case 5: condition = defaults->listCondition5.get(); break;
    default: break;
    }
    if (condition == nullptr) return false;
    ConditionSubject subject;
    bool hasEvent = false;
    if (withEvent) {
        float x = 0.0f, y = 0.0f;
        // The host is known to be non-null here, because the conditions were obtained from it.
        hasEvent = m_host->PendingMouseEvent(subject.kind, subject.level, x, y);
    }
    ConditionContext context;
    m_host->InputState(context);
    const std::span<const ConditionEntry> keys = m_host->PendingKeys();
    return condition->Evaluate(hasEvent ? &subject : nullptr, keys, keys.size(), context);
}

bool Minimenu::Busy() const
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces != nullptr && interfaces->DragSource() != nullptr) return true;
    if (m_host != nullptr && m_host->WorldMapDragState() > 0) return true;
    // A press that began mouse tracking: the click waits until the tracking ends.
    return interfaces != nullptr && interfaces->HasMouseTrackedComponent();
}

// Both edges count as inside. A box at x 10 with width 100 and margin 10 accepts x from 0 to 120.
bool Minimenu::Contains(const Box& box, float x, float y, int32_t margin)
{
    return float(box.x - margin) <= x && x <= float(box.x + box.width + margin) && float(box.y - margin) <= y &&
           y <= float(box.y + box.height + margin);
}

// Only y is looked at. With the box at 100, a title of 18 and rows of 16, y 150 gives (150 - 118)
// / 16 = 2, the third row.
int32_t Minimenu::RowAt(const Box& box, float y, size_t rows) const
{
    const int32_t rowHeight = RowHeight();
    const float top = float(box.y + TitleHeight());
    if (rowHeight <= 0 || y < top) return -1;
    const int64_t row = int64_t(std::floor((y - top) / float(rowHeight)));
    return row >= 0 && size_t(row) < rows ? int32_t(row) : -1;
}

// Reads the click position that InvokeEntry stores, so that must be set before a handler calls
// this.
void Minimenu::ShowCross(int32_t kind)
{
    m_crossKind = kind;
    m_crossTicks = 0;
    m_crossX = int32_t(m_clickX);
    m_crossY = int32_t(m_clickY);
}

void Minimenu::OrderEntries()
{
    // Late entries, then ordinary ones, then target ones, each in filing order; a list filed in
    // that order already (the usual case) is left as it is.
    auto rank = [](const MinimenuEntry& e) {
        // An entry without an action ranks as a late one.
        const OrderClass c = OrderClassOf(e.m_action != nullptr ? e.m_action->m_id : 1006);
        return c == OrderClass::Late ? 0 : c == OrderClass::Ordinary ? 1 : 2;
    };
    bool ordered = true;
    for (size_t i = 1; i < m_entries.size() && ordered; ++i) ordered = rank(*m_entries[i - 1]) <= rank(*m_entries[i]);
    m_ordinaryBuffer.clear();
    m_targetBuffer.clear();
    if (!ordered) {
        // Late entries are compacted in place: kept never passes i, so no unread entry is
        // overwritten. When the two are equal the pointer is moved onto itself, which shared_ptr
        // survives. Ids 5, 1006, 8 come out as 1006, 5, 8.
        size_t kept = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            std::shared_ptr<MinimenuEntry>& e = m_entries[i];
            const int32_t id = e->ActionId();
            if (id >= 1000) {
                m_entries[kept++] = std::move(e);
            } else {
                (OrderClassOf(id) == OrderClass::Target ? m_targetBuffer : m_ordinaryBuffer).push_back(std::move(e));
            }
        }
        m_entries.resize(kept);
        for (auto& e : m_ordinaryBuffer) m_entries.push_back(std::move(e));
        for (auto& e : m_targetBuffer) m_entries.push_back(std::move(e));
        m_ordinaryBuffer.clear();
        m_targetBuffer.clear();
    }
}

// The order of the steps matters: entries are sorted first, since the default is taken by
// position, and the default is set before clicks are handled, since they run it.
void Minimenu::Build()
{
    AgeSpriteCache();
    if (m_crossKind != 0) ++m_crossTicks;
    OrderEntries();

    // With secondary entries the tick works on a copy of them; the main list comes back after.
    const bool secondary = !m_secondaryEntries.empty();
    if (secondary) {
        m_savedEntries.swap(m_entries);
        m_entries = m_secondaryEntries;
    }
    // Each early return below has to call this, or the next tick would file into the secondary
    // copy instead of the main list.
    auto restore = [this, secondary] {
        if (!secondary) return;
        m_entries.swap(m_savedEntries);
        m_savedEntries.clear();
    };

    float mx = 0.0f, my = 0.0f;
    MousePosition(mx, my);

    const size_t n = m_entries.size();
    // A list of one entry has nothing for a plain click to run.
    if (n < 2) {
        m_defaultEntry.reset();
        m_topEntry.reset();
        m_secondEntry.reset();
    } else {
        // With five entries the default is index 4, or index 3 while condition 5 holds. The size
        // test keeps the first entry of the list from becoming the default.
        const bool second = TestCondition(5, true) && n >= 3;
        m_defaultEntry = m_entries[second ? n - 2 : n - 1];
        m_topEntry = m_entries[n - 1];
        m_secondEntry = n >= 3 ? m_entries[n - 2] : nullptr;
        // The entry holds its owner weakly, so an entity that is gone by now is skipped.
        if (std::shared_ptr<SceneEntity> owner = m_defaultEntry->m_owner.lock()) owner->OnHovered(TickStamp());
    }

    // One arm is nullptr, so the reference binds to a temporary shared_ptr whose life is extended;
    // the font is held until the method returns.
    const std::shared_ptr<Font>& font = m_style != nullptr ? m_style->GetFont() : nullptr;
    if (font == nullptr) {
        // Nothing more without a font; the main list and the click skip are put back all the same.
        if (secondary) {
            m_secondaryEntries.clear();
            restore();
        }
        m_skipClick = 0;
        return;
    }

    if (m_open) {
        if (!m_scriptDriven) {
            if (TestCondition(4, true)) {
                // The sub-menu is tested first because clamping to the screen can lay it over the
                // main box.
                if (m_openGroup != nullptr && Contains(m_subBox, mx, my, 0)) {
                    const int32_t row = RowAt(m_subBox, my, m_openGroup->m_entries.size());
                    if (row >= 0) {
                        // A local copy keeps the entry alive should its handler change the lists.
                        std::shared_ptr<MinimenuEntry> chosen = m_openGroup->m_entries[size_t(row)];
                        InvokeEntry(chosen, mx, my);
                    }
                    // A click on the sub-menu's title closes the menu without running anything.
                    Close(false);
                } else if (Contains(m_box, mx, my, 0)) {
                    if (m_grouped) {
                        const int32_t row = RowAt(m_box, my, m_groupOrder.size());
                        if (row >= 0) {
                            // A click on a group's row runs the group's first entry; the others
                            // are reached through the sub-menu. A click on the title leaves a
                            // grouped box open.
                            std::shared_ptr<MinimenuEntry> head = m_groupOrder[size_t(row)]->m_entries.front();
                            InvokeEntry(head, mx, my);
                            Close(false);
                        }
                    } else {
                        const int32_t row = RowAt(m_box, my, n);
                        const bool inTitle = my < float(m_box.y + TitleHeight());
                        if (row >= 0) {
                            // Rows run opposite to the list: with five entries, row 0 is index 4
                            // and row 1 is index 3.
                            std::shared_ptr<MinimenuEntry> chosen = m_entries[n - 1 - size_t(row)];
                            InvokeEntry(chosen, mx, my);
                            Close(false);
                        } else if (inTitle) {
                            Close(false);
                        }
                    }
                }
            } else {
                bool done = false;
                if (m_openGroup != nullptr) {
                    // The margin lets the mouse stray up to 10 pixels from the sub-menu before it
                    // closes. Once it does, the same tick can open another group's sub-menu from
                    // the main box.
                    if (Contains(m_subBox, mx, my, kCloseMargin)) {
                        done = true;
                    } else {
                        m_openGroup.reset();
                    }
                }
                if (!done) {
                    if (Contains(m_box, mx, my, kCloseMargin)) {
                        if (m_grouped) {
                            const int32_t row = RowAt(m_box, my, m_groupOrder.size());
                            // A group of one entry gets no sub-menu, as its own row already runs
                            // that entry.
                            if (row >= 0 && m_groupOrder[size_t(row)]->m_entries.size() >= 2) {
                                OpenSubMenu(m_groupOrder[size_t(row)], row, *font);
                            }
                        }
                    } else {
                        // Leaving the main box by more than the margin closes the menu without a
                        // click.
                        Close(false);
                    }
                }
            }
        }
    } else {
        int32_t screenW = 0, screenH = 0;
        if (m_host != nullptr) m_host->ScreenSize(screenW, screenH);
        // A threshold of -1 turns this test off, leaving the screen height to decide. With 40
        // entries, rows of 16 and a title of 18, the box would need 658 pixels, so a screen 600
        // high gets groups.
        if (m_groupThreshold != -1 && int64_t(n) >= m_groupThreshold) {
            m_grouped = 1;
        } else {
            m_grouped = int64_t(n) * RowHeight() + TitleHeight() > screenH;
        }
        int32_t button = 0, count = 0;
        float ex = 0.0f, ey = 0.0f;
        const bool pending = m_host != nullptr && m_host->PendingMouseEvent(button, count, ex, ey);
        bool select = false, selectSecond = false, open = false;
        if (pending) {
            select = TestCondition(1, true);
            selectSecond = TestCondition(2, true);
            open = TestCondition(3, true);
            // Swallows this one click: the flag is cleared and the lists are put back before any
            // entry can run.
            if (m_skipClick) {
                m_skipClick = 0;
                m_secondaryEntries.clear();
                restore();
                return;
            }
        }
        // A select click opens the box instead when the host asks for that and more than two
        // entries exist, or when the top entry's action is 1007.
        if ((select || selectSecond) &&
            (((m_host != nullptr && m_host->SelectOpensMenu()) && n > 2) ||
             (m_topEntry != nullptr && m_topEntry->ActionId() == 1007))) {
            open = true;
        }
        const bool busy = Busy();
        if (open && !m_entries.empty()) {
            if (busy) {
                // Opening waits until the drag or tracking ends; no entry is stored, because the
                // list is read again when the box opens.
                m_pendingAction = 2;
                m_pendingEntry.reset();
            } else {
                if (m_scriptDriven) {
                    // Open passes the sizes of these copies to the scripts, so they must be filled
                    // before it is called.
                    m_scriptEntries = m_entries;
                    m_scriptGroups = m_groupOrder;
                }
                Open(mx, my);
            }
        } else if (selectSecond) {
            if (m_secondEntry != nullptr) {
                std::shared_ptr<MinimenuEntry> second = m_secondEntry;
                InvokeEntry(second, mx, my);
            }
        } else if (select) {
            if (m_defaultEntry != nullptr) {
                if (busy) {
                    m_pendingAction = 1;
                    m_pendingEntry = m_defaultEntry;
                } else {
                    std::shared_ptr<MinimenuEntry> chosen = m_defaultEntry;
                    InvokeEntry(chosen, mx, my);
                }
            } else {
                // A select click with no default entry still has one effect: it leaves target
                // mode.
                InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
                if (interfaces != nullptr && interfaces->TargetMode()) interfaces->ExitTargetMode();
            }
        }
        // A tick that is not busy drops any stored choice, so RunPendingAction has to come before
        // the next such tick.
        if (!busy) {
            m_pendingAction = 0;
            m_pendingEntry.reset();
        }
        m_secondaryEntries.clear();
        if (m_open && secondary) {
            // A box opened on the secondary list shows and chooses from it while it stays open.
            m_savedEntries.clear();
        } else {
            restore();
        }
        m_skipClick = 0;
        return;
    }
    // An open box keeps the list it opened with.
    m_savedEntries.clear();
    m_skipClick = 0;
}

// Sizes the sub-menu to its widest row and places it beside the main box.
void Minimenu::OpenSubMenu(const std::shared_ptr<MinimenuGroup>& group, int32_t row, const Font& font)
{
    int32_t screenW = 0, screenH = 0;
    if (m_host != nullptr) m_host->ScreenSize(screenW, screenH);
    int32_t w = Measure(m_texts.chooseOption, font);
    for (const auto& e : group->m_entries) w = std::max(w, EntryWidth(*e, font));
    w += kSubBoxPadding;
    const int32_t h = int32_t(group->m_entries.size()) * RowHeight() + TitleHeight();
    const int32_t right = m_box.x + m_box.width;
    // It goes to the right of the box if it fits, else to the left. With the box spanning 500 to
    // 700, a width of 150 and a screen of 800, the right side would reach 850, so x becomes 350.
    int32_t x = right + w <= screenW ? right : m_box.x - w;
    // The lower bound is applied last, so a sub-menu wider than the screen starts at 0 rather than
    // at a negative x.
    x = std::max(std::min(x, screenW - w), 0);
    // The title height is left out on purpose: the sub-menu has a title of its own, so its first
    // row lines up with the group's row unless the screen edge shifts it.
    int32_t y = m_box.y + row * RowHeight();
    y = std::max(std::min(y, screenH - h), 0);
    m_subBox = {x, y, w, h};
    m_openGroup = group;
}

// Leaves the menu closed when there is nothing worth showing or no font. A script-driven menu gets
// no box: the scripts are told the position and the counts, and m_open stays as it is.
void Minimenu::Open(float px, float py)
{
    if (m_scriptDriven) {
        m_scriptMenuOpen = 1;
        NotifyOpened();
        if (IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr) {
            scripts->RunMenuTrigger(0, 0, TruncatePosition(px), TruncatePosition(py), int32_t(m_scriptEntries.size()),
                                    int32_t(m_scriptGroups.size()));
        }
        return;
    }
    const ClientDefaults* defaults = m_host != nullptr ? m_host->ObjectDefaults() : nullptr;
    const bool openAlways = defaults != nullptr && defaults->menuShowsSingleEntry;
    if (!openAlways) {
        // A lone entry offers no choice, and neither does a list of two whose top entry is Face
        // here while that mode is on. The defaults record can force the box open in both cases.
        if (m_entries.size() == 1) return;
        if (m_entries.size() == 2 && m_faceHereMode && m_topEntry != nullptr && m_topEntry->m_verb == m_texts.faceHere) {
            return;
        }
    }
    const std::shared_ptr<Font>& font = m_style != nullptr ? m_style->GetFont() : nullptr;
    if (font == nullptr) return;
    int32_t w = Measure(m_texts.chooseOption, *font);
    int32_t h = TitleHeight();
    if (m_grouped) {
        for (const auto& g : m_groupOrder) {
            const MinimenuEntry& head = *g->m_entries.front();
            std::string text;
            // A group head without a verb shows just its target and an arrow, so that text is what
            // gets measured.
            if (!head.m_target.empty() && head.m_verb.empty()) {
                text = head.m_target + "  >";
            } else {
                text = ComposeEntryText(head);
            }
            w = std::max(w, Measure(text, *font));
        }
        h += int32_t(m_groupOrder.size()) * RowHeight();
    } else {
        for (const auto& e : m_entries) w = std::max(w, EntryWidth(*e, *font));
        h += int32_t(m_entries.size()) * RowHeight();
    }
    int32_t screenW = 0, screenH = 0;
    if (m_host != nullptr) m_host->ScreenSize(screenW, screenH);
    const int32_t width = w + kBoxPadding;
    // The box is centred on the click: for x 400 and a width of 200 it starts at 300, then is
    // clamped to the screen. Its top sits at the click unless it would run off the bottom.
    int32_t x = int32_t(px) - width / 2;
    x = std::max(std::min(x, screenW - width), 0);
    int32_t y = int32_t(py);
    y = std::max(std::min(y, screenH - h), 0);
    m_box = {x, y, width, h};
    m_open = 1;
    NotifyOpened();
}

void Minimenu::NotifyOpened()
{
    if (m_host != nullptr) m_host->SetOptionMenuOpen(true);
    if (m_defaultEntry == nullptr) return;
    if (std::shared_ptr<SceneEntity> owner = m_defaultEntry->m_owner.lock()) owner->OnMenuEntryInvoked(TickStamp());
}

int32_t Minimenu::TickStamp() const { return m_host != nullptr ? m_host->TickStamp() : 0; }

// The flag matters only to a script-driven menu, where it is handed to the close trigger.
void Minimenu::Close(bool flag)
{
    m_openGroup.reset();
    m_open = 0;
    m_defaultEntry.reset();
    m_secondEntry.reset();
    if (m_scriptDriven) {
        if (IScriptRunner* scripts = m_host != nullptr ? m_host->Scripts() : nullptr) {
            // The trigger runs before the script lists are cleared, so they are still filled while
            // the scripts react.
            scripts->RunMenuCloseTrigger(1, 0, flag);
        }
        m_scriptMenuOpen = 0;
        m_scriptEntries.clear();
        m_scriptGroups.clear();
    }
    if (m_host != nullptr) m_host->SetOptionMenuOpen(false);
}

// Runs the entry's handler, shows the click cross and leaves target mode. Nothing at all happens
// in main state 40.
void Minimenu::InvokeEntry(const std::shared_ptr<MinimenuEntry>& entry, float x, float y)
{
    if (m_host != nullptr && m_host->MainState() == kLobbyReturnState) return;
    if (entry == nullptr) return;
    MinimenuAction* action = entry->m_action;
    if (action != nullptr && action->m_handler) {
        // The owner is told before the handler runs.
        if (std::shared_ptr<SceneEntity> owner = entry->m_owner.lock()) owner->OnMenuEntryInvoked(TickStamp());
        // Stored ahead of the handler, since some handlers show a cross themselves and it is
        // placed from these.
        m_clickX = x;
        m_clickY = y;
        action->m_handler(entry);
        const int32_t id = action->m_id;
        // No cross for action 1006, for subject kinds 1 and 9, or for action 23 when its argument
        // at index 1 is 1.
        const bool noCross = (id == 23 && entry->m_args[1] == 1) || id == 1006 || action->m_subjectKind == 1 ||
                             action->m_subjectKind == 9;
        if (!noCross) ShowCross(id == 23 || id == 59 || id == 60 ? 1 : 2);
    }
    // Action 25 is the exception that keeps target mode on after it ran. An entry without an
    // action or handler still ends the mode.
    if (action == nullptr || action->m_id != 25) {
        InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
        if (interfaces != nullptr && interfaces->TargetMode()) interfaces->ExitTargetMode();
    }
}

// Carries out what Build put off while busy: 2 opens the menu, 1 runs the stored default entry.
// The request is cleared afterwards, so it is carried out once.
void Minimenu::RunPendingAction(float x, float y)
{
    if (m_pendingAction == 2) {
        // A script-driven menu hands the scripts the list as an immediate open would.
        if (m_scriptDriven) {
            // The list may have been filed anew since Build sorted it, so it is put in order
            // before the scripts get their copy.
            OrderEntries();
            m_scriptEntries = m_entries;
            m_scriptGroups = m_groupOrder;
        }
        Open(x, y);
    } else if (m_pendingAction == 1) {
        std::shared_ptr<MinimenuEntry> entry = m_pendingEntry;
        InvokeEntry(entry, x, y);
    }
    m_pendingAction = 0;
    m_pendingEntry.reset();
}

std::string Minimenu::ComposeEntryText(const MinimenuEntry& entry) const
{
    std::string out = entry.m_verb;
    if (!entry.m_target.empty()) out.append(m_texts.separator).append(entry.m_target);
    if (!entry.m_extraText.empty()) out.append(m_texts.separator).append(entry.m_extraText);
    return out;
}

// Joins the parts with single spaces where ComposeEntryText uses the localised separator, and
// replaces whatever out held.
void Minimenu::ComposePlainEntryText(const MinimenuEntry& entry, std::string& out) const
{
    out = entry.m_verb;
    if (!entry.m_target.empty()) out.append(" ").append(entry.m_target);
    if (!entry.m_extraText.empty()) out.append(" ").append(entry.m_extraText);
}

int32_t Minimenu::SpriteAdvance(const TextureHandle& texture)
{
    // The frame's horizontal offset, its width and its trailing space.
    if (texture == nullptr || !texture->IsReady() || texture->page == nullptr) return 0;
    const TextureSlotRecord& slot = texture->page->GetSlot(texture->slot);
    return slot.margins[0] + slot.width + slot.margins[2];
}

int32_t Minimenu::EntryWidth(const MinimenuEntry& entry, const Font& font)
{
    int32_t w = Measure(ComposeEntryText(entry), font);
    // A sprite that is not ready adds 0, so a row measured before its sprites have loaded comes
    // out narrower.
    for (int32_t id : entry.m_spriteIds) w += SpriteAdvance(GetSprite(id));
    if (entry.m_trailingIcon && m_host != nullptr) {
        const int32_t icon = m_host->TrailingIconWidth();
        // A negative width means no icon; a valid one gets 4 more pixels.
        if (icon >= 0) w += icon + 4;
    }
    return w;
}

void Minimenu::GetHoverText(std::string& out)
{
    const bool second = TestCondition(5, true);
    const size_t n = m_entries.size();
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    // In target mode with at most one entry there is nothing to use the target on yet, so the text
    // shows the verb and name followed by an arrow.
    if (interfaces != nullptr && interfaces->TargetMode() && n <= 1) {
        out = interfaces->TargetVerb() + m_texts.separator + interfaces->TargetName() + " ->";
    } else if (second && n >= 3 && m_defaultEntry != nullptr) {
        ComposePlainEntryText(*m_defaultEntry, out);
    } else if (m_defaultEntry != nullptr) {
        ComposePlainEntryText(*m_defaultEntry, out);
        char sprite[32];
        for (int32_t id : m_defaultEntry->m_spriteIds) {
            std::snprintf(sprite, sizeof sprite, "<sprite=%d>", int(id));
            out.append(m_texts.separator).append(sprite);
        }
    } else {
        out.clear();
    }
    // With five entries this appends \" / 3\" and the localised text: the count leaves out the
    // default and one more entry.
    if (n >= 3) {
        char more[32];
        std::snprintf(more, sizeof more, " / %u", unsigned(n - 2));
        out.append("<col=ffffff>").append(more).append(m_texts.moreOptions);
    }
}

// While closed, the cursor is that of the default entry; while open, that of the row under the
// mouse. A drag, the title band or a spot past the rows gives -1.
int32_t Minimenu::GetCursor()
{
    InterfaceManager* interfaces = m_host != nullptr ? m_host->Interfaces() : nullptr;
    if (interfaces != nullptr && interfaces->DragSource() != nullptr) return -1;
    if (!m_open) return m_defaultEntry != nullptr ? m_defaultEntry->m_cursor : -1;
    float mx = 0.0f, my = 0.0f;
    if (m_host != nullptr) m_host->MousePosition(mx, my);
    if (!m_grouped) {
        const int32_t row = RowAt(m_box, my, m_entries.size());
        return row >= 0 ? m_entries[m_entries.size() - 1 - size_t(row)]->m_cursor : -1;
    }
    // The sub-menu is asked first, as in Build. A mouse beside it but outside its box falls
    // through to the main box.
    if (m_openGroup != nullptr && mx >= float(m_subBox.x)) {
        if (Contains(m_subBox, mx, my, 0)) {
            const int32_t row = RowAt(m_subBox, my, m_openGroup->m_entries.size());
            return row >= 0 ? m_openGroup->m_entries[size_t(row)]->m_cursor : -1;
        }
    }
    if (!Contains(m_box, mx, my, 0)) return -1;
    const int32_t row = RowAt(m_box, my, m_groupOrder.size());
    // A group's row shows the cursor of its first entry, the one a click on that row runs.
    return row >= 0 ? m_groupOrder[size_t(row)]->m_entries.front()->m_cursor : -1;
}

}  // namespace mrv
