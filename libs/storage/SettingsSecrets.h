// Secret settings values (the per-account trust values of "totp") never reach the file in
// the clear: they are sealed with AES-256-GCM under a key kept in the Secret Service.
#pragma once

#include <optional>
#include <string>

namespace mrv {

// True for the tables whose values are secrets.
bool IsSecretSettingsTable(const std::string& tableName);

// Text prefix of a sealed value as stored in the DATA column.
inline constexpr char kSealedValuePrefix[] = "enc1:";

// Seals a value for the row "table/key" (bound as associated data). Empty when the key
// cannot be had from the credential store.
std::optional<std::string> SealSettingsValue(const std::string& table, const std::string& key,
                                             const std::string& value);
// Opens a sealed value; empty when it is not sealed for this row, damaged or the key is missing.
std::optional<std::string> OpenSettingsValue(const std::string& table, const std::string& key,
                                             const std::string& stored);
bool IsSealedSettingsValue(const std::string& stored);

}  // namespace mrv
