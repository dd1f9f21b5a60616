#include "client/app/PhraseValueText.h"

#include <cstring>

#include "client/app/ClientNeighbours.h"
#include "client/app/PhraseSearch.h"

namespace mrv {

bool IsEnumMarkerKind(int32_t kindId) {
    return kindId == 0 || kindId == 6 || kindId == 7 || kindId == 11 || kindId == 16;
}

bool IsObjectMarkerKind(int32_t kindId) { return kindId == 1 || kindId == 10; }

std::string PhraseValueText(const PhraseSearch& search, int32_t kindId, const std::string& markerData, int32_t value) {
    const IDefinitionManager* defs = search.Definitions();
    const bool ready = defs != nullptr && defs->Stage() == IDefinitionManager::kReadyStage;
    std::string text;
    if (IsEnumMarkerKind(kindId)) {
        // Without a ready list or an enum id the empty enum has no texts.
        if (ready && defs->HasEnumList() && markerData.size() >= sizeof(int32_t)) {
            int32_t enumId = 0;
            std::memcpy(&enumId, markerData.data(), sizeof enumId);
            text = defs->EnumText(enumId, value);
        }
    } else if (IsObjectMarkerKind(kindId)) {
        if (ready && defs->HasObjList()) {
            text = defs->ObjName(value);
        }
    }
    if (!text.empty()) {
        return text;
    }
    return std::to_string(value);
}

bool InstallPhraseValueText(PhraseSearch& search) {
    IDefinitionManager* defs = search.Definitions();
    if (defs == nullptr || !defs->HasPhraseList()) {
        return false;
    }
    // Once per phrase list: the definitions' reset (a language change, a restarted session)
    // builds a new list without the texts.
    if (search.ValueTextInstalled() && defs->HasPhraseValueText()) {
        return false;
    }
    PhraseSearch* captured = &search;
    defs->SetPhraseValueText([captured](int32_t kindId, const std::string& markerData, int32_t value) {
        return PhraseValueText(*captured, kindId, markerData, value);
    });
    search.MarkValueTextInstalled();
    return true;
}

}  // namespace mrv
