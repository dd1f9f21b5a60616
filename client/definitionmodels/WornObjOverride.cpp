/*
 * Lays the differences read from a packet over a copy of an object's worn sets and replace lists.
 * The constructor taking a shared pointer forwards to the one taking a reference, which copies
 * first and then reads the groups in a fixed order: body models, head models, recolours,
 * retextures. The number of bytes consumed depends on the object, so a block read with a different
 * object than it was written for shifts each later read.
 */
#include "client/definitionmodels/WornObjOverride.h"

namespace mrv {
namespace {

void Store(Array<uint16_t>& list, uint32_t index, uint16_t value)
{
    // An index past the end is dropped here, after the caller has read its value, so the buffer
    // stays in step.
    if (index < list.Count()) list[index] = value;
}

}  // namespace

WornObjOverride::WornObjOverride(const std::shared_ptr<ObjType>& object, PacketT& buffer)
    : WornObjOverride(*object, buffer)
{
}

WornObjOverride::WornObjOverride(const ObjType& object, PacketT& buffer)
{
    worn[0] = object.worn[0];
    worn[1] = object.worn[1];
    recolourReplace = object.recolourReplace;
    retextureReplace = object.retextureReplace;

    const uint8_t flags = buffer.ReadU8();
    const auto readPair = [&](size_t model) {
        worn[0].models[model] = buffer.ReadBigSmart();
        worn[1].models[model] = buffer.ReadBigSmart();
    };
    // Asks the object, not the copy being overwritten. A slot used by either body type makes a
    // pair present, so values for both types are read.
    const auto objectHas = [&](size_t model) {
        return object.worn[0].models[model] != -1 || object.worn[1].models[model] != -1;
    };
    if (flags & 1) {
        readPair(0);
        if (objectHas(1)) readPair(1);
        if (objectHas(2)) readPair(2);
    }
    if (flags & 2) {
        readPair(3);
        if (objectHas(4)) readPair(4);
    }
    if (flags & 4) {
        const uint16_t fields = buffer.ReadU16();
        // Four 4-bit indexes, lowest first, with 15 for an unused field. 0xFF20 names entries 0
        // and 2, so two values follow, in that order.
        for (int32_t shift = 0; shift < 16; shift += 4) {
            const uint32_t index = (fields >> shift) & 15;
            if (index != 15) Store(recolourReplace, index, buffer.ReadU16());
        }
    }
    if (flags & 8) {
        const uint8_t fields = buffer.ReadU8();
        // The same scheme with two fields: 0xF1 is followed by one value, for entry 1.
        for (int32_t shift = 0; shift < 8; shift += 4) {
            const uint32_t index = (fields >> shift) & 15;
            if (index != 15) Store(retextureReplace, index, buffer.ReadU16());
        }
    }
}

}  // namespace mrv
