// The chained hash map of the game state and the definition machinery: prime bucket counts
// from the one table, a maximum load factor and a growth factor. A fresh map has a single
// shared empty bucket. An insertion of entry n past the resize threshold picks, when
// n / load factor exceeds the bucket count (1 counting as 0), the smallest table prime not
// below the larger of that and the bucket count x growth factor, and re-buckets every node.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "client/values/PrimeTable.h"
#include "heap/NewCustom.h"

namespace mrv {

// Bucket of a key taken as an unsigned 32-bit number.
struct UInt32Bucketing {
    template <typename Key>
    static size_t Of(Key key, size_t buckets)
    {
        return size_t(uint32_t(key) % buckets);
    }
};

// Bucket of a key sign-extended to 64 bits, then taken as unsigned.
struct SignExtendedBucketing {
    template <typename Key>
    static size_t Of(Key key, size_t buckets)
    {
        return size_t(uint64_t(int64_t(key)) % buckets);
    }
};

template <typename Key, typename Value, typename Bucketing = UInt32Bucketing>
class ChainedHashMap {
public:
    struct Node {
        Key key;
        Value value;
        Node* next;
    };
    struct Entry {
        Node* node;
        size_t bucket;
        bool inserted;
    };

    explicit ChainedHashMap(float maxLoadFactor = 1.0f, float growthFactor = 2.0f)
        : m_maxLoadFactor(maxLoadFactor), m_growthFactor(growthFactor)
    {
    }
    ~ChainedHashMap() { Clear(); }
    ChainedHashMap(const ChainedHashMap&) = delete;
    ChainedHashMap& operator=(const ChainedHashMap&) = delete;

    size_t Count() const { return m_count; }
    size_t BucketCount() const { return m_bucketCount; }

    Node* Find(Key key) const
    {
        for (Node* n = m_buckets[Bucketing::Of(key, m_bucketCount)]; n != nullptr; n = n->next) {
            if (n->key == key) return n;
        }
        return nullptr;
    }

    // The key's entry; a new one with a default value at the head of its bucket when absent.
    Entry FindOrInsert(Key key)
    {
        if (Node* n = Find(key)) {
            return {n, Bucketing::Of(key, m_bucketCount), false};
        }
        GrowFor(m_count + 1);
        Node* node = new Node{key, Value(), nullptr};
        const size_t bucket = Bucketing::Of(key, m_bucketCount);
        node->next = m_buckets[bucket];
        m_buckets[bucket] = node;
        ++m_count;
        return {node, bucket, true};
    }

    bool Erase(Key key)
    {
        Node** link = &m_buckets[Bucketing::Of(key, m_bucketCount)];
        for (Node* n = *link; n != nullptr; link = &n->next, n = n->next) {
            if (n->key == key) {
                *link = n->next;
                delete n;
                --m_count;
                return true;
            }
        }
        return false;
    }

    // Frees every node and the bucket array; the map is fresh again.
    void Clear()
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Node* n = m_buckets[b]; n != nullptr;) {
                Node* next = n->next;
                delete n;
                n = next;
            }
        }
        if (m_buckets != SharedEmptyBucket()) {
            ReleaseSequence(m_buckets);
        }
        m_buckets = SharedEmptyBucket();
        m_bucketCount = 1;
        m_count = 0;
        m_threshold = 0;
    }

    template <typename F>
    void ForEach(F&& f)
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Node* n = m_buckets[b]; n != nullptr; n = n->next) f(*n);
        }
    }
    // Buckets in ascending order, each chain front to back.
    template <typename F>
    void ForEach(F&& f) const
    {
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (const Node* n = m_buckets[b]; n != nullptr; n = n->next) f(*n);
        }
    }

private:
    static Node** SharedEmptyBucket()
    {
        static Node* empty[1] = {nullptr};
        return empty;
    }

    void GrowFor(size_t n)
    {
        if (n <= m_threshold) {
            return;
        }
        const double b = m_bucketCount == 1 ? 0.0 : double(m_bucketCount);
        const double m = double(n) / double(m_maxLoadFactor);
        if (m > b) {
            const double grown = b * double(m_growthFactor);
            const uint32_t count = SmallestBucketPrime(uint64_t(std::ceil(m > grown ? m : grown)));
            m_threshold = size_t(std::ceil(double(count) * double(m_maxLoadFactor)));
            Rehash(count);
        } else {
            m_threshold = size_t(std::ceil(b * double(m_maxLoadFactor)));
        }
    }

    void Rehash(size_t count)
    {
        if (count == m_bucketCount) {
            return;
        }
        Node** buckets = static_cast<Node**>(AllocateSequence(count * sizeof(Node*), 8));
        std::memset(buckets, 0, count * sizeof(Node*));
        for (size_t b = 0; b < m_bucketCount; ++b) {
            for (Node* n = m_buckets[b]; n != nullptr;) {
                Node* next = n->next;
                const size_t to = Bucketing::Of(n->key, count);
                n->next = buckets[to];
                buckets[to] = n;
                n = next;
            }
        }
        if (m_buckets != SharedEmptyBucket()) {
            ReleaseSequence(m_buckets);
        }
        m_buckets = buckets;
        m_bucketCount = count;
    }

    Node** m_buckets = SharedEmptyBucket();
    size_t m_bucketCount = 1;
    size_t m_count = 0;
    size_t m_threshold = 0;
    float m_maxLoadFactor;
    float m_growthFactor;
};

// A map keyed by an unsigned 32-bit number (a domain number, a type id or code).
template <typename Value>
using UIntHashMap = ChainedHashMap<uint32_t, Value, UInt32Bucketing>;

}  // namespace mrv
