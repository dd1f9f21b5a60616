/*
 * Packs many images into one square GPU texture and tracks who still uses them. Allocate carves a
 * rectangle from the free list and takes a slot, an index shared by the parallel arrays of
 * records, handles and eviction times. SetSlotRecord then stores the allocation key and texture
 * coordinates under that slot. EvictUnused later uses that key to give back the rectangle, the
 * slot and the id together.
 */
#include "client/renderer/materials/TexturePage.h"

#include <algorithm>
#include <climits>

#include "client/renderer/materials/BlockPool.h"
#include "client/renderer/materials/Texture2D.h"
#include "core/time/SteadyClock.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

TexturePage::TexturePage(TextureManager* owner, uint32_t ordinal, int32_t size, int32_t group,
                         int32_t evictionDelayMs)
    : m_owner(owner),
      m_width(size),
      m_height(size),
      m_freeArea(int64_t(size) * size),
      m_freeRects{PageRect{0, 0, size, size}},
      m_ordinal(ordinal),
      m_size(size),
      m_group(group),
      m_slotStack(kInitialSlotStack, 0),
      m_evictionDelayMs(evictionDelayMs)
{
    ResizeSlots(kInitialSlotStack);
    m_texture = std::make_shared<Texture2D_OGL>("TextureManager GetHALTexture 2D");
    Texture2D::Create(*m_texture, size, size, nullptr, 1, uint64_t(size) * uint64_t(size), false, true, false,
                      kTextureFlagRgba8, 0);
}

TexturePage::~TexturePage() = default;

void TexturePage::ResizeSlots(size_t count)
{
    m_slotRecords.resize(count);
    m_slotHandles.resize(count);
    m_evictionTimes.resize(count, kIdle);
}

// Picks the free rectangle whose smaller leftover side is least; an exact fit ends the search, and
// a tie keeps the earlier one. Free rectangles are never merged, so a request can fail although
// m_freeArea exceeds its area.
PageAllocation TexturePage::Allocate(int64_t id, int32_t width, int32_t height)
{
    PageAllocation result;
    // An id can hold one place per page; kNone skips this test, so unnamed images can be placed
    // repeatedly.
    if (id != texture_id::kNone) {
        for (const IdSlot& element : m_idList) {
            if (element.id == id && element.slot != -1) return result;
        }
    }
    if (m_freeRects.empty() || width <= 0 || height <= 0) return result;

    size_t chosen = m_freeRects.size();
    int32_t best = INT32_MAX;
    for (size_t i = 0; i < m_freeRects.size(); ++i) {
        const int32_t dw = m_freeRects[i].w - width;
        const int32_t dh = m_freeRects[i].h - height;
        if (dw == 0 && dh == 0) {
            chosen = i;
            break;
        }
        const int32_t shortSide = std::min(dw, dh);
        // A negative short side means that the image does not fit in at least one direction.
        if (shortSide >= 0 && shortSide < best) {
            best = shortSide;
            chosen = i;
        }
    }
    if (chosen == m_freeRects.size()) return result;

    const PageRect r = m_freeRects[chosen];
    const int32_t dw = r.w - width;
    const int32_t dh = r.h - height;
    PageRect right, bottom;
    // The cut leaves two rectangles that do not overlap. For 30x60 in a free 100x100, dw is 70 and
    // dh 40, so the right part is 70x100 and the bottom part 30x40.
    if (dw < dh) {
        right = {r.x + width, r.y, dw, height};
        bottom = {r.x, r.y + height, r.w, dh};
    } else {
        right = {r.x + width, r.y, dw, r.h};
        bottom = {r.x, r.y + height, width, dh};
    }
    m_freeRects.erase(m_freeRects.begin() + std::ptrdiff_t(chosen));
    if (dw > 0) m_freeRects.push_back(right);
    if (dh > 0) m_freeRects.push_back(bottom);

    ++m_lastKey;
    result.rect = {r.x, r.y, width, height};
    m_allocations[m_lastKey] = result.rect;
    m_freeArea -= int64_t(width) * height;

    result.ok = true;
    result.key = m_lastKey;
    result.slot = TakeSlot();
    m_idList.push_back({id, result.slot});
    return result;
}

// Entry 0 of the stack is never handed out, so a top of 0 means that slots 1 to n are all in use,
// n being the id list's size. With length 4, the first fill writes 0 to 3 and gives 3, 2, 1; the
// next has n = 3, writes 3 to 6 and gives 6, 5, 4.
int32_t TexturePage::TakeSlot()
{
    if (m_stackTop == 0) {
        const int32_t length = int32_t(m_slotStack.size());
        const int32_t n = int32_t(m_idList.size());
        m_stackTop = length - 1;
        for (int32_t i = 0; i < length; ++i) m_slotStack[size_t(i)] = n + i;
        ResizeSlots(size_t(n + length));
    }
    return m_slotStack[size_t(m_stackTop--)];
}

void TexturePage::PushFreeSlot(int32_t slot)
{
    ++m_stackTop;
    if (size_t(m_stackTop) >= m_slotStack.size()) m_slotStack.resize(size_t(m_stackTop) + 32, 0);
    m_slotStack[size_t(m_stackTop)] = slot;
}

// The rect includes the border, which the texture coordinates leave out: x 64, w 40, border 4 on a
// 2048 page gives u = 68/2048 and du = 32/2048. Non-null margins must hold four values.
void TexturePage::SetSlotRecord(int32_t slot, int64_t key, const PageRect& rect, const int32_t* margins,
                                int32_t border, int32_t width, int32_t height)
{
    TextureSlotRecord& record = m_slotRecords[size_t(slot)];
    record.border = border;
    for (int i = 0; i < 4; ++i) record.margins[i] = margins != nullptr ? margins[i] : 0;
    record.allocationKey = key;
    record.rect = rect;
    const float s = float(m_size);
    record.u = float(rect.x + border) / s;
    record.v = float(rect.y + border) / s;
    record.du = float(rect.x + rect.w - border) / s - record.u;
    record.dv = float(rect.y + rect.h - border) / s - record.v;
    record.width = width;
    record.height = height;
}

TextureHandle TexturePage::Find(int64_t id) const
{
    for (const IdSlot& element : m_idList) {
        if (element.id == id && element.slot >= 0) return m_slotHandles[size_t(element.slot)];
    }
    return nullptr;
}

// Works over at least two passes: one starts the timer when the page holds the only handle and no
// pin remains, a later one frees the slot once the time has passed. Renewed use cancels the timer,
// so the full delay starts over.
void TexturePage::EvictUnused()
{
    for (size_t i = 0; i < m_evictionTimes.size(); ++i) {
        TextureHandle& handle = m_slotHandles[i];
        int64_t& at = m_evictionTimes[i];
        if (at == kIdle) {
            if (handle != nullptr && handle->pinCount <= 0 && handle.use_count() == 1) {
                // Even a zero delay waits for a later pass, since this one only sets the time.
                const int64_t delayMs = handle->evictAtOnce ? 0 : m_evictionDelayMs;
                at = int64_t(SteadyNowNs()) + delayMs * 1000000;
            }
            continue;
        }
        if (handle == nullptr || handle.use_count() > 1 || handle->pinCount > 0) {
            at = kIdle;
            continue;
        }
        if (at >= int64_t(SteadyNowNs())) continue;
        at = kIdle;
        const auto found = m_allocations.find(m_slotRecords[i].allocationKey);
        if (found != m_allocations.end()) {
            m_freeRects.insert(m_freeRects.begin(), found->second);
            m_freeArea += int64_t(found->second.w) * found->second.h;
            m_allocations.erase(found);
        }
        handle.reset();
        PushFreeSlot(int32_t(i));
        // Dropping the id lets Allocate accept it again and keeps the list's size equal to the
        // slots in use, which TakeSlot relies on.
        const auto element = std::find_if(m_idList.begin(), m_idList.end(),
                                          [&](const IdSlot& e) { return e.slot == int32_t(i); });
        if (element != m_idList.end()) m_idList.erase(element);
    }
}

void TexturePage::ReleaseTexture()
{
    if (m_texture != nullptr) m_texture->Release();
    m_texture.reset();
    // With no times left, EvictUnused has nothing to visit; the handles stay until TakeSlotHandles
    // moves them out.
    m_evictionTimes.clear();
}

void TexturePage::TakeSlotHandles(std::vector<TextureHandle>& out)
{
    out.clear();
    for (TextureHandle& handle : m_slotHandles) {
        if (handle != nullptr) out.push_back(std::move(handle));
        handle.reset();
    }
}

std::shared_ptr<TexturePage> MakeTexturePage(TextureManager* owner, uint32_t ordinal, int32_t size, int32_t group,
                                             int32_t evictionDelayMs)
{
    return std::allocate_shared<TexturePage>(PooledAllocator<TexturePage, 64>(), owner, ordinal, size, group,
                                             evictionDelayMs);
}

TextureHandle MakeTextureEntry(int64_t id)
{
    TextureHandle entry = std::allocate_shared<TextureEntry>(PooledAllocator<TextureEntry, 4096>());
    entry->id = id;
    return entry;
}

}  // namespace mrv
