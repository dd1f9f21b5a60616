// The text of one dynamic value of a phrase: enum kinds show the enum definition's text,
// object kinds the object's name, everything else (and an empty text) the decimal number.
#pragma once

#include <cstdint>
#include <string>

namespace mrv {

class PhraseSearch;

// Marker kind ids whose values are enum keys (the marker data's first 32-bit word, in the
// byte order the phrase decoder stores it, names the enum) and object ids.
bool IsEnumMarkerKind(int32_t kindId);
bool IsObjectMarkerKind(int32_t kindId);

std::string PhraseValueText(const PhraseSearch& search, int32_t kindId, const std::string& markerData, int32_t value);

// Installs the value texts into the definition manager's phrase list once per list (a reset of
// the definitions builds a new list without them), recording it in the search object. True when
// it was installed by this call.
bool InstallPhraseValueText(PhraseSearch& search);

}  // namespace mrv
