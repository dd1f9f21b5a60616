// Steps the definition model getters share: the models archive of a record's list and its
// request class, and the back-pressure test of the asset worker pool.
#pragma once

#include <cstdint>

#include "client/config/ArchiveSource.h"
#include "client/config/DefinitionType.h"

namespace mrv {

class AssetWorkerPool;

// The archive every definition model file lives in (group = model id, file 0).
inline constexpr uint32_t kDefinitionModelArchive = 47;

struct ModelArchive {
    ArchiveSource* store = nullptr;
    const ArchiveInfo* info = nullptr;
    const RequestClass* cls = nullptr;
};

// The models archive of the record's list; info null without a list or the archive.
ModelArchive ModelArchiveOf(const DefinitionType& record);

// Whether the pool would refuse a job of this priority now: its pending list is full and
// empty, or its last (lowest) job has at least this priority.
bool IsPoolFullFor(const AssetWorkerPool& pool, int32_t priority);

}  // namespace mrv
