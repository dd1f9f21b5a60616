// Variant storage callbacks, assignments and equality.
#include "client/values/Variant.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "client/values/ValueKind.h"
#include "client/values/WorldPoint.h"
#include "heap/NewCustom.h"

namespace mrv {

namespace {

// The first id handed out is one above this start, so no stored type gets 1000, the id of the
// empty storage.
std::atomic<int32_t> g_storedTypeCounter{1001};

// The buffer of every empty text: one 0 byte, capacity one byte, never freed or written.
char g_emptyText[1] = {0};

// The caller owns the block and gives it back through TextValueOps::Destroy. For "abc" the block
// has 4 bytes, end is begin + 3 and capacityEnd is begin + 4. With a count of 0, bytes is not
// read.
VariantText MakeText(const char* bytes, size_t count)
{
    if (count == 0) {
        return {g_emptyText, g_emptyText, g_emptyText + 1, 0};
    }
    char* block = static_cast<char*>(AllocateSequence(count + 1, kDefaultNewAlignment));
    std::memcpy(block, bytes, count);
    block[count] = 0;
    return {block, block + count, block + count + 1, 0};
}

// Truncated toward zero, in range for any float.
int64_t TruncateToInt64(float value)
{
    // Only NaN differs from itself. It passes both range checks below, and casting it to an
    // integer is undefined, so it is caught first.
    if (!(value == value)) return 0;
    if (value >= 9.2233720368547758e18f) return INT64_MAX;
    if (value <= -9.2233720368547758e18f) return INT64_MIN;
    return int64_t(value);
}

// Truncated toward zero; NaN gives 0 and values beyond the range its nearest end.
int32_t FloatToInt32(float value)
{
    if (!(value == value)) return 0;
    // 2^31 is exact as a float while INT32_MAX is not, so comparing with >= 2^31 catches every
    // positive value whose cast would overflow.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// fetch_add returns the old count, hence the + 1. Relaxed order is enough because callers need
// distinct numbers, not an ordering of other memory.
int32_t AllocateStoredTypeId() { return g_storedTypeCounter.fetch_add(1, std::memory_order_relaxed) + 1; }

void Int32ValueOps::Copy(void* destination, const void* source) { std::memcpy(destination, source, 4); }
uint64_t Int32ValueOps::Hash(const void* value)
{
    int32_t v;
    std::memcpy(&v, value, 4);
    // Sign-extended: -1 hashes to 64 one bits, not to 0xFFFFFFFF.
    return uint64_t(int64_t(v));
}

void Int64ValueOps::Copy(void* destination, const void* source) { std::memcpy(destination, source, 8); }
uint64_t Int64ValueOps::Hash(const void* value)
{
    uint64_t v;
    std::memcpy(&v, value, 8);
    return v;
}

// Builds a new text in raw bytes and releases nothing there, so the destination must not own a
// buffer. The length comes from the pointers, which keeps zero bytes inside the text.
void TextValueOps::Copy(void* destination, const void* source)
{
    const VariantText& from = *static_cast<const VariantText*>(source);
    new (destination) VariantText(MakeText(from.begin, size_t(from.end - from.begin)));
}

uint64_t TextValueOps::Hash(const void* value)
{
    const VariantText& text = *static_cast<const VariantText*>(value);
    uint32_t h = 0x811C9DC5u;
    // Texts that differ only after a 0 byte share a hash, though operator== compares their full
    // length. Equal texts still hash alike.
    for (const char* p = text.begin; p != text.end && *p != 0; ++p) {
        h = (h * 16777619u) ^ uint8_t(*p);
    }
    return h;
}

void TextValueOps::Destroy(void* value)
{
    VariantText& text = *static_cast<VariantText*>(value);
    // The shared empty buffer is static memory and must not reach ReleaseSequence.
    if (text.begin != g_emptyText) {
        ReleaseSequence(text.begin);
    }
}

void TaggedVectorValueOps::Copy(void* destination, const void* source) { std::memcpy(destination, source, 16); }

uint64_t TaggedVectorValueOps::Hash(const void* value)
{
    VectorValue v;
    std::memcpy(&v, value, 16);
    const int64_t hx = TruncateToInt64(v.x * 73856096.0f);
    const int64_t hy = TruncateToInt64(v.y * 19349652.0f);
    const int64_t hz = TruncateToInt64(v.z * 83492792.0f);
    // Only the two low bits of the tag survive, as bits 30 and 31. Tag 1 with x = 1 and the rest 0
    // gives 73856096 | 0x40000000 = 1147597920.
    const uint32_t tagBits = uint32_t(v.tag) << 30;
    return uint64_t(hx ^ hy ^ hz) | uint64_t(tagBits);
}

// The copy is complete before the swap, so assigning a storage to itself works. The old value is
// released when fresh goes out of scope.
VariantStorage& VariantStorage::operator=(const VariantStorage& other)
{
    VariantStorage fresh(other);
    Swap(fresh);
    return *this;
}

VariantStorage& VariantStorage::operator=(VariantStorage&& other) noexcept
{
    if (this != &other) {
        // Going through taken leaves other empty and releases the old value here; a single swap
        // would hand the old value to other instead.
        VariantStorage taken;
        taken.Swap(other);
        Swap(taken);
    }
    return *this;
}

// Meant for a storage that holds nothing yet: the callbacks are overwritten without releasing a
// previous value. An empty source has no copy callback, and the bytes then stay zero.
void VariantStorage::CopyFrom(const VariantStorage& other)
{
    m_typeId = other.m_typeId;
    m_copy = other.m_copy;
    m_hash = other.m_hash;
    m_destroy = other.m_destroy;
    if (other.m_copy != nullptr) {
        other.m_copy(m_bytes, other.m_bytes);
    }
}

// Run by the destructor alone. It leaves the callbacks in place, so a second call would release a
// text buffer twice.
void VariantStorage::Destroy()
{
    if (m_destroy != nullptr) {
        m_destroy(m_bytes);
    }
}

// Sets the type id and callbacks but not the bytes. Callers use it on a fresh storage and fill the
// bytes before swapping, since from here on the destructor runs destroy on them.
template <typename T>
void VariantStorage::Install(ValueCopyFn copy, ValueHashFn hash, ValueDestroyFn destroy)
{
    m_typeId = StoredTypeId<T>();
    m_copy = copy;
    m_hash = hash;
    m_destroy = destroy;
}

void VariantStorage::SetInt(int32_t value)
{
    VariantStorage fresh;
    fresh.Install<int32_t>(Int32ValueOps::Copy, Int32ValueOps::Hash, Int32ValueOps::Destroy);
    std::memcpy(fresh.m_bytes, &value, 4);
    Swap(fresh);
}

void VariantStorage::SetInt64(int64_t value)
{
    VariantStorage fresh;
    fresh.Install<int64_t>(Int64ValueOps::Copy, Int64ValueOps::Hash, Int64ValueOps::Destroy);
    std::memcpy(fresh.m_bytes, &value, 8);
    Swap(fresh);
}

// bytes may point into the text held now, for example a view from AsString: it is copied before
// the old buffer is released.
void VariantStorage::SetText(const char* bytes, size_t count)
{
    VariantStorage fresh;
    fresh.Install<VariantText>(TextValueOps::Copy, TextValueOps::Hash, TextValueOps::Destroy);
    new (fresh.m_bytes) VariantText(MakeText(bytes, count));
    Swap(fresh);
}

void RecordValueOps::Copy(void* destination, const void* source) { std::memcpy(destination, source, 16); }

uint64_t RecordValueOps::Hash(const void* value)
{
    RecordValue r;
    std::memcpy(&r, value, 16);
    uint64_t h = 0xCBF29CE484222325ull;
    // Mixes whole 32-bit words, not bytes, xor first and multiply second. The cast to uint32_t
    // keeps a negative word from setting the upper half.
    for (const int32_t word : {r.tag, r.first, r.second, r.third}) {
        h = (h ^ uint32_t(word)) * 0x100000001B3ull;
    }
    return h;
}

void VariantStorage::SetRecord(const RecordValue& value)
{
    VariantStorage fresh;
    fresh.Install<RecordValue>(RecordValueOps::Copy, RecordValueOps::Hash, RecordValueOps::Destroy);
    std::memcpy(fresh.m_bytes, &value, 16);
    Swap(fresh);
}

void VariantStorage::SetVector(const VectorValue& value)
{
    VariantStorage fresh;
    fresh.Install<VectorValue>(TaggedVectorValueOps::Copy, TaggedVectorValueOps::Hash, TaggedVectorValueOps::Destroy);
    std::memcpy(fresh.m_bytes, &value, 16);
    Swap(fresh);
}

void VariantStorage::Reset()
{
    VariantStorage fresh;
    Swap(fresh);
}

// Moves the inline bytes raw, without callbacks, so ownership of a text buffer goes with its
// pointers. A stored value must therefore not hold pointers into its own bytes.
void VariantStorage::Swap(VariantStorage& other) noexcept
{
    std::swap(m_typeId, other.m_typeId);
    std::swap(m_copy, other.m_copy);
    std::swap(m_hash, other.m_hash);
    std::swap(m_destroy, other.m_destroy);
    unsigned char bytes[kInlineBytes];
    std::memcpy(bytes, m_bytes, kInlineBytes);
    std::memcpy(m_bytes, other.m_bytes, kInlineBytes);
    std::memcpy(other.m_bytes, bytes, kInlineBytes);
}

const Variant& Variant::EmptyValue()
{
    static const Variant empty;
    return empty;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        Variant taken;
        taken.Swap(other);
        Swap(taken);
    }
    return *this;
}

// Storage type and kind token change together. The As readers check the storage type, while
// operator== starts from the token.
void Variant::SetInt(int32_t value)
{
    m_storage.SetInt(value);
    m_kind = GetIntValueKind();
}

void Variant::SetInt64(int64_t value)
{
    m_storage.SetInt64(value);
    m_kind = GetLongValueKind();
}

// strlen needs a non-null, 0-terminated text.
void Variant::AssignCString(const char* text) { AssignStringView(std::string_view(text, std::strlen(text))); }

void Variant::AssignStringView(std::string_view text)
{
    m_storage.SetText(text.data(), text.size());
    m_kind = GetStringValueKind();
}

// Shares its kind token with AssignRecord; only the storage type id tells floats from integers
// afterwards.
void Variant::AssignVector(const VectorValue& value)
{
    m_storage.SetVector(value);
    m_kind = GetRecordValueKind();
}

void Variant::AssignRecord(const RecordValue& value)
{
    m_storage.SetRecord(value);
    m_kind = GetRecordValueKind();
}

// The source is copied before anything here changes; the previous storage leaves with fresh.
void Variant::Assign(const Variant& source)
{
    VariantStorage fresh(source.m_storage);
    m_kind = source.m_kind;
    m_storage.Swap(fresh);
}

void Variant::Reset()
{
    m_kind = nullptr;
    m_storage.Reset();
}

void Variant::Swap(Variant& other) noexcept
{
    std::swap(m_kind, other.m_kind);
    m_storage.Swap(other.m_storage);
}

// No conversion between widths: a Variant set with SetInt64(5) gives 0 here.
int32_t Variant::AsInt() const { return m_storage.Holds<int32_t>() ? m_storage.As<int32_t>() : 0; }
int64_t Variant::AsInt64() const { return m_storage.Holds<int64_t>() ? m_storage.As<int64_t>() : 0; }

// The view points into the stored buffer and is valid only until this Variant is changed or
// destroyed.
std::string_view Variant::AsString() const
{
    if (!m_storage.Holds<VariantText>()) {
        return {};
    }
    const VariantText& text = m_storage.As<VariantText>();
    return {text.begin, size_t(text.end - text.begin)};
}

VectorValue Variant::AsVector() const
{
    if (m_storage.Holds<RecordValue>()) {
        const RecordValue& r = m_storage.As<RecordValue>();
        // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
        return VectorValue{r.tag, float(r.first), float(r.second), float(r.third)};
    }
    return m_storage.Holds<VectorValue>() ? m_storage.As<VectorValue>() : VectorValue{};
}

RecordValue Variant::AsRecord() const
{
    if (m_storage.Holds<RecordValue>()) {
        return m_storage.As<RecordValue>();
    }
    if (m_storage.Holds<VectorValue>()) {
        const VectorValue& v = m_storage.As<VectorValue>();
        return RecordValue{v.tag, FloatToInt32(v.x), FloatToInt32(v.y), FloatToInt32(v.z)};
    }
    return RecordValue{};
}

bool Variant::operator==(const Variant& other) const
{
    // Kinds are compared by address. A Variant without a value is not even equal to itself.
    if (m_kind != other.m_kind || m_kind == nullptr) {
        return false;
    }
    if (m_kind == GetIntValueKind()) {
        return AsInt() == other.AsInt();
    }
    if (m_kind == GetLongValueKind()) {
        return AsInt64() == other.AsInt64();
    }
    if (m_kind == GetStringValueKind()) {
        return AsString() == other.AsString();
    }
    // With a record on either side both are compared as integers, so a vector with x = 2.5 equals
    // a record whose first is 2, given equal tags and other parts.
    if (m_kind == GetRecordValueKind() && (m_storage.Holds<RecordValue>() || other.m_storage.Holds<RecordValue>())) {
        const RecordValue a = AsRecord();
        const RecordValue b = other.AsRecord();
        return a.tag == b.tag && a.first == b.first && a.second == b.second && a.third == b.third;
    }
    // Two vectors compare as floats: 0.0 equals -0.0, and a NaN coordinate makes them unequal.
    if (m_kind == GetRecordValueKind()) {
        const VectorValue a = AsVector();
        const VectorValue b = other.AsVector();
        return a.tag == b.tag && a.x == b.x && a.y == b.y && a.z == b.z;
    }
    if (m_kind == GetWorldPointKind()) {
        WorldPoint a, b;
        return ReadWorldPoint(*this, a) && ReadWorldPoint(other, b) && a == b;
    }
    return false;
}

}  // namespace mrv
