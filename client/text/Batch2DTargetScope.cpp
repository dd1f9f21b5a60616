/*
 * Copies the batch's target state on construction and restores it on destruction, asking again for
 * the screen size unless the saved mode is 2; the batch must outlive the scope, which keeps only a
 * pointer.
 */
#include "client/text/Batch2DTargetScope.h"

#include "client/text/Batch2D.h"

namespace mrv {

Batch2DTargetScope::Batch2DTargetScope(Batch2D& batch)
    : m_batch(&batch), m_mode(batch.TargetMode()), m_width(batch.TargetWidth()), m_height(batch.TargetHeight()) {
    for (int i = 0; i < 4; ++i) m_viewportRect[i] = batch.ViewportRect()[i];
}

Batch2DTargetScope::~Batch2DTargetScope() {
    int32_t width = m_width, height = m_height;
    if (m_mode != 2) {
        m_batch->ScreenTargetSize(width, height);
    }
    m_batch->RestoreTarget(m_mode, width, height);
    m_batch->SetViewportRect(m_viewportRect[0], m_viewportRect[1], m_viewportRect[2], m_viewportRect[3]);
    m_batch->UpdateViewport(true);
}

}  // namespace mrv
