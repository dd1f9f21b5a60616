// The shader manager's stored program list: the build stamp, saving, loading with its checks,
// the built-in list and pre-loading.
#include <cstring>

#include "client/renderer/shaders/ShaderManager.h"
#include "client/renderer/shaders/ShaderSourceRegistry.h"
#include "core/container/Packet.h"
#include "core/text/Base64.h"
#include "core/time/BuildTime.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/VertexLayout.h"
#include "storage/FileSystemSQL.h"

namespace mrv {

namespace {

// This file's own build date and time: a list saved by another build is refused.
constexpr const char* kBuildDate = __DATE__;
constexpr const char* kBuildTime = __TIME__;

}  // namespace

const char* ShaderManager::BuildDateText() { return kBuildDate; }
const char* ShaderManager::BuildTimeText() { return kBuildTime; }

uint64_t ShaderManager::BuildStamp() { return static_cast<uint64_t>(ParseBuildTime(kBuildDate, kBuildTime)); }

void ShaderManager::OpenProgramStore(const char* subFolder) {
    // Drops the manager's hold on the old store before opening the next, so the two do not overlap
    // through this member.
    m_store.reset();
    m_store = FileSystemSQL::Open(kStoreName, FolderKind::CacheFolder, subFolder, false);
}

// Turns the table into records, skipping empty slots, unregistered layouts and programs unused for
// too long. Without a store or with an empty table nothing is posted, so an earlier stored list
// stays; the tables are emptied in every case.
void ShaderManager::SaveProgramList() {
    const VertexLayoutRegistry* layouts = VertexLayoutRegistry::Get();
    if (m_store && !m_table.empty()) {
        const double now = FrameClock::SecondsSinceStart();
        std::vector<StoredProgramRecord> saved;
        for (const Slot& slot : m_table) {
            if (!slot.entry) {
                continue;
            }
            const ShaderProgramEntry& entry = *slot.entry;
            const uint32_t layoutHash = entry.program.GetLayout().m_hash;
            // A record names its layout by hash alone, and both loading paths skip a hash the
            // registry cannot resolve, so such a record would be useless.
            if (!layouts || !layouts->Find(layoutHash)) {
                continue;
            }
            // Age is in seconds: last used at 100 and saved at 3700.5 gives 3600.5, stored as
            // 3600. The limit of 43200 also keeps the value inside the record's 16 bits, so
            // raising it past 65535 would need a wider field.
            const double age = now - static_cast<double>(entry.program.m_lastUsed);
            if (age > kMaxSavedAge) {
                continue;
            }
            StoredProgramRecord record;
            record.program = static_cast<uint8_t>(entry.programNumber);
            record.effects[0] = entry.effects[0];
            record.effects[1] = entry.effects[1];
            record.layoutHash = layoutHash;
            // A use stamped after now (the clock restarted) counts as age 0.
            record.age = static_cast<uint16_t>(age > 0 ? static_cast<int64_t>(age) : 0);
            saved.push_back(record);
        }
        std::vector<uint8_t> bytes = EncodeStoredProgramList(saved, BuildStamp());
        // Neither callback does anything. The list only creates programs ahead of need, and
        // GetProgram still makes whatever is absent from it.
        FileSystemSQL::PostKeyedRequest(
            m_store, kListName, std::move(bytes), 0, [](const std::string&) {},
            [](const std::string&, int32_t*, std::string*) {});
    }
    ClearTables();
}

// Posts a read that ends in OnListBytes or OnListFailed; both clear the pending flag and can fall
// back on the built-in list.
void ShaderManager::LoadPreloadList() {
    if (!m_store) {
        LoadDefaultProgramList();
        return;
    }
    // Set before posting: if a callback ran inside the call, setting the flag afterwards would
    // leave it true with no request outstanding.
    m_listRequestPending = true;
    std::weak_ptr<ShaderManager*> self = m_self;
    FileSystemSQL::PostTableRequest(
        m_store, kListName,
        [self](const std::string&, StoreBytes& value) {
            if (auto manager = self.lock()) {
                (*manager)->OnListBytes(value);
            }
        },
        [self](const std::string&, int32_t*, std::string*) {
            if (auto manager = self.lock()) {
                (*manager)->OnListFailed();
            }
        });
}

// Has no fallback, unlike LoadPreloadList: without a store nothing happens, and a failed read only
// clears the pending flag.
void ShaderManager::LoadReloadList() {
    if (!m_store) {
        return;
    }
    m_reloadRequestPending = true;
    std::weak_ptr<ShaderManager*> self = m_self;
    FileSystemSQL::PostTableRequest(
        m_store, kReloadListName,
        [self](const std::string&, StoreBytes& value) {
            if (auto manager = self.lock()) {
                (*manager)->OnReloadBytes(value);
            }
        },
        [self](const std::string&, int32_t*, std::string*) {
            if (auto manager = self.lock()) {
                (*manager)->m_reloadRequestPending = false;
            }
        });
}

void ShaderManager::OnReloadBytes(std::vector<uint8_t>& bytes) {
    m_reloadRequestPending = false;
    PacketT reader(bytes.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(reader.Data(), bytes.data(), bytes.size());
    }
    // Parsed into a local list, so the records and position that PreloadNext works through are not
    // disturbed.
    std::vector<StoredProgramRecord> records;
    if (!ParseProgramList(records, reader)) {
        return;
    }
    const VertexLayoutRegistry* layouts = VertexLayoutRegistry::Get();
    for (const StoredProgramRecord& record : records) {
        const VertexLayout* layout = layouts ? layouts->Find(record.layoutHash) : nullptr;
        if (record.program >= kShaderProgramCount || !layout) {
            continue;
        }
        const uint64_t key = ShaderRequestKey(record.effects, record.program, layout->m_hash);
        // A new key yields an empty pointer, which is the sign that the program must be made. The
        // pointer is copied because a reference into the table would not survive the next
        // insertion.
        ShaderProgramEntryPtr entry = FindOrInsert(key);
        if (entry) {
            QueueRebuild(entry);
        } else {
            CreateProgram(record.program, m_effects, record.effects, layout, kShaderAsyncFlag, -1, key);
        }
    }
}

void ShaderManager::OnListBytes(std::vector<uint8_t>& bytes) {
    m_listRequestPending = false;
    PacketT reader(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(reader.Data(), bytes.data(), bytes.size());
    }
    // A refused list appends nothing, so the built-in list can then be parsed into the same vector
    // without leftovers.
    if (ParseProgramList(m_records, reader)) {
        m_listLoaded = true;
    } else {
        LoadDefaultProgramList();
    }
}

void ShaderManager::OnListFailed() {
    m_listRequestPending = false;
    LoadDefaultProgramList();
}

bool ShaderManager::ParseProgramList(std::vector<StoredProgramRecord>& records, PacketT& reader) {
    return DecodeStoredProgramList(records, reader, BuildStamp());
}

// With no text or undecodable text the loaded flag is not set, and PreloadNext keeps returning at
// once. The decoded bytes pass the same checks as a stored list, build stamp included.
void ShaderManager::LoadDefaultProgramList() {
    if (m_defaultListText.empty()) {
        return;
    }
    std::vector<uint8_t> bytes;
    if (!Base64::Decode(m_defaultListText.data(), m_defaultListText.size(), bytes)) {
        return;
    }
    PacketT reader(bytes.size());
    std::memcpy(reader.Data(), bytes.data(), bytes.size());
    if (ParseProgramList(m_records, reader)) {
        m_listLoaded = true;
    }
}

// Handles one record a call, which spreads program creation over many calls; once the index
// reaches the end, further calls do nothing.
void ShaderManager::PreloadNext() {
    if (!m_listLoaded) {
        return;
    }
    const int32_t i = m_preloadIndex;
    if (i < 0 || static_cast<size_t>(i) >= m_records.size()) {
        return;
    }
    const StoredProgramRecord record = m_records[static_cast<size_t>(i)];
    const VertexLayoutRegistry* layouts = VertexLayoutRegistry::Get();
    const VertexLayout* layout = layouts ? layouts->Find(record.layoutHash) : nullptr;
    // The number comes from stored bytes and this path bypasses GetProgram's range check, so it is
    // tested here, and a bad record is skipped instead of ending the process.
    if (record.program < kShaderProgramCount && layout) {
        // The key is built just as GetProgram builds it, so a later request for the same program,
        // mask and layout finds this entry.
        const uint64_t key = ShaderRequestKey(record.effects, record.program, layout->m_hash);
        ShaderProgramEntryPtr entry = FindOrInsert(key);
        if (!entry) {
            entry = CreateProgram(record.program, m_effects, record.effects, layout, kShaderAsyncFlag, -1, key);
        }
        // Carries the age over from the earlier run. With age 3600 and the clock at 5, last use
        // becomes -3595; saving at 65 without further use gives 3660. A program that is preloaded
        // but not used thus ages until it drops out of the list.
        entry->program.m_lastUsed = FrameClock::SecondsSinceStart() - static_cast<float>(record.age);
    }
    // Advances for skipped records too; otherwise one with an unknown layout would block all those
    // after it.
    m_preloadIndex = i + 1;
}

}  // namespace mrv
