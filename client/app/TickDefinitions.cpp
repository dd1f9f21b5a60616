/*
 * Answers the tick's questions from the definition manager, fetching the list or record it needs
 * on each call, so nothing found earlier is kept between calls. A list or record that is absent
 * turns into a plain fallback: false, an empty text, 0 or -1. The phrase formatter is installed
 * and removed on the manager's own phrase list, so it is shared with that list's other users.
 */
#include "client/app/TickDefinitions.h"

#include <utility>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/ObjType.h"
#include "client/config/records/VarType.h"
#include "client/config/records/VarTypeList.h"

namespace mrv {

void TickDefinitions::Update() { m_manager.Update(); }
void TickDefinitions::Reset() { m_manager.Reset(); }
int32_t TickDefinitions::Stage() const { return int32_t(m_manager.State()); }

bool TickDefinitions::HasPhraseList() const { return m_manager.Phrases() != nullptr; }
PhraseTypeList* TickDefinitions::PhraseList() const { return m_manager.Phrases(); }

// Without a phrase list the function is dropped, not kept for later, so a caller has to install it
// again once HasPhraseList answers true.
void TickDefinitions::SetPhraseValueText(ValueTextFn fn) {
    if (PhraseTypeList* phrases = m_manager.Phrases()) {
        phrases->SetFormatter(PhraseFormatterOf(std::move(fn)));
    }
}

bool TickDefinitions::HasPhraseValueText() const {
    const PhraseTypeList* phrases = m_manager.Phrases();
    return phrases != nullptr && bool(phrases->Formatter());
}

void TickDefinitions::ClearPhrasePendingSearch() {
    if (PhraseTypeList* phrases = m_manager.Phrases()) {
        phrases->SetFormatter(PhraseValueFormatter());
    }
}

namespace {

// The cast gives null both for a missing list and for one of another type, so callers need a
// single null test.
EnumTypeList* EnumList(const DefinitionManager& manager) {
    return dynamic_cast<EnumTypeList*>(manager.GetList(EnumType::kOrdinal));
}

}  // namespace

bool TickDefinitions::HasEnumList() const { return EnumList(m_manager) != nullptr; }
bool TickDefinitions::HasObjList() const { return m_manager.Objects() != nullptr; }

std::string TickDefinitions::EnumText(int32_t enumId, int32_t key) const {
    EnumTypeList* list = EnumList(m_manager);
    const std::shared_ptr<EnumType> type = list != nullptr ? *list->Get(enumId) : nullptr;
    if (!type) {
        return std::string();
    }
    bool found = false;
    const Variant& value = type->GetValue(key, found);
    // A key the enumeration lacks gives its default text, so an empty result does not prove that
    // the enumeration is missing.
    return std::string(found ? value.AsString() : type->stringDefault.AsString());
}

std::string TickDefinitions::ObjName(int32_t objId) const {
    ObjTypeList* list = m_manager.Objects();
    const std::shared_ptr<ObjType> object = list != nullptr ? *list->Get(objId) : nullptr;
    return object ? std::string(object->name.View()) : std::string();
}

// False before the Ready state too, so a false answer alone does not mean that loading has
// finished.
bool TickDefinitions::HasPendingLists() const {
    return m_manager.State() == DefinitionLoadState::Ready && !m_manager.IsLoadingComplete();
}

float TickDefinitions::LoadingProgress() const { return m_manager.GetLoadingProgress(); }

void TickDefinitions::SetLanguage(const LanguageRecord* language) {
    // A null language keeps the current index.
    if (language != nullptr) {
        m_languageIndex = language->id;
    }
}

int32_t TickDefinitions::VarClientCode(int32_t varId) const {
    const VarTypeList* list = m_manager.GetVarTypeList0();
    if (list == nullptr) {
        return 0;
    }
    const std::shared_ptr<VarType>& type = m_manager.GetVarType(list->Domain(), varId);
    return type ? type->ClientCode() : 0;
}

const LevelTableDefaults* TickDefinitions::GetSkillTypeList() const { return m_manager.GetLevelTableDefaults(); }

int32_t TickDefinitions::LoginMusicTrack() const {
    const DefaultsRecordSet& defaults = m_manager.Defaults();
    // -1 stands for no track while the defaults group is absent.
    return defaults.group4 ? defaults.group4->musicTrack : -1;
}

}  // namespace mrv
