// The six group decoders over arbitrary payloads: the first input byte picks full settings,
// settings update, full roster, roster update, channel snapshot or channel update; the rest is
// the payload after the selector (the channel packets have none). An update is applied to a
// record of three members whose counter it carries. No read leaves the payload; a decoder that
// reports a cut payload has a failed packet and one that does not has none. The channel decoders
// read two level-table entries (a decoded level-table record) and find no variable types.
#include <cstdint>
#include <memory>

#include "client/config/records/DefaultsRecords.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecords.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/ValueRegistries.h"

namespace {

// No variable type is there to have.
class NoVarTypes final : public mrv::VarTypeSource {
public:
    mrv::VarTypeRef GetVarType(const mrv::VarDomainDescriptor*, int32_t, const mrv::ArchiveStatus** status) override
    {
        if (status != nullptr) *status = mrv::ArchiveStatus::Missing;
        return nullptr;
    }
};

// Level table 0 with five thresholds; entry 0 up to level 99, entry 1 up to level 2.
class FuzzChannelDefinitions final : public mrv::GroupChannelDefinitions {
public:
    FuzzChannelDefinitions()
    {
        static const uint8_t record[] = {0x02, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x03, 0xe8, 0x0b, 0xeb, 0xc1,
                                         0xff, 0x0b, 0xeb, 0xc2, 0x00, 0x0b, 0xeb, 0xc2, 0x01, 0x77, 0x35, 0x94,
                                         0x00, 0xff, 0x01, 0x02, 0x00, 0x00, 0x63, 0x04, 0x00, 0x00, 0x01, 0x00,
                                         0x02, 0x04, 0x00, 0x00, 0x00};
        mrv::PacketT in(sizeof(record));
        in.WriteBytes(record, sizeof(record));
        in.position = 0;
        mrv::RecordDecodeError error;
        MRV_FUZZ_CHECK(m_levels.Decode(in, &error) && m_levels.entries.Count() == 2);
    }
    const mrv::LevelTableDefaults* LevelTables() override { return &m_levels; }
    mrv::VarTypeSource* VarTypes() override { return &m_types; }
    std::shared_ptr<const mrv::VarBitType> BitVariable(int32_t) override { return nullptr; }

private:
    mrv::LevelTableDefaults m_levels;
    NoVarTypes m_types;
};

void CheckGroupDecode(mrv::GroupDecode read, const mrv::PacketT& in, size_t length)
{
    MRV_FUZZ_CHECK(in.position <= length);
    MRV_FUZZ_CHECK((read == mrv::GroupDecode::Cut) == in.Failed());
}

template <typename Record>
void CheckSorted(Record& record)
{
    for (int32_t p = 0; p < int32_t(record.m_members.size()); ++p) {
        const int32_t index = record.IndexAtSortedPosition(p);
        MRV_FUZZ_CHECK(index >= 0 && size_t(index) < record.m_members.size());
    }
}

void CheckOwner(const mrv::GroupSettings& record)
{
    const int32_t count = int32_t(record.m_members.size());
    MRV_FUZZ_CHECK(record.m_ownerIndex >= -1 && record.m_ownerIndex < count);
    MRV_FUZZ_CHECK(record.m_deputyIndex >= -1 && record.m_deputyIndex < count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mrv::fuzz::RegisterValueRegistries();
    static FuzzChannelDefinitions definitions;
    if (size < 1) return 0;
    const size_t length = size - 1;
    mrv::PacketT in(length);
    if (length > 0) in.WriteBytes(data + 1, length);
    in.position = 0;
    switch (data[0] % 6) {
    case 0: {
        mrv::GroupSettings record;
        CheckGroupDecode(record.Decode(in), in, length);
        CheckOwner(record);
        CheckSorted(record);
        break;
    }
    case 1: {
        mrv::GroupSettingsUpdate update;
        const mrv::GroupDecode read = update.Decode(in);
        CheckGroupDecode(read, in, length);
        mrv::GroupSettings record;
        for (const char* name : {"b", "A", "c"}) record.AddMember(name, 1);
        record.m_members[1].rank = 125;
        record.RecomputeOwner();
        record.m_listedNames = {"x"};
        record.m_updateCounter = update.m_counter;
        if (read != mrv::GroupDecode::Cut) MRV_FUZZ_CHECK(update.Apply(record));
        CheckOwner(record);
        CheckSorted(record);
        break;
    }
    case 2: {
        mrv::GroupRoster record;
        CheckGroupDecode(record.Decode(in), in, length);
        CheckSorted(record);
        break;
    }
    case 3: {
        mrv::GroupRosterUpdate update;
        const mrv::GroupDecode read = update.Decode(in);
        CheckGroupDecode(read, in, length);
        mrv::GroupRoster record;
        record.m_members.resize(3);
        record.m_updateCounter = update.m_counter;
        if (read != mrv::GroupDecode::Cut) MRV_FUZZ_CHECK(update.Apply(record));
        CheckSorted(record);
        break;
    }
    case 4: {
        mrv::GroupChannel channel;
        const mrv::ChannelDecode read = mrv::GroupChannel::DecodeSnapshot(channel, in, definitions);
        MRV_FUZZ_CHECK(in.position <= length);
        MRV_FUZZ_CHECK(!in.Failed() || read == mrv::ChannelDecode::Cut);
        MRV_FUZZ_CHECK(channel.m_ownerIndex == -1 || size_t(channel.m_ownerIndex) < channel.m_members.size());
        break;
    }
    default: {
        mrv::GroupChannelUpdate update;
        const mrv::ChannelDecode read = mrv::GroupChannelUpdate::Decode(update, in, definitions);
        MRV_FUZZ_CHECK(in.position <= length);
        MRV_FUZZ_CHECK(!in.Failed() || read == mrv::ChannelDecode::Cut);
        mrv::GroupChannel channel;
        for (int i = 0; i < 3; ++i) channel.m_members.push_back(std::make_unique<mrv::GroupChannelMember>());
        channel.m_listedNames = {"x"};
        channel.m_updateCounter = update.m_number;
        if (read == mrv::ChannelDecode::Read) {
            MRV_FUZZ_CHECK(update.Apply(channel, definitions) == update.m_number + 1u);
            MRV_FUZZ_CHECK(channel.m_ownerIndex == -1 || size_t(channel.m_ownerIndex) < channel.m_members.size());
        }
        break;
    }
    }
    return 0;
}
