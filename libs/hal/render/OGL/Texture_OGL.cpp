// GL textures: storage, sampler application and deletion.
#include "hal/render/OGL/Texture_OGL.h"

#include <algorithm>

#include "hal/render/OGL/GLApi.h"
#include "hal/render/OGL/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Creates 2-D texture storage, applies sampler states to it and deletes it, all through direct GL
// calls. CreateGL allocates the levels and then sends the default sampler through
// OverrideSamplerState, which looks up this table and skips states equal to the texture's shadow.
// The context generation stored at creation later tells DeleteGL whether the name still exists.
// Calls that touch GL need the render thread, and sampler changes need the texture bound on the
// active unit.
constexpr SamplerFilter kFilters[17] = {
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, false}, {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, false},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, false},  {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, false},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, false},  {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, false},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, false},   {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, false},
    {GL_LINEAR, GL_LINEAR, false},
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, true},  {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, true},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, true},   {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, true},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, true},   {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, true},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, true},    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
};

}  // namespace

// Entries 9 to 16 repeat 0 to 7 with comparison on; entry 8 has no such twin. An index of 17 or
// more falls back to entry 7, linear in every respect without comparison.
const SamplerFilter& GetSamplerFilter(uint32_t index) { return kFilters[index < 17 ? index : 7]; }

void GLMinFilterForLevels(uint32_t& filter, int32_t levels) {
    if (levels != 1) {
        return;
    }
    if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR) {
        filter = GL_NEAREST;
    } else if (filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR) {
        filter = GL_LINEAR;
    }
}

Texture_OGL::Texture_OGL(const char* name, uint32_t target) : m_name(name ? name : ""), m_target(target) {
    if (const DefaultRenderStates* defaults = GetDefaultRenderStates()) {
        m_samplerShadow = defaults->m_defaultSampler;
    }
}

// Deletes no GL name: the owner calls DeleteGL or takes the name over before the object goes.
Texture_OGL::~Texture_OGL() = default;

void Texture_OGL::OverrideSamplerState(const SamplerState* sampler) const {
    if (!sampler || !m_glName || *sampler == m_samplerShadow) {
        return;
    }
    const SamplerFilter& f = GetSamplerFilter(sampler->m_filter);
    uint32_t minFilter = f.minFilter;
    GLMinFilterForLevels(minFilter, m_desc.levels);
    gl.TexParameteri(m_target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.TexParameteri(m_target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(f.magFilter));
    gl.TexParameteri(m_target, GL_TEXTURE_WRAP_S, static_cast<GLint>(sampler->m_wrapS));
    gl.TexParameteri(m_target, GL_TEXTURE_WRAP_T, static_cast<GLint>(sampler->m_wrapT));
    gl.TexParameteri(m_target, GL_TEXTURE_COMPARE_MODE, f.compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    // The function is sent only while comparison is on. Turning it on later changes m_filter, so
    // the states differ and the function is sent then.
    if (f.compare) {
        gl.TexParameteri(m_target, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(sampler->m_compareFunc));
    }
    m_samplerShadow = *sampler;
}

void Texture_OGL::DeleteGL() {
    if (m_glName) {
        if (NamesAreLive(m_generation)) {
            gl.DeleteTextures(1, &m_glName);
        }
        m_glName = 0;
    }
}

Texture2D_OGL::Texture2D_OGL(const char* name) : Texture_OGL(name, GL_TEXTURE_2D) {}

Texture2D_OGL::~Texture2D_OGL() = default;

bool Texture2D_OGL::CreateGL(const TextureDesc& desc, const void* data) {
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    // Rejected before DeleteGL, so a bad description leaves an existing texture as it was.
    if (!info || desc.format == 0 || desc.width <= 0 || desc.height <= 0) {
        return false;
    }
    // Drops errors left by earlier calls, so the check at the end reports only this creation.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    DeleteGL();
    m_desc = desc;
    m_desc.levels = std::max(desc.levels, 1);
    gl.GenTextures(1, &m_glName);
    // Bypasses the state shadow and leaves the texture bound; the caller restores the binding, as
    // RenderTarget_OGL::BuildGL does.
    gl.BindTexture(GL_TEXTURE_2D, m_glName);
    int32_t w = desc.width, h = desc.height;
    for (int32_t level = 0; level < m_desc.levels; ++level) {
        if (info->compressed) {
            const uint32_t size = GetImageDataSize(w, h, static_cast<PixelFormat>(desc.format));
            gl.CompressedTexImage2D(GL_TEXTURE_2D, level, info->internalFormat, w, h, 0, static_cast<GLsizei>(size),
                                    level == 0 ? data : nullptr);
        } else {
            gl.TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info->internalFormat), w, h, 0, info->format,
                          info->type, level == 0 ? data : nullptr);
        }
        // Halves each side but never below 1: 8x2 gives 4x1, 2x1, then 1x1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    // Four levels give a maximum of 3. GL's larger default would make a shorter chain incomplete
    // for mipmapped filters.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, m_desc.levels - 1);
    m_samplerShadow = SamplerState();
    m_samplerShadow.m_filter = 0xFFFFFFFFu;  // nothing applied yet: the next override applies
    const SamplerState defaultSampler =
        GetDefaultRenderStates() ? GetDefaultRenderStates()->m_defaultSampler : SamplerState();
    OverrideSamplerState(&defaultSampler);
    // Set before the error check, because the DeleteGL call on failure relies on it.
    m_generation = GetContextGeneration();
    const bool ok = gl.GetError() == GL_NO_ERROR;
    if (!ok) {
        DeleteGL();
    }
    return ok;
}

}  // namespace mrv
