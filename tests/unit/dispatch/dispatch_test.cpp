// The command mechanism: exact names, arguments read before any body runs,
// synchronous answers inside the call, asynchronous ones from their tasks.
#include <gtest/gtest.h>

#include <atomic>

#include "dispatch/command.hpp"
#include "dispatch/reply_probe.hpp"
#include "dispatch/run.hpp"

namespace {

using namespace dispatch;
using nlohmann::json;

// Lets a test show that a refused call never reached its body. Atomic because asynchronous
// commands raise it from their tasks.
std::atomic<int> g_runs{0};

// Echoes each argument under its key, so a test can compare what arrived with what was sent.
// Parameters are matched to the kinds in the table entry by position, so both lists must change
// together. An absent optional is echoed as null, not left out.
Outcome kinds(Call&, std::string t, bool f, std::int64_t i, std::uint64_t u, std::uint32_t u32v,
              double n, std::vector<std::string> list, std::optional<std::string> maybe,
              std::optional<std::uint32_t> limit) {
  ++g_runs;
  return json{{"t", t},
              {"f", f},
              {"i", i},
              {"u", u},
              {"u32", u32v},
              {"n", n},
              {"list", list},
              {"maybe", maybe ? json(*maybe) : json(nullptr)},
              {"limit", limit ? json(*limit) : json(nullptr)}};
}

// The error is a JSON object instead of a string, to show that it reaches the page unchanged as
// the body of a 400.
Outcome structured(Call&) {
  ++g_runs;
  return core::ErrOf(json{{"code", "too_large"}, {"retryable", false}});
}
Outcome bytes(Call&) {
  // Both 0 and 255 are in here because handling the answer as text would spoil them: 0 ends a C
  // string and 255 never occurs in UTF-8.
  return Answer::raw({0, 1, 2, 255});
}
Outcome from_headers(Call&, std::string id, std::optional<std::string> last,
                     std::vector<std::uint8_t> body) {
  ++g_runs;
  return json{{"id", id}, {"last", last ? json(*last) : json(nullptr)}, {"size", body.size()}};
}

// The slow command answers only once another answer has reached the page.
probe::Answers* g_seen = nullptr;
Outcome slow(Call&) {
  // Needs g_seen set before the command starts. This holds its thread until one answer is recorded
  // or the probe's thirty seconds run out, so fast has to be able to run meanwhile.
  g_seen->wait(1);
  return json("slow");
}
Outcome fast(Call&) {
  return json("fast");
}

// A kind made of other kinds, read as one argument, as a send's request is.
Outcome grouped(Call&, std::string first, std::tuple<std::optional<std::string>, bool> group,
                std::uint32_t last) {
  // The tuple follows the kinds inside params: place 0 is `maybe`, place 1 is `flag`.
  // nlohmann::json sorts object keys, so the text reads first, flag, last, maybe whatever the
  // order here.
  return json{{"first", first},
              {"maybe", std::get<0>(group) ? json(*std::get<0>(group)) : json(nullptr)},
              {"flag", std::get<1>(group)},
              {"last", last}};
}

// The body `kinds` is entered twice, synchronous and asynchronous, so the same bad arguments can
// be tried on both paths.
constexpr auto kTable = table(std::array{
    sync("kinds", entry<kinds, text<"t">, flag<"f">, i64<"i">, u64<"u">, u32<"u32">, number<"n">,
                        texts<"list">, opt_text<"maybe">, opt_u32<"limit">>),
    async("kinds_async", entry<kinds, text<"t">, flag<"f">, i64<"i">, u64<"u">, u32<"u32">,
                               number<"n">, texts<"list">, opt_text<"maybe">, opt_u32<"limit">>),
    sync("structured", entry<structured>),
    sync("bytes", entry<bytes>),
    sync("write",
         entry<from_headers, header<"x-corvane-id">, opt_header<"x-corvane-last">, raw_body<64>>),
    async("slow", entry<slow>),
    async("fast", entry<fast>),
    sync("grouped",
         entry<grouped, text<"first">, params<opt_text<"maybe">, flag<"flag">>, u32<"last">>),
});

// A command's keys as one line: `name` required, `name?` optional, headers
// as `header:name`, the raw body as `body`.
std::string keys_line(std::string_view command) {
  const Command* c = find(kTable, command);
  // Returned as text so that a failed comparison names the command instead of crashing on a null
  // pointer.
  if (!c) return "no command " + std::string(command);
  std::string line;
  for (const ArgKey& key : c->keys) {
    // An empty line means no key has been written yet, so a command without keys yields "" and no
    // stray space appears at either end.
    if (!line.empty()) line += ' ';
    if (key.place == ArgKey::Place::header) line += "header:";
    line += key.place == ArgKey::Place::body ? std::string("body") : std::string(key.name);
    if (key.optional) line += '?';
  }
  return line;
}

// Holds the required keys only; `maybe` and `limit` are left out. Tests change one member of a
// fresh copy, so a refusal can be traced to that member. The braces around "a" make a one-element
// array, which the `list` kind needs.
json good_args() {
  return json{{"t", "x"}, {"f", true}, {"i", -5},      {"u", 7},
              {"u32", 9}, {"n", 2.5},  {"list", {"a"}}};
}

class Dispatch : public ::testing::Test {
 protected:
  // The counter is global and outlives each test, so without this reset the checks for an exact
  // number of runs would depend on test order.
  void SetUp() override { g_runs = 0; }
  // Reply handles keep a reference to this, so a test that starts asynchronous commands must wait
  // for their answers before it ends.
  probe::Answers answers;
};

TEST_F(Dispatch, NamesMatchExactlyAndUnknownOnesRunNothing) {
  // Near misses of `kinds`: other case, added white space, a letter too few or too many, and
  // nothing at all. The arguments are valid, so the name alone decides that run returns false.
  for (const char* name : {"Kinds", "KINDS", " kinds", "kinds ", "kind", "kindss", "", "kinds\n"}) {
    auto inv = probe::call(answers, name, good_args());
    EXPECT_FALSE(run(kTable, nullptr, inv)) << name;
  }
  EXPECT_EQ(g_runs, 0);
}

TEST_F(Dispatch, SyncCommandHasAnsweredWhenRunReturns) {
  auto inv = probe::call(answers, "kinds", good_args());
  ASSERT_TRUE(run(kTable, nullptr, inv));
  // Counted without a wait, so an answer that came later from a task would fail here.
  ASSERT_EQ(answers.count(), 1u);
  EXPECT_EQ(answers.status(0), 200);
  auto got = json::parse(answers.body(0));
  EXPECT_EQ(got["t"], "x");
  EXPECT_EQ(got["n"], 2.5);
  EXPECT_EQ(got["maybe"], nullptr);
}

TEST_F(Dispatch, BadArgumentsRejectBeforeTheBodyRuns) {
  struct Case {
    const char* key;
    json value;  // json() with `drop` means the member is left out
    bool drop;
    // The full rejection, compared for `kinds` only because the text names the command. Empty
    // means the status and the prefix are enough.
    std::string text;
  };
  // 4294967296 is 2 to the power 32, one more than a u32 can hold. Null is refused for the
  // required `t`, though for an optional key it counts as absent.
  const std::vector<Case> cases = {
      {"t", nullptr, true,
       "invalid args `t` for command `kinds`: command kinds missing required key t"},
      {"list", nullptr, true,
       "invalid args `list` for command `kinds`: command kinds missing required key list"},
      {"t", 3, false, ""},
      {"t", nullptr, false, ""},  // null is no text
      {"f", "yes", false, ""},
      {"u", -1, false, ""},
      {"i", 2.5, false, ""},
      {"u", 2.5, false, ""},
      {"u32", 4294967296ull, false, ""},
      {"u32", -1, false, ""},
      {"n", "1", false, ""},
      {"list", {"a", 1}, false, ""},
      {"list", "a", false, ""},
      {"maybe", 5, false, ""},
      {"limit", 4294967296ull, false, ""},
  };
  for (const auto& c : cases) {
    for (const char* name : {"kinds", "kinds_async"}) {
      json args = good_args();
      if (c.drop)
        args.erase(c.key);
      else
        args[c.key] = c.value;
      // Fresh for each call, so index 0 is the answer to this call. The wait below also keeps it
      // alive until an asynchronous reply has been recorded.
      probe::Answers local;
      auto inv = probe::call(local, name, args);
      ASSERT_TRUE(run(kTable, nullptr, inv));
      ASSERT_TRUE(local.wait(1));
      EXPECT_EQ(local.status(0), 400) << c.key;
      auto text = json::parse(local.body(0)).get<std::string>();
      const std::string prefix =
          std::string("invalid args `") + c.key + "` for command `" + name + "`: ";
      EXPECT_TRUE(text.starts_with(prefix)) << text;
      if (!c.text.empty() && std::string(name) == "kinds") {
        EXPECT_EQ(text, c.text);
      }
    }
  }
  // One check covers all 30 calls, 15 cases on two commands, since the count is not reset in
  // between.
  EXPECT_EQ(g_runs, 0) << "a body ran although an argument was bad";
}

TEST_F(Dispatch, RangeEdgesAreAccepted) {
  json args = good_args();
  // The largest u64 shows that integers do not pass through a double, which would round
  // 18446744073709551615 up to 18446744073709551616.
  args["i"] = std::numeric_limits<std::int64_t>::min();
  args["u"] = std::numeric_limits<std::uint64_t>::max();
  args["u32"] = 4294967295u;
  args["n"] = 3;  // an integer is a number too
  auto inv = probe::call(answers, "kinds", args);
  ASSERT_TRUE(run(kTable, nullptr, inv));
  auto got = json::parse(answers.body(0));
  EXPECT_EQ(got["i"], std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(got["u"], std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(got["u32"], 4294967295u);
  EXPECT_EQ(got["n"], 3.0);
}

TEST_F(Dispatch, NullIsAbsentAndUnknownMembersAreIgnored) {
  json with_nulls = good_args();
  with_nulls["maybe"] = nullptr;
  with_nulls["limit"] = nullptr;
  with_nulls["somethingElse"] = {{"deep", 1}};
  auto a = probe::call(answers, "kinds", good_args());
  auto b = probe::call(answers, "kinds", with_nulls);
  ASSERT_TRUE(run(kTable, nullptr, a));
  ASSERT_TRUE(run(kTable, nullptr, b));
  // Comparing the two whole answers shows that null and a missing key read alike, and that the
  // extra nested member leaves no trace.
  EXPECT_EQ(answers.body(0), answers.body(1));
}

TEST_F(Dispatch, AsyncCallsSettleInTheirOwnOrder) {
  // Set before run, since slow reads the pointer as soon as its task starts.
  g_seen = &answers;
  auto s = probe::call(answers, "slow", json::object());
  auto f = probe::call(answers, "fast", json::object());
  ASSERT_TRUE(run(kTable, nullptr, s));
  // Free of a race: slow is waiting for an answer and fast has not been started, so nothing can
  // have been recorded yet.
  EXPECT_EQ(answers.count(), 0u) << "an asynchronous command answered inside the dispatcher";
  ASSERT_TRUE(run(kTable, nullptr, f));
  ASSERT_TRUE(answers.wait(2));
  // `got` is read directly here, so the lock the accessors would take has to be taken by hand.
  std::lock_guard lock(answers.m);
  EXPECT_EQ(answers.got[0].first, "fast");
  EXPECT_EQ(answers.got[1].first, "slow");
}

TEST_F(Dispatch, StructuredErrorsAndRawBytesPassThrough) {
  auto e = probe::call(answers, "structured", json::object());
  auto b = probe::call(answers, "bytes", json::object());
  ASSERT_TRUE(run(kTable, nullptr, e));
  ASSERT_TRUE(run(kTable, nullptr, b));
  EXPECT_EQ(answers.status(0), 400);
  EXPECT_EQ(json::parse(answers.body(0)), (json{{"code", "too_large"}, {"retryable", false}}));
  // Taken only after the status and body calls above, which lock the same mutex; calling them
  // while holding it would deadlock.
  std::lock_guard lock(answers.m);
  EXPECT_EQ(answers.got[1].second.mime, "application/octet-stream");
  EXPECT_EQ(answers.got[1].second.body, (std::vector<std::uint8_t>{0, 1, 2, 255}));
}

TEST_F(Dispatch, RawBodyParametersComeFromHeaders) {
  auto inv = probe::call(answers, "write", json::object());
  inv.headers = {{"x-corvane-id", "d1"}, {"x-corvane-last", "1"}};
  inv.body = {1, 2, 3};
  ASSERT_TRUE(run(kTable, nullptr, inv));
  EXPECT_EQ(json::parse(answers.body(0)), (json{{"id", "d1"}, {"last", "1"}, {"size", 3}}));

  // No headers are set this time, so reading stops at the first required one. Its answer is at
  // index 1 because both calls share `answers`, and the run count stays at 1.
  auto missing = probe::call(answers, "write", json::object());
  ASSERT_TRUE(run(kTable, nullptr, missing));
  EXPECT_EQ(json::parse(answers.body(1)),
            "invalid args `x-corvane-id` for command `write`: command write missing required key "
            "x-corvane-id");
  EXPECT_EQ(g_runs, 1);
}

// Sends before it answers, so a test can see both the message and the id of the channel it went
// through.
Outcome stream(Call&, Channel ch) {
  ch.send(json{{"chunk", 1}});
  return json(ch.id());
}

TEST_F(Dispatch, ChannelGoesToTheOpenerOfTheCallingView) {
  std::vector<std::pair<std::uint32_t, json>> sent;
  Call call;
  call.command = "stream";
  // The id is captured by value because the sender is used after this opener has returned; `sent`
  // outlives both and is taken by reference.
  call.open_channel = [&](std::uint32_t id) {
    return Channel(id, [&sent, id](const json& m) { sent.emplace_back(id, m); });
  };
  call.args = core::json::Node::from_json(json{{"onChunk", {{"__QUILLON_CHANNEL__", 42}}}});
  // The entry is called directly, without a table or run, since only the reading of the channel
  // argument is under test.
  auto out = entry<stream, channel<"onChunk">>(call);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 42u);

  // A channel is an object with the one expected key and an unsigned id, so a bare string, another
  // key and a negative id are each refused.
  for (json bad : {json("42"), json{{"id", 42}}, json{{"__QUILLON_CHANNEL__", -1}}}) {
    call.args = core::json::Node::from_json(json{{"onChunk", bad}});
    EXPECT_FALSE((entry<stream, channel<"onChunk">>(call).ok())) << bad.dump();
  }
  call.open_channel = nullptr;  // a call without a web view gets no channel
  call.args = core::json::Node::from_json(json{{"onChunk", {{"__QUILLON_CHANNEL__", 1}}}});
  EXPECT_FALSE((entry<stream, channel<"onChunk">>(call).ok()));
  // Still the one message from the accepted call: none of the four refused calls got as far as
  // sending.
  EXPECT_EQ(sent.size(), 1u);
}

TEST_F(Dispatch, ForeignPagesAreRefusedByTheGate) {
  auto own = probe::call(answers, "kinds", good_args(), true);
  auto foreign = probe::call(answers, "plugin:window|show", json::object(), false);
  EXPECT_TRUE(own_pages_only(own.command, own).ok());
  auto refused = own_pages_only(foreign.command, foreign);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Command plugin:window|show not allowed by ACL");
  foreign.origin.clear();  // no origin stated at all
  EXPECT_FALSE(own_pages_only("kinds", foreign).ok());
}

// Arguments as the page sends them: the strict reader's tree reaches the
// command as it is, so a failure names its place in the text and a key sent
// twice is refused where it is read.
TEST_F(Dispatch, ArgumentsFromTextKeepTheReadersRules) {
  struct Case {
    std::string body;
    std::string text;  // the rejection; "" for an accepted call
  };
  // These are 58 characters. In the duplicate case the brace is column 1, the added comma column
  // 60 and the second "t" columns 61 to 63, so the error names column 63, the end of the repeated
  // key.
  const std::string good = R"("t":"x","f":true,"i":-5,"u":7,"u32":9,"n":2.5,"list":["a"])";
  const std::vector<Case> cases = {
      {"{" + good + "}", ""},
      {R"({"t":3,"f":true})",
       "invalid args `t` for command `kinds`: invalid type: integer `3`, expected a string at "
       "line 1 column 6"},
      {"{" + good + R"(,"t":"y"})",
       "invalid args `t` for command `kinds`: duplicate field `t` at line 1 column 63"},
      {"{\n" + std::string(R"("t":"x","f":true,"i":-5,)") + "\n" + R"("u":-1})",
       "invalid args `u` for command `kinds`: invalid value: integer `-1`, expected u64 at line 3 "
       "column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto args = shell::parse_call_args(c.body);
    // Parsing succeeds even for the duplicate key; the refusal comes when the command reads `t`.
    ASSERT_TRUE(args.ok()) << args.error();
    probe::Answers local;
    auto inv = probe::call(local, "kinds", json::object());
    // Replaces the arguments the probe built from a json value, which carry no places in a text.
    // Only the parsed tree can give the line and column in the wanted messages.
    inv.args = std::move(args).value();
    ASSERT_TRUE(run(kTable, nullptr, inv));
    ASSERT_TRUE(local.wait(1));
    if (c.text.empty()) {
      EXPECT_EQ(local.status(0), 200) << local.body(0);
    } else {
      EXPECT_EQ(local.status(0), 400);
      EXPECT_EQ(json::parse(local.body(0)), c.text);
    }
  }
}

// What the page is checked against: every key a command reads, in the
// order it reads them, kinds made of kinds flattened in place.
TEST(DispatchKeys, EachCommandSaysTheKeysItReadsInOrder) {
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"kinds", "t f i u u32 n list maybe? limit?"},
      {"structured", ""},
      {"write", "header:x-corvane-id header:x-corvane-last? body"},
      {"grouped", "first maybe? flag last"},
  };
  for (const auto& [command, line] : cases) EXPECT_EQ(keys_line(command), line) << command;
}

// The third case lacks `flag` and `last` as well, yet only `maybe` is reported, because reading
// ends at the first bad key.
TEST_F(Dispatch, AKindMadeOfKindsReadsThemInOrderAndStopsAtTheFirstFailure) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"first", "a"}, {"flag", true}, {"last", 3}},
       R"({"first":"a","flag":true,"last":3,"maybe":null})"},
      {json{{"first", "a"}, {"maybe", "m"}, {"flag", false}, {"last", 3}},
       R"({"first":"a","flag":false,"last":3,"maybe":"m"})"},
      {json{{"first", "a"}, {"maybe", 1}},
       R"("invalid args `maybe` for command `grouped`: invalid type: integer `1`, expected a string")"},
      {json{{"first", "a"}},
       R"("invalid args `flag` for command `grouped`: command grouped missing required key flag")"},
  };
  for (const auto& [args, body] : cases) {
    probe::Answers local;
    auto inv = probe::call(local, "grouped", args);
    ASSERT_TRUE(run(kTable, nullptr, inv));
    ASSERT_EQ(local.count(), 1u) << args.dump();
    EXPECT_EQ(local.body(0), body) << args.dump();
  }
}

}  // namespace
