#pragma once
// Which web view listens to which event. Native code delivers an event only
// to the web views that registered a listener for its name, so a page that
// never asked hears nothing.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

using ViewId = std::uint64_t;

// Event names are made of letters, digits and "-/:_", as the page's bridge writes them.
bool valid_event_name(std::string_view name);

class EventRegistry {
 public:
  void listen(ViewId view, const std::string& event, std::int64_t handler);
  // False when that handler was not listening.
  bool unlisten(ViewId view, const std::string& event, std::int64_t handler);
  // Drops every listener of a web view (it was destroyed or loaded a new page).
  void forget(ViewId view);
  bool listens(ViewId view, const std::string& event) const;
  // The web views among `views` that listen to `event`, in the order given.
  std::vector<ViewId> listeners(const std::vector<ViewId>& views, const std::string& event) const;

 private:
  mutable std::mutex m_;
  std::map<ViewId, std::map<std::string, std::set<std::int64_t>>> by_view_;
};

}  // namespace shell
