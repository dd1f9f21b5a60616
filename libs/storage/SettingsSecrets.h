// Secret settings values (the per-account trust values of "totp") never reach the file in
// the clear: the store's worker seals them with AES-256-GCM under a key kept in the Secret
// Service, and opens them again when the table is read.
#pragma once

#include <memory>
#include <string>

#include "storage/TableCodec.h"

namespace mrv {

// True for the tables whose values are secrets.
bool IsSecretSettingsTable(const std::string& tableName);

// Text prefix of a sealed value as stored in the DATA column.
inline constexpr char kSealedValuePrefix[] = "enc1:";

// A codec for one store's secret tables. Each value is sealed for its row "table/key" (bound
// as associated data); a value that cannot be sealed (no key from the credential store) is not
// written. The key is fetched, or made and stored, once per process, with the credential
// store's bounded calls; a cancelled fetch is tried again by the next codec that needs it.
std::shared_ptr<TableCodec> MakeSecretSettingsCodec();

}  // namespace mrv
