/*
 * Tests drive a Node child process over HTTP through this wrapper. A test posts its rules with
 * script(), points the code under test at base(), then reads back what arrived through requests()
 * or count().
 */
#pragma once
// The fake coordinator of tests/peers, started once per test process and
// reset before each test, with its scripted rules and recorded requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "net/http_client.hpp"
#include "peer_process.hpp"

namespace stream_test {

using J = nlohmann::json;

class Peer {
 public:
  static Peer& get() {
    static Peer p;
    // A failed start leaves proc_ empty, so the next get() tries again.
    if (!p.proc_) {
      auto started = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                              "/tests/peers/fake-coordinator.mjs");
      EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
      if (started.ok()) p.proc_.emplace(std::move(*started));
    }
    return p;
  }
  std::string base() const { return proc_ ? proc_->base_url() : "http://127.0.0.1:9"; }
  void reset() { control(net::Request::post(base() + "/__reset")); }
  void script(const J& rule) {
    control(net::Request::post(base() + "/__script").json(rule.dump()));
  }
  // A failed fetch gives an empty array, which makes count() return 0.
  J requests() {
    auto r = client_.send(net::Request::get(base() + "/__requests"));
    return r.ok() ? J::parse(r->body) : J::array();
  }
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : requests())
      if (r["path"] == path) ++n;
    return n;
  }

 private:
  // ASSERT leaves only this helper: the calling test is marked failed but runs on.
  void control(const net::Request& request) {
    auto r = client_.send(request);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->status, 200) << r->body;
  }
  std::optional<testing_support::PeerProcess> proc_;
  net::HttpClient client_;
};

}  // namespace stream_test
