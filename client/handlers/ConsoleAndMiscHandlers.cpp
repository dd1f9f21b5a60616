// The console completion, component colour, walk option and countdown packets.
#include "client/handlers/ConsoleAndMiscHandlers.h"

#include <string>
#include <vector>

#include "client/handlers/WireBytes.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/DispatcherHost.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/components/Interface.h"

namespace mrv {

namespace {

constexpr const char* kCut = "payload cut short";
constexpr int32_t kLobbyState = 20;
constexpr uint32_t kCountdownTopic = 2;

}  // namespace

// 140: request text (not used); prefix text; total 32 BE; count 16 BE; up to count texts,
// ending at the first empty one. Each text goes to the console after the prefix, which gets a
// space when it ends in none.
const HandlerStatus& HandleConsoleCompletion(HandlerContext& context, PacketT& in, int32_t)
{
    std::string request;
    std::string prefix;
    if (!wire::ReadText(in, request) || !wire::ReadText(in, prefix)) return RejectPacket(140, "text without terminator");
    if (!prefix.empty() && prefix.back() != ' ') prefix += ' ';
    const int32_t total = in.ReadI32();
    const uint16_t count = in.ReadU16();
    if (in.Failed()) return RejectPacket(140, kCut);
    std::vector<std::string> matches;
    if (count != 0) matches.reserve(count);
    std::string text;
    for (uint16_t i = 0; i < count; ++i) {
        if (!wire::ReadText(in, text)) return RejectPacket(140, "match without terminator");
        if (text.empty()) break;
        matches.push_back(prefix + text);
    }
    if (context.console) context.console->ShowCompletionReply(prefix.empty() ? nullptr : prefix.c_str(), total, std::move(matches));
    return HandlerStatus::Handled;
}

// 0: interface 16 BE; first and end 16 BE; then red, green, blue for each index first .. end - 1.
// Indexes the interface does not have (or an interface that is not loaded) take nothing.
const HandlerStatus& HandleComponentColours(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t interfaceId = in.ReadU16();
    const int32_t first = in.ReadU16();
    const int32_t end = in.ReadU16();
    const size_t count = first < end ? size_t(end - first) : 0;
    if (in.Failed() || in.Remaining() < count * 3) return RejectPacket(0, kCut);
    const uint8_t* colours = in.Data() + in.position;
    in.Skip(count * 3);
    InterfaceList* list = context.interfaces ? context.interfaces->Interfaces() : nullptr;
    if (count != 0 && list != nullptr) {
        const ArchiveStatus* status = ArchiveStatus::Missing;
        const std::shared_ptr<Interface> iface = list->GetInterface(status, interfaceId, false);
        if (iface && status == ArchiveStatus::Ready) {
            for (size_t i = 0; i < count; ++i) {
                const size_t index = size_t(first) + i;
                // The packed id -1 names no component.
                if ((interfaceId == 0xFFFF && index == 0xFFFF) || index >= iface->slots.size()) continue;
                Component* component = iface->slots[index].component.get();
                const uint8_t* rgb = colours + i * 3;
                if (component) component->m_serverColour = int32_t(rgb[0]) << 16 | int32_t(rgb[1]) << 8 | rgb[2];
            }
        }
    }
    if (context.keyedValues) context.keyedValues->MarkChanged();
    return HandlerStatus::Handled;
}

// 4, by length: a verb text and a cursor 16 BE (3 bytes or more); a cursor only (2 bytes, or
// 1 byte, which holds none: -1); nothing. 0xFFFF is -1; without a verb the language's own.
const HandlerStatus& HandleWalkOption(HandlerContext& context, PacketT& in, int32_t length)
{
    Minimenu* menu = context.optionMenu;
    std::string verb;
    bool hasVerb = false;
    int32_t cursor = -1;
    if (length >= 3) {
        if (!wire::ReadText(in, verb)) return RejectPacket(4, "verb without terminator");
        hasVerb = true;
    }
    if (length >= 2) {
        const uint16_t raw = in.ReadU16();
        if (in.Failed()) return RejectPacket(4, kCut);
        cursor = raw == 0xFFFF ? -1 : raw;
    } else if (length == 1) {
        in.Skip(1);
    }
    if (menu == nullptr) return HandlerStatus::Handled;
    if (hasVerb) {
        menu->m_walkHereText = std::move(verb);
    } else {
        const int32_t language = context.languageIndex ? context.languageIndex() : 0;
        menu->m_walkHereText = Minimenu::TextsOf(language).walkHere;
    }
    menu->m_walkHereCursor = cursor;
    return HandlerStatus::Handled;
}

// 60: 16 BE units of 600 ms in the world, 50 ms in the lobby, as a number of 20 ms ticks.
const HandlerStatus& HandleCountdown(HandlerContext& context, PacketT& in, int32_t)
{
    const int32_t value = in.ReadU16();
    if (in.Failed()) return RejectPacket(60, kCut);
    LoginFlagsRecord* flags = context.loginFlags != nullptr ? context.loginFlags->get() : nullptr;
    if (flags == nullptr) return HandlerStatus::Handled;
    const bool lobby = context.host != nullptr && context.host->GetMainState() == kLobbyState;
    flags->m_countdown = lobby ? 25 * value / 10 : 30 * value;
    if (context.changes) context.changes->Mark(kCountdownTopic);
    return HandlerStatus::Handled;
}

}  // namespace mrv
