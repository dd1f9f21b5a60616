// HTTP fetches of the content worker.
#include "client/content/Kv5HttpFetcher.h"

#include <algorithm>
#include <cstdio>

#include "client/content/Kv5Session.h"
#include "core/container/SharedPacket.h"
#include "net/http/HttpRequest.h"

namespace mrv {

namespace {

// MakeUrl sends this as the k parameter of each address.
constexpr int32_t kMajorVersion = 921;

// A transfer released while it runs is told to stop; its destructor then waits for it.
void Cancel(Kv5HttpFetch& fetch)
{
    if (fetch.request) {
        fetch.request->m_cancel.store(true);
        fetch.request.reset();
    }
}

}  // namespace

Kv5HttpFetch::Kv5HttpFetch() = default;
Kv5HttpFetch::~Kv5HttpFetch() { Cancel(*this); }

Kv5HttpFetcher::Kv5HttpFetcher(std::string baseUrl) : m_baseUrl(std::move(baseUrl))
{
    m_slots.resize(kInitialSlots);
}

Kv5HttpFetcher::~Kv5HttpFetcher()
{
    // Cancel them all first, so the waits overlap.
    for (auto& slot : m_slots) {
        if (slot && slot->request) {
            slot->request->m_cancel.store(true);
        }
    }
}

// The fixed text takes 25 characters and the four variable numbers at most 42, so the 128 bytes
// hold the longest query. crc and version are printed signed: a crc of 0xFFFFFFFF appears as c=-1.
std::string Kv5HttpFetcher::MakeUrl(const std::string& baseUrl, uint32_t archive, uint32_t group, int32_t crc,
                                    int32_t version)
{
    char query[128];
    std::snprintf(query, sizeof query, "/ms?m=0&a=%u&k=%d&g=%u&c=%d&v=%d", archive, kMajorVersion, group, crc,
                  version);
    return baseUrl + query;
}

size_t Kv5HttpFetcher::RunningCount() const
{
    // Step and AbandonAll empty slots without erasing them, so null entries must be left out of
    // the count.
    return size_t(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot != nullptr; }));
}

bool Kv5HttpFetcher::Queue(uint32_t archive, uint32_t group, int32_t crc, int32_t version, uint32_t spare,
                           bool urgent, Kv5HttpSuccess onSuccess, Kv5HttpFailure onFailure, PacketT&& descriptor)
{
    // The limit is tested before the search for an equal key, so with 20 fetches held even a
    // replacement is refused.
    if (RunningCount() + m_pending.size() >= kMaxFetches) {
        return false;
    }
    auto fetch = std::make_unique<Kv5HttpFetch>();
    fetch->key = Kv5Session::MakeKey(archive, group);
    fetch->archive = archive;
    fetch->group = group;
    fetch->crc = crc;
    fetch->version = version;
    fetch->urgent = urgent ? 1 : 0;
    fetch->spare = spare;
    fetch->descriptor = std::move(descriptor);
    fetch->descriptor.position = 0;
    fetch->onSuccess = std::move(onSuccess);
    fetch->onFailure = std::move(onFailure);
    // The search for an equal key and the place of the insert both rely on m_pending staying
    // sorted by key.
    auto at = std::lower_bound(m_pending.begin(), m_pending.end(), fetch->key,
                               [](const auto& entry, int32_t key) { return entry->key < key; });
    if (at != m_pending.end() && (*at)->key == fetch->key) {
        *at = std::move(fetch);
    } else {
        m_pending.insert(at, std::move(fetch));
    }
    return true;
}

// Finished slots are cleared first, so the second loop can reuse them in the same pass. A success
// or failure callback may call Queue: that adds to m_pending, not to the slots being walked, and
// the new fetch starts in the second loop.
void Kv5HttpFetcher::Step()
{
    for (auto& slot : m_slots) {
        if (!slot) {
            continue;
        }
        Kv5HttpFetch& fetch = *slot;
        const HttpRequestState state = fetch.request->GetState();
        // Success also needs the expected content type. A transfer that succeeded with another
        // type takes the failure branch below.
        if (state == HttpRequestState::Succeeded && fetch.request->m_contentType == kContentType) {
            fetch.done = 1;
            fetch.body = CreateSharedPacket(0);
            fetch.body->bytes = std::move(fetch.request->m_body);
            if (fetch.onSuccess) {
                fetch.onSuccess(fetch.archive, fetch.group, fetch.body, fetch.descriptor, fetch.urgent != 0);
            }
        } else if (state == HttpRequestState::Succeeded || state == HttpRequestState::Failed) {
            fetch.failed = 1;
            if (fetch.onFailure) {
                fetch.onFailure(fetch.archive, fetch.group, fetch.urgent != 0);
            }
        } else {
            continue;
        }
        // The fetch is freed only after its callback returns, because the callback holds
        // references to its body and descriptor.
        slot.reset();
    }

    for (auto& fetch : m_pending) {
        fetch->request = std::make_unique<HttpRequest>(fetch->spare);
        const std::string url = MakeUrl(m_baseUrl, fetch->archive, fetch->group, fetch->crc, fetch->version);
        fetch->request->PerformAsync(url.c_str(), "");
        // A null slot is reused before the vector grows. As Queue caps running plus pending at 20,
        // the vector never grows past 20 slots.
        auto free = std::find(m_slots.begin(), m_slots.end(), nullptr);
        if (free != m_slots.end()) {
            *free = std::move(fetch);
        } else {
            m_slots.push_back(std::move(fetch));
        }
    }
    m_pending.clear();
}

void Kv5HttpFetcher::AbandonAll()
{
    // The fetches move to a local list before the first callback runs, so a callback that calls
    // Queue adds to an empty list and its new fetch is not dropped here.
    std::vector<std::unique_ptr<Kv5HttpFetch>> dropped;
    for (auto& slot : m_slots) {
        if (slot) {
            // The running transfers are all flagged before the first reset below waits for one.
            slot->request->m_cancel.store(true);
            dropped.push_back(std::move(slot));
        }
    }
    for (auto& fetch : m_pending) {
        dropped.push_back(std::move(fetch));
    }
    m_pending.clear();
    for (auto& fetch : dropped) {
        fetch->request.reset();
        if (fetch->onFailure) {
            fetch->onFailure(fetch->archive, fetch->group, fetch->urgent != 0);
        }
    }
}

}  // namespace mrv
