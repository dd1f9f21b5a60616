// The enumeration decoder and its lookups.
#include "client/config/records/EnumType.h"

#include <string>

#include "client/config/RecordFields.h"

namespace mrv {

// Both defaults are set up front, so GetValueOrDefault has a value of the right kind to return
// when the record carries neither op 3 nor op 4.
EnumType::EnumType(TypeList* list, int32_t id) : DefinitionType(list, id)
{
    integerDefault.SetInt(0);
    stringDefault.AssignStringView({});
}

namespace {

// Reads the value of one entry into value: a string or a 32-bit integer.
void ReadEntryValue(PacketT& buffer, bool strings, Variant& value)
{
    if (strings) {
        std::string text;
        if (ReadString(buffer, text)) value.AssignStringView(text);
    } else {
        value.SetInt(ReadS32(buffer));
    }
}

}  // namespace

const ArchiveStatus* EnumType::ReadSparse(PacketT& buffer, bool strings)
{
    const int32_t count = ReadU16(buffer);
    // The last argument is the smallest size of one entry: a 4-byte key plus at least 1 byte of
    // string, or plus a 4-byte integer. A count of 1000 integers thus needs 8000 bytes, and a
    // larger claim stops before the loop.
    if (!CountFits(buffer, uint64_t(count), strings ? 5 : 8)) return ArchiveStatus::Ready;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t key = ReadS32(buffer);
        Variant value;
        ReadEntryValue(buffer, strings, value);
        // Tested before the map is touched, so a key or value cut short is never stored. Entries
        // read earlier stay, but entryCount keeps its former value.
        if (buffer.Failed()) return ArchiveStatus::Ready;
        // A repeated key replaces the earlier value, so the last one wins. entryCount still counts
        // both: keys 5, 5 and 9 give a count of 3 but two map entries.
        entries.FindOrInsert(key).node->value.Swap(value);
    }
    entryCount = count;
    return ArchiveStatus::Ready;
}

const ArchiveStatus* EnumType::ReadDense(PacketT& buffer, bool strings)
{
    const int32_t capacity = ReadU16(buffer);
    const int32_t count = ReadU16(buffer);
    // An entry here is a 2-byte index plus at least 1 byte of string or a 4-byte integer, hence 3
    // or 6.
    if (!CountFits(buffer, uint64_t(count), strings ? 3 : 6)) return ArchiveStatus::Ready;
    if (denseValues.empty()) denseValues.resize(size_t(capacity));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = uint32_t(ReadU16(buffer));
        Variant value;
        ReadEntryValue(buffer, strings, value);
        if (buffer.Failed()) return ArchiveStatus::Ready;
        // The bound is the size of the array in use, not the capacity just read. After a first op
        // with capacity 10, a second with capacity 20 still has index 15 refused.
        if (index >= denseValues.size()) return Refuse("dense index at or beyond the capacity");
        denseValues[index].Swap(value);
    }
    entryCount = count;
    return ArchiveStatus::Ready;
}

const ArchiveStatus* EnumType::DecodeOpcode(PacketT& buffer, int32_t opcode)
{
    switch (opcode) {
    case 1: keyType = FindValueTypeByCode(uint8_t(ReadU8(buffer))); break;
    case 2: valueType = FindValueTypeByCode(uint8_t(ReadU8(buffer))); break;
    case 3: {
        std::string text;
        if (ReadString(buffer, text)) stringDefault.AssignStringView(text);
        break;
    }
    case 4: integerDefault.SetInt(ReadS32(buffer)); break;
    case 5: return ReadSparse(buffer, true);
    case 6: return ReadSparse(buffer, false);
    case 7: return ReadDense(buffer, true);
    case 8: return ReadDense(buffer, false);
    case 101: keyType = FindValueTypeById(ReadSmart(buffer)); break;
    case 102: valueType = FindValueTypeById(ReadSmart(buffer)); break;
    default: break;
    }
    return ArchiveStatus::Ready;
}

const Variant& EnumType::GetValue(int32_t key, bool& found) const
{
    found = false;
    if (!denseValues.empty()) {
        if (key >= 0 && size_t(key) < denseValues.size() && denseValues[size_t(key)].HasValue()) {
            found = true;
            return denseValues[size_t(key)];
        }
        return Variant::EmptyValue();
    }
    if (entries.Count() != 0) {
        if (const Variant* value = entries.Get(key)) {
            found = true;
            return *value;
        }
    }
    return Variant::EmptyValue();
}

// Appends to whatever the index already holds, so it must run only while the index is empty, or
// keys would be listed twice. If slots 0 and 2 both hold 7, the list for 7 is 0, 2.
void EnumType::BuildValueIndex() const
{
    auto append = [this](const Variant& value, Variant key) {
        m_valueIndex.FindOrInsert(value).node->value.push_back(std::move(key));
    };
    if (!denseValues.empty()) {
        for (size_t i = 0; i < denseValues.size(); ++i) {
            // Skipping empty slots keeps a gap in the key range from turning up as a key of the
            // valueless Variant.
            if (!denseValues[i].HasValue()) continue;
            Variant key;
            key.SetInt(int32_t(i));
            append(denseValues[i], std::move(key));
        }
        return;
    }
    entries.ForEach([&](const KeyedVariantMap::Node& node) {
        Variant key;
        key.SetInt(node.key);
        append(node.value, std::move(key));
    });
}

bool EnumType::FindKeysByValue(const Variant& value, const KeyList** keys) const
{
    if (entryCount == 0) return false;
    // An empty index marks one not yet built. This const method therefore writes on its first use,
    // and nothing rebuilds the index later, so decoding must be finished before the first reverse
    // lookup.
    if (m_valueIndex.Count() == 0) BuildValueIndex();
    const ValueIndex::Node* node = m_valueIndex.Find(value);
    if (node == nullptr) return false;
    // The list belongs to the index inside this record, so the caller must not keep the pointer
    // beyond the record's life. When no key is found, keys is left as it was.
    if (keys != nullptr) *keys = &node->value;
    return true;
}

const Variant& EnumType::GetValueOrDefault(int32_t key) const
{
    bool found = false;
    const Variant& value = GetValue(key, found);
    if (found) return value;
    // A null valueType, as after a type code the registry lacks, counts as not string and gives
    // the integer default.
    return IsStringValued() ? stringDefault : integerDefault;
}

int32_t EnumType::CountKeysOf(const Variant& value) const
{
    const KeyList* keys = nullptr;
    return FindKeysByValue(value, &keys) ? int32_t(keys->size()) : 0;
}

const Variant* EnumType::KeyOf(const Variant& value, int32_t index) const
{
    const KeyList* keys = nullptr;
    // The lookup comes first because keys stays null unless it succeeds. The sign test precedes
    // the cast to an unsigned size.
    if (!FindKeysByValue(value, &keys) || index < 0 || size_t(index) >= keys->size()) return nullptr;
    return &(*keys)[size_t(index)];
}

}  // namespace mrv
