// GPU queries with a ring of four GL query objects.
#include "hal/render/OGL/resources/GpuQuery_OGL.h"

#include <GL/glew.h>

#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

// Null when there is no render device, so each caller tests the answer before it issues anything.
DeferredRenderContext_OGL* MainContext() {
    RenderDevice_OGL* device = GetRenderDevice();
    return device ? device->GetMainContext() : nullptr;
}

// Names of a context that is gone must not be handed to the current one.
bool NamesBelongToCurrentContext(uint64_t generation) { return IsCurrentContextGeneration(generation); }

}  // namespace

uint32_t GpuQueryTarget(uint32_t kind) {
    switch (kind) {
        case kGpuQueryAnySamplesPassed: return GL_ANY_SAMPLES_PASSED;
        case kGpuQuerySamplesPassed: return GL_SAMPLES_PASSED;
        case kGpuQueryTimeElapsed: return GL_TIME_ELAPSED;
        case kGpuQueryTimestamp: return GL_TIMESTAMP;
        default: return 0;
    }
}

std::shared_ptr<GpuQuery_OGL> GpuQuery_OGL::Make() { return std::make_shared<GpuQuery_OGL>(); }

GpuQuery_OGL::GpuQuery_OGL() : m_generation(GetContextGeneration()) {}

GpuQuery_OGL::~GpuQuery_OGL() {
    // The last reference is dropped on the render thread when recorded commands still named the
    // query; elsewhere no command names it any more, so its names are deleted by value.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Either no GL names were generated or ReleaseNow has already deleted and zeroed them.
    if (m_kind == kGpuQueryNone || m_names[0] == 0) {
        return;
    }
    DeferredRenderContext_OGL* main = MainContext();
    if (!main || !NamesBelongToCurrentContext(m_generation)) {
        return;
    }
    // The lambda may run after this object is gone, so it captures copies of the names, the active
    // flag and the target instead of `this`.
    struct Names {
        uint32_t value[kRingSize];
    } names;
    for (uint32_t i = 0; i < kRingSize; ++i) {
        names.value[i] = m_names[i];
    }
    const bool active = m_active;
    const uint32_t target = m_target;
    main->Run([names, active, target](DeferredRenderContext_OGL&) {
        // A query that is still open is ended before its name is deleted, which frees the target
        // for the next glBeginQuery.
        if (active) {
            glEndQuery(target);
        }
        glDeleteQueries(kRingSize, names.value);
    });
}

// The recorded commands carry a plain pointer to the query, so the frame has to hold a reference
// until they have run. Inside the destructor this would find no owner to lock, which is why the
// destructor passes values instead.
void GpuQuery_OGL::KeepAliveForFrame() {
    DeferredRenderContext_OGL* main = MainContext();
    if (!main || !main->MustRecord()) {
        return;
    }
    // weak_from_this().lock() takes a reference only while an owner still holds the query.
    if (std::shared_ptr<GpuQuery_OGL> self = weak_from_this().lock()) {
        main->AddKeepAlive(std::static_pointer_cast<void>(self), 0);
    }
}

bool GpuQuery_OGL::Create(uint32_t kind) {
    KeepAliveForFrame();
    if (kind > kGpuQueryTimestamp) {
        return false;
    }
    DeferredRenderContext_OGL* main = MainContext();
    if (!main) {
        return false;
    }
    // True from here means the command was issued, not that GL made the objects: CreateNow leaves
    // the kind at kGpuQueryNone when no names come back.
    main->CreateQuery(this, kind, GpuQueryTarget(kind));
    return true;
}

void GpuQuery_OGL::Begin() {
    KeepAliveForFrame();
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->BeginQuery(this);
    }
}

void GpuQuery_OGL::End() {
    KeepAliveForFrame();
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->EndQuery(this);
    }
}

void GpuQuery_OGL::RequestResult() {
    KeepAliveForFrame();
    if (DeferredRenderContext_OGL* main = MainContext()) {
        main->ReadQueryResult(this);
    }
}

uint32_t GpuQuery_OGL::ReadResultNow() {
    KeepAliveForFrame();
    if (DeferredRenderContext_OGL* main = MainContext()) {
        // Capturing `this` is sound because the caller waits. m_mutex must not be held across the
        // wait: ReadBackNow takes it on the render thread and the two would deadlock. If
        // ReadBackNow finds nothing to fetch, the value returned below is the previous one.
        main->ExecuteAndWait([this](DeferredRenderContext_OGL&) { ReadBackNow(); }, true);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
}

uint32_t GpuQuery_OGL::GetResult() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A release clears m_wrapped but leaves m_result, so a released query answers 0 here and not
    // its old number.
    return m_wrapped ? m_result : 0;
}

bool GpuQuery_OGL::HasBegun() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The fourth begin takes the cursor back to 0, where the cursor alone would look like a query
    // that was not yet begun; m_wrapped covers that case.
    return m_cursor != 0 || m_wrapped;
}

bool GpuQuery_OGL::IsResultCurrent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // EndNow raises m_ended and ReadBackNow clears it, so this is true when no finished use is
    // waiting to be read back.
    return m_wrapped && !m_ended;
}

uint32_t GpuQuery_OGL::GetKind() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kind;
}

uint32_t GpuQuery_OGL::GetCursor() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cursor;
}

bool GpuQuery_OGL::IsWrapped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wrapped;
}

bool GpuQuery_OGL::IsActive() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

void GpuQuery_OGL::Release() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_kind == kGpuQueryNone) {
        return;
    }
    DeferredRenderContext_OGL* main = MainContext();
    if (!main) {
        // The context and its query objects are gone with the device: only forget them.
        m_wrapped = false;
        m_active = false;
        m_kind = kGpuQueryNone;
        for (uint32_t& name : m_names) {
            name = 0;
        }
        return;
    }
    if (!main->MustRecord()) {
        // ReleaseNow locks m_mutex itself and std::mutex is not recursive, so the lock has to be
        // given up first.
        lock.unlock();
        ReleaseNow();
        return;
    }
    lock.unlock();
    KeepAliveForFrame();
    main->ReleaseQuery(this);
}

void GpuQuery_OGL::CreateNow(uint32_t kind, uint32_t target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_created = true;
    // Zeroed first so that the test on m_names[0] after glGenQueries can tell a failure, which
    // leaves the array as it was.
    for (uint32_t& name : m_names) {
        name = 0;
    }
    glGenQueries(kRingSize, m_names);
    if (m_names[0] != 0) {
        m_kind = kind;
        m_target = target;
    } else {
        m_kind = kGpuQueryNone;
        m_target = 0;
    }
    m_active = false;
    // Taken again here because the names belong to the context current at this moment, which may
    // be newer than the one the constructor saw.
    m_generation = GetContextGeneration();
}

void GpuQuery_OGL::BeginNow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kind == kGpuQueryNone) {
        return;
    }
    if (m_kind == kGpuQueryTimestamp) {
        // A timestamp is written, not begun: GL refuses glBeginQuery on GL_TIMESTAMP.
        glQueryCounter(m_names[m_cursor], GL_TIMESTAMP);
    } else {
        if (m_active && NamesBelongToCurrentContext(m_generation)) {
            // The end of the previous stretch never ran (its replay stopped): close it first.
            glEndQuery(m_target);
        }
        glBeginQuery(m_target, m_names[m_cursor]);
        m_active = true;
    }
    // Starting at 0, four begins use slots 0, 1, 2 and 3; the fourth sets m_wrapped and returns
    // the cursor to 0. Before that the slot ReadBackNow would pick may hold no query yet: at
    // cursor 2 it would be slot 3.
    if (++m_cursor == kRingSize) {
        m_wrapped = true;
        m_cursor = 0;
    }
}

void GpuQuery_OGL::EndNow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kind == kGpuQueryNone) {
        return;
    }
    if (m_active) {
        glEndQuery(m_target);
        // A timestamp does not set m_active, so it passes both branches and still raises m_ended.
        m_active = false;
    } else if (m_kind != kGpuQueryTimestamp) {
        return;  // no begin ran for this end
    }
    m_ended = true;
}

void GpuQuery_OGL::ReadBackNow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ended || !m_wrapped || m_kind == kGpuQueryNone) {
        return;
    }
    // The cursor is the slot the next begin will overwrite, and the one after it was begun two
    // uses before the latest. After the fourth begin the cursor is 0, the latest use is in slot 3
    // and slot 1 is read; with the cursor at 3 the sum is 4 and goes round to 0.
    uint32_t slot = m_cursor + 1;
    if (slot >= kRingSize) {
        slot = 0;
    }
    GLuint value = 0;
    // GL_QUERY_RESULT blocks until the GPU has the value; reading an older slot is what keeps that
    // wait unlikely.
    glGetQueryObjectuiv(m_names[slot], GL_QUERY_RESULT, &value);
    m_ended = false;
    m_result = value;
}

void GpuQuery_OGL::ReleaseNow() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kind == kGpuQueryNone) {
        return;
    }
    // In a newer context the old numbers could name other objects, so the GL calls are skipped
    // while the fields are reset either way.
    const bool live = NamesBelongToCurrentContext(m_generation);
    if (m_active && live) {
        glEndQuery(m_target);
    }
    m_active = false;
    m_wrapped = false;
    m_kind = kGpuQueryNone;
    if (m_names[0] != 0) {
        if (live) {
            glDeleteQueries(kRingSize, m_names);
        }
        for (uint32_t& name : m_names) {
            name = 0;
        }
    }
}

// Replay bodies of the query commands.
void DeferredRenderContext_OGL::Body_CreateQuery(GpuQuery_OGL* query, uint32_t kind, uint32_t target) {
    query->CreateNow(kind, target);
}
void DeferredRenderContext_OGL::Body_BeginQuery(GpuQuery_OGL* query) { query->BeginNow(); }
void DeferredRenderContext_OGL::Body_EndQuery(GpuQuery_OGL* query) { query->EndNow(); }
void DeferredRenderContext_OGL::Body_ReadQueryResult(GpuQuery_OGL* query) { query->ReadBackNow(); }
void DeferredRenderContext_OGL::Body_ReleaseQuery(GpuQuery_OGL* query) { query->ReleaseNow(); }

}  // namespace mrv
