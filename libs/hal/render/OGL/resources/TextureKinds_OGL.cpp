// 3-D, cube and array textures, format checks and region updates.
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Creates 3-D, cube and array textures, decides whether the device can hold a pixel format in a
// given target, and writes new pixels into existing textures. Each CreateGL puts its storage calls
// between BeginCreate, which can refuse the description, and FinishCreate, whose result it
// returns. Region updates of boxes and cube faces bind the texture under its mutex and then
// restore the active unit's binding. UploadAsync copies the caller's pixels and sends them through
// a pixel buffer, either at once or as a recorded command.
bool Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// Formats 6 and 10 are left out because IsPixelFormatAllowed tests each against a device flag of
// its own.
bool IsFloatFormat(PixelFormat f) {
    return f == 1 || f == 2 || f == 3 || f == 4 || f == 5 || f == 9 || f == 11 || f == 21;
}
bool IsSrgbFormat(PixelFormat f) { return f == 8 || f == 17 || f == 26 || f == 28 || f == 32; }
bool IsS3tcFormat(PixelFormat f) { return f >= 25 && f <= 28; }
bool IsEtc2Format(PixelFormat f) { return f == 31 || f == 32; }

uint32_t StorageFormat(const PixelFormatInfo& info) { return info.internalFormat; }

// The texture must already be bound; `target` may be a single cube face. An unknown format or
// format 0 is ignored without a report.
void SubImage2D(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t w, int32_t h, PixelFormat format,
                const void* data) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    if (!info || format == 0) {
        return;
    }
    // Compressed data is described by its internal format and byte size, where plain pixels need a
    // layout and a component type.
    if (info->compressed) {
        glCompressedTexSubImage2D(target, level, x, y, w, h, info->internalFormat,
                                  static_cast<GLsizei>(GetImageDataSize(w, h, format)), data);
    } else {
        glTexSubImage2D(target, level, x, y, w, h, info->format, info->type, data);
    }
}

}  // namespace

// Stops at the first requirement the device misses and puts the reason into `why`, which may be
// null. The format tests are separate lines because several can apply to one format: 28 needs both
// sRGB and S3TC, 32 both sRGB and ETC2.
bool IsPixelFormatAllowed(PixelFormat f, uint32_t target, std::string* why) {
    const PixelFormatInfo* info = GetPixelFormatInfo(f);
    if (!info || f == 0) {
        return Fail(why, "pixel format " + std::to_string(f) + " does not exist");
    }
    const RenderDevice_OGL* d = GetRenderDevice();
    if (!d) {
        return Fail(why, "no render device");
    }
    const std::string name = info->name;
    if (IsFloatFormat(f) && !d->m_hasFloatTextures) return Fail(why, name + ": the device has no float textures");
    if (f == 6 && !d->m_hasPackedFloat) return Fail(why, name + ": the device has no packed float format");
    if (IsSrgbFormat(f) && !d->m_hasSRGB) return Fail(why, name + ": the device has no sRGB textures");
    if (IsS3tcFormat(f) && !d->m_hasS3TC) return Fail(why, name + ": the device has no S3TC compression");
    if (IsEtc2Format(f) && !d->m_hasETC2) return Fail(why, name + ": the device has no ETC2 compression");
    if (info->depth && !d->m_hasDepthTextures) return Fail(why, name + ": the device has no depth textures");
    if (f == 10 && !d->m_hasFloatDepth) return Fail(why, name + ": the device has no float depth");
    if (f == 14 && !d->m_hasPackedDepthStencil) return Fail(why, name + ": the device has no packed depth-stencil");
    switch (target) {
        case GL_TEXTURE_3D:
            if (!d->m_hasTexture3D) return Fail(why, "the device has no 3-D textures");
            if (info->compressed || info->depth) return Fail(why, name + ": not a 3-D texture format");
            break;
        case GL_TEXTURE_2D_ARRAY:
        // Both array targets share the first test; the multisample one then needs its own flag as
        // well.
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            if (!d->m_hasTextureArrays) return Fail(why, "the device has no texture arrays");
            if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY && !d->m_hasMultisampleTextureArrays)
                return Fail(why, "the device has no multisample texture arrays");
            break;
        case GL_TEXTURE_2D_MULTISAMPLE:
            if (!d->m_hasMultisampleTextures) return Fail(why, "the device has no multisample textures");
            break;
        // Other targets, such as plain 2-D and cube, have no further condition.
        default: break;
    }
    if ((target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) && info->compressed) {
        return Fail(why, name + ": compressed formats cannot be multisampled");
    }
    return true;
}

// A full chain is worked out only for uncompressed formats with mipmaps asked for and fewer than
// two levels given. 1024x300 gives log2 = 10, so 11 levels; 640x480 gives 9.32, rounded down to 9,
// so 10 levels. Compressed formats use the given count, at least 1.
int32_t TextureLevelCount(const TextureDesc& desc) {
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    if (desc.generateMipmaps && desc.samples < 2) {
        if (desc.levels < 2 && info && !info->compressed) {
            // The lower limit of 1 keeps the logarithm defined for a zero size.
            const int32_t side = std::max(std::max(desc.width, desc.height), 1);
            return static_cast<int32_t>(std::floor(std::log2(static_cast<double>(side)))) + 1;
        }
        return std::max(desc.levels, 1);
    }
    // Without generateMipmaps the given level count is ignored, and multisampled textures have no
    // mip chain.
    return 1;
}

AsyncTexture2D::AsyncTexture2D(const char* name) : Texture2D_OGL(name) {}

AsyncTexture2D::~AsyncTexture2D() {
    // Create does the registering, so a texture destroyed without it has nothing to undo here.
    if (IDeviceListener::IsRegistered()) {
        IDeviceListener::Unregister();
    }
}

// The registration tests let Create run again on the same object without registering twice.
// Registration comes before the GL work and stays in place when CreateGL fails.
bool AsyncTexture2D::Create(const TextureDesc& desc, const TextureLevelData* levels, uint64_t dataSize,
                            std::string* error) {
    if (!IFrameListener::IsRegistered()) {
        IFrameListener::Register();
    }
    if (!IDeviceListener::IsRegistered()) {
        IDeviceListener::Register(kDeviceGroupDefault);
    }
    return CreateGL(desc, levels, dataSize, error);
}

// UploadAsync does not ask this itself, so its callers have to.
bool AsyncTexture2D::CanUploadAsync() {
    const RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr && device->m_hasPixelBuffers2;
}

// Returns before the caller's memory is needed again: the pixels are copied first, then uploaded
// at once or recorded on the main context. `data` must hold the full region in the texture's own
// format, since the size is computed from m_desc.
void AsyncTexture2D::UploadAsync(int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const void* data) {
    if (data == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const PixelFormat format = static_cast<PixelFormat>(m_desc.format);
    const uint32_t size = GetImageDataSize(width, height, format);
    if (size == 0) {
        return;
    }
    // Shared ownership lets the lambda be copied while the pixels live as long as the last copy of
    // it, which a recorded command needs.
    std::shared_ptr<uint8_t[]> copy(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
    // Counts accepted requests; an upload dropped later because the texture is gone is counted
    // too.
    m_asyncUploads.fetch_add(1, std::memory_order_relaxed);
    AsyncTexture2D* self = this;
    auto upload = [self, level, x, y, width, height, format, size, copy](DeferredRenderContext_OGL* context) {
        // A recorded upload may run after the texture was destroyed, so the context is asked about
        // the pointer before anything is read through it; swapping the two tests would read freed
        // memory. A null context means the upload runs at once, and the code below has already
        // made the check.
        if ((context != nullptr && !context->IsResourceAlive(self)) || self->m_glName == 0) {
            return;
        }
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, size, copy.get(), GL_STREAM_DRAW);
        // With an unpack buffer bound GL reads the pointer as an offset, so null means the start
        // of the buffer and not missing data.
        self->UpdateRegionGL(level, x, y, width, height, format, nullptr);
        // Left bound, the buffer would turn the pixel pointers of later uploads into offsets.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // GL keeps the storage until the commands that read it are done, so the name can go at
        // once.
        glDeleteBuffers(1, &buffer);
    };
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    if (main != nullptr && main->MustRecord()) {
        // The lambda is captured by value, because this function has returned by the time a
        // recorded command runs.
        main->Run([upload](DeferredRenderContext_OGL& context) { upload(&context); });
        return;
    }
    if (main == nullptr || main->IsResourceAlive(this)) {
        upload(nullptr);
    }
}

Texture3D_OGL::Texture3D_OGL(const char* name) : Texture_OGL(name, GL_TEXTURE_3D) {}
Texture3D_OGL::~Texture3D_OGL() = default;

// `levels` may be null, which allocates without filling. When the full chain is asked for, only
// levels[0] is read; otherwise the array must hold m_levelCount pointers, and a null one leaves
// its level undefined.
bool Texture3D_OGL::CreateGL(const TextureDesc& desc, const void* const* levels, std::string* error) {
    if (!BeginCreate(GL_TEXTURE_3D, desc, error)) {
        return false;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    glTexImage3D(GL_TEXTURE_3D, desc.baseLevel, static_cast<GLint>(info->internalFormat), desc.width, desc.height,
                 desc.depth, 0, info->format, info->type, levels ? levels[0] : nullptr);
    if (FullChainAsked()) {
        CompleteFullChain();
    } else {
        for (int32_t i = 1; i < m_levelCount; ++i) {
            // Depth shrinks along with width and height, and no side falls below 1: level 3 of
            // 64x32x4 is 8x4x1.
            glTexImage3D(GL_TEXTURE_3D, i, static_cast<GLint>(info->internalFormat), std::max(desc.width >> i, 1),
                         std::max(desc.height >> i, 1), std::max(desc.depth >> i, 1), 0, info->format, info->type,
                         levels ? levels[i] : nullptr);
        }
    }
    return FinishCreate(error);
}

TextureCube_OGL::TextureCube_OGL(const char* name) : Texture_OGL(name, GL_TEXTURE_CUBE_MAP) {}
TextureCube_OGL::~TextureCube_OGL() = default;

// `faces` holds six pointers in GL's order +X, -X, +Y, -Y, +Z, -Z, for level 0 only. The whole
// array or a single pointer may be null, leaving those faces without defined content.
bool TextureCube_OGL::CreateGL(const TextureDesc& desc, const void* const* faces, std::string* error) {
    if (desc.width != desc.height) {
        return Fail(error, "cube faces must be square");
    }
    if (!BeginCreate(GL_TEXTURE_CUBE_MAP, desc, error)) {
        return false;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    const RenderDevice_OGL* device = GetRenderDevice();
    const PixelFormat format = static_cast<PixelFormat>(desc.format);
    if (device->m_hasTextureStorage) {
        // Allocates each level of all six faces in one call; the size and format are fixed from
        // then on, so pixels can only arrive through sub-image calls.
        glTexStorage2D(GL_TEXTURE_CUBE_MAP, m_levelCount, StorageFormat(*info), desc.width, desc.height);
        for (uint32_t face = 0; face < 6; ++face) {
            if (faces && faces[face]) {
                // GL numbers the six face targets consecutively, so adding the index to +X selects
                // the face.
                SubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, desc.width, desc.height, format, faces[face]);
            }
        }
    } else {
        for (uint32_t face = 0; face < 6; ++face) {
            for (int32_t level = 0; level < m_levelCount; ++level) {
                const int32_t w = std::max(desc.width >> level, 1);
                // Levels above 0 are allocated without pixels. The null test on `faces` has to
                // come before the indexing.
                const void* pixels = level == 0 && faces ? faces[face] : nullptr;
                const uint32_t target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
                if (info->compressed) {
                    glCompressedTexImage2D(target, level, info->internalFormat, w, w, 0,
                                           static_cast<GLsizei>(GetImageDataSize(w, w, format)), pixels);
                } else {
                    glTexImage2D(target, level, static_cast<GLint>(info->internalFormat), w, w, 0, info->format,
                                 info->type, pixels);
                }
            }
        }
    }
    CompleteFullChain();
    return FinishCreate(error);
}

Texture2DArray_OGL::Texture2DArray_OGL(const char* name) : Texture_OGL(name, GL_TEXTURE_2D_ARRAY) {}
Texture2DArray_OGL::~Texture2DArray_OGL() = default;

// Allocates storage only; the layers can be filled afterwards with UpdateTextureBoxGL. Two or more
// samples switch to the multisample target, which is why BeginCreate receives the target again
// even though the constructor set one.
bool Texture2DArray_OGL::CreateGL(const TextureDesc& desc, std::string* error) {
    const uint32_t target = desc.samples >= 2 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
    if (!BeginCreate(target, desc, error)) {
        return false;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(static_cast<PixelFormat>(desc.format));
    const RenderDevice_OGL* device = GetRenderDevice();
    const PixelFormat format = static_cast<PixelFormat>(desc.format);
    if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
        // Multisample storage is GL 4.3 or its extension; 3.2 has the mutable form.
        if (device && device->m_hasTextureStorageMultisample) {
            // GL_TRUE asks for fixed sample locations, the same for every texel of the image.
            glTexStorage3DMultisample(target, desc.samples, info->internalFormat, desc.width, desc.height, desc.depth,
                                      GL_TRUE);
        } else {
            glTexImage3DMultisample(target, desc.samples, info->internalFormat, desc.width, desc.height, desc.depth,
                                    GL_TRUE);
        }
    } else if (device->m_hasTextureStorage) {
        glTexStorage3D(target, m_levelCount, StorageFormat(*info), desc.width, desc.height, desc.depth);
    } else {
        for (int32_t level = 0; level < m_levelCount; ++level) {
            // The layer count stays the same on each level, unlike the depth of a 3-D texture.
            // With 256x64 and 6 layers, level 7 is 2x1 and still has 6 layers, the height being
            // raised from 0 to 1.
            const int32_t w = std::max(desc.width >> level, 1), h = std::max(desc.height >> level, 1);
            if (info->compressed) {
                // The byte size covers the whole level: one layer's size times the number of
                // layers.
                glCompressedTexImage3D(target, level, info->internalFormat, w, h, desc.depth, 0,
                                       static_cast<GLsizei>(GetImageDataSize(w, h, format) * desc.depth), nullptr);
            } else {
                glTexImage3D(target, level, static_cast<GLint>(info->internalFormat), w, h, desc.depth, 0,
                             info->format, info->type, nullptr);
            }
        }
    }
    CompleteFullChain();
    return FinishCreate(error);
}

// Serves 3-D and array textures alike: `z` and `depth` count slices in the first and layers in the
// second. The box must lie inside the level, and an unknown format or format 0 changes nothing.
void UpdateTextureBoxGL(Texture_OGL& t, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                        int32_t depth, PixelFormat format, const void* data) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    if (!info || format == 0) {
        return;
    }
    // Held across bind, upload and restore, so other code taking this mutex cannot change the
    // texture in between.
    std::lock_guard<std::mutex> lock(t.m_mutex);
    glBindTexture(t.m_target, t.m_glName);
    if (info->compressed) {
        glCompressedTexSubImage3D(t.m_target, level, x, y, z, width, height, depth, info->internalFormat,
                                  static_cast<GLsizei>(GetImageDataSize(width, height, format) * depth), data);
    } else {
        glTexSubImage3D(t.m_target, level, x, y, z, width, height, depth, info->format, info->type, data);
    }
    // The bind above replaced whatever the active unit had; later draws rely on that binding being
    // back.
    RestoreActiveTextureBinding();
}

// `face` is the GL face target, such as GL_TEXTURE_CUBE_MAP_POSITIVE_X, and not an index from 0 to
// 5, because it goes to GL unchanged. Binding uses the cube target, while the upload names the
// single face.
void TextureCube_OGL::UpdateFaceGL(uint32_t face, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                   PixelFormat format, const void* data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_glName);
    SubImage2D(face, level, x, y, width, height, format, data);
    RestoreActiveTextureBinding();
}

}  // namespace mrv
