#include "client/renderer/materials/HALTextureCache.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {

void HALTextureCache::Remove(Recency::iterator entry)
{
    if (m_budgetEnabled) m_remaining += entry->cost;
    m_entries.erase(entry->key);
    m_recency.erase(entry);
}

std::shared_ptr<Texture_OGL> HALTextureCache::Insert(uint64_t key, std::shared_ptr<Texture_OGL> texture)
{
    if (const auto found = m_entries.find(key); found != m_entries.end()) Remove(found->second);
    if (m_budgetEnabled) {
        --m_remaining;
        while (m_remaining < 0 && !m_recency.empty()) Remove(m_recency.begin());
    }
    m_recency.push_back(Entry{key, std::move(texture), 1, m_frame});
    m_entries[key] = std::prev(m_recency.end());
    return m_recency.back().texture;
}

std::shared_ptr<Texture_OGL> HALTextureCache::Find(uint64_t key)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end()) return nullptr;
    m_recency.splice(m_recency.end(), m_recency, found->second);
    found->second->stamp = m_frame;
    return found->second->texture;
}

void HALTextureCache::Age()
{
    ++m_frame;
    for (auto it = m_recency.begin(); it != m_recency.end();) {
        if (m_frame - it->stamp <= kAgeFrames) break;
        const auto next = std::next(it);
        if (it->texture.use_count() <= 1) Remove(it);
        it = next;
    }
}

void HALTextureCache::Clear()
{
    m_recency.clear();
    m_entries.clear();
    m_remaining = kBudget;
}

std::vector<Image> ReadRenderTargetPixels(DeferredRenderContext_OGL& context, RenderTarget_OGL& target)
{
    target.KeepAliveForFrame();
    const Texture_OGL* texture = target.GetColourTexture(0);
    if (!texture || !texture->IsCreated()) return {};
    const uint32_t kind = texture->GetTarget();
    if (kind != GL_TEXTURE_2D && kind != GL_TEXTURE_CUBE_MAP) return {};
    const int32_t width = texture->GetDesc().width;
    const int32_t height = texture->GetDesc().height;
    std::vector<Image> images(kind == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    for (Image& image : images) {
        if (!image.Create(width, height)) return {};
    }
    const bool read = context
                          .ExecuteAndWait([&](DeferredRenderContext_OGL&) {
                              GLint packAlignment = 4;
                              gl.GetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
                              gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
                              if (kind == GL_TEXTURE_2D) {
                                  // Through the target's framebuffer, the previous binding put back.
                                  GLint previous = 0;
                                  gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
                                  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target.GetFramebuffer());
                                  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, images[0].Pixels());
                                  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
                              } else {
                                  // The framebuffer holds one face at a time: each face is read
                                  // from the texture itself.
                                  GLint previous = 0;
                                  gl.GetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
                                  gl.BindTexture(GL_TEXTURE_CUBE_MAP, texture->GetGLName());
                                  for (GLenum face = 0; face < 6; ++face) {
                                      glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA,
                                                    GL_UNSIGNED_BYTE, images[face].Pixels());
                                  }
                                  gl.BindTexture(GL_TEXTURE_CUBE_MAP, GLuint(previous));
                              }
                              gl.PixelStorei(GL_PACK_ALIGNMENT, packAlignment);
                          })
                          .value;
    if (!read) return {};
    return images;
}

}  // namespace mrv
