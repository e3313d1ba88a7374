#pragma once
// A call built as the shell builds one, with a reply handle that records the
// answer so a test can wait for it and read it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/ipc.hpp"

namespace probe {

struct Answers {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, shell::Reply>> got;  // command, reply, in arrival order

  // Waits until `n` answers arrived (a generous bound only guards a hang).
  bool wait(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.size() >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(m);
    return got.size();
  }
  std::string body(std::size_t i) {
    std::lock_guard lock(m);
    const auto& b = got.at(i).second.body;
    return {b.begin(), b.end()};
  }
  int status(std::size_t i) {
    std::lock_guard lock(m);
    return got.at(i).second.status;
  }
};

inline shell::Invoke call(Answers& answers, std::string command, nlohmann::json args,
                          bool own = true) {
  std::string name = command;
  shell::Responder reply(command, [&answers, name](shell::Reply r) {
    std::lock_guard lock(answers.m);
    answers.got.emplace_back(name, std::move(r));
    answers.cv.notify_all();
  });
  shell::Invoke inv{.command = std::move(command),
                    .args = core::json::Node::from_json(args),
                    .body = {},
                    .headers = {},
                    .window = "main",
                    .origin = own ? "app://localhost" : "https://example.com",
                    .own_origin = own,
                    .reply = reply};
  return inv;
}

}  // namespace probe
