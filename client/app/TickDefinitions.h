// The client tick's view of the definition manager: its loading state and progress figures,
// the language it loads in and the defaults it read.
#pragma once

#include <cstdint>

#include "client/app/ClientNeighbours.h"

namespace mrv {

class DefinitionManager;

class TickDefinitions final : public IDefinitionManager {
public:
    // languageIndex: the id the manager reads its texts in (written on a change).
    TickDefinitions(DefinitionManager& manager, int32_t& languageIndex)
        : m_manager(manager), m_languageIndex(languageIndex) {}

    void Update() override;
    void Reset() override;
    int32_t Stage() const override;
    bool HasPendingLists() const override;
    uint32_t ListCount() const override;
    uint32_t FilledListSlots() const override;
    double ListProgress() const override;
    double TotalListWork() const override;
    uint32_t StartupJobCount() const override;
    uint32_t QueuedStartupTasks() const override;
    uint32_t CompletedStartupTasks() const override;
    void SetLanguage(const LanguageRecord* language) override;
    // The client code of a domain-0 variable's type; 0 before the definitions are ready.
    int32_t VarClientCode(int32_t varId) const override;
    // The record lookups below answer "none" where the manager has no accessor for them.
    const LevelTableDefaults* GetSkillTypeList() const override;
    int32_t LoginMusicTrack() const override;
    bool HasEnumList() const override { return false; }
    std::string EnumText(int32_t, int32_t) const override { return std::string(); }
    bool HasObjList() const override { return false; }
    std::string ObjName(int32_t) const override { return std::string(); }
    bool HasPhraseList() const override;
    // The value texts become the phrase list's formatter.
    void SetPhraseValueText(ValueTextFn fn) override;
    void ClearPhrasePendingSearch() override {}
    PhraseTypeList* PhraseList() const override;

private:
    DefinitionManager& m_manager;
    int32_t& m_languageIndex;
};

}  // namespace mrv
