// The shader manager: programs by number, effect mask and vertex layout, compiled and linked
// through the HAL's program object and kept for the renderer's lifetime. Requests whose
// generated texts are identical share one program. It rebuilds programs after a device loss
// and on request, and keeps the stored list of recently used programs that the next start of
// the same build creates ahead of need.
//
// Everything runs on the thread that records rendering; the manager takes no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "client/renderer/shaders/StoredProgramList.h"
#include "core/assert/Assert.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/ShaderProgram_OGL.h"

namespace mrv {

class EffectBlockSet;
class FileSystemSQL;
class PacketT;

// One distinct program; shared by the table slots that refer to it and by callers.
struct ShaderProgramEntry {
    uint32_t programNumber = 0;
    uint64_t effects[2] = {0, 0};  // the mask the program was first built for
    uint32_t id = 0;
    int32_t tag = -1;              // the creating caller's, not interpreted
    uint64_t sourceKey = 0;
    ShaderProgram_OGL program;
    // Bit 0: create on the HAL's workers; bit 1: polling does not block; others go to the HAL.
    uint8_t flags = 0;
    // The uniform blocks of `effects` are bound to the linked program. Renderables on several
    // threads may poll one entry: the flag is atomic (a second binding is harmless).
    std::atomic<bool> bound{false};
    // Both stage texts exist in this build; an entry without them never makes a GL program.
    bool hasTexts = false;
    bool failureLogged = false;

    // Advances the entry towards use; the program's state code (6: ready). A blocking poll waits
    // for the pool's link at most kPollWait.
    int32_t PollReady(EffectBlockSet* effects);
    static constexpr std::chrono::milliseconds kPollWait{5000};
    bool IsBound() const { return bound; }
};

using ShaderProgramEntryPtr = std::shared_ptr<ShaderProgramEntry>;

inline constexpr uint8_t kShaderAsyncFlag = 1;
inline constexpr uint8_t kShaderNonBlockingFlag = 2;
inline constexpr uint32_t kShaderBuildAttempts = 3;

// Key arithmetic (64-bit): seed ^ (v + 0x9e3779b9 + (seed << 6) + (seed >> 2)).
constexpr uint64_t ShaderKeyCombine(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9e3779b9ull + (seed << 6) + (seed >> 2));
}
constexpr uint64_t ShaderEffectMaskHash(const uint64_t effects[2]) {
    return ShaderKeyCombine(ShaderKeyCombine(0, effects[0]), effects[1]);
}
constexpr uint64_t ShaderRequestKey(const uint64_t effects[2], uint32_t programNumber, uint32_t layoutHash) {
    return ShaderKeyCombine(ShaderKeyCombine(ShaderKeyCombine(0, ShaderEffectMaskHash(effects)), programNumber),
                            layoutHash);
}
uint64_t ShaderSourceKey(const std::string& vertexText, const std::string& fragmentText);

// The process-wide 16-bit program id counter: ids handed out so far (until it wraps).
uint32_t ShaderProgramIdCount();

class ShaderManager final : public IDeviceListener {
public:
    static constexpr const char* kStoreName = "ShaderManager";
    static constexpr const char* kListName = "PreloadList";
    static constexpr const char* kReloadListName = "reloadList";
    static constexpr double kMaxSavedAge = 43200.0;  // 12 hours

    explicit ShaderManager(uint32_t capacity);
    ~ShaderManager() override;
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    void SetEffectBlockSet(EffectBlockSet* effects) { m_effects = effects; }
    EffectBlockSet* GetEffectBlockSet() const { return m_effects; }

    // The entry for (programNumber 0..24, effectMask, layout), made on a miss. flags and tag are
    // used only when a new entry is made. A number from 25 on ends the process.
    ShaderProgramEntryPtr GetProgram(uint32_t programNumber, EffectBlockSet* effects, const uint64_t effectMask[2],
                                     const VertexLayout* layout, uint8_t flags, int32_t tag) {
        MRV_CHECK_MSG(programNumber < kShaderProgramCount, "shader program %u is not registered", programNumber);
        const uint64_t key = ShaderRequestKey(effectMask, programNumber, layout ? layout->m_hash : 0);
        const Slot* found = FindSlot(key);
        if (found && found->entry) {
            return found->entry;
        }
        return CreateProgram(programNumber, effects, effectMask, layout, flags, tag, key);
    }
    // The miss path of GetProgram.
    ShaderProgramEntryPtr CreateProgram(uint32_t programNumber, EffectBlockSet* effects, const uint64_t effectMask[2],
                                        const VertexLayout* layout, uint8_t flags, int32_t tag, uint64_t key);
    // The slot of a key, inserted empty at its sorted place when absent. The reference is
    // valid until the next insertion.
    ShaderProgramEntryPtr& FindOrInsert(uint64_t key);

    // Regenerates and recompiles an entry in place. Mode 2: one attempt with the entry's flags;
    // any other mode: synchronous, at most kShaderBuildAttempts attempts, then the entry stays
    // failed and unbound and the failure is logged once. False when it did not build.
    bool BuildProgram(ShaderProgramEntry* entry, EffectBlockSet* effects, int32_t mode);
    // Puts an entry on the rebuild list (a rebuild requested, for instance after new texts).
    void QueueRebuild(const ShaderProgramEntryPtr& entry);
    // Rebuilds the next entry of the rebuild list, if any.
    void RebuildNext();

    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    // Stored list. The store "ShaderManager" in the cache folder's subFolder.
    void OpenProgramStore(const char* subFolder);
    // Saves the used-program list under "PreloadList" and empties the tables.
    void SaveProgramList();
    // Starts reading the stored list; without a store the built-in list is tried.
    void LoadPreloadList();
    // Reads the "reloadList" entry of the store (same format as the stored list) and rebuilds
    // the programs it names: made ones go on the rebuild list, missing ones are made.
    void LoadReloadList();
    bool IsReloadRequestPending() const { return m_reloadRequestPending; }
    // Creates at most one program of the loaded list.
    void PreloadNext();
    // Appends the records of a list at the reader's position; false (nothing appended) when the
    // magic, version, stamp or count is wrong or the bytes are fewer than the count needs.
    static bool ParseProgramList(std::vector<StoredProgramRecord>& records, PacketT& reader);
    // The built-in list (empty in this build).
    void LoadDefaultProgramList();

    // The build stamp: this build's date and time texts in calendar seconds (local time,
    // daylight saving off); 0 when the texts do not parse.
    static uint64_t BuildStamp();
    static const char* BuildDateText();
    static const char* BuildTimeText();

    // Reading the state.
    size_t SlotCount() const { return m_table.size(); }
    size_t EntryCount() const;
    size_t RebuildListSize() const { return m_rebuild.size(); }
    uint32_t RebuildIndex() const { return m_rebuildIndex; }
    int32_t EntriesCreated() const { return m_entriesCreated; }
    bool IsListLoaded() const { return m_listLoaded; }
    bool IsListRequestPending() const { return m_listRequestPending; }
    const std::vector<StoredProgramRecord>& StoredRecords() const { return m_records; }
    int32_t PreloadIndex() const { return m_preloadIndex; }
    const std::shared_ptr<FileSystemSQL>& Store() const { return m_store; }

private:
    struct Slot {
        uint64_t key;
        ShaderProgramEntryPtr entry;
    };
    // The slot of a key by bisection; null when absent.
    const Slot* FindSlot(uint64_t key) const {
        size_t low = 0, high = m_table.size();
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (m_table[middle].key < key) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low < m_table.size() && m_table[low].key == key ? &m_table[low] : nullptr;
    }
    void NoteMissingTexts(uint32_t programNumber);
    void BindEffects(ShaderProgramEntry& entry, EffectBlockSet* effects);
    void ReleasePrograms();
    void ClearTables();
    void OnListBytes(std::vector<uint8_t>& bytes);
    void OnListFailed();
    void OnReloadBytes(std::vector<uint8_t>& bytes);

    std::vector<Slot> m_table;
    std::vector<ShaderProgramEntryPtr> m_rebuild;
    uint32_t m_rebuildIndex = 0;
    int32_t m_entriesCreated = 0;

    bool m_listLoaded = false;
    bool m_listRequestPending = false;
    bool m_reloadRequestPending = false;
    std::vector<StoredProgramRecord> m_records;
    int32_t m_preloadIndex = 0;
    std::string m_defaultListText;
    std::shared_ptr<FileSystemSQL> m_store;

    EffectBlockSet* m_effects = nullptr;
    uint32_t m_missingTextsLogged = 0;  // one bit a program number
    // Store callbacks hold it weakly, so a completion after the manager's end does nothing.
    std::shared_ptr<ShaderManager*> m_self;
};

}  // namespace mrv
