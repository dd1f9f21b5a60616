// The movement animation set of a character: single animation ids, two groups of movement
// animations, and weighted variant animations with, per variant, the variants that may follow
// it, picked with the shared game random generator.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/config/DefinitionType.h"

namespace mrv {

class MoveAnimSetType final : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 96;
    static constexpr const char* kPoolName = "MoveAnimSetTypePool";
    static constexpr const char* kTypeName = "MoveAnimSetType";
    static constexpr int32_t kOrdinal = 32;
    static constexpr int32_t kCacheBudget = 64;

    MoveAnimSetType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    // The animation to play after previous (-1: none): the primary one when set; else a
    // successor of previous; else a weighted pick over all variants. -1 when there is none.
    int32_t PickAnimation(int32_t previous) const;
    // Weighted pick among the successors of position p; a single successor needs no draw.
    // -1 when nothing is picked.
    int32_t PickSuccessor(size_t p) const;
    bool ListsAnimation(int32_t animation) const;
    // The primary animation without variants, else the variant of the highest weight (the
    // first on a tie).
    int32_t MostLikelyAnimation() const;

    int32_t primaryAnimation = -1;
    std::vector<int32_t> animations;
    std::vector<int32_t> weights;
    // Per variant, positions in animations of the variants that may follow it.
    std::vector<std::vector<int32_t>> successors;
    int32_t totalWeight = 0;
    int32_t op38Animation = -1;
    int32_t op39Animation = -1;
    int32_t op1SecondAnimation = -1;
    int32_t op40Animation = -1;
    int32_t op41Animation = -1;
    int32_t op42Animation = -1;
    int32_t op50Animation = -1;
    int32_t op51Animation = -1;
    std::array<int32_t, 6> animationGroupA{-1, -1, -1, -1, -1, -1};
    std::array<int32_t, 6> animationGroupB{-1, -1, -1, -1, -1, -1};
    std::array<int32_t, 2> op26Values{0, 0};
    std::array<int32_t, 2> op54Values{0, 0};
    int32_t op43Id = -1;
    int32_t op44Id = -1;
    int32_t op45Value = -1;
    bool op53Flag = true;

private:
    // The weight at a position; 0 beyond the list.
    int32_t WeightAt(int32_t position) const;
};

}  // namespace mrv
