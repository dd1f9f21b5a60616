// The loading jobs.
#include "client/config/LoadJobs.h"

#include <algorithm>

#include "client/config/FontFacePool.h"
#include "client/text/FontFace.h"
#include "core/log/Logger.h"

namespace mrv {

namespace {

constexpr size_t kShortestFile = 2;

template <typename Pair, typename Value>
void InsertById(std::vector<Pair>& table, int32_t id, Value value)
{
    auto at = std::lower_bound(table.begin(), table.end(), id, [](const Pair& p, int32_t k) { return p.first < k; });
    if (at != table.end() && at->first == id) {
        at->second = std::move(value);
        return;
    }
    table.insert(at, Pair{id, std::move(value)});
}

// The index's list may repeat an id; its ids never go down, so a repeat follows its first entry.
bool RepeatsPrevious(const ArchiveIndex& index, size_t i) { return i > 0 && index.groupIds[i] == index.groupIds[i - 1]; }

// Groups the index lists, each counted once.
int32_t ListedGroups(const ArchiveIndex& index)
{
    int32_t n = 0;
    for (size_t i = 0; i < index.groupIds.Count(); ++i) n += RepeatsPrevious(index, i) ? 0 : 1;
    return n;
}

bool Usable(const ArchiveStatus* status, const std::shared_ptr<PacketT>& file)
{
    return status == ArchiveStatus::Ready && file != nullptr && file->Size() >= kShortestFile;
}

void LogUnusable(const char* job, uint32_t archive, uint32_t group, const ArchiveStatus* status)
{
    Logger::Instance().Printf("%s: archive %u group %u has no usable file 0 (%s); the group counts as done, empty",
                              job, archive, group, status == ArchiveStatus::Missing ? "missing" : "under 2 bytes");
}

template <typename Record>
void DecodeInto(std::unique_ptr<Record>& slot, int32_t group, PacketT* bytes)
{
    auto record = std::make_unique<Record>();
    if (bytes != nullptr) {
        RecordDecodeError error;
        if (!record->Decode(*bytes, &error)) {
            Logger::Instance().Printf("Defaults group %d refused (%s); its record keeps its initial values", group,
                                      error.Text().c_str());
            record = std::make_unique<Record>();
        }
    }
    slot = std::move(record);
}

}  // namespace

bool LoadJob::KnowIndex(const ArchiveInfo& archive, std::unique_ptr<FileRequestStates>& states, bool& known)
{
    if (known) {
        return true;
    }
    if (m_store.RequestIndex(archive) != ArchiveStatus::Ready) {
        return false;
    }
    const ArchiveIndex& index = m_store.GetIndex(archive);
    states = std::make_unique<FileRequestStates>(index.maxGroupId + 1);
    for (size_t i = 0; i < index.groupIds.Count(); ++i) {
        states->MarkWanted(int32_t(index.groupIds[i]));
    }
    known = true;
    return true;
}

void LoadJob::ReportUnits(int32_t units)
{
    m_unitCount += units;
    m_counters.unitsTotal += units;
    m_counters.notYetSized -= 1;
}

void LoadJob::UnitDone()
{
    ++m_doneUnits;
    ++m_counters.unitsDone;
}

template <typename Fetch>
bool LoadJob::PassOver(const ArchiveInfo& archive, FileRequestStates& states, Fetch&& fetch)
{
    if (!m_store.IsIndexReady(archive)) {
        return false;
    }
    const ArchiveIndex& index = m_store.GetIndex(archive);
    bool finished = true;
    for (size_t i = 0; i < index.groupIds.Count(); ++i) {
        const int32_t group = int32_t(index.groupIds[i]);
        if (RepeatsPrevious(index, i) || group < 0 || group >= states.Count()) {
            continue;
        }
        if (states.Step(group)) {
            if (fetch(uint32_t(group))) {
                states.MarkDone(group);
                UnitDone();
            } else {
                states.MarkWaiting(group);
            }
        }
        if (states.StateOf(group) != FileRequestStates::kDone) {
            finished = false;
        }
    }
    return finished;
}

FirstFileCopyJob::FirstFileCopyJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive,
                                   std::vector<PacketT>& table)
    : LoadJob(store, counters, archive), m_table(table)
{
}

bool FirstFileCopyJob::Poll()
{
    if (!m_known) {
        if (!KnowIndex(m_archive, m_states, m_known)) {
            return false;
        }
        const ArchiveIndex& index = m_store.GetIndex(m_archive);
        m_table.assign(size_t(index.maxGroupId + 1), PacketT());
        ReportUnits(ListedGroups(index));
    }
    return PassOver(m_archive, *m_states, [&](uint32_t group) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status =
            m_store.GetFile(file, m_archive, group, 0, ArchiveSource::LoaderClass(), true);
        if (status == ArchiveStatus::Pending) {
            return false;
        }
        if (Usable(status, file)) {
            m_table[group] = *file;
        } else {
            LogUnusable("First-file copy", m_archive.number, group, status);
            m_table[group] = PacketT();
        }
        m_store.RemoveCachedGroup(m_archive, group);
        return true;
    });
}

GroupCopyJob::GroupCopyJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive, GroupTable& table)
    : LoadJob(store, counters, archive), m_table(table)
{
    m_table.indexPending = true;
}

bool GroupCopyJob::Poll()
{
    if (!m_known) {
        if (!KnowIndex(m_archive, m_states, m_known)) {
            return false;
        }
        const ArchiveIndex& index = m_store.GetIndex(m_archive);
        m_table.groups.assign(size_t(index.maxGroupId + 1), {});
        m_table.loading.assign(size_t(index.maxGroupId + 1), 0);
        for (size_t i = 0; i < index.groupIds.Count(); ++i) {
            const int32_t listed = int32_t(index.groupIds[i]);
            if (listed >= 0 && size_t(listed) < m_table.loading.size()) m_table.loading[size_t(listed)] = 1;
        }
        m_table.indexPending = false;
        ReportUnits(ListedGroups(index));
    }
    return PassOver(m_archive, *m_states, [&](uint32_t group) {
        const RequestClass* cls = ArchiveSource::LoaderClass();
        const ArchiveStatus* status = m_store.GetFileStatus(m_archive, group, 0, cls, true);
        if (status == ArchiveStatus::Pending) {
            return false;
        }
        std::vector<PacketT>& files = m_table.groups[group];
        files.clear();
        m_table.loading[group] = 0;
        if (status != ArchiveStatus::Ready) {
            LogUnusable("Group copy", m_archive.number, group, status);
            return true;
        }
        const uint32_t slots = m_store.GetIndex(m_archive).GetFileIdRange(group);
        files.reserve(slots);
        for (uint32_t f = 0; f < slots; ++f) {
            std::shared_ptr<PacketT> file;
            if (m_store.GetFile(file, m_archive, group, f, cls, true) == ArchiveStatus::Ready && file != nullptr) {
                files.push_back(*file);
            } else {
                files.emplace_back();
            }
        }
        m_store.RemoveCachedGroup(m_archive, group);
        return true;
    });
}

FontLoadJob::FontLoadJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& records,
                         const ArchiveInfo& files, FontList& result)
    : LoadJob(store, counters, records), m_files(files), m_result(result)
{
}

FontLoadJob::~FontLoadJob()
{
    m_fontFiles.clear();
    m_table.clear();
}

bool FontLoadJob::Poll()
{
    if (!(m_recordsKnown && m_filesKnown)) {
        if (!KnowIndex(m_archive, m_recordStates, m_recordsKnown) || !KnowIndex(m_files, m_fileStates, m_filesKnown)) {
            return false;
        }
        const ArchiveIndex& records = m_store.GetIndex(m_archive);
        const ArchiveIndex& files = m_store.GetIndex(m_files);
        m_table.reserve(records.groupIds.Count());
        m_fontFiles.assign(size_t(files.maxGroupId + 1), nullptr);
        ReportUnits(ListedGroups(records) + ListedGroups(files));
    }
    if (!PassOver(m_files, *m_fileStates, [&](uint32_t group) { return FetchFontFile(group); })) {
        return false;
    }
    if (!PassOver(m_archive, *m_recordStates, [&](uint32_t group) { return FetchFontRecord(group); })) {
        return false;
    }
    m_result.swap(m_table);
    return true;
}

bool FontLoadJob::FetchFontFile(uint32_t group)
{
    std::shared_ptr<PacketT> bytes;
    const ArchiveStatus* status =
        m_store.GetGroup(bytes, m_files, group, ArchiveSource::LoaderClass(), true, true);
    if (status == ArchiveStatus::Pending) {
        return false;
    }
    m_fontFiles[group] = status == ArchiveStatus::Ready ? std::move(bytes) : nullptr;
    return true;
}

bool FontLoadJob::FetchFontRecord(uint32_t group)
{
    std::shared_ptr<PacketT> file;
    const ArchiveStatus* status = m_store.GetFile(file, m_archive, group, 0, ArchiveSource::LoaderClass(), true);
    if (status == ArchiveStatus::Pending) {
        return false;
    }
    if (!Usable(status, file)) {
        LogUnusable("Font load", m_archive.number, group, status);
        return true;
    }
    std::shared_ptr<FontFace> face = CreateFontFace();
    (void)face->Decode(int32_t(group), *file);
    if (face->Type() == FontFace::kFreeTypeFont) {
        const int32_t source = face->SourceId();
        const bool inSlots = source >= 0 && size_t(source) < m_fontFiles.size();
        const std::shared_ptr<PacketT>* bytes = inSlots ? &m_fontFiles[size_t(source)] : nullptr;
        FreeTypeLibrary* context = FreeTypeLibrary::Instance();
        std::shared_ptr<FreeTypeFace> handle;
        if (bytes != nullptr && *bytes != nullptr && (*bytes)->Size() != 0 && context != nullptr) {
            handle = FreeTypeFace::Open(*context, source, *bytes, face->PixelSize());
        }
        if (handle != nullptr) {
            face->InstallFace(std::move(handle));
            face->BuildGlyphs();
        } else {
            Logger::Instance().Printf("Font %u: font-file group %d %s; the font has no typeface", group, source,
                                      !inSlots                             ? "is outside the font-file archive"
                                      : bytes == nullptr || *bytes == nullptr ? "holds no bytes"
                                      : context == nullptr                 ? "cannot be opened without a FreeType library"
                                                                           : "is not a typeface FreeType can open");
        }
    }
    InsertById(m_table, int32_t(group), std::move(face));
    m_store.RemoveCachedGroup(m_archive, group);
    return true;
}

PropertyTableJob::PropertyTableJob(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive,
                                   PropertyTableList& result)
    : LoadJob(store, counters, archive), m_result(result)
{
}

bool PropertyTableJob::Poll()
{
    if (!m_known) {
        if (!KnowIndex(m_archive, m_states, m_known)) {
            return false;
        }
        const ArchiveIndex& index = m_store.GetIndex(m_archive);
        m_table.reserve(index.groupIds.Count());
        ReportUnits(ListedGroups(index));
    }
    const bool finished = PassOver(m_archive, *m_states, [&](uint32_t group) {
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status =
            m_store.GetFile(file, m_archive, group, 0, ArchiveSource::LoaderClass(), true);
        if (status == ArchiveStatus::Pending) {
            return false;
        }
        if (!Usable(status, file)) {
            LogUnusable("Property tables", m_archive.number, group, status);
            return true;
        }
        std::shared_ptr<PropertyTable> table = CreatePropertyTable();
        if (!table->Decode(int32_t(group), *file)) {
            Logger::Instance().Printf("Property table %u: stopped at a cut or non-integer entry; %zu entries kept",
                                      group, table->Entries().size());
        }
        InsertById(m_table, int32_t(group), std::move(table));
        m_store.RemoveCachedGroup(m_archive, group);
        return true;
    });
    if (!finished) {
        return false;
    }
    LinkParents(m_table);
    m_result.swap(m_table);
    return true;
}

void PropertyTableJob::LinkParents(PropertyTableList& tables)
{
    for (auto& [id, table] : tables) {
        if (table->ParentId() == -1) {
            continue;
        }
        const std::shared_ptr<PropertyTable>* parent = FindPropertyTable(tables, table->ParentId());
        table->SetParent(nullptr);
        if (parent == nullptr) {
            Logger::Instance().Printf("Property table %d: parent %d is not loaded", id, table->ParentId());
            continue;
        }
        // Every link made so far keeps the tables acyclic, so this walk ends.
        bool cycle = false;
        for (std::shared_ptr<PropertyTable> at = *parent; at != nullptr; at = at->Parent()) {
            if (at == table) {
                cycle = true;
                break;
            }
        }
        if (cycle) {
            Logger::Instance().Printf("Property table %d: parent %d would close a cycle; not linked", id,
                                      table->ParentId());
            continue;
        }
        table->SetParent(*parent);
    }
}

DefaultsLoader::DefaultsLoader(ArchiveSource& store, JobCounters& counters, const ArchiveInfo& archive,
                               DefaultsRecordSet& result)
    : LoadJob(store, counters, archive), m_result(result)
{
}

bool DefaultsLoader::Poll()
{
    if (!m_sized) {
        if (m_store.RequestIndex(m_archive) != ArchiveStatus::Ready) {
            return false;
        }
        std::fill(std::begin(m_done), std::end(m_done), false);
        ReportUnits(8);
        m_sized = true;
    }
    if (!m_store.IsIndexReady(m_archive)) {
        return false;
    }
    bool finished = true;
    for (size_t i = 0; i < 8; ++i) {
        if (m_done[i]) {
            continue;
        }
        const int32_t group = kGroups[i];
        std::shared_ptr<PacketT> file;
        const ArchiveStatus* status =
            m_store.GetFile(file, m_archive, uint32_t(group), 0, ArchiveSource::LoaderClass(), true);
        if (status == ArchiveStatus::Pending) {
            finished = false;
            continue;
        }
        if (status != ArchiveStatus::Ready || file == nullptr) {
            Logger::Instance().Printf("Defaults group %d has no file 0; its record keeps its initial values", group);
            file.reset();
        }
        DecodeGroup(group, file.get(), m_result);
        m_done[i] = true;
        UnitDone();
    }
    return finished;
}

void DefaultsLoader::DecodeGroup(int32_t group, PacketT* bytes, DefaultsRecordSet& records)
{
    switch (group) {
    case ShortPairDefaults::kGroup: DecodeInto(records.group1, group, bytes); break;
    case ClientDefaults::kGroup: DecodeInto(records.objDefaults, group, bytes); break;
    case LobbyMusicDefaults::kGroup: DecodeInto(records.group4, group, bytes); break;
    case BodySlotDefaults::kGroup: DecodeInto(records.group6, group, bytes); break;
    case TaggedValueDefaults::kGroup: DecodeInto(records.taggedValues, group, bytes); break;
    case LevelTableDefaults::kGroup: DecodeInto(records.levelTables, group, bytes); break;
    case WorldMapDefaults::kGroup: DecodeInto(records.colours, group, bytes); break;
    case IdPairDefaults::kGroup: DecodeInto(records.idPairs, group, bytes); break;
    default: break;
    }
}

}  // namespace mrv
