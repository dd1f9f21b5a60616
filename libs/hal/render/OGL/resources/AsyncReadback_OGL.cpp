// Asynchronous read-back of render targets through a ring of slots.
#include "hal/render/OGL/resources/AsyncReadback_OGL.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/PixelFormat.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {

namespace {

// Captures rendered pixels into a ring of slots and lets the CPU collect each slot some frames
// later. A caller draws into GetWriteTarget, calls IssueReadback, lets OnEndFrame run the slot's
// count down until IsResultReady, then uses GetResult, or MapResult paired with UnmapResult. The
// read slot stays one ahead of the write slot, so in a ring it is the oldest one. On the render
// thread an issue runs at once; elsewhere, with a deferring context, it is recorded and replayed.
// Both threads share the ring's counters and host copies under m_mutex.
DeferredRenderContext_OGL* MainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}

// True off the render thread of a deferring main context (calls there are recorded).
bool RecordsOnMain() {
    DeferredRenderContext_OGL* main = MainContext();
    return main && main->MustRecord();
}

// The order is the preference: mapping the texture needs no copy, a pack buffer needs a GPU copy
// at issue, and the CPU copy does its reading only when the result is mapped. Pack buffers are
// chosen only if one of the two map calls exists, since their contents are fetched by mapping.
ReadbackMode ChooseMode() {
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device && device->m_hasIntelMapTexture) {
        return ReadbackMode::MapTexture;
    }
    if (device && device->m_hasPixelBuffers && (device->m_hasMapBufferRange || device->m_hasMapBuffer)) {
        return ReadbackMode::PixelPack;
    }
    return ReadbackMode::CpuCopy;
}

// Gives 0 for an unknown or compressed format, which makes the slot size 0; ReplayIssue and the
// host-copy path of MapResult then hand out nothing.
uint32_t BytesPerPixel(uint32_t format) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    return info && !info->compressed ? info->size : 0;
}

void TransferFormat(uint32_t format, uint32_t& glFormat, uint32_t& glType) {
    const PixelFormatInfo* info = GetPixelFormatInfo(format);
    glFormat = info ? info->format : GL_RGBA;
    glType = info ? info->type : GL_UNSIGNED_BYTE;
}

// Reads target's pixels into out with the context's own binding kept.
void ReadTargetPixels(ImmediateRenderContext_OGL_CGL& immediate, RenderTarget_OGL* target, uint32_t format,
                      int32_t width, int32_t height, void* out) {
    // The caller's binding is remembered and put back so that later draws still go to their own
    // target. ReadPixels takes out as a CPU address only while no pack buffer is bound, which is
    // why CopySlotToGpu unbinds its buffer.
    const RenderTarget_OGL* previous = immediate.m_state.m_renderTarget;
    immediate.BindRenderTarget(target);
    uint32_t glFormat = 0, glType = 0;
    TransferFormat(format, glFormat, glType);
    gl.ReadPixels(0, 0, width, height, glFormat, glType, out);
    immediate.BindRenderTarget(previous);
}

}  // namespace

// A ring starts writing slot 0 and reading slot 1; a single slot is both written and read. The
// slot size is width * height * bytes per pixel, so 256 x 256 at 4 bytes gives 262144.
AsyncReadback_OGL::AsyncReadback_OGL(int32_t slotCount, int32_t width, int32_t height, uint32_t format)
    : m_mode(ChooseMode()),
      m_format(format),
      m_readSlot(slotCount == 1 ? 0 : 1),
      m_slotCount(slotCount < 1 ? 1 : slotCount),
      m_width(width),
      m_height(height),
      m_slotSize(static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * BytesPerPixel(format)) {
    IFrameListener::Register();
    m_tracked = true;
    const size_t n = static_cast<size_t>(m_slotCount);
    switch (m_mode) {
        case ReadbackMode::MapTexture:
            m_targets.resize(n);
            m_packBuffers.resize(n);
            break;
        case ReadbackMode::PixelPack:
            // One target is enough here: each issue copies it into that slot's own pack buffer, so
            // the next frame may draw over it. The other modes keep the pixels in the target and
            // need one per slot.
            m_targets.resize(1);
            m_packBuffers.resize(n);
            for (Buffer_OGL& buffer : m_packBuffers) {
                // Read usage: immutable storage with GL_MAP_READ_BIT, or GL_STREAM_READ.
                buffer.Create(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, m_slotSize, 0, nullptr);
                buffer.m_flags = 0;
                if (RecordsOnMain()) {
                    buffer.NoteCreated();
                }
            }
            break;
        case ReadbackMode::CpuCopy:
            m_targets.resize(n);
            m_cpuBuffer.resize(m_slotSize);
            break;
    }
    m_framesLeft.assign(n, 0);
    // Host copies serve only recorded rings; a single slot is always mapped directly.
    if (m_slotCount > 1) {
        m_hostCopies.assign(n, std::vector<uint8_t>(m_slotSize, 0));
    }
    // Equal counters mean "current", so a slot that has had no recorded issue does not hold
    // IsResultReady back.
    m_issued.assign(n, 0);
    m_published.assign(n, 0);
}

AsyncReadback_OGL::~AsyncReadback_OGL() {
    // Marked first, without the object's lock: the render thread holds the destroyed-table lock
    // from a recorded issue's check until the issue is done, then needs the object's lock, so
    // taking them the other way round here would deadlock. From now on recorded issues skip.
    MarkForRelease();
    std::vector<Buffer_OGL> buffers;
    RenderTargetArray targets;
    {
        // The contents are only swapped out under the lock. The GL buffers and the target handles
        // go after it is released, because destroying them may need locks that must not be taken
        // inside this one.
        std::lock_guard<std::mutex> lock(m_mutex);
        buffers.swap(m_packBuffers);
        targets.swap(m_targets);
    }
    for (Buffer_OGL& buffer : buffers) {
        if (buffer.m_name != 0) {
            buffer.Destroy(GL_PIXEL_PACK_BUFFER);
        }
    }
}

void AsyncReadback_OGL::MarkForRelease() {
    if (RecordsOnMain()) {
        NoteDestroyed();
    }
}

// Target i is named baseName followed by i, so "shot" gives shot0, shot1 and so on. If one target
// is missing or has no framebuffer, those already taken are given back and the array is left with
// empty handles.
bool AsyncReadback_OGL::CreateTargets(RenderTargetManager& manager, const char* baseName, const TextureDesc* colours,
                                      int32_t colourCount, const TextureDesc* depth, uint32_t flags) {
    for (size_t i = 0; i < m_targets.size(); ++i) {
        char name[256];
        std::snprintf(name, sizeof(name), "%s%zu", baseName ? baseName : "", i);
        // The new target is acquired before the old one is released, so both are held for a moment
        // when targets are replaced.
        RenderTargetHandle handle = manager.Acquire(name, GL_TEXTURE_2D, colours, colourCount, depth, flags);
        if (m_targets[i]) {
            manager.Release(m_targets[i]);
        }
        m_targets[i] = std::move(handle);
        if (!m_targets[i] || m_targets[i]->GetFramebuffer() == 0) {
            ReleaseTargets(manager);
            return false;
        }
    }
    if (RecordsOnMain()) {
        // Undoes the destroyed mark that an earlier ReleaseTargets left, so that issues recorded
        // from now on are replayed again.
        NoteCreated();
    }
    return true;
}

void AsyncReadback_OGL::ReleaseTargets(RenderTargetManager& manager) {
    MarkForRelease();  // before the object's lock, as in the destructor
    RenderTargetArray targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The array keeps its length and gets empty handles, so slot indexing stays valid and
        // CreateTargets can fill it again.
        targets.resize(m_targets.size());
        targets.swap(m_targets);
    }
    // Giving a target back may destroy it, which notes it in the destroyed table: not under
    // the object's lock either.
    for (RenderTargetHandle& handle : targets) {
        manager.Release(handle);
    }
}

bool AsyncReadback_OGL::CreateSimpleTargets(int32_t width, int32_t height, uint32_t format, bool mipmaps,
                                            int32_t depthBits, int32_t stencilBits, uint32_t flags) {
    // Mapped read-back wants the colour texture in a CPU-cached linear layout.
    const bool cpuMappable = m_mode == ReadbackMode::MapTexture;
    for (RenderTargetHandle& handle : m_targets) {
        // Assigning the handle drops this object's hold on any earlier target in the slot.
        handle = MakeSharedRenderTarget();
        handle->m_name = "AsyncReadback";
        if (!handle->CreateSimple(width, height, format, mipmaps, cpuMappable, depthBits, stencilBits, flags).value) {
            ReleaseSimpleTargets();
            return false;
        }
    }
    if (RecordsOnMain()) {
        NoteCreated();
    }
    return true;
}

void AsyncReadback_OGL::ReleaseSimpleTargets() {
    MarkForRelease();
    RenderTargetArray targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        targets.resize(m_targets.size());
        targets.swap(m_targets);
    }
    for (RenderTargetHandle& handle : targets) {
        if (handle) {
            // The GL objects are released explicitly, even if someone still holds a handle
            // obtained from GetWriteTarget.
            handle->ReleaseGLObjects();
        }
        handle.reset();
    }
}

RenderTargetHandle AsyncReadback_OGL::GetWriteTarget() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_targets.empty()) {
        return RenderTargetHandle();
    }
    // Returning a handle rather than a pointer keeps the target object alive after the lock is
    // gone, even if the ring drops it meanwhile.
    return m_mode == ReadbackMode::PixelPack ? m_targets[0] : m_targets[static_cast<size_t>(m_writeSlot)];
}

uint32_t AsyncReadback_OGL::ColourTextureName(const RenderTarget_OGL* target) const {
    const Texture_OGL* texture = target ? target->GetColourTexture(0) : nullptr;
    return texture ? texture->GetGLName() : 0;
}

void AsyncReadback_OGL::IssueReadback() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (RecordsOnMain()) {
        if (m_slotCount == 1) {
            // The wait is set at recording time so that IsResultReady does not report an older
            // result while the command is still queued; IssueNow sets the count again at replay in
            // the modes that wait.
            m_framesLeft[static_cast<size_t>(m_writeSlot)] = kFramesUntilReady;
            // The mutex is not recursive and the replayed body locks it too, so it is released
            // before the context is entered.
            lock.unlock();
            MainContext()->IssueReadback(this);
            return;
        }
        RecordIssue(lock);
        return;
    }
    IssueNow();
}

// Expects m_mutex to be held. Only pack-buffer mode has work at issue time; in the other modes the
// pixels stay in the slot's target.
void AsyncReadback_OGL::CopySlotToGpu(size_t write) {
    if (m_mode != ReadbackMode::PixelPack || m_targets.empty()) {
        return;
    }
    RenderTarget_OGL* target = m_targets[0].get();
    const uint32_t name = m_packBuffers[write].m_name;
    const uint32_t texture = ColourTextureName(target);
    if (target && name != 0 && texture != 0) {
        target->KeepAliveForFrame();
        uint32_t glFormat = 0, glType = 0;
        TransferFormat(m_format, glFormat, glType);
        gl.BindBuffer(GL_PIXEL_PACK_BUFFER, name);
        // This replaces the binding of the active texture unit, which RestoreActiveTextureBinding
        // puts back below. The copy takes the whole of level 0, so the texture must not need more
        // bytes than the pack buffer has.
        gl.BindTexture(GL_TEXTURE_2D, texture);
        // The GPU copies into the buffer; nothing waits here.
        glGetTexImage(GL_TEXTURE_2D, 0, glFormat, glType, nullptr);
        RestoreActiveTextureBinding();
        gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
}

// Runs with m_mutex held, directly or from a replayed single-slot issue. Map-texture mode sets no
// count here, so its slots do not wait on frame ends.
void AsyncReadback_OGL::IssueNow() {
    const size_t write = static_cast<size_t>(m_writeSlot);
    CopySlotToGpu(write);
    if (m_mode != ReadbackMode::MapTexture) {
        // A ring issued every frame comes back to a slot n - 1 frames after its issue: a longer
        // wait would have it overwritten before it is ever read.
        m_framesLeft[write] = m_slotCount > 1 ? m_slotCount - 1 : kFramesUntilReady;
    }
    // Both indices move together, which keeps the read slot one ahead. With three slots, write 0
    // and read 1 become write 1 and read 2; slot 0 is read after the second issue, matching its
    // wait of 3 - 1 = 2 frames.
    m_readSlot = (m_readSlot + 1) % m_slotCount;
    m_writeSlot = (m_writeSlot + 1) % m_slotCount;
}

// Recording side of a ring: the ring advances now; the capture, and the host copy of the slot
// read next, run on the render thread after the draws recorded before this call.
void AsyncReadback_OGL::RecordIssue(std::unique_lock<std::mutex>& lock) {
    const size_t write = static_cast<size_t>(m_writeSlot);
    m_framesLeft[write] = m_slotCount - 1;
    // The issue number lets the render thread tell whether a slot has been issued again since a
    // command was recorded.
    ++m_issued[write];
    m_readSlot = (m_readSlot + 1) % m_slotCount;
    m_writeSlot = (m_writeSlot + 1) % m_slotCount;
    const size_t next = static_cast<size_t>(m_readSlot);
    // With three slots, the first call writes slot 0 and finds slot 2 never issued, so nextIssue
    // is 0 and no host copy follows. The second writes slot 1 and finds slot 0 at issue 1, so its
    // replay publishes slot 0.
    const uint64_t nextIssue = m_issued[next];
    lock.unlock();
    MainContext()->Run([this, write, next, nextIssue](DeferredRenderContext_OGL& context) {
        // The lambda holds a bare pointer, so it must be checked before use: the object may have
        // been released between recording and replay.
        if (context.IsResourceAlive(this)) {
            ReplayIssue(context, write, next, nextIssue);
        }
    });
}

// Render thread: the capture of `write`, then the host copy of `next` when its latest issue is
// the one recorded with this call (a later issue of that slot publishes itself).
void AsyncReadback_OGL::ReplayIssue(DeferredRenderContext_OGL& context, size_t write, size_t next,
                                    uint64_t nextIssue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CopySlotToGpu(write);
    // The host copy is skipped if the slot was never issued, was issued again since, is already
    // published, or is being read by the caller, whose pointer would otherwise see its bytes
    // change.
    if (nextIssue == 0 || m_issued[next] != nextIssue || m_published[next] == nextIssue ||
        m_hostMapped == static_cast<int32_t>(next) || m_hostCopies.empty() || m_slotSize == 0) {
        return;
    }
    std::vector<uint8_t>& copy = m_hostCopies[next];
    bool copied = false;
    if (m_mode == ReadbackMode::PixelPack) {
        Buffer_OGL& buffer = m_packBuffers[next];
        if (buffer.m_name != 0) {
            const void* data =
                buffer.Map(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, BufferMapAccess::Read, 0, 0, 0);
            if (data) {
                std::memcpy(copy.data(), data, m_slotSize);
                copied = true;
            }
            buffer.Unmap(GL_PIXEL_PACK_BUFFER);
        }
    } else {
        // The slot keeps its pixels in its own target until read.
        RenderTarget_OGL* target = next < m_targets.size() ? m_targets[next].get() : nullptr;
        if (target && target->GetFramebuffer() != 0) {
            ReadTargetPixels(context.Immediate(), target, m_format, m_width, m_height, copy.data());
            copied = true;
        }
    }
    if (copied) {
        // Set only after a successful copy. After a failure the slot stays not ready until a later
        // issue of it is published or ReleaseFences resets the ring.
        m_published[next] = nextIssue;
    }
}

void DeferredRenderContext_OGL::Body_IssueReadback(AsyncReadback_OGL* readback) {
    // The replay half of a single-slot issue. A target release or the destructor may have run
    // since it was recorded. On the render thread the call below no longer records and goes on to
    // IssueNow.
    if (!IsResourceAlive(readback)) {
        return;
    }
    readback->IssueReadback();
}

bool AsyncReadback_OGL::IsResultReady() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t slot = static_cast<size_t>(m_readSlot);
    // The count alone is not enough for a recorded ring, because the render thread may lag behind
    // the frames counted here.
    return m_framesLeft[slot] <= 0 && HostCopyCurrent(slot);
}

int32_t AsyncReadback_OGL::GetFramesLeft(int32_t slot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return slot >= 0 && slot < m_slotCount ? m_framesLeft[static_cast<size_t>(slot)] : 0;
}

void AsyncReadback_OGL::OnEndFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int32_t& left : m_framesLeft) {
        // Counts are not clamped and go below zero for idle slots, so readiness is tested with <=
        // 0. The end of the issuing frame counts too: a single slot set to 4 becomes ready at the
        // fourth frame end.
        --left;
    }
}

// For the modes with a target per slot. In pack-buffer mode there is one target, so a read slot
// above 0 gives null.
RenderTarget_OGL* AsyncReadback_OGL::ReadTarget() const {
    const size_t slot = static_cast<size_t>(m_readSlot);
    return slot < m_targets.size() ? m_targets[slot].get() : nullptr;
}

void AsyncReadback_OGL::MapResult(ReadbackResult& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t bpp = BytesPerPixel(m_format);
    // The description is filled in even when nothing can be mapped, so callers must test data, not
    // size.
    out.format = m_format;
    out.width = static_cast<uint32_t>(m_width);
    out.height = static_cast<uint32_t>(m_height);
    out.size = m_slotSize;
    out.rowPitch = out.rowPitch2 = bpp * static_cast<uint32_t>(m_width);
    out.source = this;
    out.owned = false;
    out.data = nullptr;
    const size_t slot = static_cast<size_t>(m_readSlot);
    if (m_slotCount > 1 && RecordsOnMain()) {
        // The render thread's host copy; nothing while the slot's latest issue is not in it.
        if (HostCopyCurrent(slot) && m_slotSize != 0) {
            out.data = m_hostCopies[slot].data();
            // Marks the copy as in use, so that ReplayIssue leaves it alone until UnmapResult.
            m_hostMapped = static_cast<int32_t>(slot);
        }
        return;
    }
    switch (m_mode) {
        case ReadbackMode::MapTexture: {
            RenderTarget_OGL* target = ReadTarget();
            const uint32_t texture = ColourTextureName(target);
            if (texture != 0 && glMapTexture2DINTEL) {
                target->KeepAliveForFrame();
                GLint stride = 0;
                GLenum layout = 0;
                out.data = static_cast<const uint8_t*>(glMapTexture2DINTEL(texture, 0, GL_MAP_READ_BIT, &stride, &layout));
                // The mapped name is kept, so the unmap hits the same texture wherever the read
                // slot has moved.
                m_mappedTexture = out.data ? texture : 0;
            }
            break;
        }
        case ReadbackMode::PixelPack: {
            Buffer_OGL& buffer = m_packBuffers[slot];
            if (buffer.m_name != 0) {
                out.data = static_cast<const uint8_t*>(
                    buffer.Map(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, BufferMapAccess::Read, 0, 0, 0));
                if (!out.data) {
                    buffer.Unmap(GL_PIXEL_PACK_BUFFER);
                }
            }
            break;
        }
        case ReadbackMode::CpuCopy: {
            RenderTarget_OGL* target = ReadTarget();
            DeferredRenderContext_OGL* context = GetCurrentRenderContext();
            if (target && context && target->GetFramebuffer() != 0 && !m_cpuBuffer.empty()) {
                // The read happens here and not at issue time, so the caller waits until the GPU
                // has finished drawing this target.
                ReadTargetPixels(context->Immediate(), target, m_format, m_width, m_height, m_cpuBuffer.data());
                out.data = m_cpuBuffer.data();
            }
            break;
        }
    }
}

void AsyncReadback_OGL::UnmapLocked() {
    // A host copy was handed out without GL, so there is nothing to unmap and this can run off the
    // render thread.
    if (m_hostMapped >= 0) {
        m_hostMapped = -1;
        return;
    }
    const size_t slot = static_cast<size_t>(m_readSlot);
    switch (m_mode) {
        case ReadbackMode::MapTexture:
            if (m_mappedTexture != 0 && glUnmapTexture2DINTEL) {
                glUnmapTexture2DINTEL(m_mappedTexture, 0);
            }
            m_mappedTexture = 0;
            break;
        case ReadbackMode::PixelPack:
            // The buffer is found through the current read slot. An issue made before the unmap
            // would move that slot on and leave the mapped buffer mapped.
            if (m_packBuffers[slot].m_mapped) {
                m_packBuffers[slot].Unmap(GL_PIXEL_PACK_BUFFER);
            }
            break;
        case ReadbackMode::CpuCopy: break;
    }
}

void AsyncReadback_OGL::UnmapResult() {
    std::lock_guard<std::mutex> lock(m_mutex);
    UnmapLocked();
}

void AsyncReadback_OGL::ReleaseFences() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_mode == ReadbackMode::MapTexture) {
        UnmapLocked();
    }
    // Every buffer is checked, since a mapped one need not belong to the read slot.
    for (Buffer_OGL& buffer : m_packBuffers) {
        if (buffer.m_mapped) {
            buffer.Unmap(GL_PIXEL_PACK_BUFFER);
        }
    }
    m_framesLeft.assign(m_framesLeft.size(), 0);
    m_hostMapped = -1;
    // Counts every slot as published, so a recorded replay of an earlier issue still captures but
    // skips its host copy.
    m_published = m_issued;
}

bool AsyncReadback_OGL::GetResult(ReadbackResult& out) {
    ReadbackResult mapped;
    MapResult(mapped);
    bool ok = false;
    if (mapped.data) {
        out.rowPitch = mapped.rowPitch;
        out.rowPitch2 = mapped.rowPitch2;
        out.width = mapped.width;
        out.height = mapped.height;
        out.format = mapped.format;
        out.size = mapped.size;
        out.source = mapped.source;
        // The lock is not held during this copy; the mapping itself keeps the bytes in place until
        // UnmapResult.
        out.storage.assign(mapped.data, mapped.data + mapped.size);
        // Taken after the assign, which may reallocate. Moving the result later keeps the pointer
        // valid, because a moved vector hands over its memory.
        out.data = out.storage.data();
        out.owned = true;
        ok = true;
    }
    UnmapResult();
    return ok;
}

}  // namespace mrv
