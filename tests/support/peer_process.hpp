#pragma once
// Runs a test peer (a Node script such as tests/peers/fake-coordinator.mjs)
// as a child process and learns its port from the first line it prints,
// {"port":N}. The child is stopped (SIGTERM, then waited for) when the
// PeerProcess is destroyed.
#include <sys/types.h>

#include <string>
#include <vector>

#include "core/result.hpp"

namespace testing_support {

class PeerProcess {
 public:
  // Starts `node <script> <args…>`; `script` relative to the source tree is
  // resolved against QUILLON_SOURCE_DIR when the caller passes that in.
  static core::Result<PeerProcess> start_node(const std::string& script,
                                              const std::vector<std::string>& args = {});

  PeerProcess(PeerProcess&& other) noexcept;
  PeerProcess& operator=(PeerProcess&& other) noexcept;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // Stops the child now; later calls do nothing.
  void stop();

 private:
  PeerProcess(pid_t pid, int port) : pid_(pid), port_(port) {}
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
