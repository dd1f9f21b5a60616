// The option menu's action descriptors, generated from MinimenuActions.inc: each action's id,
// subject kind and stored handler, its name and its packet; the field forms of the packets and
// the writer that lays a packet out from its declared fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "client/ui/menu/MinimenuActions.inc"

namespace mrv {

class OutgoingPacket;
struct MinimenuEntry;

// Field forms on the wire (A and +128 add 128 to one byte).
enum class FieldForm : uint8_t { Byte, ByteAdd, ByteSub, ByteNeg, Short, ShortA, ShortLE, ShortLEA, Int, IntM1, IntM2 };

enum class FieldSource : uint8_t {
    Arg1,
    Arg2,
    Arg3,
    Control,
    Flags,
    SourcePacked,
    SourceObject,
    SourceChild,
    TargetObject,
    Player,
    PlayerX,
    PlayerY,
    Fixed0,
    Fixed57,
    Fixed63,
    Fixed89,
    Fixed255,
    Count
};

struct PacketField {
    FieldSource source;
    FieldForm form;
};

#define MRV_MINIMENU_LAYOUT_NAME(name, ...) name,
#define MRV_MINIMENU_FIELD_NONE(source, form)
enum class MinimenuLayout : uint8_t { MRV_MINIMENU_LAYOUTS(MRV_MINIMENU_LAYOUT_NAME, MRV_MINIMENU_FIELD_NONE) };
#undef MRV_MINIMENU_LAYOUT_NAME
#undef MRV_MINIMENU_FIELD_NONE

// The declared fields of a layout, in wire order.
std::span<const PacketField> LayoutFields(MinimenuLayout layout);
// The payload bytes a layout writes.
size_t LayoutBytes(MinimenuLayout layout);

// The value of each field source for one packet.
struct FieldValues {
    int32_t values[size_t(FieldSource::Count)] = {};
    int32_t& operator[](FieldSource s) { return values[size_t(s)]; }
    int32_t operator[](FieldSource s) const { return values[size_t(s)]; }
};

// The bytes of one field in its form.
void EncodeField(std::vector<uint8_t>& out, FieldForm form, int32_t value);
// The layout's fields appended to the packet.
void WriteLayout(OutgoingPacket& packet, MinimenuLayout layout, const FieldValues& values);

struct MinimenuAction {
    using Handler = std::function<void(const std::shared_ptr<MinimenuEntry>&)>;

    // Empty until a menu sets it.
    Handler m_handler;
    int32_t m_id;
    int32_t m_subjectKind;
    const char* m_name;
    // The action whose handler this one copies (0: its own).
    int32_t m_copyOf;
    // The client packet it sends itself (-1: none of its own).
    int32_t m_opcode;
    MinimenuLayout m_layout;
};

inline constexpr size_t kMinimenuActionCount = 63;

// Every descriptor, in the declared order (sources before their copies).
std::span<MinimenuAction> MinimenuActions();
// The descriptor of an action id; null for an id the list lacks.
MinimenuAction* FindMinimenuAction(int32_t id);
// The descriptor of an id the list holds (asserted).
MinimenuAction& GetMinimenuAction(int32_t id);
// The name of an action id ("" for an unknown one).
const char* MinimenuActionName(int32_t id);

// Order classes: target-mode actions first, then ordinary ones, then late ones (id 1000 on).
enum class OrderClass : uint8_t { Target, Ordinary, Late };
constexpr OrderClass OrderClassOf(int32_t actionId)
{
    switch (actionId) {
    case 2:
    case 8:
    case 15:
    case 16:
    case 17:
    case 58:
    case 59: return OrderClass::Target;
    default: return actionId >= 1000 ? OrderClass::Late : OrderClass::Ordinary;
    }
}

}  // namespace mrv
