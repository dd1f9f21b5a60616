// ClientAuxData's owned blocks, all through the allocator stack's sequences.
#include "client/app/ClientAuxData.h"

#include <cstring>
#include <new>

#include "heap/NewCustom.h"

namespace mrv {

namespace {
// Builds a T in storage from the allocator stack, aligned to at least 16 bytes: a type aligned to
// 8 gets 16, one aligned to 32 keeps 32. Pair it with Free, not with delete.
template <typename T, typename... A>
T* Make(A&&... args) {
    return new (AllocateSequence(sizeof(T), alignof(T) > 16 ? alignof(T) : 16)) T(std::forward<A>(args)...);
}
// Runs the destructor, returns the storage, then nulls the caller's pointer, so a second Free on
// the same field does nothing.
template <typename T>
void Free(T*& p) {
    if (p) {
        p->~T();
        ReleaseSequence(p);
        p = nullptr;
    }
}
void FreeBuffer(uint8_t*& p) {
    if (p) {
        ReleaseSequence(p);
        p = nullptr;
    }
}
// Size 0 gives null instead of an empty block, and FreeBuffer accepts that null.
uint8_t* MakeBuffer(size_t size) {
    if (size == 0) {
        return nullptr;
    }
    auto* p = static_cast<uint8_t*>(AllocateSequence(size, 16));
    std::memset(p, 0, size);
    return p;
}
}  // namespace

ClientAuxData* ClientAuxData::Create() { return Make<ClientAuxData>(); }

void ClientAuxData::Release(ClientAuxData* data) {
    if (!data) {
        return;
    }
    Free(data->sessionTicket);
    FreeBuffer(data->bufferB);
    FreeBuffer(data->bufferA);
    Free(data->texts);
    Free(data->text);
    Free(data->callable);
    // The record goes last because its fields hold the pointers to the other blocks. Only the
    // local parameter is nulled, so the caller's own pointer keeps its old value.
    Free(data);
}

void ClientAuxData::SetCallable(const std::function<void()>& fn) {
    Free(callable);
    callable = Make<std::function<void()>>(fn);
}

void ClientAuxData::SetText(const std::string& value) {
    Free(text);
    text = Make<std::string>(value);
}

void ClientAuxData::SetTexts(const std::string& first, const std::string& second) {
    Free(texts);
    texts = Make<StringPair>(StringPair{first, second});
}

// SetBuffers(32, 0) leaves 32 zeroed bytes in bufferA and null in bufferB. The sizes are not kept
// in the record.
void ClientAuxData::SetBuffers(size_t sizeA, size_t sizeB) {
    FreeBuffer(bufferB);
    FreeBuffer(bufferA);
    bufferA = MakeBuffer(sizeA);
    bufferB = MakeBuffer(sizeB);
}

void ClientAuxData::SetSessionTicket(const std::string& ticket, int32_t state) {
    Free(sessionTicket);
    sessionTicket = Make<SessionTicketRecord>();
    sessionTicket->ticket = ticket;
    sessionTicket->state = state;
}

}  // namespace mrv
