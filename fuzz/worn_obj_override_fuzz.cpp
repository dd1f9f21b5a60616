// The worn-object override block over arbitrary bytes: the first byte says which of the
// object's optional models (body 2, body 3, head 2) exist, the rest is the block. Nothing is
// read past the buffer and the replace lists keep the object's lengths.
#include <cstring>

#include "client/definitionmodels/WornObjOverride.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    mrv::ObjType object(nullptr, 9);
    object.worn[0].models[0] = 1;
    if (data[0] & 1) object.worn[1].models[1] = 2;
    if (data[0] & 2) object.worn[0].models[2] = 3;
    if (data[0] & 4) object.worn[1].models[4] = 4;
    const size_t lists = (data[0] >> 3) & 15;
    if (lists != 0) {
        MRV_FUZZ_CHECK(object.recolourReplace.Resize(lists, 0));
        MRV_FUZZ_CHECK(object.retextureReplace.Resize(lists / 2, 0));
    }
    mrv::PacketT block(size - 1);
    if (size > 1) std::memcpy(block.Data(), data + 1, size - 1);
    mrv::WornObjOverride override(object, block);
    MRV_FUZZ_CHECK(block.position <= block.Size());
    MRV_FUZZ_CHECK(override.recolourReplace.Count() == object.recolourReplace.Count());
    MRV_FUZZ_CHECK(override.retextureReplace.Count() == object.retextureReplace.Count());
    return 0;
}
