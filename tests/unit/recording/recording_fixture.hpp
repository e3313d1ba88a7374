#pragma once
// What the recording tests share: the fake Cell, a fresh policy cache, and
// each routine run in a tenant session on the Cell, its outcome as
// {"ok": value} or {"error": text}.
#include <gtest/gtest.h>

#include <string>

#include "fake_cell.hpp"
#include "recording/requests.hpp"
#include "voice/policy.hpp"

namespace recording_test {

using fake_cell::Cell;
using fake_cell::J;

inline constexpr const char* kSession = "rs_0123456789abcdef0123456789ABCDEF";

inline J outcome(const core::Result<recording::OJ>& r) {
  return r ? J{{"ok", *r}} : J{{"error", r.error()}};
}
inline J error(const std::string& text) {
  return {{"error", text}};
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cell().reset();
    voice::policies().clear();
    session_ = cell().session();
  }
  static Cell& cell() { return Cell::http(); }
  voice::SessionSource source() {
    return [this] {
      ++resolved_;
      return core::Result<coordinator::TenantSession>(session_);
    };
  }
  J request(const std::string& op, const J& payload,
            std::optional<nlohmann::json> context = std::nullopt) {
    return outcome(
        recording::recording_request(source(), op, nlohmann::json::parse(payload.dump()), context));
  }
  // The record the service answers for `get` of kSession.
  void record_is(const J& record) {
    cell().script(
        {{"method", "GET"}, {"path", std::string("/me/recordings/") + kSession}, {"body", record}});
  }

  coordinator::TenantSession session_;
  int resolved_ = 0;
};

}  // namespace recording_test
