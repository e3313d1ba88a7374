// Vault secrets: the label and value rules, the answer passed on unread, the
// refusal of plain http to another machine, and the value absent from every
// text a failure produces, on standard error as well.
#include "fleet/vault_secret.hpp"

#include <gtest/gtest.h>

#include "agents.hpp"
#include "fleet/agent_urls.hpp"

namespace {

using fleet_test::json;

// Stores secrets on the fake agent and checks both what is sent and what must stay out of the
// results. This value is the default for store(), and the leak test searches each error text and
// the captured standard error for it. answer() scripts the store path, and a session must be
// registered under id() before store() can reach it. Further tests cover the label and value
// rules, the transport rule and redirects, using the recording to show whether anything went out.
constexpr const char* kSecret = "hunter2-VERY-secret";

class Vault : public fleet_test::AgentTest {
 protected:
  core::Result<std::string> store(std::string_view label = "home",
                                  std::string_view value = kSecret) {
    return fleet::vault_store_secret(state_, id(), label, value);
  }
  void answer(json rule) {
    rule["method"] = "POST";
    rule["path"] = "/ag/vault/store";
    agent().script(rule);
  }
};

TEST_F(Vault, LabelAndValueRulesComeFirst) {
  connect();
  struct Case {
    // With both fields empty the label error wins, which fixes the order of the two checks.
    std::string label, value, error;
  } cases[] = {
      {"", "v", "a secret needs a label"},
      {" \t\n", "v", "a secret needs a label"},
      {"\xc2\xa0\xe3\x80\x80", "v", "a secret needs a label"},  // no-break and ideographic space
      {"label", "", "a secret needs a value"},
      {"", "", "a secret needs a label"},
  };
  for (const auto& c : cases) EXPECT_EQ(store(c.label, c.value).error(), c.error) << c.label;
  EXPECT_TRUE(requests().empty());
  // The label check comes before the session lookup.
  EXPECT_EQ(fleet::vault_store_secret(state_, "nobody", " ", "v").error(),
            "a secret needs a label");
}

TEST_F(Vault, TheAnswerTextIsPassedOnUnread) {
  connect();
  for (const char* body : {R"({"ok":true})", R"({"ok":false})", "not json"}) {
    // The rule serves one request, so each body in the list answers its own store() call.
    answer({{"body", body}, {"times", 1}});
    // The label is trimmed to "home", but the value is kept byte for byte: a single space is a
    // valid value and not an empty one.
    auto stored = store(" home ", " ");
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(*stored, body);
  }
  // The agent's answer has no influence on the request, so all three bodies sent are the same.
  for (const auto& r : requests()) EXPECT_EQ(r["body"], R"({"label":"home","value":" "})");
}

TEST(PrivateTransport, OnlyHttpsOrLoopback) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://agent.example/vault/store", true}, {"http://127.0.0.1:8080/vault/store", true},
      {"http://127.9.9.9/vault/store", true},      {"http://[::1]:9/vault/store", true},
      {"http://localhost/vault/store", true},      {"http://LOCALHOST./vault/store", false},
      {"http://agent.example/vault/store", false}, {"http://10.0.0.1/vault/store", false},
      {"http://[::2]/vault/store", false},         {"http://128.0.0.1/vault/store", false},
      {"ws://127.0.0.1/vault/store", false},       {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fleet::private_transport(c.url), c.ok) << c.url;
}

TEST_F(Vault, PlainHttpToAnotherMachineIsRefusedBeforeAnyRequest) {
  // The grant is on the fake agent, so a token request would show.
  fleet_test::add_session(state_, "far", "http://10.255.255.1:9/ag/",
                          fleet_test::client_credentials(grant_url()));
  // The static token covers the other way of connecting: no grant is needed here, so the transport
  // rule alone stops the request.
  fleet_test::add_session(state_, "named", "http://agent.example/a/bob/",
                          fleet_test::bearer("tok"));
  for (const char* who : {"far", "named"}) {
    auto stored = fleet::vault_store_secret(state_, who, "home", kSecret);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), fleet::kVaultNeedsHttps);
  }
  // Uses the full recording, because requests() leaves out the grant path and would hide a token
  // request made before the refusal.
  EXPECT_TRUE(agent().recorded().empty());
}

TEST_F(Vault, ARedirectIsNotFollowed) {
  connect();
  // A client that follows a 307 repeats the POST with its body, which would hand the secret to
  // whatever address the agent names.
  answer({{"status", 307}, {"headers", {{"location", agent().url("/elsewhere")}}}});
  EXPECT_EQ(store().error(),
            "POST " + agent().url("/ag/vault/store") + ": HTTP 307 Temporary Redirect");
  EXPECT_TRUE(agent().recorded("/elsewhere").empty());
}

TEST_F(Vault, TheSecretIsInNoErrorTextAndNoLogLine) {
  const std::string url = agent().url("/ag/vault/store");
  struct Case {
    const char* what;
    // Kept as a function because the session and rule must be set up after the reset at the top of
    // each iteration, and the cases differ in their credentials.
    std::function<void()> arrange;
    std::string error;  // exact, or a prefix ending in ": "
  } cases[] = {
      {"refused, the body echoing the secret",
       [&] {
         connect();
         // The agent repeats the secret in its answer, so the error must stop at the reason phrase
         // and leave the body out.
         answer({{"status", 500}, {"body", std::string("bad value ") + kSecret}});
       },
       "POST " + url + ": HTTP 500 Internal Server Error"},
      {"static token refused",
       [&] {
         connect(fleet_test::bearer("tok"));
         answer({{"status", 401}, {"body", kSecret}});
       },
       "POST " + url + ": HTTP 401 Unauthorized"},
      {"client credentials refused twice",
       [&] {
         // A 401 leads to one retry with a new token here, so the error text is checked after two
         // refusals.
         connect(fleet_test::client_credentials(grant_url()));
         answer({{"status", 401}, {"body", kSecret}});
       },
       "POST " + url + ": HTTP 401 Unauthorized"},
      {"no token", [&] { connect(fleet_test::client_credentials(grant_url() + "?status=401")); },
       "token endpoint " + grant_url() + "?status=401 returned 401 Unauthorized: denied"},
      {"silent",
       [&] {
         connect();
         answer({{"stall", "head"}});
       },
       "POST " + url + ": "},
      {"cut",
       [&] {
         connect();
         answer({{"cut", true}, {"body", std::string(kSecret) + kSecret}});
       },
       "POST " + url + ": "},
      {"endless",
       [&] {
         connect();
         answer({{"endless", kSecret}});
       },
       "POST " + url + ": response body exceeds 16777216 bytes"},
      {"nobody listening",
       [&] { fleet_test::add_session(state_, id(), "http://127.0.0.1:1/ag", {}); },
       "POST http://127.0.0.1:1/ag/vault/store: "},
  };
  for (auto& c : cases) {
    // The reset has to come before arrange(), which scripts the rule for this case.
    agent().reset();
    c.arrange();
    ::testing::internal::CaptureStderr();
    auto stored = store();
    // Ends the capture before the first assertion. A failing ASSERT returns from the test, and its
    // message should not land in the captured text.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(stored.ok()) << c.what;
    if (c.error.ends_with(": "))
      EXPECT_TRUE(stored.error().starts_with(c.error)) << c.what << ": " << stored.error();
    else
      EXPECT_EQ(stored.error(), c.error) << c.what;
    EXPECT_EQ(stored.error().find(kSecret), std::string::npos) << c.what;
    EXPECT_EQ(logged.find(kSecret), std::string::npos) << c.what;
  }
  // The refusals above did reach the agent, so the value was really sent.
  agent().reset();
  // The last case left id() pointing at a port where nothing listens, so the session must be
  // registered again for this request to arrive.
  connect();
  answer({{"status", 500}});
  (void)store();
  auto sent = agent().recorded("/ag/vault/store");
  ASSERT_EQ(sent.size(), 1u);
  // Without this, the searches above would also pass if the value were never sent at all.
  EXPECT_NE(sent[0]["body"].get<std::string>().find(kSecret), std::string::npos);
}

}  // namespace
