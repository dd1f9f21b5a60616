// The option classes' own operations (see PreferenceOptions.h).
#include "client/prefs/PreferenceOptions.h"

#include "client/prefs/StoredInt.h"
#include "client/renderer/SceneRenderer.h"

namespace mrv {

namespace {
// The connection-status panel, which Diagnostics makes visible.
}  // namespace

bool DOFOption::HasChoices(SceneRenderer&) {
    if (m_max == m_min) return false;
    return m_linked != nullptr && m_linked->m_value > 0;
}

bool AmbientOcclusionOption::HasChoices(SceneRenderer& renderer) {
    return renderer.FrameTarget(SceneRenderer::kGBufferSlot) != nullptr;
}

void WindowModeOption::OnSaved() {
    if (m_table == nullptr) return;
    m_table->SetInt(kWidthKey, m_fullScreenWidth);
    m_table->SetInt(kHeightKey, m_fullScreenHeight);
}

void WindowModeOption::OnLoaded(SceneRenderer&, EffectBlockSet&) {
    if (m_table == nullptr || !m_table->IsLoaded()) return;
    // A size is a whole number of pixels, 0 or more; anything else keeps the member.
    for (auto [key, member] : {std::pair{kWidthKey, &m_fullScreenWidth}, std::pair{kHeightKey, &m_fullScreenHeight}}) {
        std::string text;
        if (ReadTableText(*m_table, key, text)) ReadStoredInt(key, text, 0, INT32_MAX, *member);
    }
}

void LanguageOption::Apply(SceneRenderer&, EffectBlockSet&, LanguageLevel) {
    // Never waits for the table: before its load the store has nothing to keep yet.
    if (m_table != nullptr && m_table->IsLoaded()) Save();
}

int32_t VolumeOption::StepUp(SceneRenderer& renderer, EffectBlockSet& effects) {
    if (m_value <= 254) Change(m_value + 1, renderer, effects);
    return m_value;
}

int32_t VolumeOption::StepDown(SceneRenderer& renderer, EffectBlockSet& effects) {
    if (m_value > 0) Change(m_value - 1, renderer, effects);
    return m_value;
}

void DiagnosticsOption::Apply(SceneRenderer&, EffectBlockSet&, OnOffLevel) { ShowOverlays(); }

void DiagnosticsOption::SetOverlays(std::shared_ptr<IDiagnosticsOverlays> overlays) {
    m_overlays = std::move(overlays);
    ShowOverlays();
}

void DiagnosticsOption::ShowOverlays() {
    if (m_overlays) m_overlays->ShowDiagnostics(m_value == 1);
}

}  // namespace mrv
