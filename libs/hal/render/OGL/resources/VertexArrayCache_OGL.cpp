// Vertex array objects, their cache and the geometry operations around them.
#include "hal/render/OGL/resources/VertexArrayCache_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>

#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/GLBuffer_OGL.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"
#include "hal/render/OGL/resources/VertexLayout.h"

namespace mrv {

namespace {
// Keeps vertex array objects in a vector sorted by the buffers and layout they were built from, so
// geometries with equal keys share one. A geometry records its buffers' names and generations, and
// a change there or in its layout drops its vertex array. At draw time BindGeometryVertexArray
// looks in the cache, then creates and fills an array or binds the one it has. Destroying a buffer
// takes the names of its vertex arrays but leaves their entries, and the next draw names and fills
// them again. Cache changes go through the main context when there is one.
std::unique_ptr<VertexArrayCache_OGL> g_cache;
// The serial of the cache that exists now (0 for none): a body recorded for a cache destroyed
// before its replay does nothing.
std::atomic<uint64_t> g_liveSerial{0};
// Starts at 1 because a live serial of 0 means that no cache exists.
std::atomic<uint64_t> g_nextSerial{1};

std::shared_ptr<VertexArrayObject_OGL> MakeVertexArray() { return VertexArrayBlockPool::Instance().Create(); }

// Lets go of the geometry's reference; the cache or another geometry may still hold the object.
void Drop(RenderGeometry& geometry) { geometry.m_vertexArray.reset(); }

uint32_t NameOf(const Buffer_OGL* buffer) { return buffer ? buffer->GetName() : 0; }
uint64_t GenerationOf(const Buffer_OGL* buffer) { return buffer ? buffer->m_generation : 0; }

// The buffer's name and generation into the geometry's slot; a change drops its vertex array
// (a name kept across a reset names another object in the new context).
void TakeBuffer(RenderGeometry& g, const Buffer_OGL* buffer, uint32_t& name, uint64_t& generation) {
    const uint32_t nowName = NameOf(buffer);
    const uint64_t nowGeneration = GenerationOf(buffer);
    // Both must match. Name 7 of generation 1 and name 7 of generation 2 are different GL objects,
    // so the name alone would keep a vertex array pointing at the wrong buffer.
    if (nowName != name || nowGeneration != generation) {
        name = nowName;
        generation = nowGeneration;
        Drop(g);
    }
}
void FindCachedVertexArray(RenderGeometry& g);
}  // namespace

float GetHalFrameTime() { return FrameClock::SecondsSinceStart(); }

VertexArrayBlockPool& VertexArrayBlockPool::Instance() {
    // Blocks still held when it goes at exit keep its bookkeeping until their last release.
    static VertexArrayBlockPool pool;
    return pool;
}

VertexArrayObject_OGL::VertexArrayObject_OGL() : m_generation(GetContextGeneration()) {}

// Takes a new name and leaves it bound, so the caller can fill in the attributes at once. Any name
// held before is overwritten, so it must have gone through Destroy first.
void VertexArrayObject_OGL::Create(ImmediateRenderContext_OGL_CGL& context) {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    glBindVertexArray(name);
    m_generation = GetContextGeneration();
    m_lastUsed = GetHalFrameTime();
    m_name = name;
    // The tracked binding has to follow the real one, or a later Bind would skip or repeat its GL
    // call wrongly.
    context.m_state.m_vertexArray = name;
}

// The use time is stamped even when the GL call is skipped, because EvictBody measures idleness
// from it.
uint32_t VertexArrayObject_OGL::Bind(ImmediateRenderContext_OGL_CGL& context) {
    m_lastUsed = GetHalFrameTime();
    const uint32_t name = m_name;
    if (context.m_state.m_vertexArray != name) {
        glBindVertexArray(name);
        context.m_state.m_vertexArray = name;
    }
    return name;
}

void VertexArrayObject_OGL::Destroy() {
    const GLuint name = m_name;
    if (name == 0) {
        return;
    }
    // A name from a lost context may belong to another object in the new one, so it is forgotten
    // without a GL delete.
    if (!NamesAreLive(m_generation)) {
        m_name = 0;  // died with the lost context
        return;
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* context = GetCurrentRenderContext();
    if (context && device) {
        ImmediateRenderContext_OGL_CGL& immediate = context->Immediate();
        // Deleting the bound vertex array would leave GL with binding 0, so the default vertex
        // array is bound beforehand when the context has a usable one.
        if (immediate.m_state.m_vertexArray == name && name != 1 && device->m_hasVertexArrays &&
            immediate.m_defaultVertexArray != 0 && immediate.m_defaultVertexArray != name) {
            immediate.m_defaultVertexArrayStamp = GetHalFrameTime();
            glBindVertexArray(immediate.m_defaultVertexArray);
            immediate.m_state.m_vertexArray = immediate.m_defaultVertexArray;
        } else if (immediate.m_state.m_vertexArray == name) {
            // GL falls back to 0 when the bound array is deleted. A stale value here would make
            // Bind skip a new array that was given the same name.
            immediate.m_state.m_vertexArray = 0;
        }
    }
    if (glDeleteVertexArrays) {
        glDeleteVertexArrays(1, &name);
    }
    m_name = 0;
}

// Uses the names stored in the geometry, not the buffers' current ones, so those must be up to
// date before a lookup. A geometry without a layout gets hash 0.
VertexArrayKey VertexArrayKey::FromGeometry(const RenderGeometry& g) {
    VertexArrayKey key;
    key.indexBuffer = g.m_indexBuffer;
    key.indexBufferName = g.m_indexBufferName;
    for (int i = 0; i < 8; ++i) {
        key.vertexBuffers[i] = g.m_vertexBuffers[i];
        key.vertexBufferNames[i] = g.m_vertexBufferNames[i];
    }
    key.layoutHash = g.m_vertexLayout ? g.m_vertexLayout->m_hash : 0;
    return key;
}

// Compares index buffer, index name, layout hash, vertex buffers and vertex names in that order.
// Every sorted search and insertion in the cache depends on this one ordering. Pointers are
// compared as integers, since the built-in < on unrelated pointers has no specified result.
bool VertexArrayKey::operator<(const VertexArrayKey& o) const {
    auto p = [](const Buffer_OGL* b) { return reinterpret_cast<uintptr_t>(b); };
    if (p(indexBuffer) != p(o.indexBuffer)) return p(indexBuffer) < p(o.indexBuffer);
    if (indexBufferName != o.indexBufferName) return indexBufferName < o.indexBufferName;
    if (layoutHash != o.layoutHash) return layoutHash < o.layoutHash;
    for (int i = 0; i < 8; ++i) {
        if (p(vertexBuffers[i]) != p(o.vertexBuffers[i])) return p(vertexBuffers[i]) < p(o.vertexBuffers[i]);
    }
    for (int i = 0; i < 8; ++i) {
        if (vertexBufferNames[i] != o.vertexBufferNames[i]) return vertexBufferNames[i] < o.vertexBufferNames[i];
    }
    return false;
}

// Built from the ordering, so a key found by lower_bound and tested here cannot disagree with the
// sort.
bool VertexArrayKey::operator==(const VertexArrayKey& o) const { return !(*this < o) && !(o < *this); }

// The constructor hands the new object to g_cache, which will delete it, so it must be made with
// new and not be owned elsewhere.
VertexArrayCache_OGL::VertexArrayCache_OGL(size_t capacity) : m_serial(g_nextSerial.fetch_add(1)) {
    m_entries.reserve(capacity);
    EnsureRegistered();
    // The old cache is moved out and destroyed after g_cache points to this one. Its destructor
    // then sees that it is no longer the global cache and leaves the pointer alone.
    std::unique_ptr<VertexArrayCache_OGL> old = std::move(g_cache);
    g_cache.reset(this);
    old.reset();
    g_liveSerial.store(m_serial);
}

VertexArrayCache_OGL::~VertexArrayCache_OGL() {
    uint64_t serial = m_serial;
    // Set to 0 just when it still holds this cache's serial, so a newer cache stays live.
    g_liveSerial.compare_exchange_strong(serial, 0);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }
    Unregister();
    // Covers a delete that did not come through g_cache: without the release the pointer would be
    // deleted a second time.
    if (g_cache.get() == this) {
        (void)g_cache.release();
    }
}

// Does nothing without a device. GetOrCreate calls it again, so a cache made before the device is
// registered later, and the checks below prevent double registration.
void VertexArrayCache_OGL::EnsureRegistered() {
    if (!GetRenderDevice()) {
        return;
    }
    if (!IDeviceListener::IsRegistered()) {
        IDeviceListener::Register(kDeviceGroupDefault);
    }
    if (!IFrameListener::IsRegistered()) {
        IFrameListener::Register();
    }
}

VertexArrayCache_OGL* VertexArrayCache_OGL::Get() { return g_cache.get(); }

// The global pointer is cleared before the delete, so Get returns null while the destructor runs.
// With no cache this deletes null, which has no effect.
void VertexArrayCache_OGL::Destroy() {
    VertexArrayCache_OGL* cache = g_cache.release();
    delete cache;
}

// Returns a shared reference, empty when there is no match. The object found may have name 0 after
// its buffer was destroyed, so callers have to test the name.
std::shared_ptr<VertexArrayObject_OGL> VertexArrayCache_OGL::Find(const VertexArrayKey& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, const VertexArrayKey& k) { return e.key < k; });
    if (it != m_entries.end() && it->key == key) {
        return it->vertexArray;
    }
    return {};
}

std::shared_ptr<VertexArrayObject_OGL> VertexArrayCache_OGL::FindForGeometry(const RenderGeometry& geometry) {
    return Find(VertexArrayKey::FromGeometry(geometry));
}

std::shared_ptr<VertexArrayObject_OGL> VertexArrayObject_OGL::GetOrCreate(const RenderGeometry& geometry,
                                                                          ImmediateRenderContext_OGL_CGL& context) {
    const VertexArrayKey key = VertexArrayKey::FromGeometry(geometry);
    // Made before the cache lock is taken; it is the spare one if an entry with this key turns up.
    std::shared_ptr<VertexArrayObject_OGL> created = MakeVertexArray();
    std::shared_ptr<VertexArrayObject_OGL> result = created;
    if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
        cache->EnsureRegistered();
        std::lock_guard<std::mutex> lock(cache->m_mutex);
        auto& entries = cache->m_entries;
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const VertexArrayCache_OGL::Entry& e, const VertexArrayKey& k) { return e.key < k; });
        // The search is repeated under the lock because an entry may have been added since the
        // geometry's own lookup. Inserting at the lower bound keeps the vector sorted.
        if (it != entries.end() && it->key == key) {
            result = it->vertexArray;
        } else {
            entries.insert(it, VertexArrayCache_OGL::Entry{key, created});
        }
    }
    created.reset();
    // An object found in between may already hold a name: give it back before naming it again.
    result->Destroy();
    // Leaves the object named and bound but without attributes; the caller must run FillAttributes
    // next.
    result->Create(context);
    return result;
}

// Runs the body through the main context, or at once on the calling thread when there is no device
// or main context. The serial is captured by value because the cache may be gone when the body
// runs, and it is checked before the body touches the cache pointer.
template <typename F>
void VertexArrayCache_OGL::RunOnRenderThread(F&& body) {
    RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device ? device->GetMainContext() : nullptr;
    if (!main) {
        body();
        return;
    }
    main->Run([body, serial = m_serial](DeferredRenderContext_OGL&) mutable {
        if (g_liveSerial.load() == serial) {
            body();
        }
    });
}

void VertexArrayCache_OGL::Clear() {
    VertexArrayCache_OGL* self = this;
    RunOnRenderThread([self] { self->ClearBody(); });
}

void VertexArrayCache_OGL::EvictStale() {
    VertexArrayCache_OGL* self = this;
    RunOnRenderThread([self] { self->EvictBody(); });
}

void VertexArrayCache_OGL::OnIndexBufferDestroyed(const Buffer_OGL* buffer, uint32_t name) {
    VertexArrayCache_OGL* self = this;
    // The buffer pointer may outlive its object by the time this runs, so BufferBody compares it
    // and does not read through it.
    RunOnRenderThread([self, buffer, name] { self->BufferBody(buffer, name, true); });
}

void VertexArrayCache_OGL::OnVertexBufferDestroyed(const Buffer_OGL* buffer, uint32_t name) {
    VertexArrayCache_OGL* self = this;
    RunOnRenderThread([self, buffer, name] { self->BufferBody(buffer, name, false); });
}

void VertexArrayCache_OGL::OnDeviceReset(int32_t phase) {
    // Other phases leave the cache as it is.
    if (phase == 0) {
        Clear();
    }
}

void VertexArrayCache_OGL::ClearBody() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_entries) {
        e.vertexArray->Destroy();
    }
    // A count of 1 means the cache holds the last reference. Entries still used by a geometry stay
    // with name 0 and are named again at its next draw.
    std::erase_if(m_entries, [](const Entry& e) { return e.vertexArray.use_count() == 1; });
}

void VertexArrayCache_OGL::EvictBody() {
    const float now = GetHalFrameTime();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [now](const Entry& e) {
        // Both conditions must hold: an array a geometry still refers to stays however long it has
        // been idle. One last used at 10.0 seconds becomes due once the clock has passed 10.0 plus
        // the idle limit.
        return e.vertexArray->m_lastUsed + kVertexArrayIdleSeconds < now && e.vertexArray.use_count() == 1;
    });
}

void VertexArrayCache_OGL::BufferBody(const Buffer_OGL* buffer, uint32_t name, bool index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& e : m_entries) {
        bool uses = false;
        if (index) {
            uses = e.key.indexBufferName == name || e.key.indexBuffer == buffer;
        } else {
            for (int i = 0; i < 8 && !uses; ++i) {
                // Zero names and null pointers are left out, since empty slots would otherwise
                // match each other. The loop ends at the first slot that matches.
                uses = (name != 0 && e.key.vertexBufferNames[i] == name) || (buffer && e.key.vertexBuffers[i] == buffer);
            }
        }
        if (uses) {
            // The entry and its key stay. Geometries sharing the object see name 0 and build it
            // again when they are next bound.
            e.vertexArray->Destroy();
        }
    }
}

size_t VertexArrayCache_OGL::GetEntryCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

size_t VertexArrayCache_OGL::GetCapacity() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.capacity();
}

// Covers the eight vertex slots. The index buffer is refreshed separately, by SetIndexBuffer and
// PrepareVertexArray.
void RenderGeometry::UpdateBufferNames() {
    RenderGeometry& g = *this;
    for (int i = 0; i < 8; ++i) {
        TakeBuffer(g, g.m_vertexBuffers[i], g.m_vertexBufferNames[i], g.m_vertexBufferGenerations[i]);
    }
    if (g.m_flags & kGeometryNoVertexArray) {
        Drop(g);
    }
}

namespace {
// Layouts are compared by value, so an equal layout at another address keeps the vertex array. The
// stored pointer is replaced in either case.
void ApplyLayoutRule(RenderGeometry& g, const VertexLayout* layout) {
    if (!layout) {
        if (g.m_vertexLayout) {
            Drop(g);
        }
    } else if (!g.m_vertexLayout || !(*g.m_vertexLayout == *layout)) {
        Drop(g);
    }
    g.m_vertexLayout = layout;
}
}  // namespace

// Replaces slot 0 and leaves the other slots with the buffers they had.
void RenderGeometry::SetVertexBuffer(const VertexLayout* layout, const Buffer_OGL* buffer) {
    RenderGeometry& g = *this;
    ApplyLayoutRule(g, layout);
    g.m_vertexBuffers[0] = buffer;
    g.UpdateBufferNames();
}

void RenderGeometry::SetVertexBuffers(const VertexLayout* layout, uint32_t count, const Buffer_OGL* const* buffers) {
    RenderGeometry& g = *this;
    ApplyLayoutRule(g, layout);
    // Slots from count upwards keep their earlier buffers, and entries past the eighth are
    // ignored.
    for (uint32_t i = 0; i < count && i < 8; ++i) {
        g.m_vertexBuffers[i] = buffers[i];
    }
    g.UpdateBufferNames();
}

void RenderGeometry::SetIndexBuffer(const Buffer_OGL* indexBuffer) {
    RenderGeometry& g = *this;
    g.m_indexBuffer = indexBuffer;
    TakeBuffer(g, indexBuffer, g.m_indexBufferName, g.m_indexBufferGeneration);
    if (g.m_flags & kGeometryNoVertexArray) {
        Drop(g);
    }
}

void GeometryReset(RenderGeometry& g) { g.ResetForPool(); }

// Names are refreshed before the lookup because the key is built from them. No GL vertex array is
// created here; that waits for BindGeometryVertexArray.
void RenderGeometry::PrepareVertexArray() {
    RenderGeometry& g = *this;
    g.UpdateBufferNames();
    TakeBuffer(g, g.m_indexBuffer, g.m_indexBufferName, g.m_indexBufferGeneration);
    FindCachedVertexArray(g);
}

namespace {
// The cache lookup alone, keyed by the names the geometry holds.
void FindCachedVertexArray(RenderGeometry& g) {
    if (g.m_flags & kGeometryNoVertexArray) {
        Drop(g);
    }
    const RenderDevice_OGL* device = GetRenderDevice();
    // A vertex array that still has its name is kept without a search. One with name 0 is looked
    // up again.
    if (!device || !device->m_useGeometryVertexArrays || (g.m_flags & kGeometryNoVertexArray) ||
        (g.m_vertexArray && g.m_vertexArray->m_name != 0)) {
        return;
    }
    if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) {
        // A miss leaves this empty, which tells BindGeometryVertexArray to create one.
        g.m_vertexArray = cache->FindForGeometry(g);
    }
}
}  // namespace

namespace {
// Attribute pointers of the layout from the buffer names of its streams. A matrix attribute
// (9 or 16 floats) feeds its columns at consecutive locations from its own. Returns the number
// of locations used.
uint32_t SetAttributePointers(const VertexLayout& layout, const uint32_t* streamNames) {
    uint32_t used = 0;
    const bool oneStream = layout.m_streamCount == 1;
    if (oneStream && !layout.m_attributes.empty()) {
        // With a single stream, one bind before the loop serves every attribute.
        glBindBuffer(GL_ARRAY_BUFFER, streamNames[layout.m_attributes[0].stream]);
    }
    // No stream has the number -1, so the first attribute used in a layout with several streams
    // binds its buffer.
    int64_t boundStream = -1;
    for (size_t i = 0; i < layout.m_attributes.size(); ++i) {
        const VertexAttribute& a = layout.m_attributes[i];
        const GLuint location = static_cast<GLuint>(i);
        if (a.semantic == kUnusedVertexSemantic) {
            glDisableVertexAttribArray(location);
            // A skipped attribute still takes up its location, so it counts towards the total.
            used = std::max(used, location + 1);
            continue;
        }
        if (!oneStream && boundStream != a.stream) {
            glBindBuffer(GL_ARRAY_BUFFER, streamNames[a.stream]);
            boundStream = a.stream;
        }
        const VertexFormatInfo* f = GetVertexFormatInfo(a.format);
        const GLsizei stride = static_cast<GLsizei>(layout.m_strides[a.stream]);
        const uintptr_t offset = layout.m_offsets[i];
        const bool integer = a.format >= 30;  // GLSL unsigned-integer inputs
        // Columns of a matrix: 3 of 3 floats, or 4 of 4.
        const uint32_t columns = f->components == 9 ? 3 : f->components == 16 ? 4 : 1;
        const uint32_t rows = f->components / columns;
        for (uint32_t column = 0; column < columns; ++column) {
            const GLuint at = location + column;
            // For 16 floats at location 2 there are 4 columns of 4 rows: locations 2 to 5 read
            // from the attribute's offset plus 0, 16, 32 and 48 bytes.
            const void* pointer = reinterpret_cast<const void*>(offset + column * rows * 4);
            glEnableVertexAttribArray(at);
            if (integer) {
                glVertexAttribIPointer(at, static_cast<GLint>(rows), f->componentType, stride, pointer);
            } else {
                glVertexAttribPointer(at, static_cast<GLint>(rows), f->componentType, a.normalised ? GL_TRUE : GL_FALSE,
                                      stride, pointer);
            }
        }
        used = std::max(used, location + columns);
    }
    return used;
}

// Index buffer and attribute pointers into a newly named vertex array, from the geometry's
// own buffer names.
void FillAttributes(const RenderGeometry& g) {
    // The index buffer binding is stored in the bound vertex array, so the new array must already
    // be bound here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.m_indexBufferName);
    const VertexLayout* layout = g.m_vertexLayout;
    // A first stream with stride 0 is treated like a missing layout: the index buffer is attached
    // and no attributes are set.
    if (!layout || layout->m_strides[0] == 0) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    SetAttributePointers(*layout, g.m_vertexBufferNames);
    // Each attribute pointer has already captured its buffer, so clearing this binding does not
    // detach any stream.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
}  // namespace

// Records the stream names that SetVertexAttributes reads, so it has to run first. A null array or
// null entry records 0 for its slot.
void ImmediateRenderContext_OGL_CGL::BindVertexBuffers(uint32_t count, const Buffer_OGL* const* buffers) {
    for (uint32_t slot = 0; slot < count && slot < kMaxVertexStreams; ++slot) {
        const uint32_t name = buffers && buffers[slot] ? buffers[slot]->GetName() : 0;
        if (name != 0) {
            glBindBuffer(GL_ARRAY_BUFFER, name);
        }
        m_state.m_vertexBuffers[slot] = name;
    }
}

void ImmediateRenderContext_OGL_CGL::SetVertexAttributes(const VertexLayout* layout) {
    BindDefaultVertexArray();
    const uint32_t used = layout ? SetAttributePointers(*layout, m_state.m_vertexBuffers) : 0;
    // Arrays a layout before this one enabled would still feed locations this one leaves out.
    const RenderDevice_OGL* device = GetRenderDevice();
    // Without a device the limit equals used and the loop below does nothing. A negative limit is
    // raised to 0 before the unsigned cast.
    const uint32_t max = device ? static_cast<uint32_t>(std::max(device->m_maxVertexAttribs, 0)) : used;
    for (uint32_t location = used; location < max; ++location) {
        glDisableVertexAttribArray(location);
    }
    m_state.m_attributeCount = used;
}

// Makes the geometry's streams current for a draw. Without geometry vertex arrays it sets
// everything on the default one; otherwise it creates, names again or binds the geometry's own.
void BindGeometryVertexArray(ImmediateRenderContext_OGL_CGL& context, RenderGeometry& g) {
    // The names the geometry holds are bound, not its buffers' current ones: a recorded copy
    // keeps those its buffers had when the draw was recorded, and the recording thread may have
    // emptied a buffer since (its name 0) with the name itself given back only after this draw.
    // Reading the name now would bind 0 and feed the draw from client memory.
    FindCachedVertexArray(g);
    const RenderDevice_OGL* device = GetRenderDevice();
    if (!device || !device->m_useGeometryVertexArrays || (g.m_flags & kGeometryNoVertexArray)) {
        context.BindDefaultVertexArray();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.m_indexBufferName);
        context.m_state.m_indexBuffer = g.m_indexBufferName;
        for (uint32_t slot = 0; slot < kMaxVertexStreams; ++slot) {
            if (g.m_vertexBufferNames[slot] != 0) glBindBuffer(GL_ARRAY_BUFFER, g.m_vertexBufferNames[slot]);
            context.m_state.m_vertexBuffers[slot] = g.m_vertexBufferNames[slot];
        }
        // Comes after the loop because it takes the stream names from m_state.
        context.SetVertexAttributes(g.m_vertexLayout);
        return;
    }
    if (!g.m_vertexArray) {
        g.m_vertexArray = VertexArrayObject_OGL::GetOrCreate(g, context);
        // GetOrCreate has left the array bound, so the buffers and attributes go into it and later
        // draws need just a bind.
        FillAttributes(g);
    } else if (g.m_vertexArray->m_name == 0) {
        // The object lost its name when a buffer was destroyed or the cache was cleared. It is
        // named again in place, so others sharing it get the rebuilt array as well.
        g.m_vertexArray->Create(context);
        FillAttributes(g);
    } else {
        g.m_vertexArray->Bind(context);
    }
}

// Empties the buffer object at once but deletes its GL name through the main context, so draws
// recorded earlier can still use the name. The cache is told first, while the name is known, which
// puts the vertex array cleanup ahead of the buffer's deletion.
void ReleaseVertexBufferAfterRecorded(VertexBuffer_OGL& buffer) {
    const uint32_t name = buffer.m_name;
    if (name == 0) return;
    if (VertexArrayCache_OGL* cache = VertexArrayCache_OGL::Get()) cache->OnVertexBufferDestroyed(&buffer, name);
    if (buffer.m_tracked) buffer.NoteDestroyed();
    buffer.m_name = 0;
    buffer.m_size = buffer.m_capacity = 0;
    // Copied out because the recorded deletion must not refer to the buffer object, which may be
    // reused or gone by then.
    const uint64_t generation = buffer.m_generation;
    RenderDevice_OGL* device = GetRenderDevice();
    if (DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr) {
        main->Run([name, generation](DeferredRenderContext_OGL&) {
            // After a context loss the same number may name a new buffer, so the deletion is
            // skipped unless the generation is still live.
            if (NamesAreLive(generation)) Buffer_OGL::DeleteGL(GL_ARRAY_BUFFER, name);
        });
    }
}

}  // namespace mrv
