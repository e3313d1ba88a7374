// Every call that waits on the recording service is bounded in number: with
// the service silent, the calls past the cap are refused at once instead of
// each holding a thread, and a place comes free when a waiting call ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "eventually.hpp"
#include "recording/download.hpp"
#include "recording/requests.hpp"
#include "recording/transcripts.hpp"
#include "recording_fixture.hpp"
#include "voice/transcribe.hpp"

namespace {

using namespace recording_test;

// A service that does not answer: every caller waits in the session lookup
// until the test lets them all go.
class SilentService {
 public:
  explicit SilentService(coordinator::TenantSession session) : session_(std::move(session)) {}
  voice::SessionSource source() {
    return [this]() -> core::Result<coordinator::TenantSession> {
      std::unique_lock lock(m_);
      ++waiting_;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
      return session_;
    };
  }
  std::size_t waiting() {
    std::lock_guard lock(m_);
    return waiting_;
  }
  void answer() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  coordinator::TenantSession session_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t waiting_ = 0;
  bool open_ = false;
};

using Attempt = std::function<std::string(const voice::SessionSource&)>;

template <class Json>
std::string error_of(const core::Result<Json>& r) {
  return r ? std::string() : r.error();
}

class Pending : public RecordingTest {
 protected:
  TempDir tmp_;
};

TEST_F(Pending, TheCallPastTheCapIsRefusedAndAnEndFreesAPlace) {
  const auto target = tmp_.path / "Stand-up.md";
  struct Case {
    const char* name;
    std::size_t cap;
    std::string busy;
    Attempt attempt;
  } cases[] = {
      {"recording_request", recording::kMaxPendingRequests, "Recording is busy",
       [](const voice::SessionSource& s) {
         return error_of(recording::recording_request(s, "list", J::object(), std::nullopt));
       }},
      {"transcript_request", recording::kMaxPendingTranscripts, "Transcript is busy",
       [](const voice::SessionSource& s) {
         return error_of(recording::transcript_request(s, "room-1", "live", std::nullopt));
       }},
      {"transcribe_voice", voice::kMaxPendingClips, "Voice is busy",
       [](const voice::SessionSource& s) { return error_of(voice::transcribe_voice("AAAA", s)); }},
      {"recording_download", recording::kMaxPendingDownloads, "Recording download is busy",
       [&](const voice::SessionSource& s) {
         recording::DownloadServices services;
         services.session = s;
         services.choose = [&](const std::string&) {
           return core::Result<std::optional<std::filesystem::path>>(target);
         };
         services.cache_dir = [&] { return core::Result<std::filesystem::path>(tmp_.path); };
         auto r = recording::recording_download(kSession, "transcript", services);
         return r ? std::string() : r.error();
       }},
  };
  for (const auto& c : cases) {
    SilentService silent(cell().session());
    std::vector<std::future<std::string>> waiting;
    for (std::size_t i = 0; i < c.cap; ++i)
      waiting.push_back(std::async(std::launch::async, [&] { return c.attempt(silent.source()); }));
    ASSERT_TRUE(testing_support::eventually([&] { return silent.waiting() == c.cap; })) << c.name;
    // Refused at once: it does not wait on the silent service as well.
    auto past_cap = std::async(std::launch::async, [&] { return c.attempt(silent.source()); });
    const bool refused_at_once = testing_support::ready(past_cap);
    silent.answer();
    ASSERT_TRUE(refused_at_once) << c.name;
    EXPECT_EQ(past_cap.get(), c.busy) << c.name;
    for (auto& w : waiting) EXPECT_NE(w.get(), c.busy) << c.name;
    // Every place is free again: a new call goes to the service.
    EXPECT_NE(c.attempt(silent.source()), c.busy) << c.name;
  }
}

}  // namespace
