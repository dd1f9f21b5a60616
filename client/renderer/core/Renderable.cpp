/*
 * Hands out a draw state's program only once it is ready, and gives ids lasting binding slots.
 * ReadyCopy waits first when the view asks for it, then checks readiness again, so its caller gets
 * either a filled item or null.
 */
#include "client/renderer/core/Renderable.h"

#include <algorithm>

#include "client/renderer/core/RenderView.h"

namespace mrv {

bool ShaderProgramRef::IsReady() const {
    return program && program->bound.load(std::memory_order_acquire) &&
           program->program.GetState() == ProgramState::Ready;
}

void ShaderProgramRef::WaitIfViewWaits(uint32_t viewFlags, EffectBlockSet& effects) {
    if ((viewFlags & kRenderViewWaitForPrograms) == 0 || !program || IsReady()) return;
    if (program->program.WaitUntilReady(kProgramWait)) program->PollReady(&effects);
}

ShaderProgram_OGL* ShaderProgramRef::ReadyCopy(uint32_t viewFlags, EffectBlockSet& effects,
                                               const RenderItem& templateItem, RenderItem& item) {
    if (!program) return nullptr;
    WaitIfViewWaits(viewFlags, effects);
    // A wait that did not succeed ends here, with item still untouched.
    if (!IsReady()) return nullptr;
    ShaderProgram_OGL& ready = program->program;
    item.CopyFrom(templateItem);
    item.GetStateSet()->m_program = &ready;
    return &ready;
}

void RenderBindings::Reset() {
    for (ShaderProgramRef& ref : programs) {
        ref.allow = EffectMask{};
        ref.key = EffectMask{};
        ref.program.reset();
    }
}

void UniformBufferBindings::Init(uint32_t size) {
    m_pairs.clear();
    m_pairs.reserve(size);
    m_free.clear();
    m_free.reserve(size);
    // Pushed in descending order because Acquire takes from the back: size 3 stores 2, 1, 0, and
    // slot 0 goes out first.
    for (uint32_t slot = size; slot > 0; --slot) m_free.push_back(slot - 1);
}

int32_t UniformBufferBindings::Acquire(uint32_t id) {
    auto at = std::lower_bound(m_pairs.begin(), m_pairs.end(), id, [](const Pair& p, uint32_t v) { return p.id < v; });
    if (at != m_pairs.end() && at->id == id) return int32_t(at->slot);
    if (m_free.empty()) return -1;
    const uint32_t slot = m_free.back();
    m_free.pop_back();
    // Inserting at the lower bound keeps the pairs sorted, which the binary search above relies
    // on.
    m_pairs.insert(at, Pair{id, slot});
    return int32_t(slot);
}

}  // namespace mrv
