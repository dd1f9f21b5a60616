// GL textures: creation steps shared by every kind, sampler states and overrides, region
// updates, mipmap generation and release.
#include "hal/render/OGL/resources/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "heap/MemoryOwners.h"
#include "platform/GLContext.h"

namespace mrv {

namespace {

// Process-wide sum of every texture's m_storageBytes. TrackStorage moves it by differences, so it
// stays right only while each texture changes its share through that method.
std::atomic<uint64_t> g_textureStorageBytes{0};
// Counter behind ContentChanges(). Callers compare two readings for equality; the size of the step
// between them means nothing, since one upload may count several times.
std::atomic<uint64_t> g_textureContentChanges{0};

// Only one running total is kept, so all three figures carry the same number.
MemoryFigures TextureStorageFigures(void*) {
    const uint64_t bytes = g_textureStorageBytes.load(std::memory_order_relaxed);
    return MemoryFigures{bytes, bytes, bytes};
}

// The storage of levels 0 to levels - 1 of a texture of target (a level's size halves down to
// 1; a 3-D texture's depth halves too, an array's layers do not; a cube has six faces).
uint64_t StorageBytes(uint32_t target, const TextureDesc& desc, int32_t levels) {
    // Sums the size of each level times its slices, then multiplies by the samples. A 3-D texture
    // of 64 x 32 x 4 has 16 x 8 x 1 at level 2, and at level 3 the depth 4 >> 3 = 0 is raised to
    // 1. An array of 4 layers keeps 4 at each level.
    const PixelFormat format = static_cast<PixelFormat>(desc.format);
    uint64_t total = 0;
    // A count of 0 still charges level 0.
    for (int32_t level = 0; level < std::max(levels, 1); ++level) {
        const int32_t w = std::max(desc.width >> level, 1);
        const int32_t h = std::max(desc.height >> level, 1);
        uint64_t slices = 1;
        if (target == GL_TEXTURE_3D) {
            slices = uint64_t(std::max(desc.depth >> level, 1));
        } else if (target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
            slices = uint64_t(std::max(desc.depth, 1));
        } else if (target == GL_TEXTURE_CUBE_MAP) {
            slices = 6;
        }
        total += uint64_t(GetImageDataSize(w, h, format)) * slices;
    }
    // Sample counts of 0 and 1 both mean one value per pixel; 4 samples take four times the bytes.
    return total * uint64_t(std::max(desc.samples, 1));
}

// In entries 0 to 7, bit 0 of the index chooses linear between levels, bit 1 linear magnification
// and bit 2 linear minification: index 5 is GL_LINEAR_MIPMAP_LINEAR with GL_NEAREST. Entry 8 is
// linear without mipmaps. Entries 9 to 16 repeat 0 to 7 with compare on, so index 14 is index 5
// plus comparison. The order is the meaning of SamplerState::m_filter and must not be rearranged.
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

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// text.
bool Fail(std::string* error, const char* text) {
    if (error) {
        *error = text;
    }
    return false;
}

// The device's main context, when there is one: texture work follows its execute-or-record rule.
DeferredRenderContext_OGL* MainContext() {
    // Null when there is no device or it has no main context; UpdateRegion and Release then work
    // directly on the calling thread.
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}

bool IsMultisampleTarget(uint32_t target) {
    return target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

}  // namespace

// An index of 17 or more falls back to entry 7, linear in all three respects without compare, so
// the table is not read past its end.
const SamplerFilter& GetSamplerFilter(uint32_t index) { return kFilters[index < 17 ? index : 7]; }

// Changes `filter` in place, and only for a count of exactly 1. GL_NEAREST_MIPMAP_LINEAR becomes
// GL_NEAREST, since the part before MIPMAP is the filter within a level; filters without mipmaps
// pass unchanged.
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

// Code here binds textures straight through gl, behind the back of the context's state shadow.
// Without this call afterwards the shadow would name one texture while GL had another bound, and a
// later draw could sample the wrong one. A thread with no context, or one that must record, is
// left alone.
void RestoreActiveTextureBinding() {
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    if (!context || context->MustRecord()) {
        return;
    }
    context->Immediate().m_state.RebindActiveTexture();
}

// Stays false until FinishCreate, so Release does not report the destruction of a texture whose
// creation never got that far.
Texture_OGL::Texture_OGL(const char* name, uint32_t target) : m_name(name ? name : ""), m_target(target) {
    m_tracked = false;
}

// Virtual dispatch no longer reaches derived classes here, and the qualified name makes that
// plain. After an earlier Release the GL name is 0, so nothing is deleted twice.
Texture_OGL::~Texture_OGL() { Texture_OGL::Release(); }

// The result is a level index, normally levels - 1. High anisotropy on a mipmapped 2-D texture
// cuts off more of the smallest levels: with 10 levels and anisotropy 16, log2 is 4, d is 3 and
// the result is 7; anisotropy 8 gives 8, and 4 or less gives the usual 9. The anisotropy comes
// from m_samplerShadow, so the shadow must be current before this is called.
int32_t Texture_OGL::MaxLevelValue(int32_t levels) const {
    int32_t d = 1;
    const RenderDevice_OGL* device = GetRenderDevice();
    if (levels >= 2 && m_target == GL_TEXTURE_2D && device && device->m_hasAnisotropicFiltering) {
        const float a = std::min(m_samplerShadow.m_anisotropy, device->m_maxAnisotropy);
        if (a > 1.0f) {
            const int32_t whole = static_cast<int32_t>(std::floor(a));
            const int32_t log2 = static_cast<int32_t>(std::floor(std::log2(static_cast<double>(whole))));
            // The upper bound keeps d from exceeding the level count, so the result cannot drop
            // below 0 here.
            d = std::max(1, std::min(log2 - 1, levels));
        }
    }
    return levels - d;
}

void Texture_OGL::SetSamplerState(const SamplerState& state, bool force) const {
    // GL keeps no sampler parameters for multisample textures and reports an error when they are
    // set. Without a GL name there is nothing to set them on, and the shadow stays as it was.
    if (m_target == GL_TEXTURE_2D_MULTISAMPLE || m_target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY || !m_glName) {
        return;
    }
    // The shadow stands for what GL holds, so an equal state needs no GL calls. `force` is for a
    // new GL name, whose parameters are GL's defaults whatever the shadow says.
    if (!force && state == m_samplerShadow) {
        return;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    gl.BindTexture(m_target, m_glName);
    const SamplerFilter& f = GetSamplerFilter(state.m_filter);
    uint32_t minFilter = f.minFilter;
    // Uses the real level count, so the filter sent to GL may differ from the table's while the
    // shadow keeps the state as asked.
    GLMinFilterForLevels(minFilter, m_levelCount);
    gl.TexParameteri(m_target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    gl.TexParameteri(m_target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(f.magFilter));
    if (device && device->m_hasAnisotropicFiltering && m_target == GL_TEXTURE_2D) {
        gl.TexParameterf(m_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(state.m_anisotropy, device->m_maxAnisotropy));
    }
    gl.TexParameteri(m_target, GL_TEXTURE_WRAP_S, static_cast<GLint>(state.m_wrapS));
    gl.TexParameteri(m_target, GL_TEXTURE_WRAP_T, static_cast<GLint>(state.m_wrapT));
    // With no device to ask, the feature is taken as present.
    if (!device || device->m_hasTexture3D) {
        gl.TexParameteri(m_target, GL_TEXTURE_WRAP_R, static_cast<GLint>(state.m_wrapR));
    }
    if (m_target == GL_TEXTURE_2D && (!device || (device->m_hasShadowSamplers && device->m_hasDepthTextures))) {
        gl.TexParameteri(m_target, GL_TEXTURE_COMPARE_MODE, f.compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
        gl.TexParameteri(m_target, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(state.m_compareFunc));
    }
    // Must come before the next line: MaxLevelValue reads the anisotropy from the shadow and would
    // otherwise work with the previous sampler's.
    m_samplerShadow = state;
    gl.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, MaxLevelValue(m_levelCount));
    RestoreActiveTextureBinding();
}

void Texture_OGL::ApplySamplerState(const SamplerState& state, bool force) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_samplerOverridden) {
        // GL is not touched during an override; the state waits here and
        // OverrideSamplerState(nullptr) applies it, so the latest request wins.
        m_savedSampler = state;
    } else {
        SetSamplerState(state, force);
    }
}

void Texture_OGL::OverrideSamplerState(const SamplerState* sampler) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_samplerOverridden) {
        if (sampler) {
            // Saved first, because SetSamplerState overwrites the shadow. Ending an override that
            // was never started does nothing.
            m_savedSampler = m_samplerShadow;
            m_samplerOverridden = true;
            SetSamplerState(*sampler, false);
        }
        return;
    }
    if (sampler) {
        if (*sampler != m_savedSampler) {
            SetSamplerState(*sampler, false);
        }
        return;
    }
    // The shadow holds the override's state at this point, so the unforced call reaches GL only if
    // the saved state differs from it.
    SetSamplerState(m_savedSampler, false);
    m_samplerOverridden = false;
}

void Texture_OGL::UpdateRegionGL(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                 PixelFormat format, const void* data) {
    // Counted again once the pixels are in, so a picture drawn before they landed is not kept.
    struct Done {
        // As a destructor it runs on each way out, the early return included. It is declared
        // before the lock and so runs after the mutex is released.
        ~Done() { NoteContentChange(); }
    } done;
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    const PixelFormatInfo* own = GetPixelFormatInfo(static_cast<PixelFormat>(m_desc.format));
    if (!info || format == 0 || !m_glName) {
        return;
    }
    // The mutex is not recursive, so a caller must not already hold m_mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    gl.BindTexture(m_target, m_glName);
    // fetch_add returns the old value, so 0 marks the first upload in progress. With maxLevels 3,
    // 8 real levels and no anisotropy, GL_TEXTURE_MAX_LEVEL is 7 during the upload and goes back
    // to 2 when the last upload ends below.
    if (m_desc.maxLevels != 0 && m_uploadsInProgress.fetch_add(1) == 0) {
        gl.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, MaxLevelValue(m_levelCount));
    }
    // The texture's own format picks the compressed or plain call, while the GL format values
    // passed come from the format of the data.
    if (own && own->compressed) {
        const RenderDevice_OGL* device = GetRenderDevice();
        const bool etc2 = format == 31 || format == 32;
        // On devices with this flag, formats 31 and 32 state a size counted from row 0 of the
        // level. For a 64 x 32 rectangle at y = 32 that is the size of 64 x 64, twice the
        // rectangle's own; at y = 0 both counts agree.
        const uint32_t size = etc2 && device && device->m_etc2SubImageDoubleSize
                                  ? GetImageDataSize(width, y + height, format)
                                  : GetImageDataSize(width, height, format);
        gl.CompressedTexSubImage2D(m_target, level, x, y, width, height, info->internalFormat,
                                   static_cast<GLsizei>(size), data);
    } else {
        gl.TexSubImage2D(m_target, level, x, y, width, height, info->format, info->type, data);
    }
    if (m_desc.maxLevels != 0 && m_uploadsInProgress.fetch_sub(1) == 1) {
        gl.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, MaxLevelValue(m_desc.maxLevels));
    }
    RestoreActiveTextureBinding();
}

void Texture_OGL::UpdateRegion(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat format,
                               const void* data) {
    // Counts the request itself; UpdateRegionGL counts again when it runs, which may be much later
    // if the update is recorded.
    NoteContentChange();
    const RenderDevice_OGL* device = GetRenderDevice();
    // A thread without a current context has no unpack buffer bound and must not ask GL.
    if (device && device->m_hasPixelBuffers2 && platform::GLContext::Current() != nullptr) {
        GLint unpack = 0;
        gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
        // With an unpack buffer bound, `data` is an offset into it and cannot be copied from. The
        // update has to happen now, while that buffer is still bound.
        if (unpack != 0) {
            UpdateRegionGL(level, x, y, width, height, format, data);
            return;
        }
    }
    DeferredRenderContext_OGL* main = MainContext();
    if (!main || !main->MustRecord()) {
        if (!main || main->IsResourceAlive(this)) {
            UpdateRegionGL(level, x, y, width, height, format, data);
        }
        return;
    }
    const uint32_t size = GetImageDataSize(width, height, format);
    // The caller may free its pixels as soon as this returns, so the recorded command owns a copy.
    // The shared pointer keeps it alive for as long as the command, and a size of 0 still
    // allocates one byte.
    std::shared_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size && data) {
        std::memcpy(copy.get(), data, size);
    }
    Texture_OGL* self = this;
    main->Run([self, level, x, y, width, height, format, copy](DeferredRenderContext_OGL& context) {
        // The command holds a bare pointer, so the liveness test must come first: the texture may
        // have been destroyed since recording, and only then may its members be read. A texture
        // released but not destroyed is caught by the name and width, which Release clears.
        if (!context.IsResourceAlive(self) || self->m_glName == 0 || self->m_desc.width == 0) {
            return;
        }
        self->UpdateRegionGL(level, x, y, width, height, format, copy.get());
    });
}

void Texture_OGL::GenerateMipmaps() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!device || !device->m_hasGenerateMipmap) {
        return;
    }
    NoteContentChange();
    Texture_OGL* self = this;
    // One body serves both routes. A null context means there is no main context to ask about
    // liveness, and the work is done directly within this call.
    auto body = [self](DeferredRenderContext_OGL* context) {
        if ((context && !context->IsResourceAlive(self)) || self->m_glName == 0) {
            return;
        }
        gl.BindTexture(self->m_target, self->m_glName);
        gl.GenerateMipmap(self->m_target);
        RestoreActiveTextureBinding();
        // The earlier count marks the request; this one marks the new levels being in place, so a
        // picture drawn between the two is not taken as current.
        NoteContentChange();
    };
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->Run([body](DeferredRenderContext_OGL& context) { body(&context); });
    } else {
        body(nullptr);
    }
}

void Texture_OGL::Release() {
    if (m_glName != 0) {
        NoteContentChange();
        if (m_tracked) {
            NoteDestroyed();
        }
        // The deletion may run after this object is gone, since the destructor comes through here.
        // It therefore captures the name and generation by value and not `this`.
        const uint32_t name = m_glName;
        const uint64_t generation = m_generation;
        // Cleared before the deletion is run or recorded, so a second Release skips this block and
        // recorded updates find no name.
        m_glName = 0;
        auto body = [name, generation]() {
            if (!NamesAreLive(generation)) {
                return;  // died with an earlier main context
            }
            if (gl.IsTexture(name)) {
                gl.DeleteTextures(1, &name);
            }
            DeferredRenderContext_OGL* current = GetCurrentRenderContext();
            if (current && !current->MustRecord()) {
                // GL drops a deleted texture from the current context's bindings, and the state
                // shadow has to follow. Otherwise a new texture given the same name by
                // glGenTextures could be taken as already bound.
                current->Immediate().UnbindTexture(name);
            }
        };
        DeferredRenderContext_OGL* main = MainContext();
        // Recording puts the deletion behind commands already queued that may still use the name.
        if (main && main->MustRecord()) {
            main->Run([body](DeferredRenderContext_OGL&) { body(); });
        } else {
            body();
        }
    }
    TrackStorage(0);
    m_desc = TextureDesc();
    m_levelCount = 0;
}

// Relaxed order is enough for a figure that no other data depends on.
uint64_t Texture_OGL::TotalStorageBytes() { return g_textureStorageBytes.load(std::memory_order_relaxed); }

// Pairs with the release half of NoteContentChange: a reader that sees a new count also sees what
// the counting thread wrote before it.
uint64_t Texture_OGL::ContentChanges() { return g_textureContentChanges.load(std::memory_order_acquire); }

void Texture_OGL::NoteContentChange() { g_textureContentChanges.fetch_add(1, std::memory_order_acq_rel); }

void Texture_OGL::TrackStorage(uint64_t bytes) {
    // A function-local static, so the owner is registered once, by the first texture to report
    // storage, even with several threads arriving together.
    static const bool registered = MemoryOwners::Register("GL textures", &TextureStorageFigures, nullptr);
    (void)registered;
    if (bytes != m_storageBytes) NoteContentChange();
    // The unsigned difference may wrap, which gives the right total all the same: going from 100
    // bytes to 40 adds 2^64 - 60, which lowers the sum by 60.
    g_textureStorageBytes.fetch_add(bytes - m_storageBytes, std::memory_order_relaxed);
    m_storageBytes = bytes;
}

// Unlike Release, this records nothing, does not report the destruction and leaves the description
// and level count in place. A name from an earlier context generation is only forgotten, since the
// same number may now belong to another texture.
void Texture_OGL::DeleteGL() {
    TrackStorage(0);
    if (m_glName) {
        if (NamesAreLive(m_generation)) {
            gl.DeleteTextures(1, &m_glName);
        }
        m_glName = 0;
    }
}

// An explicit count of 2 or more wins over generateMipmaps: with levels = 5 the answer is false
// and CreateGL handles those levels one by one.
bool Texture_OGL::FullChainAsked() const {
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(m_desc.format));
    return m_desc.generateMipmaps && m_desc.samples < 2 && m_desc.levels < 2 && info && !info->compressed;
}

bool Texture_OGL::BeginCreate(uint32_t target, const TextureDesc& desc, std::string* error) {
    std::string why;
    // Both this and the size check come before DeleteGL, so a refused description leaves an
    // existing texture untouched.
    if (!IsPixelFormatAllowed(static_cast<PixelFormat>(desc.format), target, &why)) {
        if (error) {
            *error = why;
        }
        return false;
    }
    if (desc.width <= 0 || desc.height <= 0 || desc.depth <= 0) {
        return Fail(error, "texture size must be positive");
    }
    // GL holds an error until it is read and may hold several, hence the loop; errors from earlier
    // calls do not linger into this creation.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // A texture created again gives its old name back first, so nothing leaks.
    DeleteGL();
    gl.BindTexture(target, 0);
    gl.GenTextures(1, &m_glName);
    if (m_glName == 0) {
        return Fail(error, "glGenTextures gave no name");
    }
    // The texture stays bound on return. The allocation and parameter calls up to FinishCreate act
    // on this binding, so nothing may change it in between without binding it again.
    gl.BindTexture(target, m_glName);
    // Ties the name to the present context; Release and DeleteGL compare it before deleting.
    m_generation = GetContextGeneration();
    m_target = target;
    m_desc = desc;
    m_levelCount = TextureLevelCount(desc);
    return true;
}

// Needs the texture bound and its first level already given. Where the device cannot generate
// mipmaps, the count drops to 1 so that FinishCreate picks a filter, a maximum level and a storage
// figure that fit a single level.
void Texture_OGL::CompleteFullChain() {
    if (m_levelCount <= 1 || !FullChainAsked()) {
        return;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device && device->m_hasGenerateMipmap) {
        gl.GenerateMipmap(m_target);
    } else {
        m_levelCount = 1;
    }
}

bool Texture_OGL::FinishCreate(std::string* error) {
    NoteContentChange();
    if (!IsMultisampleTarget(m_target)) {
        // These calls rely on the binding left by the creation steps, so they must precede
        // SetSamplerState, which ends by restoring the context's own binding.
        gl.TexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, m_desc.baseLevel);
        gl.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL,
                         MaxLevelValue(m_desc.maxLevels != 0 ? m_desc.maxLevels : m_levelCount));
        const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(m_desc.format));
        const DefaultRenderStates* defaults = GetDefaultRenderStates();
        // Depth formats start with the point-clamp sampler and others with the default one; a
        // plain SamplerState serves when the default states do not exist.
        const SamplerState initial = defaults ? (info && info->depth ? defaults->m_pointClampSampler
                                                                     : defaults->m_defaultSampler)
                                              : SamplerState();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_samplerOverridden) {
            m_savedSampler = initial;
        } else {
            // Forced, because the shadow may still hold an equal state from the previous GL name
            // while the new one has GL's defaults.
            SetSamplerState(initial, true);
        }
    }
    m_tracked = true;
    RestoreActiveTextureBinding();
    NoteCreated();
    TrackStorage(StorageBytes(m_target, m_desc, m_levelCount));
    // glIsTexture is true only for a name that has been bound. On failure the name is kept, and
    // Release or the next creation gives it back.
    const bool ok = m_glName != 0 && gl.IsTexture(m_glName);
    return ok ? true : Fail(error, "the driver did not make the texture");
}

Texture2D_OGL::Texture2D_OGL(const char* name) : Texture_OGL(name, GL_TEXTURE_2D) {}

Texture2D_OGL::~Texture2D_OGL() = default;

bool Texture2D_OGL::CreateGL(const TextureDesc& desc, const void* level0, std::string* error) {
    // Wraps the pixels as a single entry and states only level 0's bytes. If the description asks
    // for more levels, the loop in the other overload stops at level 1 because total has reached
    // dataSize, and so does not read past this one entry.
    TextureLevelData entry;
    entry.data = level0;
    const uint64_t size = level0 ? GetImageDataSize(desc.width, desc.height, static_cast<PixelFormat>(desc.format)) : 0;
    return CreateGL(desc, level0 ? &entry : nullptr, size, error);
}

bool Texture2D_OGL::CreateGL(const TextureDesc& desc, const TextureLevelData* levels, uint64_t dataSize,
                             std::string* error) {
    const uint32_t target = desc.samples >= 2 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    if (!BeginCreate(target, desc, error)) {
        return false;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    const PixelFormat format = static_cast<PixelFormat>(desc.format);
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    const bool storage = device && device->m_hasTextureStorage;
    if (desc.cpuMappable && device && device->m_hasIntelMapTexture) {
        gl.TexParameteri(target, GL_TEXTURE_MEMORY_LAYOUT_INTEL, GL_LAYOUT_LINEAR_CPU_CACHED_INTEL);
    }
    // Multisample textures take no pixels from the client, so `levels` is ignored and there is no
    // mipmap step.
    if (target == GL_TEXTURE_2D_MULTISAMPLE) {
        if (device && device->m_hasTextureStorageMultisample) {
            gl.TexStorage2DMultisample(target, desc.samples, info->internalFormat, desc.width, desc.height, GL_TRUE);
        } else {
            gl.TexImage2DMultisample(target, desc.samples, info->internalFormat, desc.width, desc.height, GL_TRUE);
        }
        return FinishCreate(error);
    }
    // Allocates (and fills, with pixels) one level without texture storage.
    auto allocate = [&](int32_t level, int32_t w, int32_t h, const void* pixels) {
        if (info->compressed) {
            gl.CompressedTexImage2D(target, level, info->internalFormat, w, h, 0,
                                    static_cast<GLsizei>(GetImageDataSize(w, h, format)), pixels);
        } else {
            gl.TexImage2D(target, level, static_cast<GLint>(info->internalFormat), w, h, 0, info->format, info->type,
                          pixels);
        }
    };
    const void* first = levels ? levels[0].data : nullptr;
    if (storage) {
        // glTexStorage2D fixes the size and number of all levels at once. Pixels can then only
        // arrive as region updates, while the other branch allocates each level as it goes.
        gl.TexStorage2D(target, m_levelCount, info->internalFormat, desc.width, desc.height);
        if (first) {
            UpdateRegionGL(0, 0, 0, desc.width, desc.height, format, first);
            // UpdateRegionGL ends by restoring the context's binding, so the texture must be bound
            // again for the steps that follow. It also takes m_mutex, which is why this method
            // does not hold it.
            gl.BindTexture(target, m_glName);
        }
    } else {
        allocate(desc.baseLevel, desc.width, desc.height, first);
    }
    if (m_levelCount > 1 && FullChainAsked()) {
        CompleteFullChain();
    } else if (m_levelCount > 1 && desc.levels > 1) {
        int32_t w = desc.width, h = desc.height;
        // Bytes of the levels passed so far, starting with level 0. With 4-byte pixels, 256 x 256
        // and dataSize 327680: level 1 starts at 262144, needs 65536 and just fits; at level 2
        // total equals dataSize and the loop ends.
        uint64_t total = GetImageDataSize(w, h, format);
        for (int32_t level = 1; level < desc.levels; ++level) {
            // Each side halves on its own and stops at 1, so 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1.
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
            const uint64_t size = GetImageDataSize(w, h, format);
            const void* pixels = nullptr;
            if (levels) {
                if (total >= dataSize) {
                    break;
                }
                // A level that the data covers only in part gets no pixels, so nothing is read
                // beyond dataSize.
                pixels = total + size <= dataSize ? levels[level].data : nullptr;
            }
            if (storage) {
                if (pixels) {
                    UpdateRegionGL(level, 0, 0, w, h, format, pixels);
                    gl.BindTexture(target, m_glName);
                }
            } else {
                allocate(level, w, h, pixels);
            }
            total += size;
        }
    }
    return FinishCreate(error);
}

}  // namespace mrv
