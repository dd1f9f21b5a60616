// Vertex layouts, the attribute format table and the layout registry.
#include "hal/render/OGL/resources/VertexLayout.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mrv {

namespace {

// Turns an attribute list into byte offsets, stream strides and a hash, and keeps built layouts
// findable by that hash. CopyFrom checks formats and streams, takes attribute sizes from the
// format table and ends by mixing the results into m_hash. The registry holds raw pointers sorted
// on that hash, so a layout has to be filled before Add and taken out with Remove before Reset or
// destruction clears the hash.
#define MRV_VERTEX_FORMATS(X)                                                                           \
    X(GL_FLOAT, 1, 4, GL_FLOAT) X(GL_FLOAT, 2, 8, GL_FLOAT_VEC2) X(GL_FLOAT, 3, 12, GL_FLOAT_VEC3)       \
    X(GL_FLOAT, 4, 16, GL_FLOAT_VEC4) X(GL_UNSIGNED_INT, 1, 4, GL_FLOAT) X(GL_BYTE, 1, 1, GL_FLOAT)     \
    X(GL_BYTE, 2, 2, GL_FLOAT_VEC2) X(GL_BYTE, 3, 3, GL_FLOAT_VEC3) X(GL_BYTE, 4, 4, GL_FLOAT_VEC4)     \
    X(GL_UNSIGNED_BYTE, 1, 1, GL_FLOAT) X(GL_UNSIGNED_BYTE, 2, 2, GL_FLOAT_VEC2)                        \
    X(GL_UNSIGNED_BYTE, 3, 3, GL_FLOAT_VEC3) X(GL_UNSIGNED_BYTE, 4, 4, GL_FLOAT_VEC4)                   \
    X(GL_SHORT, 1, 2, GL_FLOAT) X(GL_SHORT, 2, 4, GL_FLOAT_VEC2) X(GL_SHORT, 3, 6, GL_FLOAT_VEC3)       \
    X(GL_SHORT, 4, 8, GL_FLOAT_VEC4) X(GL_UNSIGNED_SHORT, 1, 2, GL_FLOAT)                               \
    X(GL_UNSIGNED_SHORT, 2, 4, GL_FLOAT_VEC2) X(GL_UNSIGNED_SHORT, 3, 6, GL_FLOAT_VEC3)                 \
    X(GL_UNSIGNED_SHORT, 4, 8, GL_FLOAT_VEC4) X(GL_UNSIGNED_BYTE, 4, 4, GL_FLOAT_VEC4)                  \
    X(GL_SHORT, 2, 4, GL_FLOAT_VEC2) X(GL_SHORT, 4, 8, GL_FLOAT_VEC4)                                   \
    X(GL_UNSIGNED_SHORT, 2, 4, GL_FLOAT_VEC2) X(GL_UNSIGNED_SHORT, 4, 8, GL_FLOAT_VEC4)                 \
    X(GL_HALF_FLOAT, 2, 4, GL_FLOAT_VEC2) X(GL_HALF_FLOAT, 4, 8, GL_FLOAT_VEC4)                         \
    X(GL_FLOAT, 9, 36, GL_FLOAT_MAT3) X(GL_FLOAT, 16, 64, GL_FLOAT_MAT4)                                \
    X(GL_UNSIGNED_INT, 1, 4, GL_UNSIGNED_INT) X(GL_UNSIGNED_INT, 2, 8, GL_UNSIGNED_INT_VEC2)            \
    X(GL_UNSIGNED_INT, 3, 12, GL_UNSIGNED_INT_VEC3) X(GL_UNSIGNED_INT, 4, 16, GL_UNSIGNED_INT_VEC4)

// A row's position is its format number, so rows may not be reordered or merged, even equal ones:
// 12 and 21 both describe four unsigned bytes. Stored and shader types can differ: format 4 is an
// unsigned int read as a float, while format 30 stays an integer.
constexpr VertexFormatInfo kFormats[] = {
#define MRV_VF_ROW(type, n, bytes, glsl) {type, n, bytes, glsl},
    MRV_VERTEX_FORMATS(MRV_VF_ROW)
#undef MRV_VF_ROW
};
// GetVertexFormatInfo checks its range against the constant, so a table shorter than it would be
// read past its end.
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == kVertexFormatCount);

constexpr uint32_t kGolden = 0x9E3779B9u;
// The shifts of the running value make the result depend on call order, so the same values mixed
// in another order normally give another hash. Unsigned overflow simply wraps.
void Combine(uint32_t& h, uint32_t v) { h ^= v + kGolden + (h << 6) + (h >> 2); }

// strcmp may not be given null, so a missing name is handled first and equals only another missing
// name.
bool SameName(const char* a, const char* b) {
    if (!a || !b) {
        return a == b;
    }
    return std::strcmp(a, b) == 0;
}

std::unique_ptr<VertexLayoutRegistry> g_registry;

}  // namespace

const VertexFormatInfo* GetVertexFormatInfo(uint32_t format) {
    return format < kVertexFormatCount ? &kFormats[format] : nullptr;
}

VertexLayout::~VertexLayout() {
    // The header's destructor records the address when this happens off the render thread.
    std::fill(std::begin(m_strides), std::end(m_strides), 0u);
    m_streamCount = 0;
    m_hash = 0;
}

// Attributes of one stream must be adjacent in the list, because each change of stream starts that
// stream's stride again at 0. Example: formats 2 (12 bytes) and 12 (4 bytes) on stream 0, then
// format 1 (8 bytes) on stream 1, give offsets 0, 12, 0, strides 16 and 8, and a stream count of
// 2.
bool VertexLayout::CopyFrom(const VertexAttribute* attributes, uint32_t count) {
    // The whole list is checked before the first write; the loops below index kFormats and
    // m_strides without checking again.
    for (uint32_t i = 0; i < count; ++i) {
        if (!GetVertexFormatInfo(attributes[i].format) || attributes[i].stream >= kMaxVertexStreams) {
            return false;
        }
    }
    m_attributes.assign(attributes, attributes + count);
    m_offsets.assign(count, 0u);
    m_streamCount = 0;
    // No stream has the number -1, so the first attribute opens its stream even when that is
    // stream 0.
    int64_t previous = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = m_attributes[i].stream;
        if (static_cast<int64_t>(s) != previous) {
            m_strides[s] = 0;
            ++m_streamCount;
        }
        // The stride summed so far is where this attribute starts; attributes are packed without
        // padding.
        m_offsets[i] = m_strides[s];
        m_strides[s] += kFormats[m_attributes[i].format].bytes;
        previous = s;
    }
    uint32_t h = count + kGolden;
    for (const VertexAttribute& a : m_attributes) {
        // The attribute's hash is taken as the caller supplied it, not computed from the fields
        // here.
        Combine(h, a.hash);
    }
    for (uint32_t o : m_offsets) {
        Combine(h, o);
    }
    Combine(h, m_streamCount);
    for (uint32_t s = 0; s < m_streamCount && s < kMaxVertexStreams; ++s) {
        Combine(h, m_strides[s]);
    }
    m_hash = h;
    return true;
}

// The offsets stay as well, but strides and hash are gone until CopyFrom runs again.
void VertexLayout::Reset() {
    if (m_tracked) {
        NoteDestroyed();
    }
    std::fill(std::begin(m_strides), std::end(m_strides), 0u);
    m_streamCount = 0;
    m_hash = 0;
}

// Compares contents rather than hashes: names by their text, since equal names may sit at
// different addresses, and the attributes' own hash fields not at all.
bool VertexLayout::operator==(const VertexLayout& o) const {
    if (m_streamCount != o.m_streamCount || !std::equal(std::begin(m_strides), std::end(m_strides), o.m_strides) ||
        m_attributes.size() != o.m_attributes.size()) {
        return false;
    }
    for (size_t i = 0; i < m_attributes.size(); ++i) {
        const VertexAttribute& a = m_attributes[i];
        const VertexAttribute& b = o.m_attributes[i];
        if (a.stream != b.stream || !SameName(a.name, b.name) || a.format != b.format ||
            a.normalised != b.normalised || a.semantic != b.semantic || a.semanticIndex != b.semanticIndex) {
            return false;
        }
    }
    return m_offsets == o.m_offsets;
}

VertexLayoutRegistry::VertexLayoutRegistry(uint32_t capacity) { m_entries.reserve(capacity); }

// Callers must go on with the returned pointer, which may be an earlier layout with the same hash.
// lower_bound gives the place that keeps the entries sorted, as the binary searches in Remove and
// Find require.
VertexLayout* VertexLayoutRegistry::Add(VertexLayout* layout) {
    if (!layout) {
        return nullptr;
    }
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), layout->m_hash,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    if (it != m_entries.end() && it->key == layout->m_hash) {
        if (it->layout) {
            return it->layout;
        }
        it->layout = layout;
        return layout;
    }
    m_entries.insert(it, Entry{layout->m_hash, layout});
    return layout;
}

// Searches by the layout's present m_hash, so it has to run while that is still the value Add saw.
void VertexLayoutRegistry::Remove(const VertexLayout* layout) {
    if (!layout) {
        return;
    }
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), layout->m_hash,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    if (it != m_entries.end() && it->key == layout->m_hash && it->layout) {
        m_entries.erase(it);
    }
}

VertexLayout* VertexLayoutRegistry::Find(uint32_t hash) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                               [](const Entry& e, uint32_t k) { return e.key < k; });
    // lower_bound stops at the first key not below the hash, which may be a larger one, hence the
    // equality test.
    return it != m_entries.end() && it->key == hash ? it->layout : nullptr;
}

VertexLayoutRegistry* VertexLayoutRegistry::Instance(const uint32_t& capacity) {
    if (!g_registry) {
        g_registry = std::make_unique<VertexLayoutRegistry>(capacity);
    }
    return g_registry.get();
}

VertexLayoutRegistry* VertexLayoutRegistry::Get() { return g_registry.get(); }

void VertexLayoutRegistry::Destroy() {
    // Get returns null from here on. Only the entries are freed; the layouts belong to others.
    std::unique_ptr<VertexLayoutRegistry> old = std::move(g_registry);
}

}  // namespace mrv
