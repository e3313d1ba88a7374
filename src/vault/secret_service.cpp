#include "vault/secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace secrets {
namespace {

constexpr const char* kServiceName = "ai.corvane.quillon";
constexpr const char* kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
constexpr const char* kContentType = "application/octet-stream";

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemList {
  GList* list = nullptr;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
  guint size() const { return g_list_length(list); }
  SecretItem* first() const { return SECRET_ITEM(list->data); }
};

std::string cause(GError* error, const char* fallback) {
  std::unique_ptr<GError, GErrorFree> owned(error);
  return owned && owned->message ? std::string(owned->message) : std::string(fallback);
}

// The connection, made once: a store that could not be reached stays
// unreachable for this process, so a half-working keyring never mixes
// answers from different sessions.
struct Connection {
  SecretService* service = nullptr;  // owned for the life of the process
  std::string failure;
};

Connection connect() {
  Connection c;
  GError* error = nullptr;
  // Collections are not loaded up front: every call searches the service
  // itself, and loading every item of every collection fails whenever another
  // client deletes one meanwhile, which would leave the store unreachable.
  c.service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!c.service) {
    c.failure = cause(error, "the Secret Service is not available");
    return c;
  }
  const gchar* algorithm = secret_service_get_session_algorithms(c.service);
  if (!algorithm || std::string(algorithm) != kEncryptedSession) {
    // Secrets are only ever sent over an encrypted session.
    g_object_unref(c.service);
    c.service = nullptr;
    c.failure = "the Secret Service offered no encrypted session";
  }
  return c;
}

const Connection& connection() {
  static const Connection c = connect();
  return c;
}

std::unique_ptr<GHashTable, HashUnref> attributes(const std::string& key) {
  std::unique_ptr<GHashTable, HashUnref> t(g_hash_table_new(g_str_hash, g_str_equal));
  // The table only borrows the strings; `key` outlives every call below.
  g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(kServiceName));
  g_hash_table_insert(t.get(), const_cast<char*>("username"), const_cast<char*>(key.c_str()));
  return t;
}

core::Result<SecretService*> service() {
  const Connection& c = connection();
  if (!c.service) return core::Err(c.failure);
  return c.service;
}

core::Status search(const std::string& key, bool with_secrets, ItemList& out) {
  SecretService* svc = QTRY(service());
  auto attrs = attributes(key);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (with_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* error = nullptr;
  out.list = secret_service_search_sync(svc, nullptr, attrs.get(),
                                        static_cast<SecretSearchFlags>(flags), nullptr, &error);
  if (error) return core::Err(cause(error, "search failed"));
  if (out.size() > 1) return core::Err(kAmbiguousItem);
  return {};
}

}  // namespace

core::Status SecretServiceKeyring::open(std::string_view) {
  QTRY(service());
  return {};
}

core::Result<std::optional<std::string>> SecretServiceKeyring::read(std::string_view key) {
  ItemList items;
  QTRY_VOID(search(std::string(key), true, items));
  if (items.size() == 0) return std::optional<std::string>{};
  std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(items.first()));
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(items.first(), nullptr, &error))
      return core::Err(cause(error, "cannot read the item's secret"));
    value.reset(secret_item_get_secret(items.first()));
    if (!value) return core::Err("the item's secret is locked");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(bytes, length)};
}

core::Status SecretServiceKeyring::write(std::string_view key, std::string_view secret) {
  const std::string k(key);
  ItemList items;
  QTRY_VOID(search(k, false, items));
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));
  GError* error = nullptr;
  if (items.size() == 1) {
    if (!secret_item_set_secret_sync(items.first(), value.get(), nullptr, &error))
      return core::Err(cause(error, "cannot replace the item's secret"));
    return {};
  }
  SecretService* svc = QTRY(service());
  auto attrs = attributes(k);
  const std::string label = "Corvane credential " + k + " (" + kServiceName + ")";
  if (!secret_service_store_sync(svc, nullptr, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), nullptr, &error))
    return core::Err(cause(error, "cannot store the item"));
  return {};
}

core::Result<bool> SecretServiceKeyring::erase(std::string_view key) {
  ItemList items;
  QTRY_VOID(search(std::string(key), false, items));
  if (items.size() == 0) return false;
  GError* error = nullptr;
  if (!secret_item_delete_sync(items.first(), nullptr, &error))
    return core::Err(cause(error, "cannot delete the item"));
  return true;
}

Keyring& secret_service() {
  static SecretServiceKeyring keyring;
  return keyring;
}

}  // namespace secrets
