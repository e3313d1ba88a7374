/*
 * Keeps handler ids by web view and event name behind one mutex, and drops entries as they empty,
 * so the presence of a name is enough to prove a listener.
 */
#include "shell/events.hpp"

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void EventRegistry::listen(ViewId view, const std::string& event, std::int64_t handler) {
  std::lock_guard lock(m_);
  by_view_[view][event].insert(handler);
}

bool EventRegistry::unlisten(ViewId view, const std::string& event, std::int64_t handler) {
  std::lock_guard lock(m_);
  auto v = by_view_.find(view);
  if (v == by_view_.end()) return false;
  auto e = v->second.find(event);
  if (e == v->second.end() || e->second.erase(handler) == 0) return false;
  // An emptied set must go, since listens counts names and would still report it; the view's map
  // can only be judged empty after that.
  if (e->second.empty()) v->second.erase(e);
  if (v->second.empty()) by_view_.erase(v);
  return true;
}

void EventRegistry::forget(ViewId view) {
  std::lock_guard lock(m_);
  by_view_.erase(view);
}

bool EventRegistry::listens(ViewId view, const std::string& event) const {
  std::lock_guard lock(m_);
  auto v = by_view_.find(view);
  return v != by_view_.end() && v->second.count(event) > 0;
}

std::vector<ViewId> EventRegistry::listeners(const std::vector<ViewId>& views,
                                             const std::string& event) const {
  // No lock is taken here: listens takes m_ for each view, and locking a std::mutex twice on one
  // thread is undefined.
  std::vector<ViewId> out;
  for (ViewId v : views)
    if (listens(v, event)) out.push_back(v);
  return out;
}

}  // namespace shell
