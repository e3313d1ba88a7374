#pragma once
// The user's time zone as the system names it, and the check that a
// language tag from the page is short and well formed, so both can travel
// in request headers to an agent.
#include <optional>
#include <string>
#include <string_view>

namespace user_locale {

// The system's IANA time-zone name ("Europe/Berlin"), looked up once per
// process; none when the lookup fails or gives something that cannot travel
// in a header.
const std::optional<std::string>& time_zone();

// The lookup itself, on every call: $TZ when it names a zone, else the
// /etc/localtime link, else /etc/timezone.
std::optional<std::string> lookup_time_zone();

// The tag, trimmed, when it is a short BCP 47 style tag (a language of two
// or three letters and at most three further subtags, 35 bytes at most);
// else none.
std::optional<std::string> valid_locale_tag(std::string_view text);

}  // namespace user_locale
