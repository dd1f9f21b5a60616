// Variant: the typed value of the game state. A type token (one of the four value kinds, or
// null for no value) and a storage that keeps the value inline with the three callbacks that
// copy, hash and release it. Every stored type gets a process-local id on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace mrv {

class ValueKind;

using ValueCopyFn = void (*)(void* destination, const void* source);
using ValueHashFn = uint64_t (*)(const void* value);
using ValueDestroyFn = void (*)(void* value);

// The type id of an empty storage.
inline constexpr int32_t kEmptyStorageTypeId = 1000;

// The next id from the process-wide counter: 1002 first, then 1003, ...
int32_t AllocateStoredTypeId();

// The id of stored type T, allocated once, on first use, from any thread.
template <typename T>
int32_t StoredTypeId()
{
    static const int32_t id = AllocateStoredTypeId();
    return id;
}

// A tag and three floats; the keyed value store keeps map positions in it.
struct VectorValue {
    int32_t tag = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The record value kind's value as the wire carries it: a byte and three 32-bit integers, kept
// exact (a float keeps integers only up to 2^24).
struct RecordValue {
    int32_t tag = 0;
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

// The stored string: one exact-size buffer with a terminating 0 for a non-empty text, the
// shared empty buffer otherwise.
struct VariantText {
    char* begin;
    char* end;
    char* capacityEnd;
    uintptr_t allocator;  // unused: every buffer comes from the allocator stack
};

// The callbacks of the four stored value types.
struct Int32ValueOps {
    static void Copy(void* destination, const void* source);
    static uint64_t Hash(const void* value);
    static void Destroy(void*) {}
};
struct Int64ValueOps {
    static void Copy(void* destination, const void* source);
    static uint64_t Hash(const void* value);
    static void Destroy(void*) {}
};
struct TextValueOps {
    static void Copy(void* destination, const void* source);
    // 32-bit FNV-1 of the bytes up to the first 0 byte.
    static uint64_t Hash(const void* value);
    static void Destroy(void* value);
};
struct TaggedVectorValueOps {
    static void Copy(void* destination, const void* source);
    static uint64_t Hash(const void* value);
    static void Destroy(void*) {}
};
struct RecordValueOps {
    static void Copy(void* destination, const void* source);
    static uint64_t Hash(const void* value);
    static void Destroy(void*) {}
};

class VariantStorage {
public:
    static constexpr size_t kInlineBytes = 32;

    VariantStorage() = default;
    ~VariantStorage() { Destroy(); }
    VariantStorage(const VariantStorage& other) { CopyFrom(other); }
    VariantStorage& operator=(const VariantStorage& other);
    VariantStorage(VariantStorage&& other) noexcept { Swap(other); }
    VariantStorage& operator=(VariantStorage&& other) noexcept;

    // Each replaces the value: the new storage is complete before the old one is released.
    void SetInt(int32_t value);
    void SetInt64(int64_t value);
    void SetText(const char* bytes, size_t count);
    void SetVector(const VectorValue& value);
    void SetRecord(const RecordValue& value);
    // A value of another trivially copyable type with its own callbacks (a destroy routine that
    // releases what the value owns, for example).
    template <typename T>
    void SetCustom(const T& value, ValueCopyFn copy, ValueHashFn hash, ValueDestroyFn destroy)
    {
        static_assert(sizeof(T) <= kInlineBytes && alignof(T) <= 8 && std::is_trivially_copyable_v<T>);
        VariantStorage fresh;
        fresh.m_typeId = StoredTypeId<T>();
        fresh.m_copy = copy;
        fresh.m_hash = hash;
        fresh.m_destroy = destroy;
        std::memcpy(fresh.m_bytes, &value, sizeof(T));
        Swap(fresh);
    }
    // Back to the empty storage, releasing the value.
    void Reset();

    void Swap(VariantStorage& other) noexcept;

    int32_t TypeId() const { return m_typeId; }
    bool Empty() const { return m_typeId == kEmptyStorageTypeId; }
    ValueCopyFn CopyCallback() const { return m_copy; }
    ValueHashFn HashCallback() const { return m_hash; }
    ValueDestroyFn DestroyCallback() const { return m_destroy; }
    const void* Bytes() const { return m_bytes; }
    // 0 for the empty storage.
    uint64_t Hash() const { return m_hash != nullptr ? m_hash(m_bytes) : 0; }

    template <typename T>
    bool Holds() const
    {
        return m_typeId == StoredTypeId<T>();
    }
    template <typename T>
    const T& As() const
    {
        return *reinterpret_cast<const T*>(m_bytes);
    }

private:
    void CopyFrom(const VariantStorage& other);
    void Destroy();
    template <typename T>
    void Install(ValueCopyFn copy, ValueHashFn hash, ValueDestroyFn destroy);

    int32_t m_typeId = kEmptyStorageTypeId;
    ValueCopyFn m_copy = nullptr;
    ValueHashFn m_hash = nullptr;
    ValueDestroyFn m_destroy = nullptr;
    alignas(8) unsigned char m_bytes[kInlineBytes] = {};
};

class Variant {
public:
    Variant() = default;
    Variant(const Variant& other) { Assign(other); }
    Variant& operator=(const Variant& other)
    {
        Assign(other);
        return *this;
    }
    Variant(Variant&& other) noexcept { Swap(other); }
    Variant& operator=(Variant&& other) noexcept;

    // The shared Variant without a value.
    static const Variant& EmptyValue();

    const ValueKind* Kind() const { return m_kind; }
    bool HasValue() const { return m_kind != nullptr; }
    const VariantStorage& Storage() const { return m_storage; }

    void SetInt(int32_t value);
    void SetInt64(int64_t value);
    // A copy of the text up to its 0 byte.
    void AssignCString(const char* text);
    // A copy of the byte range, zero bytes included.
    void AssignStringView(std::string_view text);
    // The same operation under the names the script code uses.
    void AssignStringCopy(std::string_view text) { AssignStringView(text); }
    void AssignString(std::string_view text) { AssignStringView(text); }
    void AssignVector(const VectorValue& value);
    // Under the record kind, like AssignVector, with the integers kept exact.
    void AssignRecord(const RecordValue& value);
    // A value of another type (VariantStorage::SetCustom); the kind token is left as it is.
    template <typename T>
    void AssignCustom(const T& value, ValueCopyFn copy, ValueHashFn hash, ValueDestroyFn destroy)
    {
        m_storage.SetCustom(value, copy, hash, destroy);
    }
    // The same under its own kind token (a kind besides the four, such as the world point).
    template <typename T>
    void AssignCustom(const ValueKind* kind, const T& value, ValueCopyFn copy, ValueHashFn hash,
                      ValueDestroyFn destroy)
    {
        m_storage.SetCustom(value, copy, hash, destroy);
        m_kind = kind;
    }
    // Token and a copy of the value through the source's copy callback; safe on itself.
    void Assign(const Variant& source);
    void Reset();
    void Swap(Variant& other) noexcept;

    // The value when the storage holds that type; 0, "" or a zero vector otherwise. A vector
    // and a record read as each other: a record's integers as floats, a vector's floats
    // truncated toward zero (NaN 0, values beyond the range its nearest end).
    int32_t AsInt() const;
    int64_t AsInt64() const;
    std::string_view AsString() const;
    VectorValue AsVector() const;
    RecordValue AsRecord() const;

    uint64_t Hash() const { return m_storage.Hash(); }
    // Equal only with the same token and the same value; Variants without a value never are.
    bool operator==(const Variant& other) const;

private:
    const ValueKind* m_kind = nullptr;
    VariantStorage m_storage;
};

}  // namespace mrv
