/*
 * Decides whether one grant applies to a call, first by where the caller comes from and then by
 * its labels.
 */
#include "permissions/access_table.hpp"

namespace permissions {

core::Result<OriginKind> OriginKind::remote(std::string_view url_pattern) {
  OriginKind kind;
  kind.url_pattern_ = QTRY(Glob::compile(url_pattern));
  return kind;
}

bool OriginKind::fits(const Origin& origin) const {
  if (is_local()) return origin.is_local();
  return !origin.is_local() && url_pattern_->matches(origin.url);
}

bool CommandGrant::fits(std::string_view window_label, std::string_view webview_label,
                        const Origin& caller) const {
  if (!origin.fits(caller)) return false;
  // One match in either list is enough, and a grant with both lists empty fits no caller.
  for (const Glob& glob : webview_globs)
    if (glob.matches(webview_label)) return true;
  for (const Glob& glob : window_globs)
    if (glob.matches(window_label)) return true;
  return false;
}

}  // namespace permissions
