// The font face pool.
#include "client/config/FontFacePool.h"

#include "client/ui/text/FontFace.h"
#include "core/container/PooledShared.h"

namespace mrv {

std::shared_ptr<FontFace> CreateFontFace()
{
    static PooledShared<FontFace>* pool = new PooledShared<FontFace>("FontFacePool", 64);
    return pool->Create();
}

}  // namespace mrv
