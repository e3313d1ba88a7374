#pragma once
// What the voice tests share: the fake Cell, a policy cache on a clock the
// test moves, and one voice request run to its end with the bytes it sent.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app_state/app_state.hpp"
#include "fake_cell.hpp"
#include "voice/policy.hpp"
#include "voice/requests.hpp"
#include "voice/timing.hpp"

namespace voice_test {

using fake_cell::Cell;
using fake_cell::J;

inline constexpr const char* kId = "6f1c2a9e-4b7d-4e8a-9c3f-2d1e0b5a7c44";

// The result of one request: {"ok": value} or {"error": text}, and the raw
// messages it sent to the page.
struct Ran {
  J answer;
  std::vector<std::string> messages;
};

// For one scope, the contract's seconds at their real length: a test about
// an answer or the policy cache, rather than a request's bound, is not failed
// by a shortened bound that a busy machine outlasts.
class PatientSecond {
 public:
  PatientSecond() : usual_(voice::seconds(1)) { voice::set_second(std::chrono::seconds(1)); }
  ~PatientSecond() { voice::set_second(usual_); }
  PatientSecond(const PatientSecond&) = delete;
  PatientSecond& operator=(const PatientSecond&) = delete;

 private:
  std::chrono::milliseconds usual_;
};

class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cell().reset();
    voice::policies().clear();
    now_ = std::chrono::steady_clock::now();
    voice::policies().set_clock([this] {
      std::lock_guard lock(clock_m_);
      return now_;
    });
  }
  void TearDown() override { voice::policies().set_clock(nullptr); }

  virtual Cell& cell() { return Cell::http(); }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(clock_m_);
    now_ += by;
  }

  Ran run(const std::string& operation, J payload = nullptr,
          std::optional<nlohmann::json> context = std::nullopt,
          const coordinator::TenantSession* session = nullptr, std::string id = kId) {
    const coordinator::TenantSession s = session ? *session : cell().session();
    voice::VoiceCall call{std::move(id), operation, nlohmann::json::parse(payload.dump()),
                          std::move(context)};
    Ran out;
    std::mutex m;
    auto sink = [&](std::string_view bytes) {
      std::lock_guard lock(m);
      out.messages.emplace_back(bytes);
      return true;
    };
    auto r = voice::voice_request(
        state_, call, [&] { return core::Result<coordinator::TenantSession>(s); }, sink);
    out.answer = r ? J{{"ok", *r}} : J{{"error", r.error()}};
    return out;
  }
  static J error(const std::string& text) { return {{"error", text}}; }

  app_state::AppState state_;

 private:
  std::mutex clock_m_;
  std::chrono::steady_clock::time_point now_;
};

}  // namespace voice_test
