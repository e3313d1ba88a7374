#pragma once
// The fake Cell of tests/peers/fake-cell.mjs, started once per test
// executable (one over HTTP, one over HTTPS on demand) and reset before each
// test, with the tenant sessions a test runs its requests in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/sessions.hpp"
#include "core/result.hpp"
#include "eventually.hpp"
#include "net/http_client.hpp"
#include "peer_process.hpp"
#include "temp_dir.hpp"

namespace fake_cell {

using J = nlohmann::ordered_json;

class Cell {
 public:
  static Cell& http() { return instance(false); }
  // Trusted through SSL_CERT_FILE, set when it starts.
  static Cell& https() { return instance(true); }

  std::string base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(proc_->port());
  }
  void reset() { control("/__reset", J::object()); }
  void script(const J& rule) { control("/__script", rule); }
  void behave(const J& settings) { control("/__cell", settings); }
  J requests() {
    auto r = client_.send(net::Request::get(base() + "/__requests"));
    EXPECT_TRUE(r.ok());
    if (!r.ok()) return J::array();
    // Control traffic is not the client's.
    J out = J::array();
    for (auto& q : J::parse(r->body))
      if (!q["path"].get<std::string>().starts_with("/__")) out.push_back(q);
    return out;
  }
  // "METHOD path?query" of every request the client made.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& r : requests())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>() +
                    r["query"].get<std::string>());
    return out;
  }
  std::size_t count(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r["path"] == path;
    return n;
  }

  // A tenant session on this Cell: `direct` and `profile` as the route says.
  coordinator::TenantSession session(bool direct = false, std::string profile = "managed",
                                     std::string path = "") const {
    coordinator::TenantSession s;
    s.base = base() + path;
    s.bearer = "cvcel_tenant";
    s.route.direct = direct;
    s.route.deployment_profile = std::move(profile);
    return s;
  }

 private:
  static Cell& instance(bool tls) {
    static Cell cells[2];
    Cell& c = cells[tls ? 1 : 0];
    if (!c.proc_) {
      std::vector<std::string> args;
      if (tls) {
        args = {"--tls", c.dir_.path.string()};
      }
      auto started = testing_support::PeerProcess::start_node(
          std::string(QUILLON_SOURCE_DIR) + "/tests/peers/fake-cell.mjs", args);
      EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
      if (started.ok()) c.proc_.emplace(std::move(*started));
      c.tls_ = tls;
      if (tls) setenv("SSL_CERT_FILE", (c.dir_.path / "loopback.crt").c_str(), 1);
    }
    return c;
  }
  void control(const std::string& path, const J& body) {
    auto r = client_.send(net::Request::post(base() + path).json(body.dump()));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->status, 200) << r->body;
  }

  TempDir dir_;
  bool tls_ = false;
  std::optional<testing_support::PeerProcess> proc_;
  net::HttpClient client_;
};

using testing_support::eventually;

}  // namespace fake_cell
