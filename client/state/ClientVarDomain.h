// The client-side variables: their current values, the per-user table "vt-varc" that keeps
// the persisted ones between runs, and the changes of tracked ones, collected into the upload
// batch the client reports to the server and drops once the server acknowledges all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/state/SimpleVarDomain.h"
#include "client/state/VarDomain.h"
#include "client/values/Variant.h"

namespace mrv {

class SettingsTable;

// The batch of changed client variables on its way to the server: the entries and how many of
// them have been sent. Kept until the server acknowledges the whole batch.
class ClientVarUploadQueue {
public:
    struct Entry {
        int32_t id = 0;
        Variant value;
    };

    const std::vector<Entry>& Entries() const { return m_entries; }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    void Add(int32_t id, const Variant& value) { m_entries.push_back({id, value}); }

    // Index of the next entry to send.
    int32_t SentCount() const { return m_sentCount; }
    void SetSentCount(int32_t sentCount) { m_sentCount = sentCount; }
    bool FullySent() const { return size_t(m_sentCount < 0 ? 0 : m_sentCount) >= m_entries.size(); }
    // The next send starts again from the first entry.
    void Rewind() { m_sentCount = 0; }

    // The server's acknowledgement: drops the batch when it is not empty and every entry has
    // been sent; otherwise (entries still unsent) changes nothing. True when it dropped it.
    bool ClearAcknowledged();
    // Drops every entry and the sent count.
    void Clear();

private:
    std::vector<Entry> m_entries;
    int32_t m_sentCount = 0;
};

class ClientVarDomain final : public VarDomain {
public:
    static constexpr const char* kTableName = "vt-varc";
    // Persisted strings keep at most this many code points.
    static constexpr size_t kMaxStoredCodePoints = 80;
    // Lifetimes a variable's definition declares.
    static constexpr uint8_t kPersisted = 1;
    static constexpr uint8_t kTracked = 2;

    // Opens the per-user table under settingsFolder; null keeps every variable in memory.
    explicit ClientVarDomain(const char* settingsFolder);
    ~ClientVarDomain() override;

    const Variant& GetValue(const VarTypeRef& type) override;
    void SetValue(const VarTypeRef& type, const Variant& value) override;

    // Empties values, looked-up ids, changed ids and the batch; the table and its loaded flag
    // stay, so persisted variables are read from the table again.
    void Reset();
    // The server acknowledged the batch (see ClientVarUploadQueue::ClearAcknowledged).
    bool ClearAcknowledged() { return m_upload.ClearAcknowledged(); }

    // When the batch is empty and tracked variables changed: the batch becomes one entry per
    // changed id, in the order of the first change, each with the id's current value (empty
    // when the domain holds none); the changed ids are cleared. False when there was nothing
    // to collect or the batch still holds entries.
    bool CollectChanges();

    ClientVarUploadQueue& Upload() { return m_upload; }
    const ClientVarUploadQueue& Upload() const { return m_upload; }
    uint64_t NextSendTime() const { return m_nextSendTime; }
    void SetNextSendTime(uint64_t ms) { m_nextSendTime = ms; }

    bool Loaded() const { return m_loaded; }
    // Null when the domain was made without a settings folder.
    SettingsTable* Table() const { return m_table.get(); }
    bool IsLookedUp(int32_t id) const;
    size_t ChangedCount() const { return m_changedOrder.size(); }
    bool IsChanged(int32_t id) const { return m_changedIds.count(id) != 0; }
    // The stored value of id, or an empty Variant.
    Variant FindCopy(int32_t id) const { return m_values.FindCopy(id); }
    size_t ValueCount() const { return m_values.Count(); }

    // The first kMaxStoredCodePoints characters of a UTF-8 text, cut only between sequences (a
    // four-byte sequence counts once); the text itself when it is not longer.
    static std::string_view CutToStoredLength(std::string_view text);

private:
    void ReadStored(const VarTypeRef& type);
    void WriteStored(const VarType& type, const Variant& value);

    SimpleVarDomain m_values;
    std::unordered_map<int32_t, bool> m_loadedIds;
    std::unordered_set<int32_t> m_changedIds;
    std::vector<int32_t> m_changedOrder;
    uint64_t m_nextSendTime = 0;
    ClientVarUploadQueue m_upload;
    bool m_loaded = false;
    std::unique_ptr<SettingsTable> m_table;
};

}  // namespace mrv
