// The growing byte string and its capacity rules.
#include "client/config/ByteString.h"

#include <cstring>
#include <utility>

#include "heap/NewCustom.h"

namespace mrv {

namespace {

// The one buffer every empty string without storage of its own points at; never written.
char g_sharedEmpty[1] = {0};

// Capacities in this file leave out the terminating zero, so the extra byte is added here and
// callers pass the text length alone. A block from here must go back through ReleaseSequence, as
// ReleaseStorage does.
char* AllocateText(size_t capacity)
{
    return static_cast<char*>(AllocateSequence(capacity + 1, kDefaultNewAlignment));
}

}  // namespace

ByteString::ByteString() : m_begin(g_sharedEmpty), m_end(g_sharedEmpty), m_capacityEnd(g_sharedEmpty), m_inline(nullptr)
{
}

// The buffer must already exist when this runs, because its first byte is written;
// InlineByteString ensures that by listing its storage base before ByteString.
ByteString::ByteString(char* inlineBuffer, size_t capacity)
    : m_begin(inlineBuffer), m_end(inlineBuffer), m_capacityEnd(inlineBuffer + capacity), m_inline(inlineBuffer),
      m_inlineCapacity(capacity)
{
    inlineBuffer[0] = 0;
}

ByteString::~ByteString() { ReleaseStorage(); }

// Starting as the shared empty string gives CopyFrom valid pointers to work on; the copy then gets
// a heap block of exactly the source's length.
ByteString::ByteString(const ByteString& other) : ByteString() { CopyFrom(other); }

ByteString& ByteString::operator=(const ByteString& other)
{
    if (this != &other) {
        CopyFrom(other);
    }
    return *this;
}

ByteString::ByteString(ByteString&& other) noexcept : ByteString() { *this = std::move(other); }

ByteString& ByteString::operator=(ByteString&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    if (other.IsSharedEmpty() || other.InInlineBuffer()) {
        // Nothing to take over: copy the text (it fits other's inline room, so it is short).
        CopyFrom(other);
        other.Clear();
        return *this;
    }
    // From here other owns a heap block, which changes hands without copying. This string's
    // m_inline stays as it was, so a later Assign can still return to it.
    ReleaseStorage();
    m_begin = std::exchange(other.m_begin, g_sharedEmpty);
    m_end = std::exchange(other.m_end, g_sharedEmpty);
    m_capacityEnd = std::exchange(other.m_capacityEnd, g_sharedEmpty);
    // A source with a buffer of its own goes back to it, empty and with its full inline capacity,
    // instead of staying on the shared empty buffer.
    if (other.m_inline != nullptr) {
        other.m_begin = other.m_end = other.m_inline;
        other.m_capacityEnd = other.m_inline + other.m_inlineCapacity;
        other.m_inline[0] = 0;
    }
    return *this;
}

bool ByteString::IsSharedEmpty() const { return m_begin == g_sharedEmpty; }

void ByteString::CopyFrom(const ByteString& other)
{
    Assign(other.m_begin, other.Size());
}

void ByteString::Assign(const char* bytes, size_t count)
{
    if (count == 0) {
        Clear();
        return;
    }
    // The shared empty string has capacity 0, so any text with bytes takes this branch and the
    // shared buffer is not written.
    if (count > Capacity()) {
        // A new text asks for exactly its size; the old storage goes only after the copy,
        // since bytes may lie in it.
        const bool useInline = m_inline != nullptr && count <= m_inlineCapacity;
        char* block = useInline ? m_inline : AllocateText(count);
        std::memmove(block, bytes, count);
        ReleaseStorage();
        m_begin = block;
        m_capacityEnd = block + (useInline ? m_inlineCapacity : count);
        m_end = block + count;
        *m_end = 0;
        return;
    }
    // The bytes may overlap this string's own text, hence memmove rather than memcpy.
    std::memmove(m_begin, bytes, count);
    m_end = m_begin + count;
    *m_end = 0;
}

void ByteString::Clear()
{
    m_end = m_begin;
    if (!IsSharedEmpty()) {
        *m_end = 0;
    }
}

void ByteString::PushBack(char c)
{
    if (m_end == m_capacityEnd) {
        const size_t capacity = Capacity();
        // Grow raises the request to at least Size() + 1, which matters at capacity 8: 8 is asked
        // for, 9 is allocated, and the next steps are 18 and 36.
        Grow(capacity < 9 ? 8 : capacity * 2);
    }
    *m_end++ = c;
    *m_end = 0;
}

void ByteString::Append(const char* bytes, size_t count)
{
    if (count == 0) {
        return;
    }
    if (count > size_t(m_capacityEnd - m_end)) {
        // Only the reallocating path needs this check. The nested Append reads from the copy, so
        // it cannot enter this branch again.
        if (bytes >= m_begin && bytes < m_end) {
            // The bytes are this string's own: copy them out of the storage that goes away.
            const ByteString copy(*this);
            Append(copy.m_begin + (bytes - m_begin), count);
            return;
        }
        const size_t capacity = Capacity();
        const size_t needed = Size() + count;
        const size_t grown = capacity < 9 ? 8 : capacity * 2;
        // The larger of the two wins: with capacity 8, length 6 and 10 more bytes, doubling offers
        // only 8, so 16 is allocated.
        Grow(grown > needed ? grown : needed);
    }
    std::memmove(m_end, bytes, count);
    m_end += count;
    *m_end = 0;
}

void ByteString::Grow(size_t capacity)
{
    const size_t needed = Size() + 1;
    Reallocate(capacity > needed ? capacity : needed);
}

void ByteString::Reallocate(size_t capacity)
{
    const size_t size = Size();
    char* block = AllocateText(capacity);
    std::memcpy(block, m_begin, size);
    block[size] = 0;
    // The old block is released only after its text is copied, and while m_begin still points at
    // it.
    ReleaseStorage();
    m_begin = block;
    m_end = block + size;
    m_capacityEnd = block + capacity;
}

void ByteString::SetCapacity(int64_t n)
{
    const size_t size = Size();
    if (n < 0) {
        n = int64_t(size);
    }
    // The cut comes first because Reallocate copies Size() bytes and would overrun a smaller
    // block.
    if (size_t(n) < size) {
        m_end = m_begin + n;
        *m_end = 0;
    }
    if (size_t(n) == Capacity()) {
        return;
    }
    if (n > 0) {
        Reallocate(size_t(n));
        return;
    }
    // Even a string with an inline buffer ends up on the shared one here; a later Assign that fits
    // moves it back inline.
    ReleaseStorage();
    m_begin = m_end = m_capacityEnd = g_sharedEmpty;
}

// Leaves m_begin unchanged, so a caller that goes on using the string must set all three pointers
// afterwards.
void ByteString::ReleaseStorage()
{
    if (!IsSharedEmpty() && m_begin != m_inline) {
        ReleaseSequence(m_begin);
    }
}

}  // namespace mrv
