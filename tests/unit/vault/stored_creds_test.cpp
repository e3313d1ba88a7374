/*
 * Pins the two JSON forms of a credentials record. The stored form is written by to_compact_json
 * and read by parse_creds: absent fields are left out, and what was written must read back equal.
 * The page form has a fixed set of keys, with null for an absent value.
 */
#include "vault/stored_creds.hpp"

#include <gtest/gtest.h>

namespace {

using vault::StoredCreds;

TEST(StoredCreds, WritesPresentFieldsInOrderAndLeavesOutAbsentOnes) {
  struct Case {
    StoredCreds creds;
    const char* json;
  } cases[] = {
      {{}, "{}"},
      {{std::nullopt, std::nullopt, std::nullopt, 17}, R"({"issued_at":17})"},
      {{"t", "id", "sec", 18446744073709551615ull},
       R"({"bearer_token":"t","client_id":"id","client_secret":"sec","issued_at":18446744073709551615})"},
      {{std::nullopt, "", std::nullopt, std::nullopt}, R"({"client_id":""})"},
  };
  // The third row carries 18446744073709551615, the largest unsigned 64-bit number, which must
  // survive without rounding. The last shows that an empty client_id is present and differs from
  // an absent one.
  for (const auto& c : cases) {
    auto text = vault::to_compact_json(c.creds);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.json);
    auto back = vault::parse_creds(*text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.creds);
  }
}

TEST(StoredCreds, ReadsKeysInAnyOrderWithNullsAndUnknownKeys) {
  auto r = vault::parse_creds(
      R"( {"issued_at": 5, "extra": [1, {"x": 2}], "client_secret": null, "bearer_token": "b"} )");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (StoredCreds{"b", std::nullopt, std::nullopt, 5}));
}

TEST(StoredCreds, RefusesBadRecords) {
  // The issued_at 18446744073709551616 is one past the 64-bit range and must be refused, not
  // wrapped to 0.
  const char* bad[] = {
      R"({"bearer_token":"a","bearer_token":"b"})",
      R"({"bearer_token":5})",
      R"({"client_id":["x"]})",
      R"({"issued_at":-1})",
      R"({"issued_at":1.5})",
      R"({"issued_at":18446744073709551616})",
      R"({"issued_at":"12"})",
      R"([])",
      R"({} x)",
      "",
  };
  for (const char* text : bad) EXPECT_FALSE(vault::parse_creds(text).ok()) << text;
}

TEST(StoredCreds, ErrorTextsNeverQuoteAStringValue) {
  for (const char* text : {R"({"issued_at":"cvs1_topsecret"})", R"("cvs1_topsecret")"}) {
    auto r = vault::parse_creds(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().find("topsecret"), std::string::npos) << r.error();
  }
}

TEST(StoredCreds, PageFormCarriesThreeKeysAlways) {
  // The issued_at of 9 is given on purpose: it must not show up in the page form.
  EXPECT_EQ(vault::page_credentials({"b", std::nullopt, "s", 9}).dump(),
            R"({"bearerToken":"b","clientId":null,"clientSecret":"s"})");
  EXPECT_EQ(vault::page_credentials({}).dump(),
            R"({"bearerToken":null,"clientId":null,"clientSecret":null})");
}

}  // namespace
