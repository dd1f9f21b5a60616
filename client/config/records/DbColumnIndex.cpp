// Column index files: decoding into sorted sub-indexes, and the key lookup.
#include "client/config/records/DbColumnIndex.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "client/config/RecordFields.h"
#include "client/values/ValueKind.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

// Decodes an index file into one sorted key list per tuple element and finds the rows of a key by
// binary search. The constructor runs Read, which puts each key at its sorted place, so the file
// need not be sorted. Integer keys are stored a second time in intKeys; its positions must match
// those of entries, because Find searches the one and takes the rows from the other. A malformed
// file ends in Refuse, which drops everything read so far, so later lookups find nothing.
const ValueKind* KindOfCode(int32_t code)
{
    switch (code) {
    case 0: return GetIntValueKind();
    case 1: return GetLongValueKind();
    case 2: return GetStringValueKind();
    case 3: return GetRecordValueKind();
    default: return nullptr;
    }
}

// The fewest bytes one key and its row count take.
uint64_t MinimumKeyBytes(int32_t code)
{
    static constexpr uint64_t kValueBytes[4] = {4, 8, 1, 13};
    // The 1 added is the shortest row count: an integer key takes at least 4 + 1 = 5 bytes. The
    // code must be 0 to 3, which Read checks before it asks.
    return kValueBytes[code] + 1;
}

}  // namespace

bool DbKeyLess(const Variant& a, const Variant& b)
{
    const ValueKind* kind = a.Kind();
    if (kind == nullptr || kind != b.Kind()) return false;
    switch (kind->GetKindCode()) {
    case 0: return a.AsInt() < b.AsInt();
    case 1: return a.AsInt64() < b.AsInt64();
    case 2: {
        const std::string_view x = a.AsString(), y = b.AsString();
        // Only the shared length is compared, so "ab" and "abc" tie here and the shorter one goes
        // first.
        const int order = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
        return order != 0 ? order < 0 : x.size() < y.size();
    }
    default: return false;
    }
}

DbColumnIndex::DbColumnIndex(PacketT& file, int32_t id) : m_id(id) { (void)Read(file); }

const std::vector<int32_t>& DbColumnIndex::EmptyRows()
{
    static const std::vector<int32_t> empty;
    return empty;
}

bool DbColumnIndex::Refuse(const char* reason, uint64_t offset)
{
    m_subIndexes.clear();
    m_refused = true;
    m_refusal.type = kTypeName;
    m_refusal.id = m_id;
    m_refusal.reason = reason;
    m_refusal.offset = offset;
    Logger::Instance().Printf("Table index refused: %s", m_refusal.Text().c_str());
    return false;
}

bool DbColumnIndex::Read(PacketT& file)
{
    file.position = 0;
    file.ClearFailure();
    m_subIndexes.clear();
    // Only the flag is reset; the refusal keeps its earlier content and has a meaning only while
    // the flag is set.
    m_refused = false;
    const uint32_t subIndexCount = ReadLeb128(file);
    // Checked before the resize, so a corrupt count cannot size the list. The 2 is one kind byte
    // and at least one byte of key count.
    if (file.Failed() || !CountFits(file, subIndexCount, 2)) return Refuse("sub-index count beyond the file", 0);
    m_subIndexes.resize(subIndexCount);
    for (DbKeyIndex& sub : m_subIndexes) {
        const uint64_t at = file.position;
        const int32_t code = ReadU8(file);
        if (file.Failed()) return Refuse("file ends inside a sub-index", at);
        if (code > 3) return Refuse("key kind above 3", at);
        sub.kind = KindOfCode(code);
        if (sub.kind == nullptr) return Refuse("value kinds not created", at);
        const uint32_t keyCount = ReadLeb128(file);
        if (file.Failed() || !CountFits(file, keyCount, MinimumKeyBytes(code))) {
            return Refuse("key count beyond the file", at);
        }
        sub.entries.reserve(keyCount);
        for (uint32_t k = 0; k < keyCount; ++k) {
            const uint64_t keyAt = file.position;
            DbIndexEntry entry;
            if (!sub.kind->ReadValue(entry.key, file)) return Refuse("file ends inside a key", keyAt);
            const uint32_t rowCount = ReadLeb128(file);
            if (file.Failed() || !CountFits(file, rowCount, 1)) return Refuse("row count beyond the file", keyAt);
            entry.rows.resize(rowCount);
            for (int32_t& row : entry.rows) row = int32_t(ReadLeb128(file));
            if (file.Failed()) return Refuse("file ends inside a row list", keyAt);

            const auto place = std::lower_bound(sub.entries.begin(), sub.entries.end(), entry.key,
                                                [](const DbIndexEntry& e, const Variant& key) {
                                                    return DbKeyLess(e.key, key);
                                                });
            // The entry found is not less than the key; if the key is not less than it either, the
            // two are equal and the later rows win.
            if (place != sub.entries.end() && !DbKeyLess(entry.key, place->key)) {
                place->rows = std::move(entry.rows);
                continue;
            }
            const auto offset = place - sub.entries.begin();
            // Must run before the entry is moved from. With keys 10 and 30 stored, 20 goes to
            // offset 1 in both lists.
            if (code == 0) sub.intKeys.insert(sub.intKeys.begin() + offset, entry.key.AsInt());
            sub.entries.insert(place, std::move(entry));
        }
    }
    return true;
}

const std::vector<int32_t>& DbColumnIndex::Find(const Variant& key, uint32_t element) const
{
    if (element >= m_subIndexes.size()) return EmptyRows();
    const DbKeyIndex& sub = m_subIndexes[element];
    // The kind check comes first because the AsInt below relies on it.
    if (key.Kind() != sub.kind || sub.entries.empty()) return EmptyRows();
    if (sub.kind == GetIntValueKind()) {
        const int32_t wanted = key.AsInt();
        const auto at = std::lower_bound(sub.intKeys.begin(), sub.intKeys.end(), wanted);
        if (at == sub.intKeys.end() || wanted < *at) return EmptyRows();
        return sub.entries[size_t(at - sub.intKeys.begin())].rows;
    }
    const auto at = std::lower_bound(sub.entries.begin(), sub.entries.end(), key,
                                     [](const DbIndexEntry& e, const Variant& k) { return DbKeyLess(e.key, k); });
    // The search gives the first key not less than the wanted one, which may be a greater key and
    // so no match.
    if (at == sub.entries.end() || DbKeyLess(key, at->key)) return EmptyRows();
    return at->rows;
}

}  // namespace mrv
