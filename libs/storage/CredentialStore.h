// Secrets the client remembers for the user (the direct-login password) kept in the Secret
// Service, one item per (schema, entry name); nothing of them reaches a settings file.
#pragma once

#include <optional>
#include <string>

namespace mrv {

class CredentialStore {
public:
    // schema: the Secret Service schema name; entries are told apart by the attribute "entry".
    explicit CredentialStore(std::string schemaName) : m_schemaName(std::move(schemaName)) {}

    // The stored secret, or nothing when there is none or the store cannot be reached.
    std::optional<std::string> Lookup(const std::string& entry) const;
    // True once the store holds the secret under the entry (replacing an earlier one).
    bool Store(const std::string& entry, const std::string& secret, const std::string& label) const;
    // True when an item was removed.
    bool Clear(const std::string& entry) const;

    const std::string& SchemaName() const { return m_schemaName; }

private:
    std::string m_schemaName;
};

}  // namespace mrv
