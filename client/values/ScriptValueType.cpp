// The script value type registry.
#include "client/values/ScriptValueType.h"

#include <vector>

#include "client/values/ChainedHashMap.h"
#include "client/values/ValueKind.h"

namespace mrv {

namespace {

// One registration. The ids have gaps, so a row's position is not its id, and codes can repeat:
// ids 126 and 127 both carry 63.
struct TypeRow {
    int32_t id;
    uint8_t code;
};

// Every registered type in registration order, numeric id : code.
constexpr TypeRow kTypeRows[] = {
    {0, 105},  {1, 49},    {3, 58},    {4, 59},    {5, 64},    {6, 65},    {7, 67},    {8, 72},    {9, 73},
    {10, 75},  {11, 77},   {12, 78},   {14, 80},   {16, 82},   {17, 83},   {18, 84},   {19, 86},   {20, 94},
    {21, 96},  {22, 99},   {23, 100},  {24, 101},  {25, 102},  {26, 103},  {28, 106},  {29, 107},  {30, 108},
    {31, 109}, {32, 110},  {33, 111},  {34, 112},  {36, 115},  {37, 116},  {38, 117},  {39, 118},  {40, 120},
    {41, 121}, {42, 122},  {43, 124},  {44, 128},  {46, 135},  {47, 137},  {48, 138},  {49, 140},  {50, 142},
    {51, 154}, {53, 161},  {55, 163},  {56, 167},  {57, 171},  {58, 174},  {59, 181},  {60, 182},  {61, 198},
    {62, 215}, {63, 222},  {64, 225},  {66, 233},  {67, 237},  {68, 238},  {69, 243},  {70, 250},  {71, 251},
    {72, 206}, {73, 74},   {74, 208},  {89, 242},  {94, 234},  {95, 240},  {96, 229},  {97, 97},   {98, 70},
    {99, 76},  {100, 169}, {101, 221}, {102, 172}, {103, 248}, {104, 228}, {105, 227}, {106, 226}, {107, 224},
    {108, 192}, {109, 210}, {110, 207}, {111, 204}, {112, 201}, {113, 202}, {114, 247}, {117, 149}, {118, 194},
    {119, 195}, {120, 197}, {121, 203}, {122, 205}, {123, 213}, {124, 178}, {125, 170}, {126, 63},  {127, 63},
    {129, 216}, {131, 152}, {133, 153},
};

// The vector owns the descriptors and keeps their registration order; the two maps only borrow
// pointers to them.
struct Registry {
    UIntHashMap<const ScriptValueType*> byId;
    UIntHashMap<const ScriptValueType*> byCode;
    std::vector<ScriptValueType*> types;
};

Registry& TheRegistry()
{
    // Built on first use, so it is ready for whichever caller comes first.
    static Registry registry;
    return registry;
}

// The kind and default of one type: the integer kind with -1 unless listed otherwise.
void KindAndDefault(int32_t id, const ValueKind*& kind, Variant& value)
{
    // The pointer is copied as it is now: before CreateValueKinds it is null, and the descriptor
    // would keep that null.
    kind = GetIntValueKind();
    switch (id) {
    case 0:
    case 1:
    case 126:
        value.SetInt(0);
        return;
    case 36:
        kind = GetStringValueKind();
        value.AssignStringView({});
        return;
    case 49:
    case 56:
    case 71:
    case 118:
        kind = GetLongValueKind();
        value.SetInt64(-1);
        return;
    case 110:
        kind = GetLongValueKind();
        value.SetInt64(0);
        return;
    case 50:
        kind = GetRecordValueKind();
        // The vector's tag is -1 and its three floats are 0.
        value.AssignVector({-1, 0.0f, 0.0f, 0.0f});
        return;
    default:
        value.SetInt(-1);
        return;
    }
}

}  // namespace

// Puts its own address into the maps, so a descriptor has to stay where it was made. It does not
// join the owning vector; RegisterValueTypes does that.
ScriptValueType::ScriptValueType(int32_t id, uint8_t code, const ValueKind* kind, const Variant& defaultValue)
    : m_id(id), m_code(code), m_kind(kind), m_default(defaultValue)
{
    Registry& registry = TheRegistry();
    auto byId = registry.byId.FindOrInsert(uint32_t(id));
    if (byId.inserted) byId.node->value = this;
    auto byCode = registry.byCode.FindOrInsert(code);
    // The first descriptor of a code wins: 63 leads to id 126, while id 127 is reached only by its
    // id or its index.
    if (byCode.inserted) byCode.node->value = this;
}

void RegisterValueTypes()
{
    Registry& registry = TheRegistry();
    // The vector alone tells whether the types exist. A second run would add duplicates that the
    // maps ignore.
    if (!registry.types.empty()) {
        return;
    }
    registry.types.reserve(sizeof(kTypeRows) / sizeof(kTypeRows[0]));
    for (const TypeRow& row : kTypeRows) {
        const ValueKind* kind = nullptr;
        // A new Variant for each row, so no default carries over from the row before; the
        // descriptor keeps its own copy.
        Variant value;
        KindAndDefault(row.id, kind, value);
        registry.types.push_back(new ScriptValueType(row.id, row.code, kind, value));
    }
}

void UnregisterValueTypes()
{
    Registry& registry = TheRegistry();
    // The maps are emptied before the deletes, so they never hold a freed pointer. Pointers that
    // callers got from earlier lookups dangle after this.
    registry.byId.Clear();
    registry.byCode.Clear();
    for (ScriptValueType* type : registry.types) {
        delete type;
    }
    // An empty vector also lets RegisterValueTypes build everything again.
    registry.types.clear();
    registry.types.shrink_to_fit();
}

const ScriptValueType* FindValueTypeById(int32_t id)
{
    // The cast matches the one made at registration. A negative id becomes a large unsigned key
    // that no row has, so the result is null, as it is for any id before registration.
    const auto* node = TheRegistry().byId.Find(uint32_t(id));
    return node != nullptr ? node->value : nullptr;
}

const ScriptValueType* FindValueTypeByCode(uint8_t code)
{
    const auto* node = TheRegistry().byCode.Find(code);
    return node != nullptr ? node->value : nullptr;
}

size_t ValueTypeCount() { return TheRegistry().types.size(); }

// The index is a position, not an id: index 2 gives id 3, since no row has id 2. An index past the
// end gives null.
const ScriptValueType* ValueTypeAt(size_t index)
{
    const Registry& registry = TheRegistry();
    return index < registry.types.size() ? registry.types[index] : nullptr;
}

}  // namespace mrv
