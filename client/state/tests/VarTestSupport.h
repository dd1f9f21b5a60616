// Variable definitions for the variable tests: records decoded from the record packer's
// files, value kinds, value types and domains registered for each test, and a variable-type
// lookup over decoded records that answers Pending for ids said to be loading.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/VarType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/config/tests/VarDomainTestSupport.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "client/values/Variant.h"

namespace mrv::test {

// An integer value, as the stores hold it.
inline Variant Int(int32_t v)
{
    Variant value;
    value.SetInt(v);
    return value;
}

// A VarType of domain d decoded from a fixture; empty when the decode did not answer Ready.
inline std::shared_ptr<VarType> DecodeVarType(const std::string& fixture, int32_t domain, int32_t id)
{
    auto type = std::make_shared<VarType>(nullptr, id, FindVarDomain(domain));
    PacketT packet = PacketOf(ReadFixture(fixture));
    if (type->Decode(packet) != ArchiveStatus::Ready) {
        ADD_FAILURE() << fixture << " did not decode";
        return nullptr;
    }
    return type;
}

// Decoded records by (domain, id); ids in `loading` answer Pending, all others Missing.
class DecodedVarTypes final : public VarTypeSource {
public:
    VarTypeRef GetVarType(const VarDomainDescriptor* domain, int32_t id, const ArchiveStatus** status) override
    {
        if (noteAsked) asked.emplace_back(domain != nullptr ? domain->Domain() : -1, id);
        const int32_t d = domain != nullptr ? domain->Domain() : -1;
        auto it = types.find({d, id});
        const ArchiveStatus* answer = ArchiveStatus::Ready;
        VarTypeRef found;
        if (it != types.end()) {
            found = it->second;
        } else {
            answer = loading.count({d, id}) != 0 ? ArchiveStatus::Pending : ArchiveStatus::Missing;
        }
        if (status != nullptr) *status = answer;
        return found;
    }
    VarTypeRef Add(const std::string& fixture, int32_t domain, int32_t id)
    {
        VarTypeRef type = DecodeVarType(fixture, domain, id);
        types[{domain, id}] = type;
        return type;
    }

    std::map<std::pair<int32_t, int32_t>, VarTypeRef> types;
    std::set<std::pair<int32_t, int32_t>> loading;
    std::vector<std::pair<int32_t, int32_t>> asked;
    bool noteAsked = true;
};

// A VarBitType decoded from a fixture with the given lookup, and the decode's answer.
inline std::shared_ptr<VarBitType> DecodeVarBitType(const std::string& fixture, int32_t id, VarTypeSource* types,
                                                    const ArchiveStatus** status = nullptr)
{
    auto bits = std::make_shared<VarBitType>(nullptr, id, types);
    PacketT packet = PacketOf(ReadFixture(fixture));
    const ArchiveStatus* decoded = bits->Decode(packet);
    if (status != nullptr) *status = decoded;
    return bits;
}

}  // namespace mrv::test
