// What a character brings to the object model getters: its own model cache with its pending
// builds, its palette and texture palette index bytes, and the object defaults' tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/config/DefinitionLists.h"

namespace mrv {

struct ClientDefaults;

struct ObjModelCharacter {
    // The character's models in its colours: up to 100, the least recently used dropped first.
    static constexpr size_t kModelCapacity = 100;
    using ModelCache = DefinitionCache<kModelCapacity, Model, ModelAssemblyJob>;
    ModelCache models{"character models"};
    std::vector<uint8_t> paletteIndexes;
    std::vector<uint8_t> texturePaletteIndexes;
    const ClientDefaults* defaults = nullptr;  // null: no palettes applied
};

// Cache keys of an object's models: its own, and the worn body model of each body type.
uint64_t ObjModelKey(int32_t id);
uint64_t ObjWornBodyModelKey(int32_t id, int32_t bodyType);

}  // namespace mrv
