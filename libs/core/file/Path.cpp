// Path storage and splitting.
#include "core/file/Path.h"

#include <utility>

namespace mrv {

// Stores text either in the array inside the object or in a heap block it owns; m_data points at
// whichever is in use, and only a heap block is ever deleted. Growth goes through Reserve, and the
// text stays zero-terminated after each change. Assign and += accept text that lies inside the
// path itself. The splitting functions scan backwards for the last separator and return new paths.
Path::Path(Path&& other) noexcept : Path()
{
    *this = std::move(other);
}

Path::~Path()
{
    if (m_data != m_inline) {
        delete[] m_data;
    }
}

Path& Path::operator=(const Path& other)
{
    if (this != &other) {
        Assign(other.c_str(), other.size());
    }
    return *this;
}

Path& Path::operator=(Path&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    // A heap block can change owner, but inline text must be copied, as its address lies within
    // other.
    if (other.m_data != other.m_inline) {
        if (m_data != m_inline) {
            delete[] m_data;
        }
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        // Must precede the terminator written below, which would otherwise cut off the text just
        // taken over.
        other.m_data = other.m_inline;
        other.m_capacity = kInlineRoom;
    } else {
        Assign(other.m_data, other.m_size);
    }
    other.m_size = 0;
    other.m_data[0] = '\0';
    return *this;
}

void Path::Reserve(size_t length)
{
    if (length + 1 <= m_capacity) {
        return;
    }
    // length leaves out the terminator: 259 still fits in 260 bytes, 260 doubles the room to 520,
    // and 600 needs more than that and gets 601.
    size_t capacity = m_capacity * 2;
    if (capacity < length + 1) {
        capacity = length + 1;
    }
    char* block = new char[capacity];
    std::memcpy(block, m_data, m_size + 1);
    if (m_data != m_inline) {
        delete[] m_data;
    }
    m_data = block;
    m_capacity = capacity;
}

void Path::Assign(const char* text, size_t length)
{
    if (text == nullptr) {
        length = 0;
    }
    // text may point into this path.
    if (length + 1 > m_capacity) {
        // Built aside so the old storage stays valid while text is read. The copy is on the heap
        // here, so the move takes its block and doesn't call Assign again.
        Path copy;
        copy.Reserve(length);
        std::memcpy(copy.m_data, text, length);
        copy.m_data[length] = '\0';
        copy.m_size = length;
        *this = std::move(copy);
        return;
    }
    if (length != 0) {
        // memmove, because text may overlap the destination.
        std::memmove(m_data, text, length);
    }
    m_data[length] = '\0';
    m_size = length;
}

Path& Path::operator+=(const char* text)
{
    if (text == nullptr) {
        return *this;
    }
    const size_t n = std::strlen(text);
    if (text >= m_data && text < m_data + m_capacity) {
        // Reserve may free the block that text points into, so the characters are saved first.
        const std::string copy(text, n);
        Reserve(m_size + n);
        std::memcpy(m_data + m_size, copy.data(), n);
    } else {
        Reserve(m_size + n);
        std::memcpy(m_data + m_size, text, n);
    }
    m_size += n;
    m_data[m_size] = '\0';
    return *this;
}

Path& Path::Append(const char* component)
{
    if (m_size != 0 && m_data[m_size - 1] != '/' && m_data[m_size - 1] != '\\') {
        *this += "/";
    }
    return *this += component;
}

Path Path::Join(const Path& base, const char* name)
{
    Path result(base);
    result.Append(name);
    return result;
}

namespace {

inline bool IsSplitSeparator(char c) { return c == '/' || c == ':' || c == '\\'; }

}  // namespace

Path GetParentPath(const Path& path)
{
    // Stops at index 1: "/a/b" gives "/a", while "/a" gives an empty path.
    for (size_t i = path.size(); i-- > 1;) {
        if (IsSplitSeparator(path[i])) {
            return Path(path.c_str(), i);
        }
    }
    return Path();
}

Path GetFileName(const Path& path)
{
    // Index 0 counts here, so "/a" gives "a"; a path ending in a separator gives an empty name.
    for (size_t i = path.size(); i-- > 0;) {
        if (IsSplitSeparator(path[i])) {
            return Path(path.c_str() + i + 1);
        }
    }
    return path;
}

}  // namespace mrv
