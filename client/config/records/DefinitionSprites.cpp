// The overhead bar and marker lists' sprite textures.
#include "client/config/records/DefinitionSprites.h"

#include <memory>
#include <vector>

#include "client/config/TypeList.h"
#include "core/image/Image.h"
#include "core/image/Sprite.h"

namespace mrv {

namespace {

// The cast through uint32_t keeps the upper 32 bits of the key zero. Both callers turn away
// negative ids before they make a key.
uint64_t KeyOf(int32_t spriteId) { return uint64_t(uint32_t(spriteId)); }

// The cache stores untyped pointers, so this cast is right only while each entry is a
// TextureKeepHandle, which is what LoadDefinitionSprite inserts. An empty value gives null.
const TextureKeepHandle* HandleOf(const SpriteCache::Value& value)
{
    return static_cast<const TextureKeepHandle*>(value.get());
}

}  // namespace

TextureKeepHandle SharedSpriteHandle(const std::shared_ptr<void>& value)
{
    const auto* handle = static_cast<const TextureKeepHandle*>(value.get());
    if (handle == nullptr || !handle->reference) return TextureKeepHandle{};
    // The aliasing constructor makes a pointer that shares ownership of the cache entry but points
    // at the texture. The entry's own handle holds the texture, so keeping the entry alive keeps
    // the texture alive too.
    return TextureKeepHandle{std::shared_ptr<void>(value, handle->reference.get()), handle->keepCount};
}

void LoadDefinitionSprite(SpriteCache& cache, TypeList* list, ITextureManager* textures, int32_t spriteId)
{
    if (spriteId < 0) return;
    const SpriteCache::Value& cached = *cache.Find(KeyOf(spriteId));
    if (cached && HandleOf(cached)->reference) return;
    if (list == nullptr || textures == nullptr) return;
    ArchiveSource& store = list->Store();
    const ArchiveInfo* archive = store.FindArchive(kDefinitionSpriteArchive);
    if (archive == nullptr) return;
    std::shared_ptr<PacketT> file;
    // Nothing is stored on this path, so a later call for the same id asks the archive again.
    if (store.GetFile(file, *archive, uint32_t(spriteId), 0, ArchiveSource::ClassOf(*archive), true) !=
            ArchiveStatus::Ready ||
        file == nullptr) {
        return;
    }
    std::vector<Image> images;
    file->position = 0;
    // The order of the tests matters: images[0] may be touched only once the list is known to have
    // an element.
    if (!DecodeSpriteImages(images, *file) || images.empty() || images[0].Pixels() == nullptr) return;
    const Image& image = images[0];
    const TexturePlacement placement{image.Offset(Image::kLeft), image.Offset(Image::kTop), image.Offset(Image::kRight),
                                     image.Offset(Image::kBottom)};
    TextureKeepHandle made = textures->CreateTexture(image.Pixels(), image.Width(), image.Height(), 1, placement);
    // A failed creation is not cached either, so an entry made here has a texture reference from
    // the start.
    if (!made.reference) return;
    cache.Insert(KeyOf(spriteId), std::make_shared<TextureKeepHandle>(std::move(made)));
}

TextureKeepHandle GetDefinitionSprite(SpriteCache& cache, TypeList* list, ITextureManager* textures, int32_t spriteId,
                                      std::span<const int32_t> sprites)
{
    if (spriteId < 0) return TextureKeepHandle{};
    const SpriteCache::Value& cached = *cache.Find(KeyOf(spriteId));
    if (cached && textures != nullptr && textures->IsUsable(*HandleOf(cached))) return SharedSpriteHandle(cached);
    // The loads can insert into the cache, so the reference taken above is not used again and the
    // id is looked up afresh below. The id asked for is loaded only if sprites contains it.
    for (const int32_t id : sprites) LoadDefinitionSprite(cache, list, textures, id);
    return SharedSpriteHandle(*cache.Find(KeyOf(spriteId)));
}

}  // namespace mrv
