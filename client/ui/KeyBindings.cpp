// Keyboard focus, the components' key bindings, and the text field and drop-down reports to
// the game server.
#include <climits>

#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/PacketTables.h"
#include "client/protocol/ServerConnection.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "core/text/TextConvert.h"

namespace mrv {

namespace {

constexpr uint32_t kReportBit = 1u << 24;
constexpr int32_t kIntegerMode = 2;
constexpr int32_t kAmountMode = 3;
constexpr int32_t kTargetBinding = 10;

// Modifier state bits of the keyboard capture.
constexpr uint32_t kShift = 1;
constexpr uint32_t kOption = 2;
constexpr uint32_t kControl = 4;

bool MaskHolds(int32_t mask, uint32_t modifiers)
{
    if ((mask & 0x8) != 0 && (modifiers & (kShift | kOption | kControl)) != 0) return false;
    if ((mask & 0x2) != 0 && (modifiers & kOption) == 0) return false;
    if ((mask & 0x1) != 0 && (modifiers & kControl) == 0) return false;
    if ((mask & 0x4) != 0 && (modifiers & kShift) == 0) return false;
    return true;
}

// One character of the UTF-8 text as packet 69 counts them.
uint16_t NextTextChar(std::string_view text, size_t& at)
{
    const uint8_t lead = uint8_t(text[at]);
    if (lead < 0xC0) {
        ++at;
        return lead & 0x7F;
    }
    const size_t length = lead < 0xE0 ? 2 : 3;
    if (at + length > text.size()) {
        ++at;
        return 0;
    }
    uint32_t code = 0;
    if (length == 2) {
        code = (lead & 0x1Fu) << 6 | (uint8_t(text[at + 1]) & 0x3Fu);
    } else {
        code = (uint32_t(lead) << 12 | (uint8_t(text[at + 1]) & 0x3Fu) << 6 | (uint8_t(text[at + 2]) & 0x3Fu)) & 0xFFFF;
    }
    at += length;
    return uint16_t(code);
}

}  // namespace

// Focus.

bool InterfaceManager::FocusTakesKeys() const
{
    const std::shared_ptr<IKeyboardFocus> focus = m_keyboardFocus.lock();
    return focus && focus->TakesKeyEvents();
}

void InterfaceManager::SetKeyboardFocus(const std::shared_ptr<IKeyboardFocus>& focus)
{
    const std::shared_ptr<IKeyboardFocus> current = m_keyboardFocus.lock();
    if ((current && current != focus) || (!current && focus)) ClearKeyboardFocus();
    m_keyboardFocus = focus;
    if (focus) {
        m_focusTaken = true;
        focus->OnFocusGained();
    } else {
        m_focusTaken = false;
    }
}

void InterfaceManager::ClearKeyboardFocus()
{
    m_focusClickPending = false;
    const std::shared_ptr<IKeyboardFocus> focus = m_keyboardFocus.lock();
    m_keyboardFocus.reset();
    if (focus) focus->OnFocusLost();
}

// Key bindings.

void InterfaceManager::EvaluateKeyBindings(const std::shared_ptr<Component>& component)
{
    OpKeyTable* table = component->opKeys.get();
    if (table == nullptr || m_host == nullptr || m_host->ConsoleOpen() || FocusTakesKeys()) return;
    KeyboardCapture* keys = m_host->Keyboard();
    const bool anyHeld = keys != nullptr && keys->KeysHeld() != 0;
    if (m_charEvents.empty() && !anyHeld) {
        for (int32_t& next : table->nextFire) next = 0;
        return;
    }
    const uint32_t now = m_host->TickCount();
    const uint32_t modifiers = keys != nullptr ? keys->Modifiers() : 0;
    static const std::string kNoText;
    for (int32_t i = 0; i < OpKeyTable::kSlotCount; ++i) {
        int32_t next = table->nextFire[i];
        bool fire = false;
        bool decided = false;
        const int32_t character = table->characterCode[i];
        bool typed = false;
        if (character > 0) {
            for (const KeyInputEvent& e : m_charEvents) typed = typed || e.character == character;
        }
        if (typed && character != m_declinedKey.character) {
            decided = true;
            fire = !(uint32_t(next) > now);
        }
        if (!decided) {
            bool maskedHeld = false;
            const std::vector<int32_t>& codes = table->keyCodes[i];
            const std::vector<int32_t>& masks = table->modifierMasks[i];
            for (size_t k = 0; k < codes.size() && !decided; ++k) {
                const int32_t code = codes[k];
                if (keys == nullptr || !keys->IsHeld(code)) continue;
                if (code == m_declinedKey.key) break;
                const int32_t mask = k < masks.size() ? masks[k] : 0;
                if (mask != 0) maskedHeld = true;
                if (uint32_t(next) > now) {
                    decided = true;
                } else if (mask == 0 || MaskHolds(mask, modifiers)) {
                    decided = true;
                    fire = true;
                }
            }
            if (!decided && !maskedHeld) next = 0;
        }
        if (fire) {
            if (i < kTargetBinding) {
                SelectComponentOp(component, component->componentIndex == kNoIndex ? -1 : component->PackedId(),
                                  component->childIndex == kNoIndex ? -1 : int32_t(component->childIndex), i + 1,
                                  &kNoText);
            } else {
                ExitTargetMode();
                EnterTargetMode(component, &component->name);
            }
            const int32_t repeat = table->repeatInterval[i];
            if (repeat == 0) {
                next = INT32_MAX;
            } else {
                next = int32_t(now + uint32_t(repeat) + (next != 0 ? 0u : uint32_t(table->initialDelay[i])));
            }
        }
        table->nextFire[i] = next;
    }
}

// Reports.

void InterfaceManager::SendComponentValue(const std::shared_ptr<ServerConnection>& connection, int32_t packedId,
                                          int32_t childIndex, int32_t value, bool flag)
{
    if (!connection) return;
    const uint32_t id = uint32_t(packedId);
    const uint32_t child = uint32_t(childIndex);
    const uint32_t v = uint32_t(value);
    const uint8_t body[9] = {uint8_t(flag ? 1 : 0), uint8_t(child >> 8), uint8_t(child), uint8_t(id >> 16),
                             uint8_t(id >> 24),     uint8_t(id),         uint8_t(id >> 8), uint8_t(v),
                             uint8_t(v >> 8)};
    const PacketDescriptor& descriptor = ClientPacketTable[104];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->WriteBytes(body, sizeof body);
    connection->QueuePacket(packet);
}

void InterfaceManager::FlushTextReport(PendingTextReport& entry)
{
    const std::shared_ptr<Component> component = entry.field.lock();
    entry.field.reset();
    auto* report = component ? dynamic_cast<ITextFieldReport*>(component.get()) : nullptr;
    auto* field = component ? dynamic_cast<InputFieldData*>(component.get()) : nullptr;
    if (report == nullptr || field == nullptr || (GetComponentSettings(*component).m_flags & kReportBit) == 0) return;
    const std::shared_ptr<ServerConnection> connection = m_host != nullptr ? m_host->OpConnection() : nullptr;
    if (!connection) return;
    const int32_t packedId = component->componentIndex == kNoIndex ? -1 : component->PackedId();
    const int32_t child = component->childIndex == kNoIndex ? -1 : int32_t(component->childIndex);
    const std::string text = report->GetText();
    int32_t value = 0;
    if (field->inputMode == kIntegerMode && field->maxLength <= 9) {
        // Nine digits always parse.
        report->ParseValue(value);
        SendComponentValue(connection, packedId, child, value, true);
        return;
    }
    if (field->inputMode == kAmountMode) {
        if (report->ParseValue(value)) SendComponentValue(connection, packedId, child, value, true);
        return;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size());
    for (size_t at = 0; at < text.size();) bytes.push_back(UnicodeToCp1252(NextTextChar(text, at)));
    const PacketDescriptor& descriptor = ClientPacketTable[69];
    auto packet = OutgoingPacket::Create(descriptor, descriptor.m_size, connection->OutCipher());
    packet->BeginLength();
    // The text may not fit a packet: it is cut to the room left after the length field, the
    // head and its closing 0.
    const size_t room = packet->RoomLeft();
    if (bytes.size() + 7 > room) bytes.resize(room > 7 ? room - 7 : 0);
    const uint8_t head[6] = {uint8_t(uint32_t(child) >> 8), uint8_t(uint32_t(child) + 128), uint8_t(packedId),
                             uint8_t(uint32_t(packedId) >> 8), uint8_t(uint32_t(packedId) >> 16),
                             uint8_t(uint32_t(packedId) >> 24)};
    packet->WriteBytes(head, sizeof head);
    if (!bytes.empty()) packet->WriteBytes(bytes.data(), bytes.size());
    packet->WriteU8(0);
    packet->EndLength();
    connection->QueuePacket(packet);
}

}  // namespace mrv
