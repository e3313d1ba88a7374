// The coordinator's roster and host answers turned into records, the roster
// match, the in-memory copy's validity and the roster file's layout. No peer,
// no keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "coordinator/roster.hpp"
#include "core/json_reader.hpp"
#include "store/store.hpp"

namespace {

using J = nlohmann::ordered_json;
constexpr const char* kBase = "https://gw.example";

// Bad test input is reported with EXPECT because ASSERT needs a void function. The empty node
// returned then lets the caller run on, so the first failure printed is the one to read.
core::json::Node parse(const std::string& text) {
  auto node = core::json::parse(text);
  EXPECT_TRUE(node.ok()) << text;
  return node.ok() ? *node : core::json::Node{};
}

// Runs the conversion and the serialiser together, so a case can fail on either. The ordered JSON
// type keeps members as they were written, which makes member order part of what is checked.
J row(const std::string& element, const std::string& base = kBase) {
  return store::to_json(coordinator::agent_from_answer(parse(element), base));
}

// One expected value inside the converted row. The pointer is a JSON pointer, and "" selects the
// whole row.
struct Expect {
  const char* pointer;
  const char* json;  // compact, as written
};

// One coordinator element and the places in its row to compare. A case lists only the members it
// is about, so a change to the others does not disturb it.
struct Case {
  const char* what;
  std::string element;
  std::vector<Expect> expect;
};

// Table of single elements, each converted under kBase. The inputs without a name are deliberate:
// a missing name becomes "" and does not stop the rest of the row from being converted.
TEST(RosterConversion, FieldsFromTheCoordinatorAnswer) {
  // The two strings sit on either side of the limit: 65 bytes turn into null, 64 bytes are kept
  // whole. Moving the limit means changing both.
  const std::string long_status(65, 's');
  const std::string max_status(64, 's');
  const std::vector<Case> cases = {
      {"not an object: empty name, gateway URL ending in two slashes, all else absent",
       "5",
       {{"", R"({"name":"","displayName":null,"url":"https://gw.example/a//","online":false,)"
             R"("lastSeen":null,"version":null,"lifecycle":null})"}}},
      {"snake_case in, camelCase out; the URL is the gateway's, not the element's",
       R"({"name":"scout","display_name":"Scout","url":"https://elsewhere.example/x/",)"
       R"("online":true,"last_seen":1700000000,"version":"1.2",)"
       R"("lifecycle":{"version":3,"phase":"ready",)"
       R"("readiness":{"online":true,"auth_ready":true,"transport_ready":false,)"
       R"("turn_admitted":true,"connection_state":"open","durability":"durable"},)"
       R"("evidence":{"runtime_admission_reason_codes":["a",1,"b"],)"
       R"("feature_degradation_codes":"x","observed_at":2.5,"runtime_boot_id":"boot",)"
       R"("placement_generation":-1},"placement":{"generation":4,"desired_kind":"vm"},)"
       R"("legacy":{"auth_status":"ok"}},"auth_status":"top"})",
       {{"", R"({"name":"scout","displayName":"Scout","url":"https://gw.example/a/scout/",)"
             R"("online":true,"lastSeen":1700000000.0,"version":"1.2",)"
             R"("lifecycle":{"version":3,"phase":"ready",)"
             R"("readiness":{"online":true,"authReady":true,"transportReady":false,)"
             R"("turnAdmitted":true,"connectionState":"open","durability":"durable"},)"
             R"("evidence":{"runtimeAdmissionReasonCodes":["a","b"],)"
             R"("featureDegradationCodes":[],"observedAt":2.5,"runtimeBootId":"boot",)"
             R"("placementGeneration":-1},"placement":{"desiredKind":"vm","generation":4},)"
             R"("authStatus":"ok"}})"}}},
      {"wrong types are absent",
       R"({"name":5,"online":"yes","last_seen":"x","version":3,"display_name":7,"url":9})",
       {{"/name", R"("")"},
        {"/url", R"("https://gw.example/a//")"},
        {"/online", "false"},
        {"/lastSeen", "null"},
        {"/version", "null"},
        {"/displayName", "null"}}},
      {"a present null displayName hides display_name",
       R"({"name":"n","displayName":null,"display_name":"X"})",
       {{"/displayName", "null"}}},
      {"an empty displayName is null",
       R"({"name":"n","displayName":""})",
       {{"/displayName", "null"}}},
      {"displayName wins",
       R"({"name":"n","displayName":"D","display_name":"X"})",
       {{"/displayName", R"("D")"}}},
      {"readiness without evidence: no lifecycle",
       R"({"name":"n","lifecycle":{"readiness":{"online":true}}})",
       {{"/lifecycle", "null"}}},
      {"lifecycle not an object", R"({"name":"n","lifecycle":[1]})", {{"/lifecycle", "null"}}},
      {"readiness and evidence null: every default",
       R"({"name":"n","lifecycle":{"readiness":null,"evidence":null,"version":-1}})",
       {{"/lifecycle",
         R"({"version":1,"phase":"unknown","readiness":{"online":false,"authReady":false,)"
         R"("transportReady":false,"turnAdmitted":null,"connectionState":null,)"
         R"("durability":"unknown"},"evidence":{"runtimeAdmissionReasonCodes":[],)"
         R"("featureDegradationCodes":[],"observedAt":null,"runtimeBootId":null,)"
         R"("placementGeneration":null},"placement":null,"authStatus":null})"}}},
      {"placement with a fractional generation",
       R"({"lifecycle":{"readiness":{},"evidence":{},"placement":{"desired_kind":"vm","generation":2.5}}})",
       {{"/lifecycle/placement", "null"}}},
      {"placement without generation",
       R"({"lifecycle":{"readiness":{},"evidence":{},"placement":{"desired_kind":"vm"}}})",
       {{"/lifecycle/placement", "null"}}},
      {"placement generation alone",
       R"({"lifecycle":{"readiness":{},"evidence":{},"placement":{"generation":0}}})",
       {{"/lifecycle/placement", R"({"desiredKind":null,"generation":0})"}}},
      {"placement_generation of 2^63 does not fit",
       R"({"lifecycle":{"readiness":{},"evidence":{"placement_generation":9223372036854775808}}})",
       {{"/lifecycle/evidence/placementGeneration", "null"}}},
      {"placement_generation of 2^63-1 fits",
       R"({"lifecycle":{"readiness":{},"evidence":{"placement_generation":9223372036854775807}}})",
       {{"/lifecycle/evidence/placementGeneration", "9223372036854775807"}}},
      {"placement_generation with an exponent",
       R"({"lifecycle":{"readiness":{},"evidence":{"placement_generation":2e0}}})",
       {{"/lifecycle/evidence/placementGeneration", "null"}}},
      {"an empty phase stays empty",
       R"({"lifecycle":{"readiness":{},"evidence":{},"phase":""}})",
       {{"/lifecycle/phase", R"("")"}}},
      {"auth_status of 65 bytes",
       (R"({"lifecycle":{"readiness":{},"evidence":{}},"auth_status":")" + long_status + R"("})"),
       {{"/lifecycle/authStatus", "null"}}},
      {"top-level auth_status when legacy does not name it",
       R"({"lifecycle":{"readiness":{},"evidence":{},"legacy":{}},"auth_status":"top"})",
       {{"/lifecycle/authStatus", R"("top")"}}},
      {"legacy naming a null status wins over the top level",
       R"({"lifecycle":{"readiness":{},"evidence":{},"legacy":{"auth_status":null}},"auth_status":"top"})",
       {{"/lifecycle/authStatus", "null"}}},
      {"an empty auth_status",
       R"({"lifecycle":{"readiness":{},"evidence":{}},"auth_status":""})",
       {{"/lifecycle/authStatus", "null"}}},
      {"a dot name still gets a URL under the base",
       R"({"name":"..","url":"https://evil.example/"})",
       {{"/url", R"("https://gw.example/a/")"}}},
      {"a name is one escaped segment",
       R"({"name":"x/y z"})",
       {{"/url", R"("https://gw.example/a/x%2Fy%20z/")"}}},
      {"a last_seen integer becomes floating point",
       R"({"last_seen":-3})",
       {{"/lastSeen", "-3.0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const J got = row(c.element);
    // Expected text is parsed and dumped again, so its spacing is free while member order and
    // number form count: -3.0 does not equal -3 here, though the two compare equal as JSON values.
    // at() throws when the pointer finds nothing, so an expected null means the member is written
    // as null, not left out.
    for (const auto& e : c.expect)
      EXPECT_EQ(got.at(J::json_pointer(e.pointer)).dump(), J::parse(e.json).dump()) << e.pointer;
  }
  // Exactly 64 bytes is kept (built here: the literal above would be unwieldy).
  auto kept =
      row(R"({"lifecycle":{"readiness":{},"evidence":{}},"auth_status":")" + max_status + R"("})");
  EXPECT_EQ(kept["lifecycle"]["authStatus"], max_status);
}

// The element's own URL is only a fallback. With a base that parses it is ignored, as the table
// above shows with elsewhere.example.
TEST(RosterConversion, TheElementUrlOnlyWhenTheBaseIsNoUrl) {
  EXPECT_EQ(row(R"({"name":"scout","url":"https://x.example/a/scout/"})", "not a url")["url"],
            "https://x.example/a/scout/");
  // Neither source gives a URL, so the field is an empty string and not null.
  EXPECT_EQ(row(R"({"name":"scout"})", "not a url")["url"], "");
  // A path in the base is kept and its final slash is not doubled: ".../ws/" plus the name scout
  // gives ".../ws/a/scout/".
  EXPECT_EQ(row(R"({"name":"scout"})", "https://gw.example/ws/")["url"],
            "https://gw.example/ws/a/scout/");
}

TEST(RosterConversion, AgentsArrayOrEmpty) {
  // Four shapes without a usable list: no member, an object, null, and an array at the top level.
  // Each gives an empty roster and not an error.
  for (const char* answer : {"{}", R"({"agents":{"name":"x"}})", R"({"agents":null})", "[]"}) {
    SCOPED_TRACE(answer);
    EXPECT_TRUE(coordinator::agents_from_answer(parse(answer), kBase).empty());
  }
  // Order kept, nothing dropped or merged.
  auto agents = coordinator::agents_from_answer(
      parse(R"({"agents":[{"name":"b"},7,{"name":"b","online":true},{"name":"a"}]})"), kBase);
  // Must stop the test on a wrong size, since the lines below index up to 3.
  ASSERT_EQ(agents.size(), 4u);
  EXPECT_EQ(agents[0].name, "b");
  // The number 7 keeps its place as a record with an empty name, so positions in the result still
  // line up with those in the answer.
  EXPECT_EQ(agents[1].name, "");
  EXPECT_TRUE(agents[2].online);
  EXPECT_EQ(agents[3].name, "a");
}

// Only the stored URL is normalised, the probe's is taken as given. Callers therefore have to pass
// the normalised form, or a listed agent is not found.
TEST(RosterMatch, FirstAgentWithTheNameAndTheNormalisedUrl) {
  auto agent = [](std::string name, std::string url, bool online) {
    store::MyAgent a;
    a.name = std::move(name);
    a.url = std::move(url);
    a.online = online;
    return a;
  };
  const std::vector<store::MyAgent> agents = {
      agent("scout", "not a url", true),
      agent("scout", "HTTPS://GW.example:443/a/scout", false),
      agent("scout", "https://gw.example/a/scout/", true),
      agent("Scout", "https://gw.example/a/Scout/", true),
  };
  struct Probe {
    const char* url;
    const char* name;
    int index;  // -1: none
  } probes[] = {
      {"https://gw.example/a/scout/", "scout", 1},  // same after normalising
      {"https://gw.example/a/Scout/", "Scout", 3},
      {"https://gw.example/a/Scout/", "scout", -1},  // names compared exactly
      {"https://gw.example/a/scout", "scout", -1},   // the caller's URL is not normalised again
      {"https://other.example/a/scout/", "scout", -1},
  };
  for (const auto& p : probes) {
    SCOPED_TRACE(std::string(p.name) + " " + p.url);
    auto got = coordinator::matching_agent(agents, p.url, p.name);
    // The sign decides the branch before the index is used, because -1 would read outside the
    // vector.
    if (p.index < 0) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, agents[p.index]);
    }
  }
}

// Hand-moved time for the cell, so expiry is tested without sleeping. The returned function holds
// a pointer to this object: it sees every later change of now, and the object must outlive the
// cell and stay where it is.
class FakeClock {
 public:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  coordinator::VerifiedRosterCell::Clock clock() {
    return [this] { return now; };
  }
};

// The URL is already in normalised form with its final slash, so the match probes below can use
// the same text.
std::vector<store::MyAgent> one_agent() {
  store::MyAgent a;
  a.name = "scout";
  a.url = "https://gw.example/a/scout/";
  return {a};
}

// The steps share one cell and one clock, so their order matters: each check relies on the time
// reached and the copy stored before it.
TEST(VerifiedRoster, AnswersForSixtySecondsForTheSameBaseAndToken) {
  using namespace std::chrono_literals;
  FakeClock fake;
  coordinator::VerifiedRosterCell cell(fake.clock());
  // A cell that was never filled gives no answer, which differs from answering with an empty
  // roster.
  EXPECT_FALSE(cell.fresh(kBase, "cvs1_a"));

  cell.remember(kBase, "cvs1_a", one_agent());
  // 59.9 s after storing, just inside the limit. The reads that follow do not extend the copy's
  // life: it still ends 60 s after remember.
  fake.now += 59900ms;
  ASSERT_TRUE(cell.fresh(kBase, "cvs1_a"));
  EXPECT_EQ(*cell.fresh(kBase, "cvs1_a"), one_agent());
  EXPECT_FALSE(cell.fresh(kBase, "cvs1_b"));                  // another token
  EXPECT_FALSE(cell.fresh("https://gw.example/", "cvs1_a"));  // bases compared exactly
  // The result is an optional inside an optional. The outer one says whether a fresh copy exists
  // for this base and token, the inner one whether the agent is in it. Both are asserted before
  // the record is read.
  auto hit = cell.match(kBase, "cvs1_a", "https://gw.example/a/scout/", "scout");
  ASSERT_TRUE(hit);
  ASSERT_TRUE(*hit);
  EXPECT_EQ((*hit)->name, "scout");
  auto miss = cell.match(kBase, "cvs1_a", "https://gw.example/a/other/", "other");
  ASSERT_TRUE(miss);    // the copy applies ...
  EXPECT_FALSE(*miss);  // ... and says it is not one of the user's agents

  // 59900 ms + 100 ms = 60000 ms, so the limit itself is already too old. match then returns an
  // empty outer optional, meaning "unknown" and not "not yours".
  fake.now += 100ms;  // exactly 60 s
  EXPECT_FALSE(cell.fresh(kBase, "cvs1_a"));
  EXPECT_FALSE(cell.match(kBase, "cvs1_a", "https://gw.example/a/scout/", "scout"));

  // Storing restarts the 60 s from the current fake time, and an empty roster is a valid thing to
  // store.
  cell.remember(kBase, "cvs1_b", {});  // the last stored wins
  EXPECT_FALSE(cell.fresh(kBase, "cvs1_a"));
  ASSERT_TRUE(cell.fresh(kBase, "cvs1_b"));
  // A user without agents is a known answer: the optional is set and the list inside it is empty.
  // Code that treats the two alike would lose that difference.
  EXPECT_TRUE(cell.fresh(kBase, "cvs1_b")->empty());

  // The clock has not moved since the last remember, so only forget can explain the missing copy.
  cell.forget();
  EXPECT_FALSE(cell.fresh(kBase, "cvs1_b"));
}

// The free functions work on the one cell shared by the whole process. Ending with forget also
// keeps this entry from reaching other tests in the same run.
TEST(VerifiedRoster, TheProcessCellIsFilledAndEmptied) {
  coordinator::remember_verified_roster(kBase, "cvs1_p", one_agent());
  EXPECT_TRUE(coordinator::VERIFIED_ROSTER.fresh(kBase, "cvs1_p"));
  coordinator::forget_verified_roster();
  EXPECT_FALSE(coordinator::VERIFIED_ROSTER.fresh(kBase, "cvs1_p"));
}

TEST(Hosts, RowsWithDefaults) {
  // The second row has no host_id and wrong types for platform and online, the third is null. No
  // row is dropped: host id falls back to "", label and platform to null, online to false, and an
  // empty label is also written as null.
  auto hosts = coordinator::host_rows(
      parse(R"([{"host_id":"h1","label":"","platform":"linux","online":true},)"
            R"({"label":"Desk","platform":3,"online":"yes"},null])"));
  EXPECT_EQ(coordinator::to_json(hosts).dump(),
            R"([{"hostId":"h1","label":null,"platform":"linux","online":true},)"
            R"({"hostId":"","label":"Desk","platform":null,"online":false},)"
            R"({"hostId":"","label":null,"platform":null,"online":false}])");
  // A single host object is not taken as a list of one.
  EXPECT_TRUE(coordinator::host_rows(parse(R"({"host_id":"h1"})")).empty());
}

TEST(RosterFile, CompactLayoutReadBackForItsBaseOnly) {
  TempDir tmp;
  store::RosterSnapshot snapshot;
  snapshot.global_base = kBase;
  snapshot.saved_at = 1700000000;
  // Built through the conversion, so last_seen 5 is already floating point when saved and appears
  // as 5.0 in the file, while savedAt stays an integer.
  snapshot.agents = coordinator::agents_from_answer(
      parse(R"({"agents":[{"name":"scout","online":true,"last_seen":5}]})"), kBase);
  ASSERT_TRUE(store::save_roster(tmp.path, snapshot).ok());
  // Compares the file's exact bytes: no spaces, no final newline, and members in this order. A new
  // field or a reordering in the writer shows up here.
  EXPECT_EQ(read_file(tmp.path / "roster.json"),
            R"({"globalBase":"https://gw.example","savedAt":1700000000,"agents":[)"
            R"({"name":"scout","displayName":null,"url":"https://gw.example/a/scout/",)"
            R"("online":true,"lastSeen":5.0,"version":null,"lifecycle":null}]})");
  // The round trip must give back an equal snapshot, nulls and the floating-point time included.
  EXPECT_EQ(store::get_roster(tmp.path, kBase), snapshot);
  // One extra slash makes it another base, and the file is then treated as holding no roster.
  EXPECT_FALSE(store::get_roster(tmp.path, "https://gw.example/"));
}

}  // namespace
