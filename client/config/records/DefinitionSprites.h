// The sprite textures the overhead bar and overhead marker lists keep by sprite id: file 0 of
// the sprite's group of archive 8, its first image made into a texture. An entry is usable
// while its texture is; a miss loads every sprite of the asking record at once, so that the
// next frame finds them all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "client/config/DefinitionCache.h"
#include "storage/TextureKeep.h"

namespace mrv {

class TypeList;

constexpr uint32_t kDefinitionSpriteArchive = 8;
constexpr size_t kDefinitionSpriteCacheSize = 32;

// Each entry holds a TextureKeepHandle at cost 1.
using SpriteCache = DefinitionCache<kDefinitionSpriteCacheSize>;

// A copy of a cached handle whose reference also holds the cache's entry, so that the cache's
// ageing counts every holder in the entry's count (the texture's own count includes the texture
// manager's page); the empty handle for an entry without a texture.
TextureKeepHandle SharedSpriteHandle(const std::shared_ptr<void>& value);

// The usable texture of the sprite; on a miss (or an unusable entry) every one of sprites is
// loaded in order and the id looked up again. The empty handle for a negative id (the cache
// is not touched), and while the sprite's file is not there or does not decode. The handle a
// caller keeps counts as a holder of the entry for the cache's ageing.
TextureKeepHandle GetDefinitionSprite(SpriteCache& cache, TypeList* list, ITextureManager* textures, int32_t spriteId,
                                      std::span<const int32_t> sprites);

// Loads one sprite into the cache unless an entry with a texture is there (which is touched).
// Nothing for a negative id; a file that is not Ready or does not decode caches nothing.
void LoadDefinitionSprite(SpriteCache& cache, TypeList* list, ITextureManager* textures, int32_t spriteId);

}  // namespace mrv
