#include <libsecret/secret.h>

#include "platform/linux/SecretServiceKeychain.h"

#include <memory>
#include <string>

namespace corvane::platform {

std::int32_t SecretServiceKeychain::copyMatching(const KeychainQuery& query) const {
    // Only SMB internet passwords are ever looked up.
    if (query.itemClass != "kSecClassInternetPassword" || query.protocol != "kSecAttrProtocolSMB")
        return errSecItemNotFound;
    std::unique_ptr<GHashTable, void (*)(GHashTable*)> attributes(
        g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free), g_hash_table_unref);
    g_hash_table_insert(attributes.get(), const_cast<char*>("server"), g_strdup(query.server.c_str()));
    // An SMB URL names a domain before the user, "DOMAIN;user"; GVfs saves the two as attributes of
    // their own. Without a domain it looks an item up whatever domain it was saved with.
    std::string user = query.account;
    if (auto semicolon = user.find(';'); semicolon != std::string::npos) {
        if (semicolon > 0)
            g_hash_table_insert(attributes.get(), const_cast<char*>("domain"),
                                g_strdup(user.substr(0, semicolon).c_str()));
        user.erase(0, semicolon + 1);
    }
    g_hash_table_insert(attributes.get(), const_cast<char*>("user"), g_strdup(user.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("protocol"), g_strdup("smb"));
    // GVfs records a port only when the URL has one; without it, an item for any port matches.
    if (query.port)
        g_hash_table_insert(attributes.get(), const_cast<char*>("port"),
                            g_strdup(std::to_string(*query.port).c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, SECRET_SCHEMA_COMPAT_NETWORK, attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, &error);
    if (error) {
        // A search that failed says nothing about the password.
        g_error_free(error);
        return errSecNotAvailable;
    }
    bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    return found ? errSecSuccess : errSecItemNotFound;
}

} // namespace corvane::platform
