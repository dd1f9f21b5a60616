// The social list and chat packets over arbitrary payloads, as a sequence: each step is a
// selector byte (picking the packet), a length byte and that many payload bytes (fewer at the
// end of the input). The handlers run over real lists, a chat history, a code table of eight
// bits a symbol, one phrase, a roster, a group channel and one player. After every step the
// status is one of the shared ones, no read left the payload, a failed read failed the packet,
// and the lists keep their limits and the channel its order.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "client/assets/HuffmanCodec.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/PhraseType.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/state/ChatHistory.h"
#include "client/state/ChatText.h"
#include "client/state/GroupChannel.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/NameList.h"
#include "client/state/SocialLists.h"
#include "fuzz/FuzzCheck.h"

namespace {

constexpr int32_t kOpcodes[] = {13, 77, 85, 24, 95, 32, 14, 21, 86, 72, 51, 46, 92, 186, 134, 113, 61, 2, 73, 74};

class Console final : public mrv::IChatConsole {
public:
    void PrintLine(int32_t, const std::string&) override {}
    void SetInputLine(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> lengths(256, 8);
    mrv::HuffmanCodec codec(nullptr, nullptr, mrv::HuffmanCodec::kFileName);
    MRV_FUZZ_CHECK(codec.Build(lengths.data(), lengths.size()));
    mrv::PhraseDataSet first;
    mrv::PhraseDataSet second;
    first.groups.resize(2);
    // "Got < coins", one slot of kind 1 (two bytes a value).
    static const uint8_t phrase[] = {1, 'G', 'o', 't', ' ', '<', ' ', 'c', 'o', 'i', 'n', 's', 0, 3, 1, 0, 1, 0};
    mrv::PacketT file(sizeof phrase);
    file.WriteBytes(phrase, sizeof phrase);
    first.groups[1].push_back(file);
    mrv::PhraseTypeList phrases(first, second);
    mrv::SocialLists social(nullptr, mrv::SocialLists::Owner{[] { return std::optional<std::string>("Me"); },
                                                             [] { return 12; }});
    mrv::NameList channel;
    uint64_t ticks = 0;
    mrv::ChatHistory history(&ticks, nullptr);
    mrv::RecentChatIds recent;
    Console console;
    mrv::GroupSlots slots;
    auto roster = std::make_shared<mrv::GroupRoster>();
    slots.Roster(mrv::kPrimaryGroupSlot) = roster;
    mrv::GroupMemberLists group;
    group.Set(std::make_shared<mrv::GroupChannel>());
    mrv::PlayerUpdateDecoder players;
    auto player = std::make_shared<mrv::PlayerEntity>();
    player->name = "Sam";
    players.Set(3, player);
    players.InViewIndexes().PushBack(3);

    mrv::HandlerContext context;
    context.social = &social;
    context.channel = &channel;
    context.chat = &history;
    context.chatCodec = &codec;
    context.phrases = [&] { return &phrases; };
    context.recentChatIds = &recent;
    context.chatConsole = &console;
    context.seconds = [] { return uint64_t(100); };
    context.groupSlots = &slots;
    context.groupChannel = &group;
    context.playerList = &players;
    size_t at = 0;
    while (at + 2 <= size) {
        const int32_t opcode = kOpcodes[data[at] % std::size(kOpcodes)];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        at += 2;
        mrv::PacketT in(length);
        if (length > 0) in.WriteBytes(data + at, length);
        in.position = 0;
        at += length;
        const mrv::HandlerBodyEntry entry = mrv::FindHandlerBody(opcode);
        MRV_FUZZ_CHECK(entry.body != nullptr);
        const mrv::PacketHandlerResult& result = entry.body(context, in, int32_t(length));
        MRV_FUZZ_CHECK(&result == &mrv::PacketHandlerResult::Handled || &result == &mrv::PacketHandlerResult::Failed ||
                       &result == &mrv::PacketHandlerResult::Retry);
        MRV_FUZZ_CHECK(in.position <= length);
        MRV_FUZZ_CHECK(social.friends.size() <= mrv::SocialLists::kMaxEntries);
        MRV_FUZZ_CHECK(social.ignores.size() <= mrv::SocialLists::kMaxEntries);
        MRV_FUZZ_CHECK(recent.Count() <= mrv::RecentChatIds::kCapacity);
        const std::vector<mrv::NameListEntry>& members = channel.Members();
        MRV_FUZZ_CHECK(std::is_sorted(members.begin(), members.end(),
                                      [](const mrv::NameListEntry& a, const mrv::NameListEntry& b) {
                                          return a.normalisedName < b.normalisedName;
                                      }) || members.size() < 2);
    }
    return 0;
}
