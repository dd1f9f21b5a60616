// A hash map from a 64-bit key (its own hash; bucket = key modulo the bucket count) to a value,
// with its N nodes and its bucket array inside the object. Without HeapNodes it never allocates
// and is full at N; with HeapNodes further nodes come from the heap and go back to it when
// erased. Bucket counts are primes not above N + 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace mrv {

template <typename Value, size_t N, size_t Buckets, bool HeapNodes = false>
class InPlaceHashMap {
public:
    static_assert(N > 0 && Buckets > 0 && Buckets <= N + 1, "bucket count above the capacity");

    struct Node {
        uint64_t key = 0;
        Value value{};
        Node* chain = nullptr;
    };

    InPlaceHashMap()
    {
        for (size_t i = 0; i + 1 < N; ++i) m_nodes[i].chain = &m_nodes[i + 1];
        m_free = &m_nodes[0];
        m_buckets.fill(nullptr);
    }
    ~InPlaceHashMap()
    {
        if constexpr (HeapNodes) Clear();
    }
    InPlaceHashMap(const InPlaceHashMap&) = delete;
    InPlaceHashMap& operator=(const InPlaceHashMap&) = delete;

    static constexpr size_t Capacity() { return N; }
    static constexpr size_t BucketCount() { return Buckets; }
    size_t Count() const { return m_count; }
    bool Full() const { return !HeapNodes && m_free == nullptr; }
    // Nodes in use that came from the heap.
    size_t HeapNodeCount() const { return m_heapNodes; }

    Node* Find(uint64_t key)
    {
        for (Node* n = m_buckets[Bucket(key)]; n != nullptr; n = n->chain)
            if (n->key == key) return n;
        return nullptr;
    }
    const Node* Find(uint64_t key) const { return const_cast<InPlaceHashMap*>(this)->Find(key); }

    // The node of key, made with a default value when absent; null when absent and full.
    Node* Insert(uint64_t key)
    {
        if (Node* n = Find(key)) return n;
        Node* n = m_free;
        if (n != nullptr) {
            m_free = n->chain;
        } else if constexpr (HeapNodes) {
            n = new Node;
            ++m_heapNodes;
        } else {
            return nullptr;
        }
        n->key = key;
        Node*& head = m_buckets[Bucket(key)];
        n->chain = head;
        head = n;
        ++m_count;
        return n;
    }

    bool Erase(uint64_t key)
    {
        for (Node** link = &m_buckets[Bucket(key)]; *link != nullptr; link = &(*link)->chain) {
            if ((*link)->key == key) {
                Node* n = *link;
                *link = n->chain;
                Return(n);
                return true;
            }
        }
        return false;
    }

    // Releases every value and returns every node, bucket by bucket.
    void Clear()
    {
        for (size_t b = 0; b < Buckets; ++b) {
            while (Node* n = m_buckets[b]) {
                m_buckets[b] = n->chain;
                Return(n);
            }
        }
    }

    template <typename F>
    void ForEach(F&& f)
    {
        for (size_t b = 0; b < Buckets; ++b)
            for (Node* n = m_buckets[b]; n != nullptr; n = n->chain) f(*n);
    }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (size_t b = 0; b < Buckets; ++b)
            for (const Node* n = m_buckets[b]; n != nullptr; n = n->chain) f(*n);
    }

private:
    static size_t Bucket(uint64_t key) { return size_t(key % Buckets); }

    bool InPlace(const Node* n) const
    {
        const std::less<const Node*> before;
        return !before(n, m_nodes.data()) && before(n, m_nodes.data() + N);
    }

    void Return(Node* n)
    {
        --m_count;
        if (HeapNodes && !InPlace(n)) {
            --m_heapNodes;
            delete n;
            return;
        }
        n->value = Value{};
        n->chain = m_free;
        m_free = n;
    }

    std::array<Node, N> m_nodes;
    Node* m_free = nullptr;
    // One extra terminating slot after the buckets.
    std::array<Node*, Buckets + 1> m_buckets;
    size_t m_count = 0;
    size_t m_heapNodes = 0;
};

}  // namespace mrv
