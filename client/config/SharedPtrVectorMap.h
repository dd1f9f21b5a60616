// A map of unsigned 64-bit keys to shared references, kept as one vector in ascending key
// order (pending model builds by definition id).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "client/config/InlineVector.h"

namespace mrv {

template <typename T>
class SharedPtrVectorMap {
public:
    struct Entry {
        uint64_t key = 0;
        std::shared_ptr<T> value;
    };

    size_t Size() const { return m_entries.Size(); }
    bool Empty() const { return m_entries.Empty(); }
    size_t Capacity() const { return m_entries.Capacity(); }
    const Entry* begin() const { return m_entries.begin(); }
    const Entry* end() const { return m_entries.end(); }
    const Entry& operator[](size_t i) const { return m_entries[i]; }
    void Reserve(size_t capacity) { m_entries.Reserve(capacity); }

    // Takes over the caller's reference. A key already present keeps its entry and the
    // handed-over reference is released; returns whether the key was inserted.
    bool Insert(uint64_t key, std::shared_ptr<T>&& reference)
    {
        const size_t at = LowerBound(key);
        if (at < m_entries.Size() && m_entries[at].key == key) {
            reference.reset();
            return false;
        }
        m_entries.Insert(at, Entry{key, std::move(reference)});
        return true;
    }

    // The reference stored under key, or null.
    T* Find(uint64_t key) const
    {
        const size_t at = LowerBound(key);
        return at < m_entries.Size() && m_entries[at].key == key ? m_entries[at].value.get() : nullptr;
    }

    bool Erase(uint64_t key)
    {
        const size_t at = LowerBound(key);
        if (at < m_entries.Size() && m_entries[at].key == key) {
            m_entries.Erase(at);
            return true;
        }
        return false;
    }

    void Clear() { m_entries.Clear(); }

private:
    // The first entry whose key is not below key.
    size_t LowerBound(uint64_t key) const
    {
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                         [](const Entry& entry, uint64_t k) { return entry.key < k; });
        return size_t(at - m_entries.begin());
    }

    InlineVector<Entry> m_entries;
};

}  // namespace mrv
