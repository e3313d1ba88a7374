#pragma once
// GRef for WebKit's boxed types, which count references with functions of
// their own. One home for these, so every file that owns one agrees.
#include <webkit2/webkit2.h>

#include "shell/gref.hpp"

namespace shell {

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

}  // namespace shell
