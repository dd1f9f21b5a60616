/*
 * Reads one environment override block from a packet into a fixed table of rows. Decode walks the
 * mask from bit 0 upwards; KindOf says how many bytes a row takes and how they are stored, and
 * GroupOf says which group flag it raises. Rows carry no length of their own, so a wrong kind
 * would shift every later read.
 */
#include "client/scene/world/EnvironmentOverride.h"

#include "core/container/Packet.h"

namespace mrv {

namespace {

// The subtraction is done unsigned and then cast: 0x80000005 becomes 5 and 0x7FFFFFFF becomes -1.
constexpr uint32_t kVectorBias = 0x80000000u;
constexpr uint32_t kOpaque = 0xFF;

// The first row of each group B..H.
constexpr int32_t kGroupStarts[] = {6, 12, 15, 17, 20, 27, 35};

}  // namespace

EnvironmentOverride::RowKind EnvironmentOverride::KindOf(int32_t row)
{
    switch (row) {
    case 0:
    case 6: return RowKind::Colour;
    case 4: return RowKind::BiasedVector;
    case 7:
    case 15: return RowKind::Value16;
    case 16: return RowKind::Value16Skip8;
    case 17:
    case 18:
    case 19: return RowKind::Reference48;
    case 20:
    case 27: return RowKind::Switch;
    case 32:
    case 33:
    case 34: return RowKind::Vector;
    case 43:
    case 44: return RowKind::FloatColour;
    default: return RowKind::Value32;
    }
}

// Counts the group starts at or below the row: row 18 passes 6, 12, 15 and 17, which gives group
// 4.
int32_t EnvironmentOverride::GroupOf(int32_t row)
{
    int32_t group = 0;
    for (int32_t start : kGroupStarts) group += row >= start ? 1 : 0;
    return group;
}

bool EnvironmentOverride::Decode(EnvironmentOverride& record, PacketT& in)
{
    record = EnvironmentOverride();
    const uint64_t mask = in.ReadU64();
    // Bits from kRows up are not visited and consume no bytes.
    for (int32_t bit = 0; bit < kRows && !in.Failed(); ++bit) {
        if ((mask >> bit & 1) == 0) continue;
        Row& row = record.rows[size_t(bit)];
        row.present = true;
        record.groups[size_t(GroupOf(bit))] = true;
        switch (KindOf(bit)) {
        // The alpha goes into the low byte and the top byte sent is shifted out: 0x00112233
        // becomes 0x112233FF.
        case RowKind::Colour: row.value = in.ReadU32() << 8 | kOpaque; break;
        case RowKind::Value32: row.value = in.ReadU32(); break;
        case RowKind::Switch: row.value = in.ReadU32() == 1 ? 1 : 0; break;
        case RowKind::Value16: row.value = in.ReadU16(); break;
        case RowKind::Value16Skip8: {
            row.value = in.ReadU16();
            uint8_t skipped[8];
            // The eight bytes are read and dropped so that the next row starts at the right place.
            in.ReadBytes(skipped, sizeof skipped);
            break;
        }
        case RowKind::Reference48: {
            // Two statements fix the order of the reads; inside one expression it would be
            // unspecified.
            const uint64_t low = in.ReadU16();
            const uint64_t high = in.ReadU32();
            row.reference = high << 32 | low;
            break;
        }
        case RowKind::BiasedVector:
            for (int32_t& v : row.vector) v = int32_t(in.ReadU32() - kVectorBias);
            break;
        case RowKind::Vector:
            for (int32_t& v : row.vector) v = int32_t(in.ReadU32());
            break;
        case RowKind::FloatColour: {
            const uint32_t v = in.ReadU32();
            row.value = v;
            // 0x00FF8000 gives 1.0, about 0.502 and 0.0.
            row.colour = {float(v >> 16 & 0xFF) / 255.0f, float(v >> 8 & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f};
            break;
        }
        }
    }
    // Sent even when the mask is empty; such a block is valid, keeps its time and leaves active
    // false.
    record.transitionTime = in.ReadU16();
    if (in.Failed()) {
        record = EnvironmentOverride();
        return false;
    }
    record.active = mask != 0;
    if (!record.active) {
        const uint16_t time = record.transitionTime;
        record = EnvironmentOverride();
        record.transitionTime = time;
    }
    return true;
}

}  // namespace mrv
