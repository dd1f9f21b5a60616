// The movement animation set decoder and its weighted picks.
#include "client/config/records/MoveAnimSetType.h"

#include "client/config/RecordFields.h"
#include "core/math/Noise.h"

namespace mrv {

// Fills a movement animation set from its opcodes and then chooses animations from it by weight.
// Opcode 52 builds three parallel lists (animations, weights, successors) in which one position
// means the same variant, plus the total weight that scales the random draw. PickAnimation tries
// the primary animation, then the successors of the previous one through PickSuccessor, then all
// variants. Opcodes whose data is not kept still skip their bytes, so that the next opcode is read
// from the right place.
const ArchiveStatus* MoveAnimSetType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1:
        primaryAnimation = ReadBigSmart(buffer);
        op1SecondAnimation = ReadBigSmart(buffer);
        break;
    case 2:
    case 3:
    case 4:
    case 5: animationGroupB[size_t(opcode - 2)] = ReadBigSmart(buffer); break;
    case 6:
    case 7:
    case 8:
    case 9: animationGroupA[size_t(opcode - 6)] = ReadBigSmart(buffer); break;
    case 26:
    case 54: {
        std::array<int32_t, 2>& values = opcode == 26 ? op26Values : op54Values;
        // Each byte is scaled to a multiple of 4, from 0 to 1020.
        values[0] = ReadU8(buffer) * 4;
        values[1] = ReadU8(buffer) * 4;
        break;
    }
    // A count byte followed by that many two-byte entries: a count of 3 takes 7 bytes in all.
    case 27: (void)buffer.Skip(size_t(ReadU8(buffer)) * 2); break;
    case 28: (void)buffer.Skip(size_t(ReadU8(buffer))); break;
    case 29:
    case 31:
    case 34:
    case 37: (void)buffer.Skip(1); break;
    case 30:
    case 32:
    case 33:
    case 35:
    case 36: (void)buffer.Skip(2); break;
    case 38: op38Animation = ReadBigSmart(buffer); break;
    case 39: op39Animation = ReadBigSmart(buffer); break;
    case 40: op40Animation = ReadBigSmart(buffer); break;
    case 41: op41Animation = ReadBigSmart(buffer); break;
    case 42: op42Animation = ReadBigSmart(buffer); break;
    case 43: op43Id = ReadBigSmart(buffer); break;
    case 44: op44Id = ReadBigSmart(buffer); break;
    case 45: op45Value = ReadU16(buffer); break;
    case 46:
    // Entries 4 and 5 of the group, whose first four come from opcodes 2 to 5; opcode 46 gives
    // index 4.
    case 47: animationGroupB[size_t(opcode - 42)] = ReadBigSmart(buffer); break;
    case 48:
    case 49: animationGroupA[size_t(opcode - 44)] = ReadBigSmart(buffer); break;
    case 50: op50Animation = ReadBigSmart(buffer); break;
    case 51: op51Animation = ReadBigSmart(buffer); break;
    case 52: {
        const size_t count = size_t(ReadU8(buffer));
        // All three lists get their full length first, so they stay parallel if reading stops
        // early. Variants not reached keep weight 0 and cannot win a weighted pick.
        animations.assign(count, -1);
        weights.assign(count, 0);
        successors.assign(count, {});
        // The list replaces an earlier one, so the total is of this list alone.
        totalWeight = 0;
        for (size_t i = 0; i < count && !buffer.Failed(); ++i) {
            animations[i] = ReadBigSmart(buffer);
            weights[i] = ReadU8(buffer);
            totalWeight += weights[i];
            const size_t next = size_t(ReadU8(buffer));
            if (!CountFits(buffer, next, 1)) break;
            successors[i].resize(next);
            for (int32_t& position : successors[i]) position = ReadU8(buffer);
        }
        break;
    }
    case 53: op53Flag = false; break;
    case 55: (void)buffer.Skip(3); break;
    case 56: (void)buffer.Skip(7); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

// Successor positions come straight from the file and may lie past the list; weight 0 keeps those
// out of the draw.
int32_t MoveAnimSetType::WeightAt(int32_t position) const
{
    return position >= 0 && size_t(position) < weights.size() ? weights[size_t(position)] : 0;
}

// Only the first position holding previous is looked at. If it has successors, the result of
// PickSuccessor is final, even when it is -1.
int32_t MoveAnimSetType::PickAnimation(int32_t previous) const
{
    if (primaryAnimation != -1) return primaryAnimation;
    if (animations.empty()) return -1;
    if (previous != -1) {
        for (size_t p = 0; p < animations.size(); ++p) {
            if (animations[p] != previous) continue;
            if (!successors[p].empty()) return PickSuccessor(p);
            break;
        }
    }
    // For a draw below 32768 this gives 0 to totalWeight - 1: a draw of 16384 with a total of 10
    // gives 5. The product is taken in 64 bits so it cannot overflow.
    uint32_t pick = uint32_t((int64_t(GameRandom::Next()) * totalWeight) >> 15);
    for (size_t p = 0; p < animations.size(); ++p) {
        // With weights {2, 3, 5}, a pick of 5 drops to 3, then to 0, and lands on the third
        // variant.
        if (pick < uint32_t(weights[p])) return animations[p];
        pick -= uint32_t(weights[p]);
    }
    return -1;  // every weight 0: no position to land on
}

int32_t MoveAnimSetType::PickSuccessor(size_t p) const
{
    if (p >= successors.size()) return -1;
    const std::vector<int32_t>& next = successors[p];
    // A single successor is returned even when its weight is 0.
    if (next.size() == 1) {
        const int32_t q = next[0];
        return q >= 0 && size_t(q) < animations.size() ? animations[size_t(q)] : -1;
    }
    int32_t sum = 0;
    for (int32_t q : next) sum += WeightAt(q);
    // Drawn before the empty check, so a call with an empty list still advances the shared
    // generator.
    const int32_t draw = GameRandom::Next();
    if (next.empty()) return -1;
    int32_t pick = int32_t((int64_t(draw) * sum) >> 15);
    for (int32_t q : next) {
        const int32_t weight = WeightAt(q);
        // pick is not negative here, so passing this test means a weight above 0 and therefore a
        // position inside the lists.
        if (pick < weight) return animations[size_t(q)];
        pick -= weight;
    }
    return -1;
}

bool MoveAnimSetType::ListsAnimation(int32_t animation) const
{
    for (int32_t a : animations) {
        if (a == animation) return true;
    }
    return false;
}

// Unlike PickAnimation, this puts the variants ahead of the primary animation.
int32_t MoveAnimSetType::MostLikelyAnimation() const
{
    if (animations.empty()) return primaryAnimation;
    size_t best = 0;
    for (size_t p = 1; p < animations.size(); ++p) {
        if (weights[p] > weights[best]) best = p;
    }
    return animations[best];
}

}  // namespace mrv
