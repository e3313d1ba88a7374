// The recorder bridge on this platform: "available" is answered here
// (false), every other control reaches the program's own recorder plug-in
// once the account's identity scope is known, and the plug-in refuses it;
// the scope costs one /me per account until sign-out, which also aborts the
// upload tasks and tells the recorder to clear.
#include "recording/device.hpp"

#include <gtest/gtest.h>

#include "plugins/recorder/recorder.hpp"
#include "recording_fixture.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace recording_test;

// The plug-in's refusal doubles as proof of passage: a control that answers with this text got
// through the checks in front of the recorder, while any other error text means it was stopped
// earlier.
const std::string kRefusal(recorder::kUnavailable);

// Holds the account, the session and the recorder as switches and logs that the tests set and
// read. The services capture the fixture itself, so a change to signed_out_ or token_ takes effect
// at the next control.
class Device : public RecordingTest {
 protected:
  // The recording tables outlive a single test. Sign-out empties the scopes and the upload tasks
  // but leaves the errors, so those are cleared separately, under their own lock. Without this, a
  // scope cached by one test would spare the next its /me request and break the counts.
  void SetUp() override {
    RecordingTest::SetUp();
    recording::clear_for_sign_out(nullptr);
    std::lock_guard lock(recording::tables().errors_m);
    recording::tables().errors.clear();
  }
  recording::DeviceServices services() {
    recording::DeviceServices s;
    s.account = [this]() -> core::Result<recording::Account> {
      // Counted before the signed-out check, so a count of zero proves that the account was not
      // even asked for.
      ++accounts_;
      if (signed_out_) return core::Err(std::string("not signed in"));
      return recording::Account{coordinator_, token_};
    };
    s.session = source();
    // The arguments are logged before the plug-in is called, so calls_ also holds the calls it
    // refuses.
    s.recorder = [this](const nlohmann::json& args) {
      calls_.push_back(J::parse(args.dump()));
      return recorder::call(args);
    };
    return s;
  }
  // Folds the result into one JSON value, either {"ok": value} or {"error": text}, so that a test
  // compares success and failure with a single equality.
  J control(const std::string& op, const J& payload = J::object()) {
    auto r = recording::recording_device(op, nlohmann::json::parse(payload.dump()), services());
    return r ? J{{"ok", J::parse(r->dump())}} : J{{"error", r.error()}};
  }
  void me_is(J body, int status = 200) {
    cell().script({{"method", "GET"}, {"path", "/me"}, {"status", status}, {"body", body}});
  }

  std::string coordinator_ = Cell::http().base();
  std::string token_ = "cvs1_device";
  bool signed_out_ = false;
  // How often the account service was asked, successful or not.
  int accounts_ = 0;
  // The arguments of each recorder call, in order.
  std::vector<J> calls_;
};

TEST_F(Device, AvailableIsFalseWithoutAskingAnyone) {
  signed_out_ = true;
  // The payload is not looked at for this control: an object, null, an array and a string all give
  // the same answer.
  for (const J& payload : {J::object(), J(nullptr), J::array(), J("x")})
    EXPECT_EQ(control("available", payload), (J{{"ok", {{"available", false}}}}));
  EXPECT_EQ(accounts_, 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(cell().requests().empty());
}

TEST_F(Device, OtherWordsAreNoControl) {
  // Operations match exactly, without folding case or trimming. `clear` is a word the recorder
  // does receive at sign-out, but a page cannot send it as a control.
  for (const char* op : {"Available", "start ", "", "clear", "upload"})
    EXPECT_EQ(control(op), error("Invalid recorder control")) << op;
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Device, StopGoesStraightToTheRecorder) {
  signed_out_ = true;
  EXPECT_EQ(control("stop"), error(kRefusal));
  EXPECT_EQ(control("stop", {{"session_id", kSession}, {"extra", 1}}), error(kRefusal));
  // A missing session id goes on as null, and the unknown key `extra` is dropped. There is no
  // scope in either call, which is why stop works while signed out.
  EXPECT_EQ(calls_, (std::vector<J>{{{"operation", "stop"}, {"sessionId", nullptr}},
                                    {{"operation", "stop"}, {"sessionId", kSession}}}));
  EXPECT_EQ(accounts_, 0);
}

TEST_F(Device, TheScopeIsLookedUpOncePerAccount) {
  // A failed account lookup is passed on with its own text and leaves nothing behind that would
  // block the next attempt.
  signed_out_ = true;
  EXPECT_EQ(control("list"), error("not signed in"));
  signed_out_ = false;
  me_is({{"user_id", 7}, {"customer_id", 42}});
  EXPECT_EQ(control("list"), error(kRefusal));
  EXPECT_EQ(control("peek", {{"session_id", kSession}, {"sequence", 3}}), error(kRefusal));
  // Two controls, one request: list looked the scope up and peek took it from the table.
  EXPECT_EQ(cell().count("/me"), 1u);
  const std::string scope = recording::scope_of(coordinator_, 42, 7);
  EXPECT_EQ(scope.size(), 64u);
  // The recorder gets the caller's own keys together with the scope and the operation, and the
  // session id under both spellings, session_id and sessionId.
  EXPECT_EQ(nlohmann::json::parse(calls_.back().dump()), (nlohmann::json{{"scope", scope},
                                                                         {"operation", "peek"},
                                                                         {"sequence", 3},
                                                                         {"session_id", kSession},
                                                                         {"sessionId", kSession}}));
  // Once the scope is known, an unreachable coordinator does not matter.
  cell().reset();
  // A /me request would now hang until it fails, so reaching the recorder's refusal shows that no
  // request was needed.
  cell().script({{"method", "GET"}, {"path", "/me"}, {"stall", "head"}});
  EXPECT_EQ(control("list"), error(kRefusal));
  // A second account on the same coordinator gets its own entry.
  token_ = "cvs1_other";
  me_is({{"user_id", 8}, {"customer_id", 42}});
  EXPECT_EQ(control("ack", {{"session_id", kSession}, {"sequence", 0}}), error(kRefusal));
  // Coordinator and customer are the same for both accounts; only the token and the user differ,
  // and that is enough for a separate entry.
  EXPECT_EQ(recording::tables().scopes.size(), 2u);
  EXPECT_EQ(calls_.back()["scope"], recording::scope_of(coordinator_, 42, 8));

  // Sign-out: the recorder is told to clear and the next use asks /me again.
  calls_.clear();
  recording::clear_for_sign_out([this](const nlohmann::json& args) {
    calls_.push_back(J::parse(args.dump()));
    return recorder::call(args);
  });
  // The whole argument is compared, so the clear carries neither a scope nor a session id.
  EXPECT_EQ(calls_, (std::vector<J>{{{"operation", "clear"}}}));
  EXPECT_TRUE(recording::tables().scopes.empty());
  cell().reset();
  me_is({{"user_id", 8}, {"customer_id", 42}});
  EXPECT_EQ(control("status", {{"session_id", kSession}}), error(kRefusal));
  EXPECT_EQ(cell().count("/me"), 1u);
}

TEST_F(Device, AnIdentityTheScopeCannotBeMadeOf) {
  // The ids must be non-negative integers in the JSON itself. 42.0 and 4e1 are whole in value but
  // written as floating point, and 18446744073709551616 is 2^64, one more than an unsigned 64-bit
  // integer holds. Those bodies are raw text so that the spelling survives. An answer that never
  // starts gives the advice to connect, while one that starts but stays unfinished, or comes too
  // slowly, is an invalid account.
  struct Case {
    J rule;
    std::string text;
  } cases[] = {
      {{{"body", {{"user_id", "7"}, {"customer_id", 42}}}},
       "Recording requires a signed-in person"},
      {{{"body", {{"user_id", -7}, {"customer_id", 42}}}}, "Recording requires a signed-in person"},
      {{{"body", {{"customer_id", 42}}}}, "Recording requires a signed-in person"},
      {{{"body", {{"user_id", 7}, {"customer_id", -42}}}}, "Recording requires a Customer"},
      {{{"body", "{\"user_id\":7,\"customer_id\":42.0}"}}, "Recording requires a Customer"},
      {{{"body", "{\"user_id\":7,\"customer_id\":4e1}"}}, "Recording requires a Customer"},
      {{{"body", "{\"user_id\":7,\"customer_id\":18446744073709551616}"}},
       "Recording requires a Customer"},
      {{{"status", 401}, {"body", {{"detail", "expired"}}}}, "Sign in to recover recordings"},
      {{{"status", 503}, {"body", "<html>"}}, "Sign in to recover recordings"},
      {{{"body", "<html>"}}, "Invalid recording account"},
      {{{"body", J::array()}}, "Recording requires a signed-in person"},
      {{{"stall", "head"}}, "Connect once to recover this account's recordings"},
      {{{"stall", "after-head"}}, "Invalid recording account"},
      {{{"trickle", {{"data", "{\"user_id\":7,\"customer_id\":42}"}, {"interval_ms", 100}}}},
       "Invalid recording account"},
      {{{"endless", "{"}}, "Invalid recording account"},
  };
  // Each case is copied because the method and path are added to its rule.
  for (auto c : cases) {
    cell().reset();
    c.rule["method"] = "GET";
    c.rule["path"] = "/me";
    cell().script(c.rule);
    EXPECT_EQ(control("list"), error(c.text)) << c.rule.dump();
    EXPECT_TRUE(recording::tables().scopes.empty());  // a failure stores nothing
  }
  // A refused connection reads the same as a server that never answers.
  coordinator_ = "http://127.0.0.1:1";  // nobody listens
  EXPECT_EQ(control("list"), error("Connect once to recover this account's recordings"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Device, DiscardChecksTheIdAndAbortsItsUploadTask) {
  me_is({{"user_id", 7}, {"customer_id", 42}});
  // This id has 31 hex digits after its prefix and is refused as malformed; an absent id has its
  // own message. Neither gets as far as the recorder.
  EXPECT_EQ(control("discard", {{"session_id", "rs_0123456789abcdef0123456789abcde"}}),
            error("Invalid recording"));
  EXPECT_EQ(control("discard"), error("Recording is missing"));
  EXPECT_TRUE(calls_.empty());
  // No task on this platform ever uploads; one put there is still aborted.
  auto task = runtime::Runtime::global().spawn([](const core::CancellationToken& t) {
    // wait_for returns true once the token is cancelled, so this task ends only by being aborted.
    // If discard failed to cancel it, the join below would hang.
    while (!t.wait_for(std::chrono::seconds(1))) {
    }
  });
  {
    std::lock_guard lock(recording::tables().workers_m);
    recording::tables().workers.emplace(kSession, task);
  }
  // The recorder refuses, yet the upload is aborted and its entry removed: the abort does not
  // depend on the recorder's answer.
  EXPECT_EQ(control("discard", {{"session_id", kSession}}), error(kRefusal));
  task.join();
  EXPECT_TRUE(task.token().is_cancelled());
  EXPECT_TRUE(recording::tables().workers.empty());
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(Device, SignOutAbortsEveryUploadAndLeavesTheErrors) {
  auto task = runtime::Runtime::global().spawn([](const core::CancellationToken& t) {
    while (!t.wait_for(std::chrono::seconds(1))) {
    }
  });
  {
    std::lock_guard lock(recording::tables().workers_m);
    recording::tables().workers.emplace(kSession, task);
  }
  recording::tables().errors[kSession] = "Upload failed";
  recording::tables().scopes["k"] = "s";
  bool told = false;
  recording::clear_for_sign_out([&](const nlohmann::json&) {
    told = true;
    // Even a recorder that refuses to clear must not keep the tables from being emptied.
    return core::Result<nlohmann::json>(core::Err(std::string("refused")));
  });
  task.join();
  EXPECT_TRUE(told);
  EXPECT_TRUE(recording::tables().workers.empty());
  EXPECT_TRUE(recording::tables().scopes.empty());
  EXPECT_EQ(recording::tables().errors.at(kSession), "Upload failed");
}

TEST_F(Device, StartNeedsALiveRecording) {
  me_is({{"user_id", 7}, {"customer_id", 42}});
  // The state must be exactly `live` and must sit inside `session`. A final_sequence of 0 already
  // means the recording has ended, so the test is for null and not for zero; an explicit null
  // counts as absent.
  struct Case {
    J record;
    std::string text;
  } cases[] = {
      {{{"session", {{"state", "ended"}}}}, "Recording is no longer active"},
      {{{"session", {{"state", "live"}}}, {"final_sequence", 0}}, "Recording is no longer active"},
      {{{"session", {{"state", "Live"}}}}, "Recording is no longer active"},
      {{{"state", "live"}}, "Recording is no longer active"},
      {{{"session", {{"state", "live"}, {"metadata", {{"live_transcription", true}}}}},
        {"final_sequence", nullptr}},
       kRefusal},
  };
  for (const auto& c : cases) {
    calls_.clear();
    record_is(c.record);
    EXPECT_EQ(control("start", {{"session_id", kSession}}), error(c.text)) << c.record.dump();
  }
  // calls_ is emptied at the start of each round, so this one call belongs to the last case, the
  // only one to pass.
  ASSERT_EQ(calls_.size(), 1u);
  // Taken from live_transcription in the record's metadata, not from the caller's payload.
  EXPECT_EQ(calls_[0]["liveTranscription"], true);
  EXPECT_EQ(calls_[0]["operation"], "start");
  EXPECT_EQ(control("start", {{"session_id", "rs_x"}}), error("Invalid recording"));
}

TEST_F(Device, AnAnswerToStartOrStatusIsMarkedManaged) {
  me_is({{"user_id", 7}, {"customer_id", 42}});
  recording::tables().errors[kSession] = "Upload failed";
  auto s = services();
  // The real plug-in refuses everything here, so a stand-alone recorder that answers is needed to
  // see what is added to a success.
  s.recorder = [](const nlohmann::json&) {
    return core::Result<nlohmann::json>(nlohmann::json{{"recording", true}, {"nextSequence", 4}});
  };
  auto r = recording::recording_device("status", {{"session_id", kSession}}, s);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (nlohmann::json{{"recording", true},
                                {"nextSequence", 4},
                                {"managed", true},
                                {"uploadError", "Upload failed"}}));
  auto bad = recording::recording_device("status", {{"session_id", "rs_1"}}, s);
  EXPECT_EQ(bad.error(), "Invalid recording");
  auto list = recording::recording_device("list", nlohmann::json::object(), s);
  // A list passes through untouched, although an upload error is stored for the session.
  EXPECT_EQ(*list, (nlohmann::json{{"recording", true}, {"nextSequence", 4}}));
}

}  // namespace
