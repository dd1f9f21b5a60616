// The font face pool.
#include "client/config/FontFacePool.h"

#include "client/text/FontFace.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

std::shared_ptr<FontFace> CreateFontFace()
{
    // Created on the first call and never deleted, so the pool itself outlives static destruction
    // at exit.
    static SharedObjectPool<FontFace>* pool = new SharedObjectPool<FontFace>("FontFacePool", 64);
    return pool->Create();
}

}  // namespace mrv
