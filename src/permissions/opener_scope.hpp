#pragma once
// Which URLs the opener may hand to the desktop launcher, from the scope
// values of an allowed `open_url` call. Built once from those values and
// reused for later calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "permissions/authority.hpp"
#include "permissions/glob.hpp"

namespace permissions {

class OpenerUrlRule {
 public:
  // Reads every map value with a text under "url" as a URL entry; other
  // values are not URL entries and are skipped. Fails on a pattern that does
  // not compile.
  static core::Result<OpenerUrlRule> from(const CallScopes& scopes);

  // Denied entries first, then allowed ones; an entry matches when its
  // pattern matches the whole URL text and the call names no program, since
  // no entry names one. Refusal: "Not allowed to open url <url>" plus
  // " with <program>" when one was named.
  core::Status check(std::string_view url, std::optional<std::string_view> with) const;

 private:
  std::vector<Glob> allowed_;
  std::vector<Glob> denied_;
};

}  // namespace permissions
