// The keyring-wait reports: nothing for calls that answer at once, `true`
// (repeated) while a call hangs in the keyring or queues behind one that
// does, and `false` as soon as the last of them returns.
#include "vault/keyring_wait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "../../support/eventually.hpp"
#include "../../support/temp_dir.hpp"
#include "runtime/runtime.hpp"
#include "vault/memory_keyring.hpp"
#include "vault/vault.hpp"

namespace {

using namespace std::chrono_literals;

// A keyring whose reads hang until the test lets them go, as one does while
// its unlock prompt is open.
class GatedKeyring final : public vault::Keyring {
 public:
  core::Status open(std::string_view k) override { return inner.open(k); }
  core::Result<std::optional<std::string>> read(std::string_view k) override {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
    return inner.read(k);
  }
  core::Status write(std::string_view k, std::string_view s) override { return inner.write(k, s); }
  core::Result<bool> erase(std::string_view k) override { return inner.erase(k); }
  void set_open(bool open) {
    {
      std::lock_guard lock(m_);
      open_ = open;
    }
    cv_.notify_all();
  }
  vault::MemoryKeyring inner;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
};

class Reports {
 public:
  void add(bool v) {
    {
      std::lock_guard lock(m_);
      seen_.push_back(v);
    }
    cv_.notify_all();
  }
  // Waits (generously) until `pred` holds for what was reported.
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 10s, [&] { return pred(seen_); });
  }
  std::vector<bool> seen() {
    std::lock_guard lock(m_);
    return seen_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<bool> seen_;
};

TEST(KeyringWait, ReportsOnlyCallsThatKeepWaitingAndTheirEnd) {
  // The reports' ticks run on the runtime's timers; the test moves their
  // clock, so a busy machine cannot make a quick call look like a slow one.
  runtime::HeldTime time;
  Reports reports;
  vault::watch_keyring_waits([&](bool v) { reports.add(v); }, 250ms);
  TempDir tmp;
  GatedKeyring keyring;
  vault::Vault vault(keyring, [&] { return tmp.path; });

  // Calls that answer at once report nothing, even once the ticks they
  // armed have all come due and run.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(vault.load("quick").ok());
  time.advance(600ms);
  EXPECT_TRUE(reports.seen().empty());

  keyring.set_open(false);
  auto hung = std::async(std::launch::async, [&] { return vault.load("a").ok(); });
  // A second call queues behind the hung one; it waits for the keyring too.
  auto queued = std::async(std::launch::async, [&] { return vault.forget("b").ok(); });
  // The hung call arms its tick on its own thread; time moves on until it
  // has been reported, and again while it waits.
  ASSERT_TRUE(testing_support::eventually([&] {
    time.advance(250ms);
    return reports.seen().size() >= 2;
  })) << "a waiting call is reported, and again while it waits";
  for (bool v : reports.seen()) EXPECT_TRUE(v);

  keyring.set_open(true);
  EXPECT_TRUE(hung.get());
  EXPECT_TRUE(queued.get());
  ASSERT_TRUE(reports.wait([](const auto& s) { return !s.empty() && !s.back(); }));
  // Nothing follows the end of the wait: the tick still armed comes due and
  // has run by the time the advance returns.
  const auto after_end = reports.seen().size();
  time.advance(600ms);
  EXPECT_EQ(reports.seen().size(), after_end);
  const auto seen = reports.seen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 1);
}

}  // namespace
