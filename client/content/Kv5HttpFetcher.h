// Single items fetched from the HTTP form of the content server for the content worker: at
// most 20 fetches pending or running, each one HttpRequest on the shared thread pool, polled
// from the worker's network step; results go to each fetch's callbacks on the worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/container/Packet.h"

namespace mrv {

class HttpRequest;

using Kv5HttpSuccess = std::function<void(uint32_t archive, uint32_t group, const std::shared_ptr<PacketT>& body,
                                          PacketT& descriptor, bool urgent)>;
using Kv5HttpFailure = std::function<void(uint32_t archive, uint32_t group, bool urgent)>;

struct Kv5HttpFetch {
    Kv5HttpFetch();
    ~Kv5HttpFetch();

    int32_t key = 0;
    uint32_t archive = 0;
    uint32_t group = 0;
    int32_t crc = 0;
    int32_t version = 0;
    uint8_t urgent = 0;
    uint32_t spare = 0;
    PacketT descriptor;
    Kv5HttpSuccess onSuccess;
    Kv5HttpFailure onFailure;
    std::unique_ptr<HttpRequest> request;
    std::shared_ptr<PacketT> body;
    uint8_t done = 0;
    uint8_t failed = 0;
};

class Kv5HttpFetcher {
public:
    static constexpr size_t kMaxFetches = 20;
    static constexpr size_t kInitialSlots = 4;
    static constexpr const char* kContentType = "application/octet-stream";

    explicit Kv5HttpFetcher(std::string baseUrl);
    // Running transfers are cancelled and waited for; no callback is called.
    ~Kv5HttpFetcher();
    Kv5HttpFetcher(const Kv5HttpFetcher&) = delete;
    Kv5HttpFetcher& operator=(const Kv5HttpFetcher&) = delete;

    // The form's address for one item.
    static std::string MakeUrl(const std::string& baseUrl, uint32_t archive, uint32_t group, int32_t crc,
                               int32_t version);

    // False, queuing nothing, with 20 fetches pending or running; a pending fetch of the same
    // key is replaced.
    bool Queue(uint32_t archive, uint32_t group, int32_t crc, int32_t version, uint32_t spare, bool urgent,
               Kv5HttpSuccess onSuccess, Kv5HttpFailure onFailure, PacketT&& descriptor);
    // Finished transfers reach their callbacks; pending fetches start.
    void Step();
    // Cancels every running transfer and calls each fetch's failure callback once, pending ones
    // included; the fetcher is empty afterwards.
    void AbandonAll();

    size_t PendingCount() const { return m_pending.size(); }
    size_t RunningCount() const;
    size_t SlotCount() const { return m_slots.size(); }
    const std::string& BaseUrl() const { return m_baseUrl; }

private:
    std::string m_baseUrl;
    std::vector<std::unique_ptr<Kv5HttpFetch>> m_pending;  // ordered by key
    std::vector<std::unique_ptr<Kv5HttpFetch>> m_slots;
};

}  // namespace mrv
