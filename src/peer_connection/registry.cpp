/*
 * Keeps numbered peers in a map under one mutex and hands out shared pointers to them. A lookup
 * must match both id and window, so another window's id looks just like an unknown one. Closing
 * moves a peer out under the lock, then silences it and passes it to the teardown function once
 * the lock is released.
 */
#include "peer_connection/registry.hpp"

#include <vector>

#include "runtime/runtime.hpp"

namespace peer_connection {

PeerConnections::PeerConnections()
    : PeerConnections([](std::shared_ptr<Peer> peer) {
        // Resetting inside the task drops the pointer on the pool's thread, not wherever the
        // closure is later destroyed.
        runtime::Runtime::global().spawn_blocking(
            [peer = std::move(peer)](const core::CancellationToken&) mutable { peer.reset(); });
      }) {}

PeerConnections::PeerConnections(Teardown teardown) : teardown_(std::move(teardown)) {}

core::Status PeerConnections::admit(const std::string& window) const {
  if (count(window) >= kMaxPerWindow)
    return core::Err("peer connection refused: this window already has " +
                     std::to_string(kMaxPerWindow));
  return {};
}

core::Result<std::uint32_t> PeerConnections::add(const std::string& window,
                                                 std::shared_ptr<Peer> peer) {
  // Two callers can both pass admit at seven peers, so the count is taken again under the lock
  // that also covers the insertion.
  std::unique_lock lock(m_);
  std::size_t held = 0;
  for (const auto& [id, e] : peers_) held += e.window == window;
  if (held >= kMaxPerWindow) {
    // Unlocked first, since m_ is not recursive and a teardown function may call back into this
    // class.
    lock.unlock();
    tear_down(std::move(peer));
    return core::Err("peer connection refused: this window already has " +
                     std::to_string(kMaxPerWindow));
  }
  const std::uint32_t id = next_id_++;
  peers_.emplace(id, Entry{window, std::move(peer)});
  return id;
}

core::Result<std::shared_ptr<Peer>> PeerConnections::find(const std::string& window,
                                                          std::uint32_t id) const {
  std::lock_guard lock(m_);
  auto it = peers_.find(id);
  if (it == peers_.end() || it->second.window != window)
    return core::Err("no peer connection " + std::to_string(id) + " in this window");
  // The copy keeps the peer alive past close or forget; its destructor runs wherever the last copy
  // is dropped.
  return it->second.peer;
}

bool PeerConnections::close(const std::string& window, std::uint32_t id) {
  std::shared_ptr<Peer> peer;
  {
    std::lock_guard lock(m_);
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second.window != window) return false;
    peer = std::move(it->second.peer);
    peers_.erase(it);
  }
  tear_down(std::move(peer));
  return true;
}

std::size_t PeerConnections::forget(const std::string& window) {
  std::vector<std::shared_ptr<Peer>> gone;
  {
    std::lock_guard lock(m_);
    for (auto it = peers_.begin(); it != peers_.end();) {
      if (it->second.window == window) {
        gone.push_back(std::move(it->second.peer));
        it = peers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& peer : gone) tear_down(std::move(peer));
  // Moving the pointers out leaves the vector's length unchanged.
  return gone.size();
}

std::size_t PeerConnections::count(const std::string& window) const {
  std::lock_guard lock(m_);
  std::size_t n = 0;
  for (const auto& [id, e] : peers_) n += e.window == window;
  return n;
}

void PeerConnections::tear_down(std::shared_ptr<Peer> peer) {
  if (!peer) return;
  // Silent at once: the page that asked for it hears nothing more, even
  // while the pipeline is still stopping.
  peer->silence();
  teardown_(std::move(peer));
}

}  // namespace peer_connection
