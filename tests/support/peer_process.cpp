/*
 * Spawns a Node script with its standard output on a pipe and takes the port from the first line
 * it prints. The object owns the child's pid: a move hands it over and leaves -1 behind, so one
 * object stops each child. Stopping blocks until the child has exited.
 */
#include "peer_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace testing_support {

core::Result<PeerProcess> PeerProcess::start_node(const std::string& script,
                                                  const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return core::Err(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);

  std::vector<std::string> argv_s{"node", script};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent kept this end open, a child that died early would never produce end of file
  // on the pipe.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return core::Err(std::string("spawn node: ") + std::strerror(rc));
  }
  // Owning the pid from here on makes each error return below stop and reap the child.
  PeerProcess peer(pid, 0);

  // The first line is {"port":N}; give the peer up to 20 s to start.
  std::string line;
  char c;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The wait restarts for each byte, so it bounds silence, not the whole line.
    if (poll(&p, 1, 20000) <= 0) break;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(fds[0]);
  auto at = line.find("\"port\":");
  if (at == std::string::npos) return core::Err("peer did not report its port: " + line);
  // Skips the seven characters of the key; {"port":8123} yields 8123, and text without digits
  // yields 0, refused next.
  peer.port_ = std::atoi(line.c_str() + at + 7);
  if (peer.port_ <= 0) return core::Err("peer reported a bad port: " + line);
  return peer;
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), port_(other.port_) {}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must be stopped before its pid is overwritten.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    port_ = other.port_;
  }
  return *this;
}

PeerProcess::~PeerProcess() {
  stop();
}

std::string PeerProcess::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void PeerProcess::stop() {
  // Also keeps kill from receiving 0 or -1, which would signal whole groups of processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace testing_support
