// Client variables: lazy reads of the persisted ones, write-through to their table, change
// records of the tracked ones and the upload batch.
#include "client/state/ClientVarDomain.h"

#include <string>

#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "storage/SettingsTable.h"

namespace mrv {

namespace {

// The shape a value takes in the settings table. None marks the kinds the table cannot hold; both
// the read and the write leave the table alone for them.
enum class StoredForm { None, Int, Int64, Text };

StoredForm FormOfKind(const ValueKind* kind)
{
    if (kind == nullptr) return StoredForm::None;
    switch (kind->GetKindCode()) {
    case 0: return StoredForm::Int;
    case 1: return StoredForm::Int64;
    case 2: return StoredForm::Text;
    default: return StoredForm::None;
    }
}

// A type without a value type has no stored form, so ReadStored returns early for it.
StoredForm FormOfType(const VarType& type)
{
    return type.ValueType() != nullptr ? FormOfKind(type.ValueType()->Kind()) : StoredForm::None;
}

// The table key is the id in decimal: id 42 is kept under "42".
std::string KeyOf(int32_t id) { return std::to_string(id); }

// Bytes of the UTF-8 sequence its lead byte starts; a sequence cut by the end is one byte.
size_t SequenceLength(std::string_view text, size_t position)
{
    // char may be signed, so without the cast a lead byte such as 0xE2 would be negative and fail
    // every range test below.
    const auto lead = static_cast<uint8_t>(text[position]);
    size_t length = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    // Two bytes 0xE2 0x82 at the very end announce three, so they step one at a time. This keeps
    // the position from running past the text.
    return position + length <= text.size() ? length : 1;
}

}  // namespace

bool ClientVarUploadQueue::ClearAcknowledged()
{
    // An acknowledgement that arrives while entries are still unsent must not discard them.
    if (m_entries.empty() || !FullySent()) {
        return false;
    }
    Clear();
    return true;
}

void ClientVarUploadQueue::Clear()
{
    m_entries.clear();
    m_sentCount = 0;
}

ClientVarDomain::ClientVarDomain(const char* settingsFolder)
{
    if (settingsFolder != nullptr) {
        // The callback captures this, so the domain has to outlive the table. Until it runs,
        // GetValue skips the table and SetValue keeps persisted values in memory only.
        m_table = std::make_unique<SettingsTable>(settingsFolder, SettingsTable::kUserScope, kTableName,
                                                  [this](SettingsTable*) { m_loaded = true; });
    }
}

// The table goes first: no load callback reaches a half-destroyed domain.
ClientVarDomain::~ClientVarDomain() { m_table.reset(); }

std::string_view ClientVarDomain::CutToStoredLength(std::string_view text)
{
    size_t position = 0;
    size_t count = 0;
    while (position < text.size()) {
        // Tested before stepping over the next sequence, so a text of exactly 80 code points is
        // returned whole. With 81 two-byte characters (162 bytes) the cut falls at byte 160.
        if (count == kMaxStoredCodePoints) {
            return text.substr(0, position);
        }
        position += SequenceLength(text, position);
        ++count;
    }
    return text;
}

bool ClientVarDomain::IsLookedUp(int32_t id) const
{
    auto it = m_loadedIds.find(id);
    return it != m_loadedIds.end() && it->second;
}

// Needs a non-null type and an open table, which GetValue checks first. An entry that cannot be
// read gives the default value from the type's definition.
void ClientVarDomain::ReadStored(const VarTypeRef& ref)
{
    const VarType& type = *ref;
    const std::string key = KeyOf(type.Id());
    Variant value;
    switch (FormOfType(type)) {
    case StoredForm::Int: {
        int32_t stored = 0;
        if (m_table->GetInt(stored, key)) {
            value.SetInt(stored);
        } else {
            value.Assign(type.GetDefaultValue());
        }
        break;
    }
    case StoredForm::Int64: {
        int64_t stored = 0;
        if (m_table->GetInt(stored, key)) {
            value.SetInt64(stored);
        } else {
            value.Assign(type.GetDefaultValue());
        }
        break;
    }
    case StoredForm::Text: {
        uint64_t size = m_table->GetSize(key);
        // The extra byte keeps the buffer non-empty when the stored size is 0. After GetBytes,
        // capacity is used as the length of the text.
        std::string bytes(size_t(size) + 1, '\0');
        uint64_t capacity = bytes.size();
        if (m_table->GetBytes(bytes.data(), capacity, key)) {
            bytes.resize(size_t(capacity));
            value.AssignStringView(bytes);
        } else {
            value.Assign(type.GetDefaultValue());
        }
        break;
    }
    case StoredForm::None:
        return;  // the table holds no such values: the one in memory stays
    }
    // Goes straight to m_values rather than through SetValue, which would write the value back to
    // the table.
    m_values.SetValue(ref, value);
}


void ClientVarDomain::WriteStored(const VarType& type, const Variant& value)
{
    const std::string key = KeyOf(type.Id());
    // The kind of the value itself picks the form here, whereas ReadStored goes by the type.
    switch (FormOfKind(value.Kind())) {
    case StoredForm::Int:
        m_table->SetInt(key, value.AsInt());
        break;
    case StoredForm::Int64:
        m_table->SetInt(key, value.AsInt64());
        break;
    case StoredForm::Text: {
        const std::string_view text = value.AsString();
        m_table->SetBytes(key, text.data(), text.size());
        break;
    }
    case StoredForm::None:
        break;
    }
}

const Variant& ClientVarDomain::GetValue(const VarTypeRef& type)
{
    if (!type) {
        return Variant::EmptyValue();
    }
    // Before the load has ended the id is not marked, so the first read after it still consults
    // the table.
    if (m_loaded && !IsLookedUp(type->Id())) {
        if (type->Persistence() == kPersisted && m_table) {
            ReadStored(type);
        }
        // Marked for other lifetimes and missing entries too, so the lookup runs once per id until
        // Reset.
        m_loadedIds[type->Id()] = true;
    }
    return m_values.GetValue(type);
}

void ClientVarDomain::SetValue(const VarTypeRef& type, const Variant& value)
{
    if (!type) {
        return;
    }
    const bool persisted = type->Persistence() == kPersisted;
    Variant cut;
    // Points at the caller's value or at the shortened copy; cut is declared outside the branch so
    // that it lives until the last use.
    const Variant* stored = &value;
    if (persisted && FormOfKind(value.Kind()) == StoredForm::Text) {
        const std::string_view text = value.AsString();
        const std::string_view kept = CutToStoredLength(text);
        // The kept text is a prefix of the original, so equal sizes mean nothing was cut.
        if (kept.size() != text.size()) {
            cut.AssignStringView(kept);
            stored = &cut;
        }
    }
    if (m_loaded && persisted && m_table) {
        WriteStored(*type, *stored);
    } else if (type->Persistence() == kTracked) {
        // Must run before m_values is updated, or the old value would be gone. The set lets each
        // id into the order once: changes to 5, 7 and 5 again give 5, 7.
        if (!(m_values.GetValue(type) == *stored) && m_changedIds.insert(type->Id()).second) {
            m_changedOrder.push_back(type->Id());
        }
    }
    m_values.SetValue(type, *stored);
}

void ClientVarDomain::Reset()
{
    m_values.Clear();
    m_loadedIds.clear();
    m_changedIds.clear();
    m_changedOrder.clear();
    m_nextSendTime = 0;
    m_upload.Clear();
}

bool ClientVarDomain::CollectChanges()
{
    // A batch still in flight is never extended; newer changes wait in m_changedOrder until it has
    // been cleared.
    if (!m_upload.Empty() || m_changedOrder.empty()) {
        return false;
    }
    for (int32_t id : m_changedOrder) {
        // The value is taken now, not at the time of the change: a variable that went from 1 to 2
        // to 3 is sent once, as 3.
        m_upload.Add(id, m_values.FindCopy(id));
    }
    m_changedIds.clear();
    m_changedOrder.clear();
    m_upload.Rewind();
    return true;
}

}  // namespace mrv
