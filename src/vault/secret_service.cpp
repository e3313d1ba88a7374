#include "vault/secret_service.hpp"

// The path-level calls of libsecret (a search's object paths, a secret by
// path) are declared only for callers that accept their API may change;
// said here, every build of this file sees them.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <string>
#include <vector>

#include "glib_ref/glib_ref.hpp"

namespace glib_ref {

template <>
struct GRefTraits<SecretValue> {
  static SecretValue* ref(SecretValue* p) { return secret_value_ref(p); }
  static void unref(SecretValue* p) { secret_value_unref(p); }
};

// Lists of object paths the service hands over.
template <>
struct GFreeTraits<gchar*> {
  static void free(gchar** p) { g_strfreev(p); }
};

}  // namespace glib_ref

namespace vault {
namespace {

using glib_ref::GOwned;
using glib_ref::GRef;

constexpr const char* kServiceName = "ai.corvane.quillon";
constexpr const char* kEncryptedSession = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
constexpr const char* kContentType = "application/octet-stream";

using Items = std::vector<GRef<SecretItem>>;

std::string cause(GError* error, const char* fallback) {
  GOwned<GError> owned(error);
  return owned && owned->message ? std::string(owned->message) : std::string(fallback);
}

// The connection, made once: a store that could not be reached stays
// unreachable for this process, so a half-working keyring never mixes
// answers from different sessions.
struct Connection {
  // One reference held to the end of the process and never dropped, so no
  // part of libsecret is torn down among the static destructors at exit.
  SecretService* service = nullptr;
  std::string failure;
};

Connection connect() {
  Connection c;
  GError* error = nullptr;
  // Collections are not loaded up front: every call searches the service
  // itself, and loading every item of every collection fails whenever another
  // client deletes one meanwhile, which would leave the store unreachable.
  auto service = GRef<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) {
    c.failure = cause(error, "the Secret Service is not available");
    return c;
  }
  const gchar* algorithm = secret_service_get_session_algorithms(service.get());
  if (!algorithm || std::string(algorithm) != kEncryptedSession) {
    // Secrets are only ever sent over an encrypted session.
    c.failure = "the Secret Service offered no encrypted session";
    return c;
  }
  c.service = service.release();
  return c;
}

const Connection& connection() {
  static const Connection c = connect();
  return c;
}

GRef<GHashTable> attributes(const std::string& key) {
  auto t = GRef<GHashTable>::adopt(g_hash_table_new(g_str_hash, g_str_equal));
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

core::Result<Items> search(const std::string& key, bool with_secrets) {
  SecretService* svc = QTRY(service());
  auto attrs = attributes(key);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (with_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* error = nullptr;
  GList* found = secret_service_search_sync(svc, nullptr, attrs.get(),
                                            static_cast<SecretSearchFlags>(flags), nullptr, &error);
  // The list and every item in it are the caller's: the items' references
  // move into their owners, and only the list's links are freed.
  Items items;
  for (GList* l = found; l; l = l->next)
    items.push_back(GRef<SecretItem>::adopt(SECRET_ITEM(l->data)));
  g_list_free(found);
  if (error) return core::Err(cause(error, "search failed"));
  if (items.size() > 1) return core::Err(kAmbiguousItem);
  return items;
}

}  // namespace

core::Status SecretServiceKeyring::open(std::string_view) {
  QTRY(service());
  return {};
}

namespace {

// The secret of the one unlocked item under `key` by two calls to the
// service (its path, then its secret) instead of an item object, whose
// properties cost another round trip: every command that needs a session
// reads one, so this is on the way of every request. None when there is no
// item, or when it is locked and must go the way that unlocks it.
core::Result<std::optional<GRef<SecretValue>>> read_unlocked(SecretService* svc,
                                                             const std::string& key) {
  auto attrs = attributes(key);
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  GError* error = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(svc, nullptr, attrs.get(), nullptr, &unlocked,
                                                 &locked, &error))
    return core::Err(cause(error, "search failed"));
  GOwned<gchar*> unlocked_paths(unlocked);
  GOwned<gchar*> locked_paths(locked);
  const guint open = unlocked ? g_strv_length(unlocked) : 0;
  const guint shut = locked ? g_strv_length(locked) : 0;
  if (open + shut > 1) return core::Err(kAmbiguousItem);
  if (open == 0) return std::optional<GRef<SecretValue>>{};
  auto value = GRef<SecretValue>::adopt(
      secret_service_get_secret_for_dbus_path_sync(svc, unlocked[0], nullptr, &error));
  if (!value) return core::Err(cause(error, "cannot read the item's secret"));
  return std::optional<GRef<SecretValue>>(std::move(value));
}

}  // namespace

core::Result<std::optional<std::string>> SecretServiceKeyring::read(std::string_view key) {
  const std::string k(key);
  auto quick = QTRY(read_unlocked(QTRY(service()), k));
  if (quick) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(quick->get(), &length);
    return std::optional<std::string>{std::string(bytes, length)};
  }
  const Items items = QTRY(search(k, true));
  if (items.empty()) return std::optional<std::string>{};
  SecretItem* item = items.front().get();
  auto value = GRef<SecretValue>::adopt(secret_item_get_secret(item));
  if (!value) {
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error))
      return core::Err(cause(error, "cannot read the item's secret"));
    value = GRef<SecretValue>::adopt(secret_item_get_secret(item));
    if (!value) return core::Err("the item's secret is locked");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>{std::string(bytes, length)};
}

core::Status SecretServiceKeyring::write(std::string_view key, std::string_view secret) {
  const std::string k(key);
  const Items items = QTRY(search(k, false));
  auto value = GRef<SecretValue>::adopt(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType));
  GError* error = nullptr;
  if (items.size() == 1) {
    if (!secret_item_set_secret_sync(items.front().get(), value.get(), nullptr, &error))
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
  const Items items = QTRY(search(std::string(key), false));
  if (items.empty()) return false;
  GError* error = nullptr;
  if (!secret_item_delete_sync(items.front().get(), nullptr, &error))
    return core::Err(cause(error, "cannot delete the item"));
  return true;
}

Keyring& secret_service() {
  static SecretServiceKeyring keyring;
  return keyring;
}

}  // namespace vault
