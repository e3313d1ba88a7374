#pragma once
// Scope values: the data a scoped command is allowed (or forbidden) to act on,
// one JSON-shaped value per entry. The opener's URL patterns are the only
// scope values the program carries.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace permissions {

class ScopeDatum {
 public:
  using List = std::vector<ScopeDatum>;
  using Map = std::map<std::string, ScopeDatum, std::less<>>;
  using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Map>;

  ScopeDatum() = default;
  explicit ScopeDatum(Value value) : value_(std::move(value)) {}

  static ScopeDatum text(std::string s) { return ScopeDatum(Value(std::move(s))); }
  static ScopeDatum map(Map m) { return ScopeDatum(Value(std::move(m))); }

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  const std::string* as_text() const { return std::get_if<std::string>(&value_); }
  const Map* as_map() const { return std::get_if<Map>(&value_); }
  const List* as_list() const { return std::get_if<List>(&value_); }
  const Value& value() const { return value_; }

  bool operator==(const ScopeDatum&) const = default;

 private:
  Value value_;
};

// Allowed and denied values of one scope; both lists are always present.
struct ScopeRecord {
  std::vector<ScopeDatum> allowed;
  std::vector<ScopeDatum> denied;

  bool operator==(const ScopeRecord&) const = default;
};

}  // namespace permissions
