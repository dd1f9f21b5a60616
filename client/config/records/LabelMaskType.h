// The label mask definition record: which skeleton labels a set names, and whether it names
// any. Animation sequences refer to one and read its has-labels flag when they settle their
// two modes.
#pragma once

#include <cstdint>

#include "client/config/DefinitionType.h"
#include "core/container/Array.h"

namespace mrv {

class LabelMaskType : public DefinitionType {
public:
    // Records beyond the pool's capacity come from the heap.
    static constexpr int32_t kPoolCapacity = 64;
    static constexpr const char* kPoolName = "LabelMaskTypePool";
    static constexpr const char* kTypeName = "LabelMaskType";
    static constexpr int32_t kOrdinal = 77;
    static constexpr int32_t kCacheBudget = 64;
    // Labels 0 .. 799 can be named; larger ones are read and ignored.
    static constexpr int32_t kLabelCount = 800;

    LabelMaskType(TypeList* list, int32_t id) : DefinitionType(list, id) {}

    const ArchiveStatus* DecodeOpcode(PacketT& buffer, int32_t opcode) override;
    void PostDecode() override {}
    const char* TypeName() const override { return kTypeName; }

    bool HasLabel(int32_t label) const
    {
        return label >= 0 && size_t(label) < labelFlags.Count() && labelFlags[size_t(label)] != 0;
    }

    // Empty, or kLabelCount entries of 0 and 1.
    Array<uint8_t> labelFlags;
    bool hasLabels = false;
};

}  // namespace mrv
