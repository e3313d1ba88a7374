/*
 * Starts one Node peer process per instance and drives it over HTTP. Control requests clear its
 * state, post scripted rules as JSON and fetch the requests it lists, which tests then inspect.
 */
#include "fake_agent.hpp"

namespace a2a_test {

// ADD_FAILURE doesn't throw, so a failed start still yields an instance, with peer_ null. base()
// and url() dereference peer_, so running() must be checked first.
FakeAgent::FakeAgent() {
  auto p = testing_support::PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                                    "/tests/peers/fake-agent.mjs");
  if (p.ok())
    peer_ = std::make_unique<testing_support::PeerProcess>(std::move(*p));
  else
    ADD_FAILURE() << p.error();
}

FakeAgent& FakeAgent::main() {
  static FakeAgent instance;
  return instance;
}

FakeAgent& FakeAgent::other() {
  static FakeAgent instance;
  return instance;
}

void FakeAgent::reset() {
  auto r = control_.send(net::Request::post(url("/__reset")));
  ASSERT_TRUE(r.ok()) << r.error();
}

void FakeAgent::script(const json& rule) {
  auto r = control_.send(net::Request::post(url("/__script")).json(rule.dump()));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->status, 200);
}

json FakeAgent::recorded() {
  auto r = control_.send(net::Request::get(url("/__requests")));
  EXPECT_TRUE(r.ok());
  return r.ok() ? json::parse(r->body) : json::array();
}

json FakeAgent::recorded(const std::string& suffix) {
  json out = json::array();
  for (auto& r : recorded()) {
    const std::string path = r["path"];
    // The size check keeps the unsigned subtraction from wrapping on paths shorter than the
    // suffix.
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(r);
  }
  return out;
}

}  // namespace a2a_test
