/*
 * Checks how loosely typed JSON from an agent becomes card, disposition, engine, receipt, consult
 * and recall records. Most tests build a small JSON text, pass it to one reader and compare the
 * result with a whole record or with "no card". Together they pin which members decide whether
 * there is a record at all, and which merely fall back to an empty or absent value when missing or
 * of the wrong type. The tests share no state and can run in any order.
 */
#include "a2a/cards.hpp"

#include <gtest/gtest.h>

#include <string>

namespace a2a {
namespace {

// Throws on malformed JSON, so the literals in these tests must parse; only their content is under
// test.
Part data_part(const std::string& json) {
  return Part{Part::Data{Json::parse(json)}};
}

// Takes the members without braces: "slug":"s" becomes {"kind":"app_card","slug":"s"}.
std::string app(const std::string& members) {
  return R"({"kind":"app_card",)" + members + "}";
}

// The cases allow 1 to 48 lowercase letters, digits or hyphens. The slug is given as raw JSON,
// quotes included, so that a number can be tried as well.
TEST(AppCard, SlugRule) {
  struct Case {
    std::string slug_json;
    bool card;
  };
  const Case cases[] = {
      {R"("notes-2")", true},
      {R"("Notes")", false},
      {R"("notes_2")", false},
      {R"("")", false},
      {"\"" + std::string(48, 'a') + "\"", true},
      {"\"" + std::string(49, 'a') + "\"", false},
      {"7", false},
      {R"("n\u00e9")", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app_card_from_part(data_part(app(R"("slug":)" + c.slug_json))).has_value(), c.card)
        << c.slug_json;
  }
  // A good slug is not enough: the kind must be present and match in case, the data must be an
  // object, and the same JSON inside a text part makes no card.
  EXPECT_FALSE(app_card_from_part(data_part(R"({"slug":"notes"})")));
  EXPECT_FALSE(app_card_from_part(data_part(R"({"kind":"App_card","slug":"notes"})")));
  EXPECT_FALSE(app_card_from_part(data_part(R"(["app_card"])")));
  EXPECT_FALSE(app_card_from_part(Part{Part::Text{R"({"kind":"app_card","slug":"notes"})"}}));
}

TEST(AppCard, TitleAndAgentBounds) {
  // 130 characters of two bytes each after trimming: the first 120 stay.
  std::string title;
  for (int i = 0; i < 130; ++i) title += "\u00e9";
  auto card =
      app_card_from_part(data_part(app(R"("slug":"s","title":"\u2003 )" + title +
                                       R"( \n","agent":"  )" + std::string(130, 'x') + R"(  ")")));
  ASSERT_TRUE(card);
  // 120 characters of two bytes each make 240 bytes. A limit counted in bytes would give a shorter
  // title.
  EXPECT_EQ(card->title.size(), 240u);
  EXPECT_EQ(card->agent, std::string(128, 'x'));

  // After trimming, a blank title stays as an empty string, while a blank agent becomes absent.
  auto blank = app_card_from_part(data_part(app(R"("slug":"s","title":"   ","agent":" \t ")")));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->title, "");
  EXPECT_FALSE(blank->agent);
  // A title of the wrong type reads as empty and does not refuse the card.
  auto bare = app_card_from_part(data_part(app(R"("slug":"s","title":5)")));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (AppCardInfo{"s", "", std::nullopt}));
}

TEST(CutChars, CountsScalarValues) {
  // The input has four characters of 1, 2, 4 and 1 bytes. Keeping three leaves 7 bytes, with the
  // four-byte character whole.
  EXPECT_EQ(cut_chars("a\u00e9\U0001F600b", 3), "a\u00e9\U0001F600");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
}

// A string action, even an empty one, is what makes the card. The window id never refuses it:
// anything but an integer that fits in 64 signed bits reads as 0.
TEST(PanelCard, WindowIdAndAction) {
  struct Case {
    const char* data;
    std::optional<std::int64_t> window_id;  // none: no card
  };
  const Case cases[] = {
      {R"({"kind":"panel_card","action":"open","window_id":-5})", -5},
      {R"({"kind":"panel_card","action":"open","window_id":5.0})", 0},
      {R"({"kind":"panel_card","action":"open","window_id":"5"})", 0},
      {R"({"kind":"panel_card","action":"open","window_id":9223372036854775808})", 0},
      {R"({"kind":"panel_card","action":"open","window_id":9223372036854775807})",
       9223372036854775807},
      {R"({"kind":"panel_card","action":"open"})", 0},
      {R"({"kind":"panel_card","action":""})", 0},
      {R"({"kind":"panel_card"})", std::nullopt},
      {R"({"kind":"panel_card","action":null})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto card = panel_card_from_part(data_part(c.data));
    // Stops the test on a mismatch, so the id below is read only when both sides have a value.
    ASSERT_EQ(card.has_value(), c.window_id.has_value()) << c.data;
    if (card) {
      EXPECT_EQ(card->window_id, *c.window_id) << c.data;
    }
  }
  // The agent keeps its spaces here, unlike the app card's, which is trimmed. The missing window
  // id gives 0.
  auto full = panel_card_from_part(data_part(
      R"({"kind":"panel_card","action":"a","agent":" x ","window_title":"w","slug":"s",
          "path":"/p","note":"n"})"));
  EXPECT_EQ(*full, (PanelCardInfo{"a", " x ", 0, "w", "s", "/p", "n"}));
}

TEST(CapabilityHelp, IdBytes) {
  auto with_id = [](const std::string& id) {
    return capability_help_from_part(data_part(
        R"({"kind":"capability_help","origin_message_id":"m","capability_id":")" + id + "\"}"));
  };
  // The longest id accepted; 101 bytes and the empty id are refused below. The absent agent does
  // not refuse the card.
  auto card = with_id(std::string(100, 'c'));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->origin_message_id, "m");
  EXPECT_FALSE(card->agent);
  EXPECT_FALSE(with_id(std::string(101, 'c')));
  EXPECT_FALSE(with_id(""));
  // The bound counts bytes: fifty two-byte characters fill it.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "\u00e9";
  EXPECT_TRUE(with_id(wide));
  // 50 characters of two bytes fill the 100 bytes, so one more letter makes 101.
  EXPECT_FALSE(with_id(wide + "c"));
}

// The id is "mpr_" and exactly 24 lowercase hex digits. Each refused case breaks one part of that:
// case, length either way, prefix, or a letter outside a to f.
TEST(ModelAction, ProposalIdRule) {
  auto with_id = [](const std::string& id) {
    return model_action_from_part(
        data_part(R"({"kind":"model_action","agent":"a","proposal_id":")" + id + "\"}"));
  };
  const std::string hex24 = "0123456789abcdef01234567";
  ASSERT_TRUE(with_id("mpr_" + hex24));
  EXPECT_EQ(with_id("mpr_" + hex24)->agent, "a");
  EXPECT_FALSE(with_id("mpr_" + hex24.substr(0, 23) + "A"));
  EXPECT_FALSE(with_id("mpr_" + hex24.substr(0, 23)));
  EXPECT_FALSE(with_id("mpr_" + hex24 + "0"));
  EXPECT_FALSE(with_id("mpx_" + hex24));
  EXPECT_FALSE(with_id("mpr_" + hex24.substr(0, 23) + "g"));
}

TEST(Disposition, AlwaysARecord) {
  // Null gives a default record instead of none, so callers need not handle a missing one.
  EXPECT_EQ(disposition_from_value(Json()), DispositionInfo{});
  // The reason is a number, so it alone is absent; the other members are kept.
  EXPECT_EQ(disposition_from_value(Json::parse(R"({"decision":"interrupt","reason":1,
                "client_msg_id":"c","interrupted_task_id":"t","resume_hint":"r"})")),
            (DispositionInfo{"c", "interrupt", std::nullopt, "t", "r"}));
}

TEST(Engine, StringMembersOrEmpty) {
  EngineTexts e = engine_from_value(
      Json::parse(R"({"framework":"f","model":3,"attribution":"a","source":null})"));
  EXPECT_EQ(e.framework, "f");
  EXPECT_EQ(e.model, "");
  EXPECT_EQ(e.attribution, "a");
  // A value that is not an object gives a record with every text empty.
  EXPECT_EQ(engine_from_value(Json("x")), EngineTexts{});
}

// Both conditions must hold: the exact schema string, and a total that is a number of zero or
// more, whole or fractional. A numeric string does not count.
TEST(Receipt, SchemaAndTotal) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":0})", true},
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":12.5})", true},
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":0.0})", true},
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":-1})", false},
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":-0.5})", false},
      {R"({"schema":"corvane.turn-receipt.v1","total_ms":"5"})", false},
      {R"({"schema":"corvane.turn-receipt.v1"})", false},
      {R"({"schema":"corvane.turn-receipt.v2","total_ms":1})", false},
      {R"({"total_ms":1})", false},
      {R"(null)", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(receipt_accepted(Json::parse(c.value)), c.accepted) << c.value;
}

TEST(Consult, FromMetadataAndText) {
  EXPECT_EQ(consult_from_value(Json::parse(R"({"kind":"ask","seq":3,"from_agent":"a"})"), "t"),
            (ConsultInfo{"ask", std::nullopt, "a", std::nullopt, 3, "t"}));
  // seq is kept only when it is a JSON integer. A fraction or a string leaves it absent, and the
  // consult itself is still made.
  EXPECT_FALSE(consult_from_value(Json::parse(R"({"seq":3.5})"), "").seq);
  EXPECT_FALSE(consult_from_value(Json::parse(R"({"seq":"3"})"), "").seq);
  // Without metadata the text still comes through, and the missing kind reads as an empty string.
  EXPECT_EQ(consult_from_value(Json(), "only text"),
            (ConsultInfo{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "only text"}));
}

TEST(RecallList, DroppedWholeOnOneBadElement) {
  // The second element has no episode_id, so the good first one is lost too.
  EXPECT_EQ(recall_refs_from_metadata(
                Json::parse(R"({"refs":[{"episode_id":"a"},{"title":"no episode"}]})")),
            std::nullopt);
  EXPECT_EQ(recall_refs_from_metadata(Json::parse(R"({"refs":{"episode_id":"a"}})")), std::nullopt);
  EXPECT_EQ(recall_refs_from_metadata(Json()), std::nullopt);
  // An empty list is a valid list with no entries, distinct from the absent result for bad or
  // missing refs.
  auto empty = recall_refs_from_metadata(Json::parse(R"({"refs":[]})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(recall_refs_from_metadata(Json::parse(R"({"refs":[{"episode_id":"a"}]})"))->size(), 1u);
}

}  // namespace
}  // namespace a2a
