// A worn item's own models and replacements, read from a character's appearance block over a
// copy of the object's worn sets and replace lists; never changed after construction.
#pragma once

#include <cstdint>
#include <memory>

#include "client/config/records/ObjType.h"
#include "core/container/Array.h"
#include "core/container/Packet.h"

namespace mrv {

class WornObjOverride {
public:
    // Reads the block (a flags byte, then what its bits announce) from buffer; which model
    // pairs are present depends on the object's own sets. An index past the copied replace
    // lists is read and ignored. A cut block leaves buffer failed.
    WornObjOverride(const std::shared_ptr<ObjType>& object, PacketT& buffer);
    WornObjOverride(const ObjType& object, PacketT& buffer);

    ObjWornSet worn[2];
    Array<uint16_t> recolourReplace;
    Array<uint16_t> retextureReplace;
};

}  // namespace mrv
