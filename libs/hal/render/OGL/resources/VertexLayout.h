// How the vertices of a geometry lie in up to eight buffer streams: the attribute list (the
// position in the list is the attribute location everywhere in the HAL), each attribute's
// offset, each stream's stride and the layout hash, plus the registry of built layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hal/render/OGL/device/RenderResource.h"

namespace mrv {

inline constexpr uint32_t kVertexFormatCount = 34;
inline constexpr uint32_t kMaxVertexStreams = 8;
// An attribute with this semantic feeds no input: its array is disabled when bound.
inline constexpr uint32_t kUnusedVertexSemantic = 15;

struct VertexFormatInfo {
    uint32_t componentType;  // GL type passed to glVertexAttribPointer
    uint32_t components;
    uint32_t bytes;
    uint32_t glslType;
};
// Null for formats from 34 on.
const VertexFormatInfo* GetVertexFormatInfo(uint32_t format);

struct VertexAttribute {
    uint32_t stream = 0;
    const char* name = nullptr;  // not copied
    uint32_t format = 0;
    bool normalised = false;
    uint32_t semantic = 0;
    uint32_t semanticIndex = 0;
    uint32_t hash = 0;
};

class VertexLayout : public RenderResource {
public:
    VertexLayout() = default;
    ~VertexLayout();

    // False (and nothing changed) for an unknown format or a stream from 8 on.
    bool CopyFrom(const VertexAttribute* attributes, uint32_t count);
    // Back to the state without device objects; the attribute list stays.
    void Reset();

    bool operator==(const VertexLayout& other) const;
    bool operator!=(const VertexLayout& other) const { return !(*this == other); }

    std::vector<VertexAttribute> m_attributes;
    std::vector<uint32_t> m_offsets;
    uint32_t m_strides[kMaxVertexStreams] = {};
    uint32_t m_streamCount = 0;
    uint32_t m_hash = 0;
};

// The layouts in use, by hash; does not own them.
class VertexLayoutRegistry {
public:
    explicit VertexLayoutRegistry(uint32_t capacity);

    // The layout registered under the hash (the first one stays), else this one.
    VertexLayout* Add(VertexLayout* layout);
    void Remove(const VertexLayout* layout);
    VertexLayout* Find(uint32_t hash) const;
    size_t GetCapacity() const { return m_entries.capacity(); }

    // Creates the registry with `capacity` entries reserved when there is none.
    static VertexLayoutRegistry* Instance(const uint32_t& capacity);
    static VertexLayoutRegistry* Get();
    static void Destroy();

private:
    struct Entry {
        uint32_t key;
        VertexLayout* layout;
    };
    std::vector<Entry> m_entries;
};

}  // namespace mrv
