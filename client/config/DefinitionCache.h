// The fixed-size keyed cache of shared objects that lists and records keep beside their
// provider (built models, frame sets, sprites): 64-bit keys, least-recently-used order, an
// entry budget and an age clock. Buckets and Capacity + 1 nodes live inside the object, so a
// cache within its budget never allocates; a budget of 0 removes the limit and nodes beyond
// the buffer come from the heap. A cache given a load limit (SetGrowth) grows its bucket table
// onto the heap instead of lengthening its chains. The side list holds the builds still in progress per key
// (of type P).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "client/config/SharedPtrVectorMap.h"
#include "client/values/PrimeTable.h"
#include "heap/NewCustom.h"

namespace mrv {

template <size_t Capacity, typename V = void, typename P = void>
class DefinitionCache {
public:
    using Value = std::shared_ptr<V>;
    static constexpr size_t kCapacity = Capacity;
    static constexpr size_t kNodeCount = Capacity + 1;

    // name is for the reader; it is not kept.
    explicit DefinitionCache(const char* name = nullptr)
        : m_budget(int32_t(Capacity)), m_remaining(int32_t(Capacity)),
          m_bucketCount(LargestBucketPrimeAtMost(Capacity + 1))
    {
        (void)name;
        for (size_t i = 0; i < kInlineBuckets; ++i) {
            m_inlineBuckets[i] = nullptr;
        }
        m_anchor.previous = m_anchor.next = &m_anchor;
        m_pending.Reserve(Capacity);
    }
    ~DefinitionCache()
    {
        m_pending.Clear();
        Clear();
        if (m_buckets != m_inlineBuckets) {
            ReleaseSequence(m_buckets);
        }
    }
    DefinitionCache(const DefinitionCache&) = delete;
    DefinitionCache& operator=(const DefinitionCache&) = delete;

    // The cached value, or the empty value. A hit becomes the newest entry, stamped now.
    const Value* Find(uint64_t key)
    {
        Node* node = FindNode(key);
        if (node == nullptr) {
            return &EmptyValue();
        }
        Unlink(node);
        node->stamp = m_clock;
        LinkNewest(node);
        return &node->value;
    }

    // Stores value under key (replacing an entry of the key without evicting another), evicts
    // the oldest entries over the budget whoever else holds them, and returns the stored value.
    const Value* Insert(uint64_t key, Value value)
    {
        if (Node* old = FindNode(key)) {
            if (m_budget != 0) {
                m_remaining += old->cost;
            }
            Unlink(old);
            UnchainAndFree(old);
        }
        if (m_budget != 0) {
            --m_remaining;
            while (m_remaining < 0 && m_anchor.next != &m_anchor) {
                Node* oldest = m_anchor.next;
                m_remaining += oldest->cost;
                Unlink(oldest);
                (void)EraseKey(oldest->key);
            }
        }
        Node* node = TakeNode();
        node->key = key;
        node->value = std::move(value);
        node->cost = 1;
        node->stamp = m_clock;
        const size_t bucket = BucketOf(key);
        node->chain = m_buckets[bucket];
        m_buckets[bucket] = node;
        ++m_count;
        LinkNewest(node);
        if (m_growthFactor > 0.0f && double(m_count) > double(m_bucketCount) * double(m_maxLoadFactor)) {
            Rehash(SmallestBucketPrime(uint64_t(double(m_bucketCount) * double(m_growthFactor))));
        }
        return &node->value;
    }

    // Removes every node of the key from its chain; the caller unlinks them from the LRU order
    // and gives back their cost first. Returns how many went.
    uint64_t EraseKey(uint64_t key)
    {
        uint64_t removed = 0;
        Node** link = &m_buckets[BucketOf(key)];
        while (*link != nullptr) {
            Node* node = *link;
            if (node->key != key) {
                link = &node->chain;
                continue;
            }
            *link = node->chain;
            FreeNode(node);
            --m_count;
            ++removed;
        }
        return removed;
    }

    // Advances the clock and drops, oldest first, the entries not hit for maxAge ticks that
    // only the cache holds; stops at the first younger entry.
    void Age(uint32_t maxAge)
    {
        Age(maxAge, [](const Value& value) { return value.use_count() == 1; });
    }
    // As Age, with what counts as held by the cache alone given by soleHolder(value): for
    // values that wrap a shared resource, the resource's count rather than the wrapper's.
    template <typename SoleHolder>
    void Age(uint32_t maxAge, SoleHolder soleHolder)
    {
        ++m_clock;
        Node* node = m_anchor.next;
        while (node != &m_anchor && m_clock - node->stamp >= maxAge) {
            Node* next = node->next;
            if (node->value && soleHolder(node->value)) {
                if (m_budget != 0) {
                    m_remaining += node->cost;
                }
                Unlink(node);
                (void)EraseKey(node->key);
            }
            node = next;
        }
    }

    // Every entry goes; the clock stays.
    void Clear()
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Node* node = m_buckets[b]; node != nullptr;) {
                Node* next = node->chain;
                FreeNode(node);
                node = next;
            }
            m_buckets[b] = nullptr;
        }
        m_count = 0;
        m_remaining = m_budget;
        m_anchor.previous = m_anchor.next = &m_anchor;
    }

    // From now on an insertion that takes the entry count above maxLoadFactor entries a
    // bucket rehashes into the smallest bucket prime of at least growthFactor times the buckets
    // (a heap table). A growth factor of 0 turns this off.
    void SetGrowth(float maxLoadFactor, float growthFactor)
    {
        m_maxLoadFactor = maxLoadFactor;
        m_growthFactor = growthFactor;
    }
    // Whether the node of key lies in the cache's own buffer (false: on the heap, or absent).
    bool IsInlineEntry(uint64_t key) const
    {
        const Node* node = FindNode(key);
        return node != nullptr && IsInline(node);
    }

    // 0 removes the limit; nothing is evicted here.
    void SetBudget(int32_t budget)
    {
        m_remaining += budget - m_budget;
        m_budget = budget;
    }
    size_t Count() const { return m_count; }
    int32_t Budget() const { return m_budget; }
    int32_t Remaining() const { return m_remaining; }
    uint64_t Clock() const { return m_clock; }
    uint32_t BucketCount() const { return m_bucketCount; }
    // Keys from the oldest to the newest entry.
    template <typename F>
    void ForEachOldestFirst(F&& f) const
    {
        for (const Node* node = m_anchor.next; node != &m_anchor; node = node->next) {
            f(node->key, node->value);
        }
    }
    SharedPtrVectorMap<P>& Pending() { return m_pending; }

    static const Value& EmptyValue()
    {
        static const Value empty;
        return empty;
    }

private:
    struct Node {
        uint64_t key = 0;
        Value value;
        int32_t cost = 1;
        uint64_t stamp = 0;
        Node* previous = nullptr;
        Node* next = nullptr;
        Node* chain = nullptr;
    };
    static constexpr size_t kInlineBuckets = Capacity + 2;

    void Rehash(uint32_t bucketCount)
    {
        auto** table = static_cast<Node**>(AllocateSequence(sizeof(Node*) * bucketCount, alignof(Node*)));
        for (uint32_t b = 0; b < bucketCount; ++b) {
            table[b] = nullptr;
        }
        for (uint32_t b = 0; b < m_bucketCount; ++b) {
            for (Node* node = m_buckets[b]; node != nullptr;) {
                Node* next = node->chain;
                const size_t to = size_t(node->key % bucketCount);
                node->chain = table[to];
                table[to] = node;
                node = next;
            }
        }
        if (m_buckets != m_inlineBuckets) {
            ReleaseSequence(m_buckets);
        }
        m_buckets = table;
        m_bucketCount = bucketCount;
    }

    size_t BucketOf(uint64_t key) const { return size_t(key % m_bucketCount); }

    Node* FindNode(uint64_t key) const
    {
        for (Node* node = m_buckets[BucketOf(key)]; node != nullptr; node = node->chain) {
            if (node->key == key) {
                return node;
            }
        }
        return nullptr;
    }

    void Unlink(Node* node)
    {
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->previous = node->next = nullptr;
    }
    void LinkNewest(Node* node)
    {
        node->previous = m_anchor.previous;
        node->next = &m_anchor;
        m_anchor.previous->next = node;
        m_anchor.previous = node;
    }

    void UnchainAndFree(Node* node)
    {
        for (Node** link = &m_buckets[BucketOf(node->key)]; *link != nullptr; link = &(*link)->chain) {
            if (*link == node) {
                *link = node->chain;
                break;
            }
        }
        FreeNode(node);
        --m_count;
    }

    Node* InlineNode(size_t i) { return reinterpret_cast<Node*>(m_nodeBytes) + i; }
    bool IsInline(const Node* node) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(node);
        return p >= m_nodeBytes && p < m_nodeBytes + sizeof(m_nodeBytes);
    }

    Node* TakeNode()
    {
        void* memory;
        if (m_free != nullptr) {
            memory = m_free;
            m_free = m_free->chain;
        } else if (m_fresh < kNodeCount) {
            memory = InlineNode(m_fresh++);
        } else {
            memory = AllocateSequence(sizeof(Node), alignof(Node) > 16 ? alignof(Node) : 16);
        }
        return new (memory) Node();
    }
    void FreeNode(Node* node)
    {
        const bool inlineNode = IsInline(node);
        node->~Node();
        if (inlineNode) {
            Node* slot = new (node) Node();
            slot->chain = m_free;
            m_free = slot;
        } else {
            ReleaseSequence(node);
        }
    }

    int32_t m_budget;
    int32_t m_remaining;
    uint32_t m_bucketCount;
    size_t m_count = 0;
    Node* m_free = nullptr;
    size_t m_fresh = 0;
    float m_maxLoadFactor = 1.0f;
    float m_growthFactor = 0.0f;
    Node* m_inlineBuckets[kInlineBuckets];
    Node** m_buckets = m_inlineBuckets;
    alignas(Node) unsigned char m_nodeBytes[kNodeCount * sizeof(Node)];
    Node m_anchor;
    uint64_t m_clock = 0;
    SharedPtrVectorMap<P> m_pending;
};

}  // namespace mrv
