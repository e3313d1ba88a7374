#pragma once
// The peer connections the pages opened, each owned by the window that
// opened it. A window holds at most `kMaxPerWindow`; a page only ever reaches
// its own window's connections; when a window's document goes (navigation,
// reload, a crashed web process, the window closed) every connection it
// opened is torn down here, since the page that would have closed them is
// gone. Any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"
#include "peer_connection/peer.hpp"

namespace peer_connection {

class PeerConnections {
 public:
  static constexpr std::size_t kMaxPerWindow = 8;
  // Destroys a peer that was closed or forgotten. Stopping a pipeline waits
  // for GStreamer's threads, so by default it happens on the blocking pool.
  using Teardown = std::function<void(std::shared_ptr<Peer>)>;

  PeerConnections();
  explicit PeerConnections(Teardown teardown);

  // Refuses when the window already holds its share (before any pipeline is
  // made for the new one).
  core::Status admit(const std::string& window) const;
  // Adds a peer to the window; refuses, and tears it down, past the cap.
  core::Result<std::uint32_t> add(const std::string& window, std::shared_ptr<Peer> peer);
  // The window's peer of that id; a peer of another window is not found.
  core::Result<std::shared_ptr<Peer>> find(const std::string& window, std::uint32_t id) const;
  // Closes one peer of the window; false when it has none of that id.
  bool close(const std::string& window, std::uint32_t id);
  // Tears down every peer of the window; gives how many there were.
  std::size_t forget(const std::string& window);
  std::size_t count(const std::string& window) const;

 private:
  struct Entry {
    std::string window;
    std::shared_ptr<Peer> peer;
  };
  void tear_down(std::shared_ptr<Peer> peer);

  Teardown teardown_;
  mutable std::mutex m_;
  std::map<std::uint32_t, Entry> peers_;
  std::uint32_t next_id_ = 1;
};

}  // namespace peer_connection
