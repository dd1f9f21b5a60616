// What the body kit model getters read of a character's appearance: its ten primary and ten
// secondary colour choices and the definition manager whose defaults hold their palettes. The
// character appearance model carries these fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv {

class DefinitionManager;

struct CharacterAppearanceColours {
    static constexpr size_t kColourSlots = 10;

    std::array<uint8_t, kColourSlots> colours{};
    std::array<uint8_t, kColourSlots> secondaryColours{};
    const DefinitionManager* definitions = nullptr;
};

}  // namespace mrv
