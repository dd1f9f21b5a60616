// The archive store: content queries, the request queues and their sending, the disk-cache
// seams, the worker's messages and the content resets.
#include "client/content/ArchiveStore.h"

#include <chrono>
#include <cstring>

#include "core/container/SharedPacket.h"
#include "core/log/Logger.h"
#include "core/time/FrameClock.h"

namespace mrv {

namespace {

// Stands for a CRC or version that an index does not have. TryCacheRead tests for it, so that two
// missing values do not pass as a match.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The group's CRC and version in a record (the record's own pair when it is single-entry),
// -1 where it has none.
void GroupPair(const ArchiveIndex& index, int32_t group, uint32_t& crc, uint32_t& version)
{
    if (!index.GetGroupCrc(uint32_t(group), crc)) {
        crc = kNone;
    }
    if (!index.GetGroupVersion(uint32_t(group), version)) {
        version = kNone;
    }
}

// A null class or a value outside 0 to 3 becomes 3, so the result can index the per-class queues
// and counters directly. A lower number is more important.
uint32_t ClassNumber(const RequestClass* cls)
{
    return cls != nullptr && cls->value >= 0 && cls->value < 4 ? uint32_t(cls->value) : 3;
}

// Copies count bytes from the message into a new shared buffer; null when the message is cut.
std::shared_ptr<PacketT> TakeBlock(PacketT& message, size_t count)
{
    // The length is checked before the buffer is created, so a length field larger than the
    // message neither allocates that much nor reads past the end.
    if (message.Remaining() < count) {
        return nullptr;
    }
    std::shared_ptr<PacketT> block = CreateSharedPacket(count);
    if (count != 0) {
        message.ReadBytes(block->Data(), count);
    }
    block->position = 0;
    return block;
}

// Null means that the message was cut short. A block that was complete but did not decode still
// gives an object, so the caller has to look at its entries as well.
std::unique_ptr<MasterIndex> DecodeMasterBlock(const RsaPublicKey& key, PacketT& message, size_t length)
{
    std::shared_ptr<PacketT> bytes = TakeBlock(message, length);
    if (bytes == nullptr) {
        return nullptr;
    }
    auto index = std::make_unique<MasterIndex>();
    DecodeMasterIndex(*index, key, *bytes);
    return index;
}

}  // namespace

// A null configure task becomes an empty packet, which lets the body and Update use the pending
// message without a null test. A non-empty HTTP base in that task makes the store wait for a
// second master index: until it arrives, PassIndexGate holds back the queries.
ArchiveStore::ArchiveStore(std::shared_ptr<ContentWorker> worker, std::shared_ptr<PacketT> configureTask,
                           std::string cacheSetName, ArchiveList& archives, const RsaPublicKey& masterIndexKey,
                           const LanguageRecord* contentLanguage, bool diskCacheEnabled)
    : m_worker(std::move(worker)),
      m_pendingWorkerMessage(configureTask != nullptr ? std::move(configureTask) : CreateSharedPacket(0)),
      m_cacheSetName(std::move(cacheSetName)),
      m_archives(archives),
      m_masterIndexKey(masterIndexKey),
      m_diskCacheEnabled(diskCacheEnabled),
      m_contentLanguage(contentLanguage)
{
    InitArchiveMutexes();
    std::string httpBase;
    m_httpMasterIndexWanted = ReadConfigureHttpBase(*m_pendingWorkerMessage, httpBase) && !httpBase.empty();
}

ArchiveStore::~ArchiveStore()
{
    if (m_worker != nullptr) {
        // No message may reach this store once it is gone.
        m_worker->SetMessageHandler(nullptr);
        m_worker->Stop();
        m_worker.reset();
    }
    SetMasterIndex(nullptr);
    m_httpMasterIndex.reset();
    if (m_groupCache != nullptr) {
        m_groupCache->Clear();
        m_groupCache.reset();
    }
    m_archiveCache.reset();
    for (auto& requests : m_requestsByArchive) {
        requests.clear();
    }
    for (auto& requests : m_requestsByClass) {
        requests.clear();
    }
    // The mutexes go last, because FindRequest, QueueGroupRequest and AnswerBookkeeping
    // dereference m_archiveMutex without a null test.
    DestroyMutexes();
}

void ArchiveStore::InitArchiveMutexes() { m_archiveMutex = std::make_unique<std::array<std::mutex, kArchiveSlots>>(); }

void ArchiveStore::DestroyMutexes() { m_archiveMutex.reset(); }

void ArchiveStore::SetMasterIndex(std::unique_ptr<MasterIndex> index) { m_masterIndex = std::move(index); }

// ---- Queries -------------------------------------------------------------------------------

bool ArchiveStore::IsIndexLoaded(uint32_t archive) const
{
    // The archive number must be below kArchiveSlots, since it indexes the arrays unchecked. An
    // archive with a core file needs both indexes. If the core index turns out unusable,
    // ApplyArrivedResults clears the core flag, and the primary index is then enough.
    if (!m_index[archive].IsLoaded()) {
        return false;
    }
    return m_archiveCache == nullptr || !m_archiveCache->HasCoreFile(archive) || m_coreIndex[archive].IsLoaded();
}

// Shared first step of the content queries. On false, status tells the caller what to return:
// Pending means ask again later, Missing means that the master index in use does not list the
// archive.
bool ArchiveStore::PassIndexGate(const ArchiveInfo& info, const ArchiveStatus*& status)
{
    status = ArchiveStatus::Pending;
    // Nothing is asked for before the master index and, when wanted, its HTTP copy.
    if (m_masterIndex == nullptr || (m_httpMasterIndexWanted && m_httpMasterIndex == nullptr)) {
        return false;
    }
    const uint32_t a = info.number;
    if (a >= kArchiveSlots || m_masterIndex->GetEntry(a) == nullptr) {
        status = ArchiveStatus::Missing;
        return false;
    }
    // The query itself starts the index fetch, so an archive nobody asks for is not loaded from
    // here. The caller has to repeat its query to see the result.
    if (!IsIndexLoaded(a)) {
        status = RequestIndex(a, info);
        return false;
    }
    return true;
}

const ArchiveStatus* ArchiveStore::RequestIndex(uint32_t archive, const ArchiveInfo& info)
{
    if (archive >= kArchiveSlots || m_masterIndex == nullptr || m_masterIndex->GetEntry(archive) == nullptr) {
        return ArchiveStatus::Pending;
    }
    // A request in progress or an index that has arrived is not asked for twice. IndexCacheRead is
    // let through on purpose: TryCacheRead answers true while that read is busy, and false once
    // the cache is known not to hold the index, which leads to the network.
    const uint32_t state = m_indexRequestState[archive];
    if (state == IndexRequested || state == IndexArrived) {
        return ArchiveStatus::Pending;
    }
    if (TryCacheRead(info, -1, 0, true)) {
        return ArchiveStatus::Pending;
    }
    PostFetchIndex(archive);
    m_indexRequestState[archive] = IndexRequested;
    return ArchiveStatus::Pending;
}

// With a disk cache, ready means more than loaded: the archive must also have been scanned. This
// method moves the scan state from ScanNone to ScanLoad and from ScanLoaded to ScanReady, and the
// steps between happen outside it. It has to be called repeatedly until it returns true.
bool ArchiveStore::IsIndexReady(const ArchiveInfo& info)
{
    const uint32_t a = info.number;
    if (m_masterIndex == nullptr || (m_httpMasterIndexWanted && m_httpMasterIndex == nullptr) ||
        a >= kArchiveSlots || m_masterIndex->GetEntry(a) == nullptr) {
        return false;
    }
    if (m_archiveCache == nullptr) {
        if (IsIndexLoaded(a)) {
            return true;
        }
        RequestIndex(a, info);
        return false;
    }
    switch (m_archiveCache->GetScanState(a)) {
    case CacheScanState::ScanLoaded:
        // Waiting results are applied before the archive is reported ready, so content that the
        // cache has already delivered is in memory when the caller goes on.
        ApplyArrivedResults();
        m_archiveCache->SetScanState(a, CacheScanState::ScanReady);
        // Balances the fetch_add made when the scan was started. The ScanReady state set just
        // before keeps a later call from subtracting again.
        m_archiveCache->ScansOutstanding().fetch_sub(1);
        return true;
    case CacheScanState::ScanReady:
        return true;
    case CacheScanState::ScanLoad:
    case CacheScanState::ScanMark:
        return false;
    case CacheScanState::ScanNone:
        break;
    }
    // A scan needs the index first. Even the call that starts it returns false, as the outcome is
    // seen in a later call.
    if (IsIndexLoaded(a)) {
        m_archiveCache->SetScanState(a, CacheScanState::ScanLoad);
        m_archiveCache->ScansOutstanding().fetch_add(1);
    } else {
        RequestIndex(a, info);
    }
    return false;
}

// Asks for the group like GetFile does, but hands out no data. Ready means that the group is in
// memory; one that is merely on disk is Pending until its read has been applied.
const ArchiveStatus* ArchiveStore::GetFileStatus(const ArchiveInfo& info, uint32_t group, uint32_t file,
                                                 const RequestClass* cls, bool urgent)
{
    const ArchiveStatus* status = nullptr;
    if (!PassIndexGate(info, status)) {
        return status;
    }
    const uint32_t a = info.number;
    const ArchiveIndex& index = m_index[a];
    if (!index.HasFile(group, file)) {
        return ArchiveStatus::Missing;
    }
    if (m_groupCache != nullptr && m_groupCache->Find(a, group, index) != nullptr && index.HasFile(group, file)) {
        return ArchiveStatus::Ready;
    }
    const uint32_t c = ClassNumber(cls);
    // True from TryCacheRead does not mean that the data is here, only that the network should be
    // left alone for now. The network request is made on false alone.
    if (!TryCacheRead(info, int32_t(group), c, true)) {
        QueueGroupRequest(info, group, c, urgent);
    }
    return ArchiveStatus::Pending;
}

// Hands out the group's stored packet itself, not a copy. While the group stays in the cache, the
// caller shares its bytes and read position with later callers, and the next GetGroup rewinds it.
// With take set the entry leaves the cache, and the next query has to load it again.
const ArchiveStatus* ArchiveStore::GetGroup(std::shared_ptr<PacketT>& out, const ArchiveInfo& info, uint32_t group,
                                            const RequestClass* cls, bool urgent, bool take)
{
    const ArchiveStatus* status = nullptr;
    if (!PassIndexGate(info, status)) {
        return status;
    }
    const uint32_t a = info.number;
    const ArchiveIndex& index = m_index[a];
    // Widening to 64 bits keeps a group number above 2147483647 a large positive value, so it is
    // refused here instead of comparing as negative.
    if (!index.HasGroup(group) || int64_t(group) > int64_t(index.maxGroupId)) {
        return ArchiveStatus::Missing;
    }
    if (m_groupCache != nullptr) {
        if (GroupCache::Entry* entry = m_groupCache->Find(a, group, index)) {
            // The packet is taken over before Remove below, since the entry is no longer to be
            // used after that. The shared pointer in out keeps the data alive.
            out = entry->group->data;
            if (out != nullptr) {
                out->position = 0;
            }
            if (take) {
                m_groupCache->Remove(GroupCache::MakeKey(a, group));
            }
            return ArchiveStatus::Ready;
        }
    }
    const uint32_t c = ClassNumber(cls);
    if (!TryCacheRead(info, int32_t(group), c, true)) {
        QueueGroupRequest(info, group, c, urgent);
    }
    return ArchiveStatus::Pending;
}

// Takes a file out of a group in memory and starts no request of its own. A group with one file is
// handed out as the stored packet, and takeSingle may remove it from the cache. From a larger
// group the file is copied, and the group stays for its other files.
bool ArchiveStore::ExtractFile(std::shared_ptr<PacketT>& out, uint32_t archive, uint32_t group, uint32_t file,
                               bool takeSingle)
{
    if (m_groupCache == nullptr) {
        return false;
    }
    const ArchiveIndex& index = m_index[archive];
    GroupCache::Entry* entry = m_groupCache->Find(archive, group, index);
    if (entry == nullptr || entry->group->data == nullptr) {
        return false;
    }
    const std::shared_ptr<PacketT>& data = entry->group->data;
    data->position = 0;
    // Stays 0 when the index has no count for the group, which leads to the CopyFile path and not
    // to the single-file one.
    uint32_t fileCount = 0;
    index.GetGroupFileCount(group, fileCount);
    if (fileCount == 1) {
        // data is a reference into the cache entry, so out must hold the packet before the entry
        // is removed.
        out = data;
        if (takeSingle) {
            m_groupCache->Remove(GroupCache::MakeKey(archive, group));
        }
        return true;
    }
    std::shared_ptr<PacketT> copy = CreateSharedPacket(0);
    if (!ArchiveGroup::CopyFile(*copy, *data, index.GetFileSlot(group, file))) {
        // A group whose offset table does not hold the file is dropped and fetched again.
        m_groupCache->Remove(GroupCache::MakeKey(archive, group));
        return false;
    }
    copy->position = 0;
    out = std::move(copy);
    return true;
}

// Looks in memory first, then the disk cache, then the network. Without wait it returns at once.
// With wait it can block the calling thread up to kWaitLimitMs, but just for a disk read that is
// already on its way into memory; it does not wait for a network answer.
const ArchiveStatus* ArchiveStore::GetFile(std::shared_ptr<PacketT>& out, const ArchiveInfo& info, uint32_t group,
                                           uint32_t file, const RequestClass* cls, bool urgent, bool takeSingle,
                                           bool wait)
{
    const ArchiveStatus* status = nullptr;
    if (!PassIndexGate(info, status)) {
        return status;
    }
    const uint32_t a = info.number;
    if (!m_index[a].HasFile(group, file)) {
        return ArchiveStatus::Missing;
    }
    if (ExtractFile(out, a, group, file, takeSingle)) {
        return ArchiveStatus::Ready;
    }
    const uint32_t c = ClassNumber(cls);
    if (!TryCacheRead(info, int32_t(group), c, true)) {
        QueueGroupRequest(info, group, c, urgent);
        return ArchiveStatus::Pending;
    }
    if (!wait || m_archiveCache == nullptr) {
        return ArchiveStatus::Pending;
    }
    // Only a read this store will deliver into memory can end the wait.
    auto read = m_cacheReads[a].find(int32_t(group));
    // TryCacheRead also answers true for a busy group and when too many reads are outstanding, and
    // in those cases there may be no entry here. Class 3 reads are not entered at all, so such a
    // read gives nothing to wait for.
    if (read == m_cacheReads[a].end() || !read->second.deliver) {
        return ArchiveStatus::Pending;
    }
    // The deadline is one absolute steady-clock time, fixed before the loop. Results for other
    // groups wake the loop without extending the total wait.
    const int64_t deadlineNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() +
        kWaitLimitMs * 1000000;
    // Results are applied and memory is checked before sleeping, so data that arrived since the
    // first check is found without a wait.
    for (;;) {
        ApplyArrivedResults();
        if (ExtractFile(out, a, group, file, takeSingle)) {
            return ArchiveStatus::Ready;
        }
        // The read came back empty or was given up, so the network takes over and the caller
        // polls. Without this test the loop would sleep until the deadline.
        if (m_archiveCache->GetGroupState(a, int32_t(group)) == GroupCacheState::NotCached) {
            QueueGroupRequest(info, group, c, urgent);
            return ArchiveStatus::Pending;
        }
        // Answered without landing in memory: nothing more will come for this wait.
        if (m_cacheReads[a].count(int32_t(group)) == 0) {
            return ArchiveStatus::Pending;
        }
        if (!m_archiveCache->WaitForResult(deadlineNs)) {
            return ArchiveStatus::Pending;
        }
    }
}

// ---- Request queues ------------------------------------------------------------------------

void ArchiveStore::QueueGroupRequest(const ArchiveInfo& info, uint32_t group, uint32_t cls, bool urgent)
{
    // A group of an HTTP archive is not queued until HandleHttpMasterIndex has found the same CRC
    // and version in both master indexes. The queries still answer Pending meanwhile, and a later
    // one tries again.
    if (info.viaHttp != 0 && info.httpConfirmed == 0) {
        return;
    }
    // With too many requests in flight the new one is dropped, not kept. Nothing is lost to a
    // polling caller, whose next query comes through here again.
    if ((urgent ? m_urgentInFlight.load() : m_prefetchInFlight.load()) > kDropAboveInFlight) {
        return;
    }
    const uint32_t a = info.number;
    if (a >= kArchiveSlots) {
        return;
    }
    const ArchiveIndex& index = m_index[a];
    std::shared_ptr<GroupRequest> request;
    {
        // Where both locks are held, the archive mutex is taken first and the class mutex inside
        // it, as in AnswerBookkeeping. Taking them the other way round elsewhere could deadlock.
        std::lock_guard<std::mutex> archiveLock((*m_archiveMutex)[a]);
        auto& requests = m_requestsByArchive[a];
        auto found = requests.find(group);
        if (found != requests.end()) {
            const std::shared_ptr<GroupRequest>& queued = found->second;
            // Once sent, a request is left as it is until its answer arrives. A replacement would
            // be fetched a second time, and the answer is matched by archive and group alone.
            if (queued->sent != 0) {
                return;
            }
            // An unsent request is replaced when the new one has a lower class number, or is
            // urgent while the old one is a prefetch. A queued class 2 prefetch gives way to a
            // class 1 request; an urgent class 1 request stays when class 2 is asked for.
            const bool moreImportant = cls < queued->requestClass;
            if (!moreImportant && !(urgent && queued->urgent == 0)) {
                return;
            }
            {
                // The old request leaves its class queue under its old class number. Left there,
                // it would still be sent by Update next to its replacement.
                std::lock_guard<std::mutex> classLock(m_classMutex[queued->requestClass]);
                m_requestsByClass[queued->requestClass].erase(queued);
            }
            requests.erase(found);
        }
        request = GroupRequestPool().Create();
        GroupRequest& r = *request;
        r.archive = a;
        r.group = group;
        if (!index.GetGroupFileCount(group, r.fileCount)) {
            r.fileCount = 0;
        }
        r.contentKind = info.contentKind;
        r.viaHttp = info.viaHttp;
        r.urgent = urgent ? 1 : 0;
        r.sent = 0;
        r.storageForm = info.storageForm;
        // The CRC and version are fixed when the request is made. HandleGroupResult stores the
        // answer under this pair, even if the index has been replaced in between.
        GroupPair(index, int32_t(group), r.crc, r.version);
        r.requestClass = cls;
        // Without a digest, or if the resize fails, the array does not hold 64 bytes, and
        // BuildFetchGroup then writes the shorter task without the digest flag.
        if (const uint8_t* digest = index.GetGroupDigest(group)) {
            if (r.digest.Resize(64, kArrayNoZero)) {
                std::memcpy(r.digest.Data(), digest, 64);
            }
        }
        requests[group] = request;
    }
    std::lock_guard<std::mutex> classLock(m_classMutex[cls]);
    m_requestsByClass[cls].insert(request);
}

// True means that the disk cache has the matter in hand: a read was queued, one is under way, or
// the read limit holds this one back. The caller should then ask again later. False means that the
// cache cannot help and the network is next. Group -1 stands for the archive's index.
bool ArchiveStore::TryCacheRead(const ArchiveInfo& info, int32_t group, uint32_t cls, bool deliver)
{
    if (!m_diskCacheEnabled || m_archiveCache == nullptr || m_masterIndex == nullptr) {
        return false;
    }
    const uint32_t a = info.number;
    const MasterIndexEntry* entry = a < kArchiveSlots ? m_masterIndex->GetEntry(a) : nullptr;
    if (entry == nullptr) {
        return false;
    }
    if (group == -1) {
        // Before the index is loaded, the only source for its expected CRC and version is the
        // master index. They are wrapped in a single-entry record so that GroupPair can read them
        // like a group's, and the record is rebuilt when the master index entry changes.
        ArchiveIndex& expected = m_expectedIndex[a];
        if (expected.isSingleEntry == 0 || expected.crc != entry->crc || expected.version != entry->version) {
            expected = ArchiveIndex::MakeDescriptor(entry->crc, entry->version);
        }
    }
    const ArchiveIndex& reference = group == -1 ? m_expectedIndex[a] : m_index[a];
    bool fromCore = false;
    if (m_archiveCache->HasCoreFile(a)) {
        uint32_t refCrc = 0, refVersion = 0, coreCrc = 0, coreVersion = 0;
        GroupPair(reference, group, refCrc, refVersion);
        GroupPair(m_coreIndex[a], group, coreCrc, coreVersion);
        // The core file serves the read only if its pair equals the wanted one. The kNone test is
        // needed because two indexes that both lack the group would otherwise match as -1 and -1.
        fromCore = m_coreIndex[a].IsLoaded() && coreCrc == refCrc && coreVersion == refVersion && refCrc != kNone;
    }
    const ArchiveIndex& record = fromCore ? m_coreIndex[a] : reference;
    switch (m_archiveCache->GetGroupState(a, group)) {
    case GroupCacheState::NotCached:
        return false;
    case GroupCacheState::Busy:
        return true;
    default:
        break;
    }
    // Reads of the same or a more important class count against the limit. A class 0 read is held
    // back by class 0 reads alone, while a class 2 read also counts those of classes 0 and 1, so
    // less important reads cannot block important ones.
    uint64_t outstanding = 0;
    for (uint32_t c = 0; c <= cls && c < kClassCount; ++c) {
        outstanding += m_cacheReadCount[c];
    }
    if (outstanding > kMaxCacheReads) {
        // Over the limit the answer is still true, so the caller does not turn to the network for
        // something the disk may hold.
        return true;
    }
    auto& reads = m_cacheReads[a];
    if (reads.count(group) != 0) {
        return true;
    }
    // Class 3 reads are counted but not entered. A repeated query for the same group is stopped by
    // the Busy state that QueueCacheRead sets.
    if (cls != 3) {
        reads[group] = CacheRead{cls, deliver};
    }
    ++m_cacheReadCount[cls];
    if (group == -1) {
        m_indexRequestState[a] = IndexCacheRead;
        QueueCacheRead(a, -1, record, info.storageForm, cls, deliver, fromCore);
        // IsIndexLoaded wants the core index as well as the primary one, so a second read goes to
        // the core file. It is counted separately, because ApplyArrivedResults takes one off per
        // result.
        if (m_archiveCache->HasCoreFile(a)) {
            QueueCacheRead(a, -1, record, info.storageForm, cls, deliver, true);
            ++m_cacheReadCount[cls];
        }
    } else {
        QueueCacheRead(a, group, record, info.storageForm, cls, deliver, fromCore);
    }
    return true;
}

// The urgent argument is TryCacheRead's deliver flag: it comes back in the result and decides
// whether a group is put into memory.
void ArchiveStore::QueueCacheRead(uint32_t archive, int32_t group, const ArchiveIndex& record, uint8_t storageForm,
                                  uint32_t cls, bool urgent, bool fromCore)
{
    if (m_archiveCache == nullptr) {
        return;
    }
    // Set before the request is appended, so the state cannot overwrite one that the cache sets
    // after handling the request.
    m_archiveCache->SetGroupState(archive, group, GroupCacheState::Busy);
    CacheRequest request;
    request.kind = CacheRequestKind::Read;
    request.archive = archive;
    request.group = group;
    GroupPair(record, group, request.crc, request.version);
    request.requestClass = cls;
    request.urgent = urgent;
    request.preloaded = false;
    request.fromCore = fromCore;
    request.storageForm = storageForm;
    m_archiveCache->AppendRequest(std::move(request));
    if (urgent) {
        // An urgent read moves both deadlines relative to the cache's own clock: at 10000 ms they
        // become 12000 and 10750.
        const int64_t now = m_archiveCache->NowMs();
        m_archiveCache->SetDeadlines(now + 2000, now + 750);
    }
}

// Takes a shared packet, which the caller may also still hold, so the bytes must not be changed
// after this call. Writes go out with fixed class 2 and as urgent, whatever the request that
// fetched the data had.
void ArchiveStore::QueueCacheWrite(uint32_t archive, int32_t group, std::shared_ptr<PacketT> data, uint32_t crc,
                                   uint32_t version, uint8_t storageForm)
{
    if (m_archiveCache == nullptr) {
        return;
    }
    // Busy until the row is written: a prefetch probe meanwhile must not fetch it again.
    m_archiveCache->SetGroupState(archive, group, GroupCacheState::Busy);
    CacheRequest request;
    request.kind = CacheRequestKind::Write;
    request.archive = archive;
    request.group = group;
    request.crc = crc;
    request.version = version;
    request.requestClass = 2;
    request.urgent = true;
    request.fromCore = false;
    request.storageForm = storageForm;
    request.data = std::move(data);
    m_archiveCache->AppendRequest(std::move(request));
}

// Takes the finished cache work over in one batch and turns it into loaded indexes, groups in
// memory or network requests. It also frees the read slots that TryCacheRead counted, so reads
// stay held back if it is not called. Update runs it per tick, and GetFile runs it inside its
// wait.
void ArchiveStore::ApplyArrivedResults()
{
    if (m_archiveCache == nullptr) {
        return;
    }
    std::vector<CacheResult> results;
    m_archiveCache->TakeResults(results);
    for (CacheResult& r : results) {
        if (r.kind != CacheRequestKind::Read || r.archive >= kArchiveSlots) {
            continue;
        }
        const uint32_t a = r.archive;
        const uint32_t c = r.requestClass < kClassCount ? r.requestClass : 3;
        // Preloaded reads did not pass through TryCacheRead and were not counted there, so a
        // preloaded result that was found leaves the counters alone.
        bool bookkeeping = !r.preloaded;
        const MasterIndexEntry* entry = m_masterIndex != nullptr ? m_masterIndex->GetEntry(a) : nullptr;
        if (r.code != CacheResult::kFound) {
            bookkeeping = true;
            if (r.group == -1 && r.fromCore) {
                // The core file had no usable index row: the disk cache dropped it, and the
                // primary file's read of the index decides.
            } else if (r.group == -1) {
                if (m_indexRequestState[a] == IndexRequested || m_indexRequestState[a] == IndexArrived) {
                    // A request made after the cache marked the index as not held already asked
                    // the network; a second fetch would only repeat it.
                } else if (entry != nullptr) {
                    PostFetchIndex(a);
                    m_indexRequestState[a] = IndexRequested;
                } else {
                    m_indexRequestState[a] = IndexIdle;
                }
            } else if (r.urgent) {
                if (const ArchiveInfo* info = m_archives.Get(a)) {
                    QueueGroupRequest(*info, uint32_t(r.group), c, true);
                }
            }
        } else if (r.group == -1) {
            if (entry != nullptr && r.data != nullptr) {
                r.data->position = 0;
                if (r.fromCore) {
                    m_coreIndex[a] = ArchiveIndex(entry->crc, entry->digest, *r.data);
                    if (!m_coreIndex[a].IsLoaded()) {
                        // The core file is never changed: an index row that does not decode
                        // would hold the archive back in every session. It is served from its
                        // primary file and the network instead.
                        Logger::Instance().Printf("Core cache file of archive %u holds no usable index; not used",
                                                  unsigned(a));
                        m_archiveCache->SetHasCoreFile(a, false);
                    }
                    PublishIndexes(a);
                } else if (r.crc != entry->crc || r.version != entry->version) {
                    // Read for a master index that has been replaced since: the row belongs to
                    // the old entry, so the index comes over the network.
                    if (m_indexRequestState[a] != IndexRequested && m_indexRequestState[a] != IndexArrived) {
                        PostFetchIndex(a);
                        m_indexRequestState[a] = IndexRequested;
                    }
                } else if (m_indexRequestState[a] != IndexArrived) {
                    // The row is decoded into a local index first, so m_index is left untouched if
                    // the decoding fails.
                    ArchiveIndex index;
                    index.crc = entry->crc;
                    index.digest = entry->digest;
                    index.version = entry->version;
                    ArchiveIndex::Decode(index, *r.data, true);
                    if (index.IsLoaded()) {
                        m_index[a] = std::move(index);
                        m_indexRequestState[a] = IndexArrived;
                        m_archiveCache->MarkFreshIndex(a);
                        PublishIndexes(a);
                    } else {
                        // A row whose data is of another version than its entry: the network
                        // copy replaces it.
                        m_archiveCache->SetGroupState(a, -1, GroupCacheState::NotCached);
                        if (m_indexRequestState[a] != IndexRequested) {
                            PostFetchIndex(a);
                            m_indexRequestState[a] = IndexRequested;
                        }
                    }
                }
            }
        } else if (r.urgent && m_groupCache != nullptr && r.data != nullptr) {
            r.data->position = 0;
            m_groupCache->Insert(a, uint32_t(r.group), r.version, r.crc, std::move(r.data));
        }
        if (bookkeeping) {
            // The test for 0 keeps the counter from wrapping to a huge value, which would hold
            // back later reads of this and the less important classes.
            if (m_cacheReadCount[c] != 0) {
                --m_cacheReadCount[c];
            }
            // GetFile's wait loop watches this entry: once it is gone and the file is still not in
            // memory, the wait ends.
            m_cacheReads[a].erase(r.group);
        }
    }
}

// ---- Tick ----------------------------------------------------------------------------------

void ArchiveStore::PostWorkerByte(uint8_t kind)
{
    // The task is nothing but its kind byte. The connect flag is raised after the task is posted,
    // so the worker finds the task when it reacts.
    if (m_worker == nullptr) {
        return;
    }
    std::shared_ptr<PacketT> task = CreateSharedPacket(1);
    task->WriteU8(kind);
    task->position = 0;
    m_worker->PostTask(std::move(task));
    m_worker->needConnect.store(true);
}

void ArchiveStore::PostFetchIndex(uint32_t archive)
{
    const MasterIndexEntry* entry = m_masterIndex != nullptr ? m_masterIndex->GetEntry(archive) : nullptr;
    if (m_worker == nullptr || entry == nullptr) {
        return;
    }
    std::shared_ptr<PacketT> task = CreateSharedPacket(kFetchIndexTaskSize);
    PacketT& p = *task;
    p.WriteU8(ContentTask::FetchIndex);
    p.WriteU8(uint8_t(archive));
    p.WriteU32(entry->crc);
    // A missing or short digest is sent as 64 zero bytes, so the task keeps its fixed layout of 1
    // + 1 + 4 + 64 = 70 bytes.
    uint8_t digest[64] = {};
    if (entry->digest.Count() >= 64) {
        std::memcpy(digest, entry->digest.Data(), 64);
    }
    p.WriteBytes(digest, 64);
    p.position = 0;
    m_worker->PostTask(std::move(task));
}

// The order and width of the fields are a contract with the worker that reads them. They add up to
// 21 bytes, or 85 with the digest, whose presence is announced by the kFetchDigest flag. A new
// field needs the size constants and the reader changed with it.
std::shared_ptr<PacketT> ArchiveStore::BuildFetchGroup(const GroupRequest& r) const
{
    const bool digest = r.digest.Count() == 64;
    std::shared_ptr<PacketT> task = CreateSharedPacket(digest ? kFetchGroupTaskSizeWithDigest : kFetchGroupTaskSize);
    PacketT& p = *task;
    p.WriteU8(ContentTask::FetchGroup);
    p.WriteU8(uint8_t(r.archive));
    p.WriteU32(r.group);
    p.WriteU32(r.fileCount);
    p.WriteU8(r.contentKind != nullptr ? uint8_t(r.contentKind->value) : 0);
    uint8_t flags = 0;
    flags |= r.viaHttp != 0 ? kFetchViaHttp : 0;
    flags |= r.urgent != 0 ? kFetchUrgent : 0;
    flags |= digest ? kFetchDigest : 0;
    flags |= r.storageForm == 2 ? kFetchKeepContainer : 0;
    p.WriteU8(flags);
    p.WriteU32(r.crc);
    p.WriteU32(r.version);
    p.WriteU8(uint8_t(r.requestClass));
    if (digest) {
        p.WriteBytes(r.digest.Data(), 64);
    }
    p.position = 0;
    return task;
}

// Runs the store by one step: it retries a held-back cache restart, asks for missing master
// indexes, applies cache results and then sends queued group requests. The order matters, since a
// cache miss applied here can queue a request that goes out in the same call.
void ArchiveStore::Update()
{
    RetryCacheRestart();
    const bool started = m_worker != nullptr && m_worker->IsStarted();
    if (started) {
        // The configure task goes to the worker ahead of the fetches below. An empty packet then
        // takes its place, so it is posted once.
        if (m_pendingWorkerMessage != nullptr && m_pendingWorkerMessage->Size() != 0) {
            m_worker->PostTask(std::move(m_pendingWorkerMessage));
            m_pendingWorkerMessage = CreateSharedPacket(0);
        }
        // The flag allows one request at a time and is cleared by a failed answer or by
        // DropMasterIndex. The retry time adds a pause after an index without entries.
        if (m_masterIndex == nullptr && !m_masterIndexRequested && FrameClock::NowMs() >= m_masterIndexRetryAtMs) {
            PostWorkerByte(ContentTask::FetchMasterIndex);
            m_masterIndexRequested = true;
        }
        // The HTTP copy is asked for after the session's master index, because
        // HandleHttpMasterIndex compares the two and discards a copy that arrives without it.
        if (m_httpMasterIndexWanted && m_masterIndex != nullptr && m_httpMasterIndex == nullptr &&
            !m_httpMasterIndexRequested && FrameClock::NowMs() >= m_httpMasterIndexRetryAtMs) {
            PostWorkerByte(ContentTask::FetchMasterIndexHttp);
            m_httpMasterIndexRequested = true;
        }
    }
    if (m_masterIndex == nullptr || (m_httpMasterIndexWanted && m_httpMasterIndex == nullptr)) {
        return;
    }
    ApplyArrivedResults();
    if (m_archiveCache != nullptr) {
        // The cache thread met archives whose index it needs; they are asked for here.
        for (uint32_t a = 0; a < kArchiveSlots; ++a) {
            if (m_archiveCache->TakeIndexWanted(a)) {
                if (const ArchiveInfo* info = m_archives.Get(a)) {
                    RequestIndex(a, *info);
                }
            }
        }
    }
    if (m_groupCache != nullptr) {
        m_groupCache->Age();
    }
    // When the urgent requests are at their limit nothing more is sent, prefetches included, even
    // if those have room left.
    if (!started || m_urgentInFlight.load() >= kMaxInFlight) {
        return;
    }
    // Class 0 is served first, so the free places go to the most important requests. Sent requests
    // stay queued until answered, hence the test of sent below.
    for (uint32_t c = 0; c < kClassCount; ++c) {
        std::lock_guard<std::mutex> classLock(m_classMutex[c]);
        for (const std::shared_ptr<GroupRequest>& request : m_requestsByClass[c]) {
            if (request->sent != 0) {
                continue;
            }
            std::atomic<uint32_t>& inFlight = request->urgent != 0 ? m_urgentInFlight : m_prefetchInFlight;
            // The loop goes on instead of stopping, because urgent requests and prefetches share a
            // queue but have separate limits: a full prefetch counter must not block an urgent
            // request behind it.
            if (inFlight.load() >= kMaxInFlight) {
                continue;
            }
            m_worker->PostTask(BuildFetchGroup(*request));
            request->sent = 1;
            inFlight.fetch_add(1);
            ++(request->urgent != 0 ? m_urgentSent : m_prefetchSent);
        }
    }
}

// Returns a shared pointer, so the request can still be read after the lock is released and after
// AnswerBookkeeping has removed it from the queues.
std::shared_ptr<GroupRequest> ArchiveStore::FindRequest(uint32_t archive, uint32_t group)
{
    if (archive >= kArchiveSlots) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock((*m_archiveMutex)[archive]);
    auto found = m_requestsByArchive[archive].find(group);
    return found != m_requestsByArchive[archive].end() ? found->second : nullptr;
}

// Requests that were sent and not yet answered are included. The remainder keeps an out-of-range
// class inside the array.
size_t ArchiveStore::QueuedRequestCount(uint32_t cls)
{
    std::lock_guard<std::mutex> lock(m_classMutex[cls % kClassCount]);
    return m_requestsByClass[cls % kClassCount].size();
}

// Closes a request after its answer. NotSent keeps it queued and clears sent, so Update posts it
// again. Any other code, success or failure, removes it from both queues, and a failed group is
// fetched again when someone next asks. The in-flight count drops in either case.
void ArchiveStore::AnswerBookkeeping(uint32_t archive, uint32_t group, bool urgent, uint8_t code)
{
    if (archive < kArchiveSlots) {
        std::lock_guard<std::mutex> archiveLock((*m_archiveMutex)[archive]);
        auto& requests = m_requestsByArchive[archive];
        auto found = requests.find(group);
        if (found != requests.end()) {
            if (code == uint8_t(ResultCode::NotSent)) {
                found->second->sent = 0;
            } else {
                const uint32_t c = found->second->requestClass;
                {
                    std::lock_guard<std::mutex> classLock(m_classMutex[c]);
                    m_requestsByClass[c].erase(found->second);
                }
                requests.erase(found);
            }
        }
    }
    std::atomic<uint32_t>& inFlight = urgent ? m_urgentInFlight : m_prefetchInFlight;
    uint32_t count = inFlight.load();
    // Subtracts one but stops at 0, which a plain fetch_sub would not: an answer with nothing
    // counted would wrap to 4294967295 and block sending. A failed exchange reloads count for the
    // next try.
    while (count != 0 && !inFlight.compare_exchange_weak(count, count - 1)) {
    }
}

// ---- Messages ------------------------------------------------------------------------------

void ArchiveStore::HandleMessage(PacketT& message)
{
    const uint8_t kind = message.ReadU8();
    if (message.Failed()) {
        return;
    }
    // Set for every readable message, unknown kinds included, and taken back for a connection
    // status, which is no sign of content arriving.
    m_contentActivity = true;
    switch (kind) {
    case ContentMessage::ConnectionStatusMessage: {
        const uint32_t attempts = message.ReadU32();
        const uint32_t status = message.ReadU32();
        // Both values are read before either is stored, so a cut message leaves the previous pair
        // in place.
        if (!message.Failed()) {
            m_connectionAttempts = attempts;
            m_connectionStatus = status;
        }
        m_contentActivity = false;
        break;
    }
    case ContentMessage::MasterIndexMessage:
        HandleMasterIndex(message);
        break;
    case ContentMessage::IndexResultMessage:
        HandleIndexResult(message);
        break;
    case ContentMessage::GroupResultMessage:
        HandleGroupResult(message);
        break;
    case ContentMessage::HttpMasterIndexMessage:
        HandleHttpMasterIndex(message);
        break;
    default:
        break;
    }
}

// Installs a new master index, at the start or in place of an earlier one. The steps build on each
// other: archive sizes first, then outdated indexes are dropped or the caches created, then the
// disk cache is brought up to date.
void ArchiveStore::HandleMasterIndex(PacketT& message)
{
    const uint16_t length = message.ReadU16();
    std::unique_ptr<MasterIndex> index;
    if (!message.Failed() && length != 0) {
        index = DecodeMasterBlock(m_masterIndexKey, message, length);
    }
    // An empty or cut message just clears the flag, so Update can ask again without setting a new
    // pause.
    if (index == nullptr) {
        m_masterIndexRequested = false;
        return;
    }
    if (index->entries.empty()) {
        // Without entries nothing could be requested; the one in use (if any) stays.
        Logger::Instance().Printf("Master index failed its signature check (%u bytes); asking again in %lld ms",
                                  unsigned(length), static_cast<long long>(kMasterIndexRetryMs));
        m_masterIndexRequested = false;
        m_masterIndexRetryAtMs = FrameClock::NowMs() + kMasterIndexRetryMs;
        return;
    }
    SetMasterIndex(std::move(index));
    const MasterIndex& master = *m_masterIndex;
    for (size_t n = 0; n < m_archives.SlotCount(); ++n) {
        ArchiveInfo* info = m_archives.Get(uint32_t(n));
        const MasterIndexEntry* entry = master.GetEntry(uint32_t(n));
        if (info != nullptr && entry != nullptr) {
            info->groupSlots = entry->groupSlots;
            info->archiveSize = entry->archiveSize;
        }
    }
    // An existing group cache means that a master index was installed before. Archives whose CRC
    // and version are unchanged then keep their loaded index; if either differs, the index is
    // emptied and its state set to idle, so the next query loads it anew.
    if (m_groupCache != nullptr) {
        for (uint32_t a = 0; a < kArchiveSlots && int64_t(a) <= int64_t(master.lastArchive); ++a) {
            const MasterIndexEntry* entry = master.GetEntry(a);
            if (entry == nullptr) {
                continue;
            }
            if (m_index[a].crc != entry->crc || m_index[a].version != entry->version) {
                m_index[a] = ArchiveIndex();
                m_indexRequestState[a] = IndexIdle;
            }
        }
    } else {
        m_indexRequestState.fill(IndexIdle);
        m_cacheReadCount.fill(0);
        m_groupCache = std::make_unique<GroupCache>();
        if (m_diskCacheEnabled) {
            m_archiveCache = std::make_unique<ArchiveCache>(m_cacheSetName, m_archives, m_contentLanguage);
            m_archiveCache->Start();
        }
    }
    if (m_archiveCache != nullptr) {
        for (size_t n = 0; n < m_archives.SlotCount(); ++n) {
            if (const ArchiveInfo* info = m_archives.Get(uint32_t(n))) {
                m_archiveCache->SetMissingGroups(info->number, 0);
                m_archiveCache->ResizeGroupStates(info->number, info->groupSlots + 1);
            }
        }
        // The indexes are published before the master index is reported present, so the cache does
        // not start on the new master index with indexes of the old one.
        for (uint32_t a = 0; a < kArchiveSlots; ++a) {
            PublishIndexes(a);
        }
        m_archiveCache->SetMasterIndexPresent(true);
    }
    // The HTTP copy was compared with the previous master index, so it is dropped and fetched
    // again. Where it is wanted, the queries stay Pending until it is back.
    m_httpMasterIndex.reset();
    m_httpMasterIndexRequested = false;
    m_httpMasterIndexRetryAtMs = 0;
}

// The worker's answer to PostFetchIndex. Each failure after the header is read returns the state
// to idle, without which RequestIndex would treat the index as still on its way.
void ArchiveStore::HandleIndexResult(PacketT& message)
{
    const uint8_t archive = message.ReadU8();
    const uint8_t code = message.ReadU8();
    if (message.Failed() || archive >= kArchiveSlots) {
        return;
    }
    const MasterIndexEntry* entry = m_masterIndex != nullptr ? m_masterIndex->GetEntry(archive) : nullptr;
    if (code != 0 || entry == nullptr) {
        m_indexRequestState[archive] = IndexIdle;
        return;
    }
    const uint32_t length = message.ReadU32();
    std::shared_ptr<PacketT> bytes = message.Failed() ? nullptr : TakeBlock(message, length);
    if (bytes == nullptr) {
        m_indexRequestState[archive] = IndexIdle;
        return;
    }
    m_index[archive] = ArchiveIndex(entry->crc, entry->digest, *bytes);
    PublishIndexes(archive);
    if (m_archiveCache != nullptr) {
        // Decoding has moved the read position, so the packet is rewound before the cache gets it.
        // The index is written with storage form 1, whatever form the archive uses for its groups.
        bytes->position = 0;
        QueueCacheWrite(archive, -1, bytes, entry->crc, entry->version, 1);
        m_archiveCache->MarkFreshIndex(archive);
    }
    // This state also guards the index: a disk row that arrives later is ignored by
    // ApplyArrivedResults.
    m_indexRequestState[archive] = IndexArrived;
}

// The answer carries the form for the disk cache and, for an urgent request, a second block for
// memory. Both must be complete before either is stored.
void ArchiveStore::HandleGroupResult(PacketT& message)
{
    const uint8_t archive = message.ReadU8();
    const uint32_t group = message.ReadU32();
    const bool urgent = message.ReadU8() == 1;
    uint8_t code = message.ReadU8();
    if (message.Failed()) {
        return;
    }
    if (code == 0) {
        // Stored under the pair the worker checked it against, never the index's newer one.
        std::shared_ptr<GroupRequest> request = FindRequest(archive, group);
        const uint32_t length = message.ReadU32();
        std::shared_ptr<PacketT> cacheBlob = message.Failed() ? nullptr : TakeBlock(message, length);
        std::shared_ptr<PacketT> memoryBlob;
        if (cacheBlob != nullptr && urgent) {
            const uint32_t memoryLength = message.ReadU32();
            memoryBlob = message.Failed() ? nullptr : TakeBlock(message, memoryLength);
        }
        // A cut message is turned into a decode failure, so the request is still closed below and
        // its in-flight place freed. Returning early here would leave both taken.
        if (cacheBlob == nullptr || (urgent && memoryBlob == nullptr)) {
            code = uint8_t(ResultCode::DecodeFailed);
        } else if (request != nullptr) {
            // Data for which no request is queued any more is not stored, because there is no CRC
            // and version pair to store it under.
            const ArchiveInfo* info = m_archives.Get(archive);
            if (m_archiveCache != nullptr && info != nullptr) {
                QueueCacheWrite(archive, int32_t(group), cacheBlob, request->crc, request->version, info->storageForm);
            }
            if (urgent && m_groupCache != nullptr) {
                m_groupCache->Insert(archive, group, request->version, request->crc, std::move(memoryBlob));
            }
        }
    }
    // Comes last, as it removes the request whose pair was used above.
    AnswerBookkeeping(archive, group, urgent, code);
}

void ArchiveStore::HandleHttpMasterIndex(PacketT& message)
{
    const uint16_t length = message.ReadU16();
    std::unique_ptr<MasterIndex> index;
    if (!message.Failed() && length != 0 && m_masterIndex != nullptr) {
        index = DecodeMasterBlock(m_masterIndexKey, message, length);
    }
    if (index == nullptr) {
        m_httpMasterIndexRequested = false;
        // The pause applies while a session master index exists. Without one, HandleMasterIndex
        // resets the retry time when the next arrives.
        if (m_masterIndex != nullptr) {
            // A server that keeps failing is not asked on every tick.
            m_httpMasterIndexRetryAtMs = FrameClock::NowMs() + kMasterIndexRetryMs;
        }
        return;
    }
    m_httpMasterIndex = std::move(index);
    for (size_t n = 0; n < m_archives.SlotCount(); ++n) {
        ArchiveInfo* info = m_archives.Get(uint32_t(n));
        if (info == nullptr || info->viaHttp == 0) {
            continue;
        }
        // m_masterIndex cannot be null here, since the copy is decoded only when it is present.
        const MasterIndexEntry* session = m_masterIndex->GetEntry(info->number);
        const MasterIndexEntry* http = m_httpMasterIndex->GetEntry(info->number);
        if (session != nullptr && http != nullptr) {
            // Equal CRC and version open the archive for QueueGroupRequest, and a difference
            // closes it again. An archive that either index lacks keeps its earlier value.
            info->httpConfirmed = session->crc == http->crc && session->version == http->version ? 1 : 0;
        }
    }
}

// ---- Resets --------------------------------------------------------------------------------

void ArchiveStore::DropMasterIndex()
{
    // The loaded archive indexes are kept. HandleMasterIndex later compares them with the new
    // entries and drops just those that changed.
    SetMasterIndex(nullptr);
    m_masterIndexRequested = false;
    if (m_archiveCache != nullptr) {
        m_archiveCache->SetMasterIndexPresent(false);
    }
}

// To be called after a change to m_index or m_coreIndex, because the disk cache works with what
// was last published to it.
void ArchiveStore::PublishIndexes(uint32_t archive)
{
    if (m_archiveCache != nullptr && archive < kArchiveSlots) {
        m_archiveCache->PublishIndexes(archive, m_index[archive], m_coreIndex[archive]);
    }
}

// Restarts asked for while one is waiting are merged by combining their flags: ResetCaches
// followed by DeleteCaches ends in one restart that forgets the scans and deletes the files. The
// log line appears when the waiting begins, not on each further call.
void ArchiveStore::RestartCacheThread(bool forgetScans, bool deletePrimaryFiles)
{
    const bool waiting = m_restartPending;
    m_restartForgetsScans = m_restartForgetsScans || forgetScans;
    m_restartDeletesFiles = m_restartDeletesFiles || deletePrimaryFiles;
    m_restartPending = true;
    if (!RetryCacheRestart() && !waiting) {
        Logger::Instance().Printf("Disk cache restart waits for the cache folder move");
    }
}

// True also when there is nothing to do. The flags are cleared after a successful restart and not
// before, so a refused one is repeated by Update with the same wishes.
bool ArchiveStore::RetryCacheRestart()
{
    if (!m_restartPending || m_archiveCache == nullptr) {
        return true;
    }
    // The move thread closes, renames and reopens the files the restart would reset: the
    // restart waits for it here, a tick at a time, and the Main thread never waits for a move.
    if (!m_archiveCache->TryRestart(m_restartForgetsScans, m_restartDeletesFiles)) {
        return false;
    }
    m_restartPending = false;
    m_restartForgetsScans = false;
    m_restartDeletesFiles = false;
    return true;
}

// Empties memory and has the archives scanned again, but keeps the cache files.
void ArchiveStore::ResetCaches()
{
    if (m_groupCache != nullptr) {
        m_groupCache->Clear();
    }
    if (m_archiveCache != nullptr) {
        for (uint32_t a = 0; a < kArchiveSlots; ++a) {
            m_archiveCache->SetScanState(a, CacheScanState::ScanNone);
        }
        // The scan states were all set to ScanNone, so the counter of running scans has to follow,
        // or IsIndexReady would later count on top of stale scans.
        m_archiveCache->ScansOutstanding().store(0);
        RestartCacheThread(true, false);
    }
}

// Unlike ResetCaches, this has the primary files deleted and leaves the scan states as they are.
void ArchiveStore::DeleteCaches()
{
    if (m_groupCache != nullptr) {
        m_groupCache->Clear();
    }
    if (m_archiveCache != nullptr) {
        RestartCacheThread(false, true);
    }
}

// Ignored without a disk cache and in an instance that is not the primary one.
void ArchiveStore::SetCacheLoadingDone(bool done)
{
    if (m_archiveCache != nullptr && m_archiveCache->IsPrimaryInstance()) {
        m_archiveCache->SetLoadingDone(done);
    }
}

}  // namespace mrv
