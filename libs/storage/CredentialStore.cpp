// Credential items through libsecret's asynchronous password calls, each run on a private GLib
// main context of the calling thread until it answers, the time limit passes or the store is
// cancelled.
#include "storage/CredentialStore.h"

#include <libsecret/secret.h>

#include <functional>

namespace mrv {

namespace {

// After a cancellation libsecret answers at once; should it not, the call is given up after
// this much more.
constexpr unsigned kAfterCancelMs = 1000;

// One call in flight. Lives on the heap: a call given up keeps it (the answer would arrive on a
// context nobody runs any more).
struct PendingCall {
    PendingCall(const std::string& name, const std::string& attributeName)
        : schemaName(name), attribute(attributeName)
    {
        schema.name = schemaName.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {attribute.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    std::string schemaName;
    std::string attribute;
    SecretSchema schema{};
    GAsyncResult* result = nullptr;
};

void OnAnswer(GObject*, GAsyncResult* result, gpointer data)
{
    static_cast<PendingCall*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean OnTimeLimit(gpointer cancellable)
{
    g_cancellable_cancel(G_CANCELLABLE(cancellable));
    return G_SOURCE_REMOVE;
}

gboolean OnGiveUp(gpointer flag)
{
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

void OnStoreCancelled(GCancellable*, gpointer cancellable) { g_cancellable_cancel(G_CANCELLABLE(cancellable)); }

// Starts the call with its own cancellable, runs the calling thread's private context until
// the answer comes and hands it to finish; false when no answer came.
bool RunCall(PendingCall* call, GCancellable* storeCancellable, int timeLimitMs,
             const std::function<void(PendingCall*, GCancellable*)>& start,
             const std::function<void(GAsyncResult*)>& finish)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    const gulong link = g_cancellable_connect(storeCancellable, G_CALLBACK(OnStoreCancelled), cancellable, nullptr);
    GSource* limit = g_timeout_source_new(unsigned(timeLimitMs > 0 ? timeLimitMs : 0));
    g_source_set_callback(limit, &OnTimeLimit, cancellable, nullptr);
    g_source_attach(limit, context);

    start(call, cancellable);
    bool giveUpArmed = false;
    GSource* giveUp = nullptr;
    bool gaveUp = false;
    while (call->result == nullptr && !gaveUp) {
        if (g_cancellable_is_cancelled(cancellable) && !giveUpArmed) {
            giveUpArmed = true;
            giveUp = g_timeout_source_new(kAfterCancelMs);
            g_source_set_callback(giveUp, &OnGiveUp, &gaveUp, nullptr);
            g_source_attach(giveUp, context);
        }
        g_main_context_iteration(context, TRUE);
    }
    if (giveUp != nullptr) {
        g_source_destroy(giveUp);
        g_source_unref(giveUp);
    }
    g_source_destroy(limit);
    g_source_unref(limit);
    g_cancellable_disconnect(storeCancellable, link);
    g_main_context_pop_thread_default(context);
    const bool answered = call->result != nullptr;
    if (answered) {
        finish(call->result);
        g_object_unref(call->result);
        g_object_unref(cancellable);
        g_main_context_unref(context);
        delete call;
    }
    // Given up: the call, its cancellable and its context stay, as the operation may still
    // refer to them.
    return answered;
}

// The answer of a call that reports success or failure; an error is a failure.
bool Succeeded(gboolean (*finish)(GAsyncResult*, GError**), GAsyncResult* result)
{
    GError* error = nullptr;
    const bool ok = finish(result, &error) != FALSE;
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return ok;
}

}  // namespace

struct CredentialStore::Cancellation {
    Cancellation() : cancellable(g_cancellable_new()) {}
    ~Cancellation() { g_object_unref(cancellable); }
    GCancellable* cancellable;
};

CredentialStore::CredentialStore(std::string schemaName, int timeLimitMs, std::string attributeName)
    : m_schemaName(std::move(schemaName)),
      m_timeLimitMs(timeLimitMs),
      m_attributeName(std::move(attributeName)),
      m_cancellation(std::make_shared<Cancellation>())
{
}

CredentialStore::~CredentialStore() = default;

void CredentialStore::Cancel() { g_cancellable_cancel(m_cancellation->cancellable); }

std::optional<std::string> CredentialStore::Lookup(const std::string& entry, bool* reachable) const
{
    std::optional<std::string> secret;
    bool answered = false;
    const bool ran = RunCall(
        new PendingCall(m_schemaName, m_attributeName), m_cancellation->cancellable, m_timeLimitMs,
        [&entry](PendingCall* call, GCancellable* cancellable) {
            secret_password_lookup(&call->schema, cancellable, &OnAnswer, call, call->attribute.c_str(), entry.c_str(),
                                   nullptr);
        },
        [&](GAsyncResult* result) {
            GError* error = nullptr;
            gchar* found = secret_password_lookup_finish(result, &error);
            if (error != nullptr) {
                g_error_free(error);
                return;
            }
            answered = true;
            if (found != nullptr) {
                secret = std::string(found);
                secret_password_free(found);
            }
        });
    if (reachable != nullptr) {
        *reachable = ran && answered;
    }
    return secret;
}

bool CredentialStore::Store(const std::string& entry, const std::string& secret, const std::string& label) const
{
    bool stored = false;
    RunCall(
        new PendingCall(m_schemaName, m_attributeName), m_cancellation->cancellable, m_timeLimitMs,
        [&](PendingCall* call, GCancellable* cancellable) {
            secret_password_store(&call->schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable,
                                  &OnAnswer, call, call->attribute.c_str(), entry.c_str(), nullptr);
        },
        [&](GAsyncResult* result) { stored = Succeeded(&secret_password_store_finish, result); });
    return stored;
}

bool CredentialStore::Clear(const std::string& entry) const
{
    bool removed = false;
    RunCall(
        new PendingCall(m_schemaName, m_attributeName), m_cancellation->cancellable, m_timeLimitMs,
        [&](PendingCall* call, GCancellable* cancellable) {
            secret_password_clear(&call->schema, cancellable, &OnAnswer, call, call->attribute.c_str(), entry.c_str(),
                                  nullptr);
        },
        [&](GAsyncResult* result) { removed = Succeeded(&secret_password_clear_finish, result); });
    return removed;
}

}  // namespace mrv
