// The definitions' face of the texture manager.
#include "client/renderer/materials/ManagedTextureSource.h"

#include <vector>

#include "client/renderer/materials/TextureManager.h"

namespace mrv {

namespace {

TextureKeepHandle KeepOf(TextureHandle entry)
{
    if (entry == nullptr) return TextureKeepHandle{};
    // The count lives inside the entry, so its address must be taken before the move empties the
    // pointer; the handle's own reference then keeps the count alive.
    int32_t* pins = &entry->pinCount;
    return TextureKeepHandle{std::move(entry), pins};
}

}  // namespace

TextureKeepHandle ManagedTextureSource::GetTexture(uint64_t textureId)
{
    return KeepOf(m_manager.GetTexture(int64_t(textureId)));
}

TextureKeepHandle ManagedTextureSource::CreateTexture(const uint8_t* pixels, int32_t width, int32_t height,
                                                      int32_t format, const TexturePlacement& placement)
{
    if (format != 1 || pixels == nullptr) return TextureKeepHandle{};
    const std::vector<int32_t> margins = {placement.left, placement.top, placement.right, placement.bottom};
    return KeepOf(m_manager.CreateTexture(pixels, width, height, 0, margins));
}

bool ManagedTextureSource::IsUsable(const TextureKeepHandle& handle)
{
    // The cast relies on the handle's reference being a texture entry, as KeepOf makes it.
    const auto* entry = static_cast<const TextureEntry*>(handle.reference.get());
    // The order of the tests matters: page is followed only once the entry is ready.
    return entry != nullptr && entry->IsReady() && entry->page->PageTexture() != nullptr;
}

}  // namespace mrv
