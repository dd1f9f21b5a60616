// Credential items through libsecret's synchronous password calls.
#include "storage/CredentialStore.h"

#include <libsecret/secret.h>

namespace mrv {

namespace {

SecretSchema MakeSchema(const std::string& name) {
    SecretSchema schema{};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}

}  // namespace

std::optional<std::string> CredentialStore::Lookup(const std::string& entry) const {
    const SecretSchema schema = MakeSchema(m_schemaName);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "entry", entry.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    std::string secret(found);
    secret_password_free(found);
    return secret;
}

bool CredentialStore::Store(const std::string& entry, const std::string& secret, const std::string& label) const {
    const SecretSchema schema = MakeSchema(m_schemaName);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "entry", entry.c_str(),
                                                       nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return stored != FALSE;
}

bool CredentialStore::Clear(const std::string& entry) const {
    const SecretSchema schema = MakeSchema(m_schemaName);
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(&schema, nullptr, &error, "entry", entry.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return removed != FALSE;
}

}  // namespace mrv
