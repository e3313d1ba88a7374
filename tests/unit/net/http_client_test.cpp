/*
 * Exercises net::HttpClient over real connections to a fake coordinator run as a Node child
 * process. A test typically posts rules to /__script that fix how the peer answers a path, sends
 * its requests, then reads /__requests to see what reached the peer. One peer serves the whole
 * suite, so SetUp clears its rules and records before each test. An HTTP error status is still an
 * ok result, while timeouts, cancellation, oversized bodies and broken connections come back as
 * error text.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../support/eventually.hpp"
#include "peer_process.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::PeerProcess;

class HttpClientTest : public ::testing::Test {
 protected:
  // Starts the peer once for the suite. If the start fails, the assertion returns before the
  // assignment and peer_ stays null, which SetUp checks.
  static void SetUpTestSuite() {
    auto p = PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                     "/tests/peers/fake-coordinator.mjs");
    ASSERT_TRUE(p.ok()) << p.error();
    peer_ = new PeerProcess(std::move(*p));
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    // Rules and recorded requests live in the peer process and outlast a test, so without this
    // reset one test's rules would answer the next one's requests.
    ASSERT_TRUE(client_.send(net::Request::post(url("/__reset"))).ok());
  }

  static std::string url(const std::string& path) { return peer_->base_url() + path; }

  // Rules add up until the next reset, so a test may call this several times to script several
  // paths.
  void script(const json& rule) {
    auto r = client_.send(net::Request::post(url("/__script")).json(rule.dump()));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->status, 200);
  }

  // The peer leaves its own control calls out of the list. In the redirect test, three script()
  // calls followed by /same, /card and /away give a size of 3. A failed fetch yields an empty
  // array, so callers can still index and count after the failure is noted.
  json recorded() {
    auto r = client_.send(net::Request::get(url("/__requests")));
    EXPECT_TRUE(r.ok());
    return r.ok() ? json::parse(r->body) : json::array();
  }

  static PeerProcess* peer_;
  net::HttpClient client_;
};

PeerProcess* HttpClientTest::peer_ = nullptr;

TEST_F(HttpClientTest, SendsDefaultAndRequestHeadersAndJsonBody) {
  net::ClientOptions options;
  options.connect_timeout = 15s;
  options.default_headers = {{"x-corvane-client-version", "1.2.3"},
                             {"x-corvane-client-platform", "linux"},
                             {"x-replaced", "default"}};
  net::HttpClient client(options);
  auto request = net::Request::post(url("/v1/signals"));
  // Header names match without regard to case: X-Replaced must take the place of the default
  // x-replaced, not travel beside it.
  request.bearer("secret-token").header("X-Replaced", "mine").json(R"({"signals":[]})");
  auto r = client.send(request);
  ASSERT_TRUE(r.ok()) << r.error();
  // No rule was scripted, so 202 with an empty object is the peer's built-in answer for this path.
  // The test with many threads counts on it too.
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->headers.get("Content-Type").value_or(""), "application/json");

  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  const auto& h = got[0]["headers"];
  EXPECT_EQ(got[0]["method"], "POST");
  EXPECT_EQ(h["authorization"], "Bearer secret-token");
  EXPECT_EQ(h["content-type"], "application/json");
  EXPECT_EQ(h["x-corvane-client-version"], "1.2.3");
  EXPECT_EQ(h["x-corvane-client-platform"], "linux");
  EXPECT_EQ(h["x-replaced"], "mine");
  EXPECT_FALSE(h.contains("user-agent"));
  EXPECT_EQ(got[0]["body"], R"({"signals":[]})");
}

TEST_F(HttpClientTest, FormBodyIsUrlEncoded) {
  auto request = net::Request::post(url("/token"));
  request.form({{"grant_type", "client_credentials"}, {"scope", "a b&c=d/é"}});
  ASSERT_TRUE(client_.send(request).ok());
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The space becomes +, the characters & = / become %26 %3D %2F, and é becomes its two UTF-8
  // bytes, %C3%A9.
  EXPECT_EQ(got[0]["body"], "grant_type=client_credentials&scope=a+b%26c%3Dd%2F%C3%A9");
}

TEST_F(HttpClientTest, ABodilessPostCarriesNoContentType) {
  for (const char* method : {"POST", "PUT", "PATCH"}) {
    // Clears the previous method's request, so that got[0] belongs to the method under test.
    ASSERT_TRUE(client_.send(net::Request::post(url("/__reset"))).ok());
    net::Request request;
    request.method = method;
    request.url = url("/empty");
    ASSERT_TRUE(client_.send(request).ok()) << method;
    auto got = recorded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0]["headers"].contains("content-type")) << method << ": " << got[0]["headers"];
    // The empty body is still announced: the length is sent as 0 while the content type is left
    // out.
    EXPECT_EQ(got[0]["headers"]["content-length"], "0") << method;
  }
}

TEST_F(HttpClientTest, DescribeHidesSensitiveValues) {
  // Nothing is sent to this address; describe() only formats the request as text.
  auto request = net::Request::get("http://example.invalid/");
  request.bearer("tok").sensitive_header("X-Api-Key", "key").header("X-Plain", "shown");
  std::string text = request.describe();
  EXPECT_EQ(text.find("tok"), std::string::npos);
  EXPECT_EQ(text.find("key\n"), std::string::npos);
  EXPECT_NE(text.find("Authorization: <redacted>"), std::string::npos);
  EXPECT_NE(text.find("X-Plain: shown"), std::string::npos);
}

TEST_F(HttpClientTest, ErrorStatusIsAResponse) {
  script({{"path", "/missing"},
          {"status", 429},
          {"headers", {{"Retry-After", "30"}}},
          {"body", "slow down"}});
  auto r = client_.send(net::Request::get(url("/missing")));
  // Here ok() means that an answer arrived. Whether its status is a good one is a separate
  // question, put to success().
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 429);
  EXPECT_FALSE(r->success());
  EXPECT_EQ(r->headers.get("retry-after").value_or(""), "30");
  EXPECT_EQ(r->body, "slow down");
}

TEST_F(HttpClientTest, RedirectsFollowedOnlyWhenAsked) {
  script({{"path", "/old"}, {"status", 302}, {"headers", {{"Location", "/new"}}}});
  script({{"path", "/new"}, {"status", 200}, {"body", "moved here"}});
  auto plain = client_.send(net::Request::get(url("/old")));
  ASSERT_TRUE(plain.ok()) << plain.error();
  // Without follow_redirects the 302 itself is the result, and the caller can read its Location.
  EXPECT_EQ(plain->status, 302);

  auto request = net::Request::get(url("/old"));
  request.follow_redirects = true;
  auto followed = client_.send(request);
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "moved here");
}

TEST_F(HttpClientTest, TimeOutEndsAStalledRequest) {
  // The time-out has to cover both the wait for the head and a body that stops coming.
  for (const char* stall : {"head", "body"}) {
    script({{"path", std::string("/stall-") + stall}, {"stall", stall}, {"body", "0123456789"}});
    auto request = net::Request::get(url(std::string("/stall-") + stall));
    request.timeout = 300ms;
    auto r = client_.send(request);
    ASSERT_FALSE(r.ok()) << stall;
    EXPECT_NE(r.error().find("Timeout"), std::string::npos) << r.error();
  }
}

TEST_F(HttpClientTest, ClientDefaultTimeOutApplies) {
  script({{"path", "/stall"}, {"stall", "head"}});
  net::ClientOptions options;
  // The request sets no time-out of its own, so the 300 ms must come from the client's options.
  options.timeout = 300ms;
  auto r = net::HttpClient(options).send(net::Request::get(url("/stall")));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Timeout"), std::string::npos) << r.error();
}

TEST_F(HttpClientTest, CancellationAbortsATransfer) {
  script({{"path", "/stall"}, {"stall", "head"}});
  // Copies of a token share one state: the request holds one copy, the thread cancels another, and
  // the transfer sees it.
  core::CancellationToken token;
  auto request = net::Request::get(url("/stall"));
  request.cancel = token;
  // Cancelled once the peer holds the request, so the cancel meets a
  // transfer in progress however slowly the request got there.
  std::jthread canceller([this, token] {
    EXPECT_TRUE(testing_support::eventually([&] { return !recorded().empty(); }));
    token.cancel();
  });
  auto r = client_.send(request);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "request cancelled");
  canceller.join();

  // An already cancelled token sends nothing.
  client_.send(net::Request::post(url("/__reset"))).value();
  // The same request is sent again and still carries the cancelled token. The reset before it
  // makes the empty record below meaningful.
  auto again = client_.send(request);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "request cancelled");
  EXPECT_TRUE(recorded().empty());
}

// A hostile or stuck peer at every stage of a transfer; a cancelled token
// must end each one promptly, streamed or not.
TEST_F(HttpClientTest, CancellationEndsATransferAtAnyStage) {
  for (const char* stall : {"head", "after-head", "body"}) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(stall) + (streamed ? " streamed" : " collected"));
      script({{"path", "/hang"}, {"stall", stall}, {"body", "0123456789"}});
      core::CancellationToken token;
      auto request = net::Request::get(url("/hang"));
      request.cancel = token;
      if (streamed) {
        request.stream(10min);
        request.on_chunk = [](std::string_view) { return true; };
      }
      // Cancelled once the peer holds the request. The peer never finishes
      // and the client's own bounds are a minute (collected) and ten
      // minutes (streamed), so only the cancel ends the transfer in the wait.
      std::jthread canceller([this, token] {
        EXPECT_TRUE(testing_support::eventually([&] { return !recorded().empty(); }));
        token.cancel();
      });
      // Sent from another thread so that the wait below can have a bound; a direct call would hold
      // the test until the client's own limit ran out.
      auto sent = std::async(std::launch::async, [&] { return client_.send(request); });
      ASSERT_TRUE(testing_support::ready(sent)) << "the cancel did not end the transfer";
      auto r = sent.get();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "request cancelled");
      canceller.join();
      // Needed for each round: a request left in the record would satisfy the next canceller at
      // once, and it would cancel before the new request had reached the peer.
      ASSERT_TRUE(client_.send(net::Request::post(url("/__reset"))).ok());
    }
  }
}

TEST_F(HttpClientTest, TheHeadArrivesBeforeAnyBodyByte) {
  script({{"path", "/quiet"}, {"stall", "after-head"}, {"headers", {{"X-Here", "yes"}}}});
  core::CancellationToken token;
  std::promise<long> head;
  auto request = net::Request::get(url("/quiet"));
  request.cancel = token;
  request.stream(10min);
  // Runs on the sender thread, and the promise carries the status across to the test. A promise
  // can be set once, so a second call for the same request would throw.
  request.on_head = [&](long status, const net::ResponseHeaders& headers) {
    EXPECT_EQ(headers.get("x-here").value_or(""), "yes");
    head.set_value(status);
    return true;
  };
  request.on_chunk = [](std::string_view) { return true; };
  std::jthread sender([&] { (void)client_.send(request); });
  auto arrived = head.get_future();
  // The peer stalls right after the head, so a client that held on_head back until the first body
  // byte would run into this wait's limit.
  ASSERT_EQ(arrived.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(arrived.get(), 200);
  // Ends the transfer so that the sender can be joined at scope exit. It is declared after the
  // promise and the request it uses, so the join happens before they are destroyed.
  token.cancel();
}

TEST_F(HttpClientTest, AStreamEndsWhenNoByteCameForItsStallTime) {
  script({{"path", "/silent"}, {"stall", "after-head"}});
  script({{"path", "/trickle"}, {"trickle", {{"data", "abcdef"}, {"interval_ms", 100}}}});
  std::string got;
  auto request = net::Request::get(url("/silent"));
  // Sets the longest silence allowed, not a total time. Six letters paced 100 ms apart take about
  // 500 ms, yet no gap comes near 400 ms, so the trickle below completes.
  request.stream(400ms);
  request.on_chunk = [&](std::string_view c) {
    got.append(c);
    return true;
  };
  auto silent = client_.send(request);
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "no data for 400 ms");

  // A peer that trickles is alive: only silence ends a stream, however long it takes.
  request.url = url("/trickle");
  // The same request and receiver are used again. The text still matches exactly because the
  // silent transfer delivered no bytes.
  auto trickled = client_.send(request);
  ASSERT_TRUE(trickled.ok()) << trickled.error();
  EXPECT_EQ(got, "abcdef");

  // A one-shot request against the same trickle is held to its total time.
  auto once = net::Request::get(url("/trickle"));
  once.timeout = 250ms;
  auto r = client_.send(once);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Timeout"), std::string::npos) << r.error();
}

TEST_F(HttpClientTest, BodiesAreCappedWhateverThePeerSends) {
  script({{"path", "/endless-ok"}, {"endless", "x"}});
  script({{"path", "/endless-error"}, {"status", 500}, {"endless", "e"}});

  auto collected = client_.send(net::Request::get(url("/endless-ok")));
  ASSERT_FALSE(collected.ok());
  // The default cap is 16 MiB: 16 * 1024 * 1024 = 16777216. Going over it is an error, not a
  // shortened body.
  EXPECT_EQ(collected.error(), "response body exceeds 16777216 bytes");

  auto small = net::Request::get(url("/endless-ok"));
  small.max_body = 1000;
  auto capped = client_.send(small);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error(), "response body exceeds 1000 bytes");

  // An error answer is only ever quoted: its start is kept and the rest is not read.
  auto error = client_.send(net::Request::get(url("/endless-error")));
  ASSERT_TRUE(error.ok()) << error.error();
  EXPECT_EQ(error->status, 500);
  // The flag is how a caller tells a cut error body from a complete one, since the result is ok in
  // both cases.
  EXPECT_TRUE(error->truncated);
  EXPECT_EQ(error->body, std::string(net::kMaxErrorBody, 'e'));

  // The same holds for a streamed request's error answer.
  std::size_t streamed = 0;
  auto stream = net::Request::get(url("/endless-error"));
  stream.stream(10s);
  // The receiver is handed error bodies too, and the cap applies to the sum of its chunks, not to
  // each chunk.
  stream.on_chunk = [&](std::string_view c) {
    streamed += c.size();
    return true;
  };
  auto streamed_error = client_.send(stream);
  ASSERT_TRUE(streamed_error.ok()) << streamed_error.error();
  EXPECT_TRUE(streamed_error->truncated);
  EXPECT_EQ(streamed, net::kMaxErrorBody);
}

TEST_F(HttpClientTest, AConnectionCutMidBodyIsATransportError) {
  script({{"path", "/cut"},
          {"cut", true},
          {"headers", {{"Content-Length", "100"}}},
          {"body", std::string(100, 'c')}});
  auto r = client_.send(net::Request::get(url("/cut")));
  // The head promised 100 bytes, so a body that ends early must not pass for a complete one. The
  // error's wording is left open.
  ASSERT_FALSE(r.ok());
}

TEST_F(HttpClientTest, RedirectsKeepSecretsWithinTheFirstOrigin) {
  // A second peer with its own base URL plays the foreign origin. It gets no rules, so its /card
  // answers 404.
  auto other = PeerProcess::start_node(std::string(QUILLON_SOURCE_DIR) +
                                       "/tests/peers/fake-coordinator.mjs");
  ASSERT_TRUE(other.ok()) << other.error();
  const std::string elsewhere = other->base_url();
  auto recorded_at = [&](const std::string& base) {
    auto r = client_.send(net::Request::get(base + "/__requests"));
    return r.ok() ? json::parse(r->body) : json::array();
  };

  script({{"path", "/same"}, {"status", 301}, {"headers", {{"Location", "/card"}}}});
  script({{"path", "/away"}, {"status", 302}, {"headers", {{"Location", elsewhere + "/card"}}}});
  script({{"path", "/card"}, {"body", "here"}});
  for (const char* path : {"/same", "/away"}) {
    auto request = net::Request::get(url(path));
    request.follow_redirects = true;
    request.bearer("s3cret").sensitive_header("X-Api-Key", "k3y").header("X-Plain", "p");
    auto r = client_.send(request);
    ASSERT_TRUE(r.ok()) << r.error();
    // The status also shows which peer answered: 200 from the scripted /card here, 404 from the
    // other peer.
    EXPECT_EQ(r->status, path == std::string("/same") ? 200 : 404);
  }
  auto here = recorded();
  // The order is /same, /card, /away, so index 1 is the redirect that stayed within the origin and
  // kept its bearer token.
  ASSERT_EQ(here.size(), 3u);
  EXPECT_EQ(here[1]["path"], "/card");
  EXPECT_EQ(here[1]["headers"]["authorization"], "Bearer s3cret");
  auto there = recorded_at(elsewhere);
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0]["path"], "/card");
  EXPECT_FALSE(there[0]["headers"].contains("authorization"));
  EXPECT_FALSE(there[0]["headers"].contains("x-api-key"));
  // Plain headers still cross to the other origin; the bearer token and the header marked
  // sensitive are dropped.
  EXPECT_EQ(there[0]["headers"]["x-plain"], "p");
}

TEST_F(HttpClientTest, RedirectMethodsAndLimits) {
  // A POST answered with 301, 302 or 303 continues as a GET without its body, while 307 and 308
  // repeat both method and body.
  struct Case {
    int status;
    const char* method;  // what reaches the target
    bool body_kept;
  } cases[] = {{301, "GET", false},
               {302, "GET", false},
               {303, "GET", false},
               {307, "POST", true},
               {308, "POST", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Drops the /rpc rule with the previous status along with the old records, so got[1] is this
    // round's redirected request.
    client_.send(net::Request::post(url("/__reset"))).value();
    script({{"path", "/rpc"}, {"status", c.status}, {"headers", {{"Location", "/moved"}}}});
    script({{"path", "/moved"}, {"body", "ok"}});
    auto request = net::Request::post(url("/rpc")).json(R"({"id":1})");
    request.follow_redirects = true;
    auto r = client_.send(request);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, "ok");
    // The response reports the address that finally answered, not the one first asked for.
    EXPECT_EQ(r->url, url("/moved"));
    auto got = recorded();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["method"], c.method);
    EXPECT_EQ(got[1]["body"], c.body_kept ? R"({"id":1})" : "");
  }

  client_.send(net::Request::post(url("/__reset"))).value();
  script({{"path", "/loop"}, {"status", 302}, {"headers", {{"Location", "/loop"}}}});
  script({{"path", "/file"}, {"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}});
  auto loop = net::Request::get(url("/loop"));
  loop.follow_redirects = true;
  auto looped = client_.send(loop);
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error(), "too many redirects");
  // The first request plus kMaxRedirects followed ones reach the peer; the next redirect is
  // refused without being sent.
  EXPECT_EQ(recorded().size(), std::size_t(net::kMaxRedirects + 1));
  loop.url = url("/file");
  auto file = client_.send(loop);
  ASSERT_FALSE(file.ok());
  // A redirect may not leave HTTP for a local file, even though following redirects was asked for.
  EXPECT_EQ(file.error(), "redirect to a file: address refused");
}

TEST_F(HttpClientTest, StreamedChunksArriveAsSent) {
  // The 150 ms pauses keep the pieces apart on the wire, so that each one reaches the receiver as
  // its own chunk.
  script({{"path", "/events"},
          {"headers", {{"Content-Type", "text/event-stream"}}},
          {"chunks",
           {{{"data", "data: one\n\n"}},
            {{"data", "data: two\n\n"}, {"delay_ms", 150}},
            {{"data", "data: three\n\n"}, {"delay_ms", 150}}}}});
  std::vector<std::string> chunks;
  long head_status = 0;
  auto request = net::Request::get(url("/events"));
  request.on_head = [&](long status, const net::ResponseHeaders& headers) {
    head_status = status;
    EXPECT_EQ(headers.get("content-type").value_or(""), "text/event-stream");
    // No chunk may come before the head, so a receiver can choose how to treat the body by status
    // and type.
    EXPECT_TRUE(chunks.empty());
    return true;
  };
  request.on_chunk = [&](std::string_view c) {
    chunks.emplace_back(c);
    return true;
  };
  auto r = client_.send(request);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(r->status, 200);
  // Bytes given to on_chunk are not collected a second time in the response.
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(chunks,
            (std::vector<std::string>{"data: one\n\n", "data: two\n\n", "data: three\n\n"}));
}

TEST_F(HttpClientTest, ReceiverCanStopAStream) {
  script({{"path", "/events"},
          {"chunks", {{{"data", "first"}}, {{"data", "second"}, {"delay_ms", 5000}}}}});
  auto request = net::Request::get(url("/events"));
  // Returning false ends the transfer, and send() reports it as an error with its own text,
  // distinct from a cancelled token.
  request.on_chunk = [](std::string_view) { return false; };
  auto r = client_.send(request);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stopped by the receiver");
}

TEST_F(HttpClientTest, ProxyComesFromTheEnvironment) {
  // The fake peer plays the proxy: it receives the absolute-form request.
  setenv("http_proxy", peer_->base_url().c_str(), 1);
  // An inherited exemption list could make the client go around the proxy, so both spellings are
  // cleared.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  auto r = client_.send(net::Request::get("http://quillon-proxy-test.invalid/through"));
  // Restored before the assertion, which may leave the test, and before recorded() sends its own
  // request.
  unsetenv("http_proxy");
  ASSERT_TRUE(r.ok()) << r.error();
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["path"], "/through");
  EXPECT_EQ(got[0]["headers"]["host"], "quillon-proxy-test.invalid");
}

TEST_F(HttpClientTest, ConnectionRefusedIsATransportError) {
  // Port 1 on loopback is never served in the test environment.
  auto r = client_.send(net::Request::get("http://127.0.0.1:1/"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("connect"), std::string::npos) << r.error();
}

TEST_F(HttpClientTest, SharedClientServesManyThreads) {
  net::ClientOptions options;
  options.connect_timeout = 15s;
  options.default_headers = {{"x-n", "1"}};
  net::HttpClient shared(options);
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k) {
        auto r = shared.send(net::Request::post(url("/v1/signals")).json(std::to_string(i)));
        // Threads only count their successes; the checks run later on the test's own thread.
        if (r.ok() && r->status == 202) ++ok;
      }
    });
  }
  // Destroying a jthread joins it, so all sends are finished before the counter is read, and
  // before it goes out of scope.
  threads.clear();
  EXPECT_EQ(ok.load(), 40);
  // 8 threads with 5 sends each make 40. Checking the peer's record as well as the client's count
  // shows that no request was lost or sent twice.
  EXPECT_EQ(recorded().size(), 40u);
}

}  // namespace
