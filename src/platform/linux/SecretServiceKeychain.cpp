#include <libsecret/secret.h>

#include "platform/linux/SecretServiceKeychain.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {

namespace {

// The attributes of one search, in the network-password schema.
using Attributes = std::map<std::string, std::string>;

Attributes attributesOf(const KeychainQuery& query) {
    Attributes attributes{{"server", query.server}, {"protocol", "smb"}};
    // An SMB URL names a domain before the user, "DOMAIN;user"; GVfs saves the two as attributes of
    // their own. Without a domain it looks an item up whatever domain it was saved with.
    std::string user = query.account;
    if (auto semicolon = user.find(';'); semicolon != std::string::npos) {
        if (semicolon > 0)
            attributes.emplace("domain", user.substr(0, semicolon));
        user.erase(0, semicolon + 1);
    }
    attributes.emplace("user", std::move(user));
    // GVfs records a port only when the URL has one; without it, an item for any port matches.
    if (query.port)
        attributes.emplace("port", std::to_string(*query.port));
    return attributes;
}

struct CancellableUnref {
    void operator()(GCancellable* cancellable) const noexcept { g_object_unref(cancellable); }
};
using Cancellable = std::unique_ptr<GCancellable, CancellableUnref>;

} // namespace

struct SecretServiceKeychain::State {
    explicit State(runtime::Executor& executor) : main(executor) {}

    runtime::Executor& main;
    mutable std::mutex mutex;
    // The last answer of each query's search; a query without one is unknown.
    std::map<Attributes, std::int32_t> answers;
    // The search under way for each query, by the cancellable that ends it.
    std::map<Attributes, Cancellable> underWay;

    // One search; its answer goes to the state if that still exists.
    struct Search {
        std::weak_ptr<State> state;
        Attributes attributes;
    };

    // Main thread.
    static void start(std::weak_ptr<State> weak, Attributes attributes, GCancellable* cancellable) {
        std::unique_ptr<GHashTable, void (*)(GHashTable*)> table(
            g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free), g_hash_table_unref);
        for (const auto& [name, value] : attributes)
            g_hash_table_insert(table.get(), g_strdup(name.c_str()), g_strdup(value.c_str()));
        auto* search = new Search{std::move(weak), std::move(attributes)};
        secret_service_search(nullptr, SECRET_SCHEMA_COMPAT_NETWORK, table.get(), SECRET_SEARCH_ALL,
                              cancellable, &State::searched, search);
    }

    static void searched(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Search> search(static_cast<Search*>(data));
        GError* error = nullptr;
        GList* items = secret_service_search_finish(nullptr, result, &error);
        const bool found = items != nullptr;
        g_list_free_full(items, g_object_unref);
        const bool failed = error != nullptr;
        if (error)
            g_error_free(error);
        auto state = search->state.lock();
        // Gone: the keychain was destroyed and cancelled the search.
        if (!state)
            return;
        Cancellable done;
        std::lock_guard lock(state->mutex);
        if (auto it = state->underWay.find(search->attributes); it != state->underWay.end()) {
            done = std::move(it->second);
            state->underWay.erase(it);
        }
        // A search that failed says nothing about the password.
        if (failed)
            state->answers.erase(search->attributes);
        else
            state->answers[search->attributes] = found ? errSecSuccess : errSecItemNotFound;
    }
};

SecretServiceKeychain::SecretServiceKeychain(runtime::Executor& main)
    : state_(std::make_shared<State>(main)) {}

SecretServiceKeychain::~SecretServiceKeychain() {
    std::vector<Cancellable> searches;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [attributes, cancellable] : state_->underWay)
            searches.push_back(std::move(cancellable));
        state_->underWay.clear();
    }
    // Outside the lock: GIO may end a cancelled search on the spot, and its callback takes the lock.
    for (auto& cancellable : searches)
        g_cancellable_cancel(cancellable.get());
}

std::int32_t SecretServiceKeychain::copyMatching(const KeychainQuery& query) const {
    // Only SMB internet passwords are ever looked up.
    if (query.itemClass != "kSecClassInternetPassword" || query.protocol != "kSecAttrProtocolSMB")
        return errSecItemNotFound;
    Attributes attributes = attributesOf(query);
    std::int32_t answer = errSecNotAvailable;
    GCancellable* started = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (auto it = state_->answers.find(attributes); it != state_->answers.end())
            answer = it->second;
        if (!state_->underWay.contains(attributes)) {
            started = g_cancellable_new();
            state_->underWay.emplace(attributes, Cancellable(started));
        }
    }
    if (started) {
        // The job holds a reference of its own: the search may be cancelled before the job runs.
        std::shared_ptr<GCancellable> cancellable(G_CANCELLABLE(g_object_ref(started)), g_object_unref);
        std::weak_ptr<State> weak = state_;
        state_->main.post([weak, attributes = std::move(attributes), cancellable] {
            if (!weak.expired() && !g_cancellable_is_cancelled(cancellable.get()))
                State::start(weak, attributes, cancellable.get());
        });
    }
    return answer;
}

std::size_t SecretServiceKeychain::searchesUnderWay() const {
    std::lock_guard lock(state_->mutex);
    return state_->underWay.size();
}

} // namespace corvane::platform
