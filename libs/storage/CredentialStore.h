// Secrets the client keeps in the Secret Service (the direct-login password, the key of the
// sealed settings values), one item per (schema, entry name); none of them reaches a settings
// file.
//
// Every call waits for the Secret Service at most the store's time limit: a service that does
// not answer in time (a keyring that waits for a prompt nobody sees, a stalled daemon) counts
// as not reachable, and the call is cancelled. Calls still wait up to that limit, so callers on
// the frame or game thread run them on a worker. Cancel ends the calls under way at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace mrv {

class CredentialStore {
public:
    static constexpr int kTimeLimitMs = 5000;

    // schema: the Secret Service schema name; entries are told apart by the attribute named
    // attributeName.
    explicit CredentialStore(std::string schemaName, int timeLimitMs = kTimeLimitMs,
                             std::string attributeName = "entry");
    ~CredentialStore();
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // The stored secret, or nothing when there is none or the store cannot be reached; reachable
    // (when given) tells the two apart.
    std::optional<std::string> Lookup(const std::string& entry, bool* reachable = nullptr) const;
    // True once the store holds the secret under the entry (replacing an earlier one).
    bool Store(const std::string& entry, const std::string& secret, const std::string& label) const;
    // True when an item was removed.
    bool Clear(const std::string& entry) const;

    // Any thread. The calls under way and every later one fail as not reachable.
    void Cancel();

    const std::string& SchemaName() const { return m_schemaName; }
    int TimeLimitMs() const { return m_timeLimitMs; }

private:
    struct Cancellation;
    std::string m_schemaName;
    int m_timeLimitMs;
    std::string m_attributeName;
    std::shared_ptr<Cancellation> m_cancellation;
};

}  // namespace mrv
