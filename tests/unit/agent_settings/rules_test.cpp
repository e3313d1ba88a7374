// The checks and mappings that decide what is sent and what the page is told,
// each as a table of cases.
#include <gtest/gtest.h>

#include <string>

#include "agent_settings/budget.hpp"
#include "agent_settings/capabilities.hpp"
#include "agent_settings/model_proposals.hpp"
#include "agent_settings/settings.hpp"

namespace {

using namespace agent_settings;
using nlohmann::json;

// Only the status and body are set, so the mappings below can draw on nothing else: every other
// field of the response keeps its default.
net::Response answer(long status, std::string body = "") {
  net::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// The body matters for 409 alone. There display_name_taken gives kNameTaken wherever it stands,
// nested in JSON or inside plain text, and any other 409 is kConflict. The same words under 422 or
// 503 change nothing. Statuses without a code of their own, such as 302 and 418, fall to
// kUnavailable.
TEST(ResultCodes, EveryRefusalHasExactlyOneOfTheSixCodes) {
  struct Case {
    long status;
    const char* body;
    std::string_view code;
  } cases[] = {
      {400, "", kInvalid},
      {422, R"({"detail":"display_name_taken"})", kInvalid},
      {401, "", kSessionExpired},
      {403, "", kNotAllowed},
      {404, R"({"detail":"Not Found"})", kNotAllowed},
      {409, R"({"detail":{"code":"display_name_taken"}})", kNameTaken},
      {409, "the name: display_name_taken!", kNameTaken},
      {409, R"({"detail":"version changed"})", kConflict},
      {409, "", kConflict},
      {302, "", kUnavailable},
      {418, "", kUnavailable},
      {500, "", kUnavailable},
      {503, R"({"detail":"display_name_taken"})", kUnavailable},
  };
  for (const auto& k : cases)
    EXPECT_EQ(error_code(k.status, k.body), k.code) << k.status << " " << k.body;
}

// After the leading letter come letters, digits, underscores and hyphens, up to 64 bytes in all:
// 64 pass and 65 fail. An id becomes one segment of a URL path, so a slash, a dot or ".." has to
// be refused here, and so do letters outside ASCII.
TEST(AgentIds, OnlyPlainNamesBeginningWithALetter) {
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"ada", true},
      {"Ada_2-x", true},
      {std::string(64, 'a'), true},
      {"", false},
      {"2ada", false},
      {"_ada", false},
      {"ada.x", false},
      {std::string(65, 'a'), false},
      {"ada/x", false},
      {"..", false},
      {"ada x", false},
      {"adé", false},
  };
  for (const auto& k : cases) EXPECT_EQ(valid_agent_id(k.id), k.ok) << k.id;
}

// Length is judged after trimming and collapsing: 64 letters with spaces around them pass, a 65th
// letter fails. A name with nothing left after trimming is invalid, not an empty success, which is
// why an empty out can stand for failure in this table.
TEST(DisplayNames, AreCollapsedTrimmedAndCounted) {
  // Each of these letters takes two bytes in UTF-8, so the string is 128 bytes long. Accepting it
  // shows that the limit of 64 counts characters and not bytes.
  const std::string cyrillic64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "Ж";
    return s;
  }();
  struct Case {
    std::string in;
    std::string out;  // empty: "invalid"
  } cases[] = {
      {"  Ada   Lovelace ", "Ada Lovelace"},
      {"Ada\u00A0\u2003Byron", "Ada Byron"},
      {"Ada\tLovelace", ""},  // control characters are refused before collapsing
      {"Ada\nLovelace", ""},
      {"Ada\u0085", ""},  // NEL is both: control wins
      {"    ", ""},
      {"", ""},
      {cyrillic64, cyrillic64},
      {cyrillic64 + "Ж", ""},
      {" " + cyrillic64 + "  ", cyrillic64},
  };
  for (const auto& k : cases) {
    auto got = clean_display_name(k.in);
    if (k.out.empty()) {
      ASSERT_FALSE(got.ok()) << k.in;
      EXPECT_EQ(got.error(), kInvalid);
    } else {
      ASSERT_TRUE(got.ok()) << k.in;
      EXPECT_EQ(*got, k.out);
    }
  }
}

// A profile must be an object with at least one member, and one unknown member refuses the whole
// of it. Hours are whole numbers from 0 to 23; 5.0 fails because the JSON type is checked, not
// just the value. A null mode and an empty home_tz are kept as given, so they still reach the
// server.
TEST(WorkingHours, OnlyKnownMembersWithinTheirValues) {
  struct Case {
    const char* profile;
    const char* sent;  // null: "invalid"
  } cases[] = {
      {R"({})", nullptr},
      {R"([])", nullptr},
      {R"(null)", nullptr},
      {R"({"mode":null})", R"({"mode":null})"},
      {R"({"mode":"low_sleep","night_end_hour":7,"night_start_hour":0})",
       R"({"mode":"low_sleep","night_end_hour":7,"night_start_hour":0})"},
      {R"({"night_start_hour":23,"mode":"custom"})", R"({"mode":"custom","night_start_hour":23})"},
      {R"({"mode":"Human"})", nullptr},
      {R"({"night_start_hour":24})", nullptr},
      {R"({"night_start_hour":-1})", nullptr},
      {R"({"night_start_hour":5.0})", nullptr},
      {R"({"night_end_hour":"7"})", nullptr},
      {R"({"home_tz":""})", R"({"home_tz":""})"},
      {R"({"home_tz":"America/Argentina/Buenos_Aires"})",
       R"({"home_tz":"America/Argentina/Buenos_Aires"})"},
      {R"({"home_tz":"Etc/GMT+3"})", R"({"home_tz":"Etc/GMT+3"})"},
      {R"({"home_tz":"/etc/localtime"})", nullptr},
      {R"({"home_tz":"Europe/../x"})", nullptr},
      {R"({"home_tz":"Europe/Paris "})", nullptr},
      {R"({"mode":"human","colour":"red"})", nullptr},
  };
  for (const auto& k : cases) {
    auto got = clean_working_hours(json::parse(k.profile));
    if (!k.sent) {
      ASSERT_FALSE(got.ok()) << k.profile;
      EXPECT_EQ(got.error(), kInvalid);
    } else {
      ASSERT_TRUE(got.ok()) << k.profile;
      // Comparing the dumped text also pins the order of members: the json type sorts its keys, so
      // a profile given with night_start_hour first goes out with mode first.
      EXPECT_EQ(got->dump(), k.sent);
    }
  }
  // The same bound of 64 as for agent ids, tried on both sides, with a zone name made of letters
  // only so that nothing but its length can refuse it.
  EXPECT_TRUE(clean_working_hours({{"home_tz", std::string(64, 'a')}}).ok());
  EXPECT_FALSE(clean_working_hours({{"home_tz", std::string(65, 'a')}}).ok());
}

TEST(SettingsUrls, BuildOneSegmentPerPartAndRefuseBadBases) {
  // A path already in the base is kept, and its trailing slash isn't doubled when the segments are
  // added.
  EXPECT_EQ(*rename_url("http://h/base/", "ada"), "http://h/base/fleet/agents/ada");
  EXPECT_EQ(*effective_settings_url("http://h", "ada"),
            "http://h/fleet/agents/ada/effective-settings");
  EXPECT_EQ(*directory_profile_url("http://h", "ada"),
            "http://h/fleet/agents/ada/directory-profile");
  EXPECT_EQ(*policy_settings_url("http://h", "ada"), "http://h/fleet/agents/ada/policy-settings");
  EXPECT_EQ(*lifecycle_url("http://h", "ada", Lifecycle::sleep), "http://h/fleet/agents/ada/sleep");
  EXPECT_EQ(*lifecycle_url("http://h", "ada", Lifecycle::wake), "http://h/fleet/agents/ada/wake");
  // The error tells the two causes apart: a bad id is the caller's input and gives kInvalid, a bad
  // base is kUnavailable.
  EXPECT_EQ(rename_url("http://h", "a.b").error(), kInvalid);
  EXPECT_EQ(rename_url("not a url", "ada").error(), kUnavailable);
  // This one does parse as a URL, but a mailto address has no path that segments could be added
  // to, so it counts as a bad base too.
  EXPECT_EQ(rename_url("mailto:x@y", "ada").error(), kUnavailable);
}

TEST(ModelOffers, IdsDecisionsAndSurfaces) {
  // The digits 0 to f and then 0 to 7 make 24. An id needs exactly that many lower-case hex digits
  // after "mpr_", so the table cuts one off (23), adds one (25) and swaps in a "g".
  const std::string hex24 = "0123456789abcdef01234567";
  struct Case {
    std::string id;
    bool ok;
  } ids[] = {
      {"mpr_" + hex24, true},
      {"mpr_0123456789ABCDEF01234567", false},
      {"mpr_" + hex24.substr(1), false},
      {"mpr_" + hex24 + "0", false},
      {"MPR_" + hex24, false},
      {"mpx_" + hex24, false},
      {"mpr_0123456789abcdeg01234567", false},
      {"", false},
  };
  for (const auto& k : ids) EXPECT_EQ(valid_proposal_id(k.id), k.ok) << k.id;
  for (auto word : {"accept", "dismiss"}) EXPECT_TRUE(valid_decision(word));
  // Decisions are compared whole, without trimming or folding case, because the accepted word goes
  // into the URL as it stands.
  for (auto word : {"Accept", "reject", "", " accept", "dismiss\n"})
    EXPECT_FALSE(valid_decision(word)) << word;
  EXPECT_EQ(normal_surface("room"), "room");
  // Unlike a decision, an unknown surface is no error: whatever isn't exactly "room" becomes
  // "direct".
  for (auto s : {"Room", "", "direct", "rooms"}) EXPECT_EQ(normal_surface(s), "direct") << s;
  EXPECT_EQ(model_proposal_url("http://h", "mpr_" + hex24, "accept")->href(),
            "http://h/me/model-proposals/mpr_" + hex24 + "/accept");
  // The id is checked even when no decision is given.
  EXPECT_EQ(model_proposal_url("http://h", "mpr_x", std::nullopt).error(), kInvalidProposal);
}

// A 401 has its own fixed text, whatever the body says. For other refusals the text comes from
// detail when it is a string, or from detail.message when that is one. A number there, a message
// at the top level, HTML or an empty body all end in the label with the status.
TEST(ModelOffers, RefusalsPreferDetailThenNestedMessageThenTheBareCode) {
  struct Case {
    long status;
    const char* body;
    std::string error;
  } cases[] = {
      {401, R"({"detail":"x"})", "session expired — sign in again"},
      {409, R"({"detail":"Offer already decided."})", "Offer already decided."},
      {422, R"({"detail":{"message":"Not actionable."}})", "Not actionable."},
      {422, R"({"detail":{"message":5}})", "model offer returned 422"},
      {400, R"({"message":"top level"})", "model offer returned 400"},
      {500, "<html>oops</html>", "model offer returned 500"},
      {409, "", "model offer returned 409"},
  };
  for (const auto& k : cases) {
    auto got = model_proposal_response(answer(k.status, k.body), "model offer");
    ASSERT_FALSE(got.ok()) << k.body;
    EXPECT_EQ(got.error(), k.error) << k.body;
  }
  // A success whose body isn't JSON still succeeds and comes back as a JSON string; an empty 204
  // becomes null.
  EXPECT_EQ(*model_proposal_response(answer(200, "not json"), "x"), Json("not json"));
  EXPECT_TRUE(model_proposal_response(answer(204), "x")->is_null());
}

// Both readers get the same answers here, so the table shows where they part: on 403 and 404 the
// allowance gives the bare word not_manageable and capabilities the full text with the reason
// phrase. The "d" in the body reaches neither message.
TEST(Allowance, NotManageableOnlyForTheAllowanceAndConnectionReads) {
  struct Case {
    long status;
    std::string allowance;
    std::string capabilities;
  } cases[] = {
      {403, "not_manageable", "get Agent capabilities returned 403 Forbidden"},
      {404, "not_manageable", "get Agent capabilities returned 404 Not Found"},
      {401, "session expired — sign in again", "session expired — sign in again"},
      {500, "get Agent allowance returned 500 Internal Server Error",
       "get Agent capabilities returned 500 Internal Server Error"},
      {599, "get Agent allowance returned 599 <unknown status code>",
       "get Agent capabilities returned 599 <unknown status code>"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(budget_response(answer(k.status, R"({"detail":"d"})"), "get Agent allowance").error(),
              k.allowance);
    EXPECT_EQ(capabilities_response(answer(k.status, R"({"detail":"d"})"), "get Agent capabilities")
                  .error(),
              k.capabilities);
  }
  // The body as written, unparsed, and null for an accepted empty answer.
  EXPECT_EQ(*budget_response(answer(200, "{\"used\": 1 }"), "l"), Json("{\"used\": 1 }"));
  // Text that isn't JSON can't fail this read, since the body is handed on as a string and never
  // parsed.
  EXPECT_EQ(*budget_response(answer(200, "garbage"), "l"), Json("garbage"));
  EXPECT_TRUE(budget_response(answer(204), "l")->is_null());
  // A body of nothing but whitespace counts as empty, so it gives null as well.
  EXPECT_TRUE(capabilities_response(answer(200, " \r\n"), "l")->is_null());
  // Bytes that are not UTF-8 cannot break the answer to the page.
  EXPECT_EQ(*budget_response(answer(200, "a\xff"), "l"), Json("a\xEF\xBF\xBD"));
}

}  // namespace
