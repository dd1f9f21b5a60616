// The client tick's view of the definition manager: its loading state and progress figures,
// the language it loads in, the defaults it read, and the enumeration, object and phrase lists
// that the phrase value texts read.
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
    float LoadingProgress() const override;
    void SetLanguage(const LanguageRecord* language) override;
    int32_t LanguageIndex() const override { return m_languageIndex; }
    // The client code of a domain-0 variable's type; 0 before the definitions are ready.
    int32_t VarClientCode(int32_t varId) const override;
    const LevelTableDefaults* GetSkillTypeList() const override;
    int32_t LoginMusicTrack() const override;
    bool HasEnumList() const override;
    // An enumeration or object the list cannot give reads as an empty one: an empty text.
    std::string EnumText(int32_t enumId, int32_t key) const override;
    bool HasObjList() const override;
    std::string ObjName(int32_t objId) const override;
    bool HasPhraseList() const override;
    // The value texts become the phrase list's formatter; clearing the pending search empties
    // it again, so that nothing keeps the search that installed it.
    void SetPhraseValueText(ValueTextFn fn) override;
    bool HasPhraseValueText() const override;
    void ClearPhrasePendingSearch() override;
    PhraseTypeList* PhraseList() const override;

private:
    DefinitionManager& m_manager;
    int32_t& m_languageIndex;
};

}  // namespace mrv
