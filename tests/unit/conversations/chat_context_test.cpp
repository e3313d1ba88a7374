// Chat contexts: reservations and warm intents for workspace agents, the
// prewarm of directly connected ones, the defaults, and the bound a send
// waits for the coordinator.
#include "conversations/chat_context.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fake_agent.hpp"
#include "workspace.hpp"

namespace {

using conv_test::J;
using conv_test::quick_options;

class ChatContexts : public conv_test::Workspace {
 protected:
  void SetUp() override {
    conv_test::Workspace::SetUp();
    if (IsSkipped()) return;
    a2a_test::FakeAgent::main().reset();
  }
  std::shared_ptr<app_state::AgentSession> session(const std::string& id,
                                                   std::optional<std::string> name) {
    a2a::AgentCard card;
    card.url = a2a_test::FakeAgent::main().url("/rpc");
    auto c = a2a::Connection::create(card, a2a::AuthConfig{});
    EXPECT_TRUE(c.ok());
    return state_.register_session(id, std::move(*c), std::move(name), std::nullopt);
  }
  core::Result<std::optional<std::string>> set(const std::string& id,
                                               std::optional<std::string> context,
                                               std::optional<std::string> reason) {
    return conversations::set_context(state_, dir_, id, std::move(context), std::move(reason),
                                      quick_options());
  }
  std::optional<std::string> stored(const std::shared_ptr<app_state::AgentSession>& s) {
    return s->connection.lock()->context_id;
  }
};

TEST_F(ChatContexts, ANewChatReservesAContextAndStoresIt) {
  auto bob = session("w", "bob");
  c().script({{"method", "POST"},
              {"path", "/me/agents/bob/contexts"},
              {"body", {{"context_id", "ctx-new"}}}});
  auto r = set("w", std::nullopt, "new_chat");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<std::string>("ctx-new"));
  EXPECT_EQ(stored(bob), std::optional<std::string>("ctx-new"));
  auto posts = requests_to("/me/agents/bob/contexts");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["body"], R"({"reason":"new_chat"})");
  EXPECT_TRUE(requests_to("/me/agents/bob/warm-intents").empty());

  // An answer without a usable id clears the stored context.
  for (J answer : {J::object(), J{{"context_id", ""}}, J{{"context_id", 7}}}) {
    c().script({{"method", "POST"}, {"path", "/me/agents/bob/contexts"}, {"body", answer}});
    auto none = set("w", std::nullopt, "open");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none) << answer.dump();
    EXPECT_FALSE(stored(bob));
  }
}

TEST_F(ChatContexts, AKnownContextSendsAWarmIntentAndIsKeptWhateverItsAnswer) {
  auto bob = session("w", "bob");
  c().script({{"method", "POST"}, {"path", "/me/agents/bob/warm-intents"}, {"status", 500}});
  auto r = set("w", "ctx-1", std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<std::string>("ctx-1"));
  EXPECT_EQ(stored(bob), std::optional<std::string>("ctx-1"));
  auto warm = requests_to("/me/agents/bob/warm-intents");
  ASSERT_EQ(warm.size(), 1u);
  // The default reason of a workspace agent, keys in their fixed order.
  EXPECT_EQ(warm[0]["body"], R"({"context_id":"ctx-1","reason":"select","surface":"chat"})");
}

TEST_F(ChatContexts, SignedOutKeepsTheGivenContextSilently) {
  auto bob = session("w", "bob");
  (void)vault::backend::forget(coordinator::global_session_key(base_));
  auto r = set("w", "ctx-9", "restore");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<std::string>("ctx-9"));
  EXPECT_EQ(stored(bob), std::optional<std::string>("ctx-9"));
  auto none = set("w", std::nullopt, "new_chat");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_TRUE(c().requests().empty());
  EXPECT_EQ(set("unknown", "x", std::nullopt).error(), "Not connected to unknown.");
}

TEST_F(ChatContexts, ADirectAgentIsPrewarmedAndNeverReachesTheCoordinator) {
  auto direct = session("d", std::nullopt);
  EXPECT_EQ(conversations::default_context_reason(*direct), "direct_select");
  for (std::optional<std::string> context :
       {std::optional<std::string>("ctx-d"), std::optional<std::string>()}) {
    auto r = set("d", context, std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, context);
    EXPECT_EQ(stored(direct), context);
  }
  EXPECT_TRUE(conv_test::eventually(
      [] { return a2a_test::FakeAgent::main().recorded("/rpc/prewarm").size() == 2; }));
  EXPECT_TRUE(c().requests().empty());
}

TEST_F(ChatContexts, SetContextWaitsBehindARunningTurn) {
  auto bob = session("d", std::nullopt);
  std::future<core::Result<std::optional<std::string>>> pending;
  {
    auto turn = bob->connection.lock();
    pending = std::async(std::launch::async, [&] { return set("d", "ctx-late", std::nullopt); });
    // Nothing tells the test that the set now waits on the turn's lock, so it
    // gives it a moment. A slow machine can only make this pass without
    // proof, never fail: the lock is held all along.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  }
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(*pending.get(), std::optional<std::string>("ctx-late"));
}

TEST_F(ChatContexts, ASendWaitsForASilentCoordinatorOnlyForItsBound) {
  for (const char* leaf : {"/me/agents/bob/warm-intents", "/me/agents/bob/contexts"})
    c().script({{"method", "POST"}, {"path", leaf}, {"stall", "head"}});
  // The coordinator's requests get a minute, beyond the test's wait: only
  // the send's own bound of 0.3 s can end its wait within it.
  const conv_test::PatientCoordinator patient;
  struct Case {
    std::optional<std::string> context;
  } cases[] = {{"ctx-send"}, {std::nullopt}};
  for (const auto& k : cases) {
    conversations::PrepareBounds bounds;
    bounds.wait = std::chrono::milliseconds(300);
    auto prepared = std::async(std::launch::async, [&] {
      return conversations::prepare_chat_context(dir_, std::string("bob"), k.context, "send",
                                                 bounds);
    });
    ASSERT_TRUE(testing_support::ready(prepared))
        << "the send waited on the silent coordinator past its bound";
    EXPECT_EQ(prepared.get(), k.context);
  }
  // No agent name: nothing to wait for.
  EXPECT_EQ(conversations::prepare_chat_context(dir_, std::nullopt, "c", "send"),
            std::optional<std::string>("c"));
}

}  // namespace
