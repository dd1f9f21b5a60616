// Redirects the 2-D batch for a while (an explicit target size, another viewport rectangle)
// and puts its target mode, size and viewport rectangle back when the scope ends.
#pragma once

#include <cstdint>

namespace mrv {

class Batch2D;

class Batch2DTargetScope {
public:
    explicit Batch2DTargetScope(Batch2D& batch);
    virtual ~Batch2DTargetScope();
    Batch2DTargetScope(const Batch2DTargetScope&) = delete;
    Batch2DTargetScope& operator=(const Batch2DTargetScope&) = delete;

private:
    Batch2D* m_batch;
    int32_t m_mode;
    int32_t m_width;
    int32_t m_height;
    int32_t m_viewportRect[4];
};

}  // namespace mrv
