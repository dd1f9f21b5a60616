// The descriptor table, the name table and the packet layouts, generated from the action list.
#include "client/ui/menu/MinimenuAction.h"

#include <array>

#include "client/protocol/OutgoingPacket.h"
#include "core/assert/Assert.h"

namespace mrv {
namespace {

// Expands the layout and action lists of MinimenuActions.inc into tables, and turns a layout with
// its field values into payload bytes. WriteLayout walks the declared fields in order, FieldValue
// fetches each number and EncodeField appends it in its wire form. The descriptor array is one
// mutable global, so handlers stored in it are shared by whoever looks an action up, and the
// lookups return pointers into it that stay valid for the whole run.
#define MRV_MINIMENU_FIELD(source, form) PacketField{FieldSource::source, FieldForm::form},
// The trailing placeholder keeps the array legal for a layout without fields, since C++ has no
// zero-length arrays.
#define MRV_MINIMENU_LAYOUT_ARRAY(name, ...) constexpr PacketField k##name##Fields[] = {__VA_ARGS__ PacketField{}};
MRV_MINIMENU_LAYOUTS(MRV_MINIMENU_LAYOUT_ARRAY, MRV_MINIMENU_FIELD)
#undef MRV_MINIMENU_LAYOUT_ARRAY

// Each array ends with one placeholder field, left out of the span.
#define MRV_MINIMENU_LAYOUT_SPAN(name, ...) \
    std::span<const PacketField>(k##name##Fields, std::size(k##name##Fields) - 1),
const std::span<const PacketField> kLayouts[] = {MRV_MINIMENU_LAYOUTS(MRV_MINIMENU_LAYOUT_SPAN, MRV_MINIMENU_FIELD)};
#undef MRV_MINIMENU_LAYOUT_SPAN
#undef MRV_MINIMENU_FIELD

size_t FormBytes(FieldForm form)
{
    switch (form) {
    case FieldForm::Byte:
    case FieldForm::ByteAdd:
    case FieldForm::ByteSub:
    case FieldForm::ByteNeg: return 1;
    case FieldForm::Short:
    case FieldForm::ShortA:
    case FieldForm::ShortLE:
    case FieldForm::ShortLEA: return 2;
    case FieldForm::Int:
    case FieldForm::IntM1:
    case FieldForm::IntM2: return 4;
    }
    return 0;
}

// The Fixed sources are constants of the layout, so whatever a caller stores in their slots of
// values is ignored.
int32_t FieldValue(const FieldValues& values, FieldSource source)
{
    switch (source) {
    case FieldSource::Fixed0: return 0;
    case FieldSource::Fixed57: return 57;
    case FieldSource::Fixed63: return 63;
    case FieldSource::Fixed89: return 89;
    case FieldSource::Fixed255: return 255;
    default: return values[source];
    }
}

#define MRV_MINIMENU_DESCRIPTOR(id, kind, name, handler, copyOf, opcode, layout) \
    MinimenuAction{{}, id, kind, name, copyOf, opcode, MinimenuLayout::layout},
std::array<MinimenuAction, kMinimenuActionCount> g_actions = {{MRV_MINIMENU_ACTIONS(MRV_MINIMENU_DESCRIPTOR)}};
#undef MRV_MINIMENU_DESCRIPTOR

#define MRV_MINIMENU_COUNT(...) +1
// An std::array takes fewer initialisers than its size without complaint and zeroes the rest, so a
// shortened list is caught here.
static_assert(0 MRV_MINIMENU_ACTIONS(MRV_MINIMENU_COUNT) == kMinimenuActionCount);
#undef MRV_MINIMENU_COUNT

}  // namespace

std::span<const PacketField> LayoutFields(MinimenuLayout layout) { return kLayouts[size_t(layout)]; }

size_t LayoutBytes(MinimenuLayout layout)
{
    size_t bytes = 0;
    for (const PacketField& f : LayoutFields(layout)) bytes += FormBytes(f.form);
    return bytes;
}

// For 300 (0x012C), ShortA writes 01 AC and ShortLEA writes AC 01. For 0x11223344, IntM1 writes 22
// 11 44 33 and IntM2 writes 33 44 11 22. ByteSub turns 5 into 123, ByteNeg into 251.
void EncodeField(std::vector<uint8_t>& out, FieldForm form, int32_t value)
{
    // Unsigned arithmetic makes the shifts and subtractions wrap for negative values too.
    const uint32_t v = uint32_t(value);
    auto b = [&](uint32_t x) { out.push_back(uint8_t(x & 0xFF)); };
    switch (form) {
    case FieldForm::Byte: b(v); break;
    case FieldForm::ByteAdd: b(v + 128); break;
    case FieldForm::ByteSub: b(128 - v); break;
    case FieldForm::ByteNeg: b(0 - v); break;
    case FieldForm::Short: b(v >> 8), b(v); break;
    case FieldForm::ShortA: b(v >> 8), b(v + 128); break;
    case FieldForm::ShortLE: b(v), b(v >> 8); break;
    case FieldForm::ShortLEA: b(v + 128), b(v >> 8); break;
    case FieldForm::Int: b(v >> 24), b(v >> 16), b(v >> 8), b(v); break;
    case FieldForm::IntM1: b(v >> 16), b(v >> 24), b(v), b(v >> 8); break;
    case FieldForm::IntM2: b(v >> 8), b(v), b(v >> 24), b(v >> 16); break;
    }
}

void WriteLayout(OutgoingPacket& packet, MinimenuLayout layout, const FieldValues& values)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(LayoutBytes(layout));
    for (const PacketField& f : LayoutFields(layout)) EncodeField(bytes, f.form, FieldValue(values, f.source));
    packet.WriteBytes(bytes.data(), bytes.size());
}

std::span<MinimenuAction> MinimenuActions() { return g_actions; }

// A linear search by id, because ids are not positions in the array.
MinimenuAction* FindMinimenuAction(int32_t id)
{
    for (MinimenuAction& a : g_actions) {
        if (a.m_id == id) return &a;
    }
    return nullptr;
}

MinimenuAction& GetMinimenuAction(int32_t id)
{
    MinimenuAction* a = FindMinimenuAction(id);
    MRV_CHECK(a != nullptr);
    return *a;
}

const char* MinimenuActionName(int32_t id)
{
    const MinimenuAction* a = FindMinimenuAction(id);
    return a != nullptr ? a->m_name : "";
}

}  // namespace mrv
