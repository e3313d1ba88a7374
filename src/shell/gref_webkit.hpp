#pragma once
// GRef for WebKit's boxed types, which count references with functions of
// their own. They live here, where WebKit is known, rather than at the
// bottom beside GLib's own; one home for them, so every file that owns one
// agrees.
#include <webkit2/webkit2.h>

#include "glib_ref/glib_ref.hpp"

namespace glib_ref {

template <>
struct GRefTraits<WebKitScriptMessageReply> {
  static WebKitScriptMessageReply* ref(WebKitScriptMessageReply* p) {
    return webkit_script_message_reply_ref(p);
  }
  static void unref(WebKitScriptMessageReply* p) { webkit_script_message_reply_unref(p); }
};

template <>
struct GRefTraits<WebKitUserScript> {
  static WebKitUserScript* ref(WebKitUserScript* p) { return webkit_user_script_ref(p); }
  static void unref(WebKitUserScript* p) { webkit_user_script_unref(p); }
};

template <>
struct GRefTraits<WebKitApplicationInfo> {
  static WebKitApplicationInfo* ref(WebKitApplicationInfo* p) {
    return webkit_application_info_ref(p);
  }
  static void unref(WebKitApplicationInfo* p) { webkit_application_info_unref(p); }
};

}  // namespace glib_ref
