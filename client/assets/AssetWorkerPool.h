// The asset worker pool: jobs submitted by priority on the main thread, prepared there by each
// pump, run as worker tasks on the "AssetWorker-%d" threads and finished on the main thread. Jobs
// and tasks are always destroyed on the main thread: a worker hands every entry it stepped to the
// release list, which the pump empties.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "client/assets/AssetJob.h"

namespace mrv {

class ArchiveStore;
class DefinitionManager;

// A circular doubly linked list whose nodes come from a region of N nodes inside the list, with
// a free list; past the region a node comes from the heap (16-byte aligned) and goes back there.
template <typename Payload, size_t N = 4096>
class PooledNodeList {
    struct Link {
        Link* next;
        Link* prev;
    };

public:
    struct Node : Link {
        Node(Link* n, Link* p, Payload v) : Link{n, p}, value(std::move(v)) {}
        Payload value;
    };

    PooledNodeList() { m_sentinel.next = m_sentinel.prev = &m_sentinel; }
    ~PooledNodeList() { Clear(); }
    PooledNodeList(const PooledNodeList&) = delete;
    PooledNodeList& operator=(const PooledNodeList&) = delete;

    bool Empty() const { return m_sentinel.next == &m_sentinel; }
    size_t Size() const { return m_size; }
    Node* Front() { return Empty() ? nullptr : static_cast<Node*>(m_sentinel.next); }
    Node* Back() { return Empty() ? nullptr : static_cast<Node*>(m_sentinel.prev); }
    const Node* Back() const { return Empty() ? nullptr : static_cast<const Node*>(m_sentinel.prev); }
    // The node after `node`, or null at the end.
    Node* Next(Node* node) { return node->next == &m_sentinel ? nullptr : static_cast<Node*>(node->next); }

    Node* PushBack(Payload value) { return InsertBefore(nullptr, std::move(value)); }
    // Links a new node in front of `position` (null: at the back).
    Node* InsertBefore(Node* position, Payload value) {
        Link* at = position ? static_cast<Link*>(position) : &m_sentinel;
        Node* node = new (TakeNode()) Node(at, at->prev, std::move(value));
        at->prev->next = node;
        at->prev = node;
        ++m_size;
        return node;
    }
    // Unlinks the node and returns its payload.
    Payload Take(Node* node) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        Payload value = std::move(node->value);
        node->~Node();
        GiveNode(node);
        --m_size;
        return value;
    }
    void Erase(Node* node) { (void)Take(node); }
    void Clear() {
        while (!Empty()) {
            Erase(Front());
        }
    }
    // Nodes of the region handed out and not yet returned, and nodes taken from the heap.
    size_t RegionNodesInUse() const { return m_regionInUse; }
    size_t HeapNodesInUse() const { return m_heapInUse; }

private:
    struct FreeNode {
        FreeNode* next;
    };

    bool InRegion(const void* p) const {
        auto* bytes = static_cast<const unsigned char*>(p);
        return bytes >= m_region && bytes < m_region + sizeof m_region;
    }
    void* TakeNode() {
        if (m_free) {
            FreeNode* node = m_free;
            m_free = node->next;
            node->~FreeNode();
            ++m_regionInUse;
            return node;
        }
        if (m_bump < N) {
            ++m_regionInUse;
            return m_region + sizeof(Node) * m_bump++;
        }
        ++m_heapInUse;
        return ::operator new(sizeof(Node), std::align_val_t{16});
    }
    void GiveNode(void* node) {
        if (InRegion(node)) {
            m_free = new (node) FreeNode{m_free};
            --m_regionInUse;
        } else {
            ::operator delete(node, std::align_val_t{16});
            --m_heapInUse;
        }
    }

    Link m_sentinel{};
    size_t m_size = 0;
    FreeNode* m_free = nullptr;
    size_t m_bump = 0;
    size_t m_regionInUse = 0;
    size_t m_heapInUse = 0;
    alignas(Node) unsigned char m_region[sizeof(Node) * N];
};

// One job with the worker task it made, as queued for the workers and as released.
struct AssetWorkEntry {
    std::shared_ptr<AssetJob> job;
    std::shared_ptr<AssetWorkerTask> task;
};

class AssetWorkerPool {
public:
    static constexpr const char* kNameFormat = "AssetWorker-%d";
    static constexpr int32_t kMaxThreads = 8;
    static constexpr uint64_t kNoLimit = ~uint64_t{0};
    // Main-thread steps a pump runs at most when main-thread stepping is on.
    static constexpr int32_t kMainThreadSteps = 10;

    // Starts threadCount workers (at most 8). owner and context go to every job's Update.
    // mainThreadStepping above 0 makes the pump step queued entries itself. pendingLimit is
    // the most jobs the pending list holds (kNoLimit: no limit).
    AssetWorkerPool(ArchiveStore* owner, DefinitionManager* context, int32_t threadCount,
                    int32_t mainThreadStepping, uint64_t pendingLimit);
    // Shuts the pool down when that was not done.
    ~AssetWorkerPool();
    AssetWorkerPool(const AssetWorkerPool&) = delete;
    AssetWorkerPool& operator=(const AssetWorkerPool&) = delete;

    // Main thread. Accepted: the job is Submitted with its id. Refused (the list is full and the
    // job does not outrank its last entry): the job is cancelled.
    bool Submit(const std::shared_ptr<AssetJob>& job);
    // Whether a job of this priority would be accepted now.
    bool CanAccept(int32_t priority) const;
    // Main thread, once a tick: prepares, hands out and finishes jobs, then empties the release
    // list.
    void PumpJobs();
    // Advances one entry: binds the input, runs the task and records its outcome.
    void StepJob(AssetWorkEntry& entry);
    // Stops and joins the workers, then drops every reference. Jobs are not cancelled.
    void Shutdown();

    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    size_t ThreadCount() const { return static_cast<size_t>(m_threadCount); }
    uint64_t PendingCount() const { return m_pending.Size(); }
    uint64_t PendingLimit() const { return m_pendingLimit; }
    // The priority of the last (lowest) pending job; only meaningful with jobs pending.
    int32_t LastPendingPriority() const;
    size_t QueuedEntries() const;
    size_t ReleaseEntries() const;
    ArchiveStore* Owner() const { return m_owner; }
    DefinitionManager* Context() const { return m_context; }

private:
    struct PendingEntry {
        int32_t priority;
        std::shared_ptr<AssetJob> job;
    };
    struct WorkerStart {
        AssetWorkerPool* pool;
        int32_t index;
    };

    static void WorkerMain(WorkerStart* start);
    void FinishWithoutTask(AssetJob& job, AssetJobResultCode code);

    ArchiveStore* m_owner;
    DefinitionManager* m_context;
    int32_t m_mainThreadStepping;
    int32_t m_threadCount = 0;
    std::atomic<bool> m_running{true};
    std::thread m_threads[kMaxThreads];

    // Main thread only.
    uint64_t m_pendingLimit;
    PooledNodeList<PendingEntry> m_pending;

    std::condition_variable m_workSignal;
    // Told when a worker leaves its loop; m_exitedWorkers counts them (under m_queueMutex).
    std::condition_variable m_exitSignal;
    int32_t m_exitedWorkers = 0;
    mutable std::mutex m_queueMutex;
    PooledNodeList<AssetWorkEntry> m_queue;
    mutable std::mutex m_releaseMutex;
    PooledNodeList<AssetWorkEntry> m_release;
};

}  // namespace mrv
