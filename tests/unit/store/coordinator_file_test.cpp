/*
 * Pins down coordinator.json: which contents count as usable settings, the exact bytes a save
 * produces, and what is left when a write or removal fails. The constants at the top hold the same
 * route twice, as compact input and as the indented text expected after a save, so a change to one
 * needs the matching change in the other. Each test calls the store functions on a TempDir of its
 * own.
 */
#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;

// The signing keys stand as k2, k1 here and as k1, k2 in kFullFile, so the round trip also shows
// that saving puts them in sorted order.
constexpr const char* kDiscovery =
    R"({"assignment":{"type":"cell_assignment","schema_version":1,"assignment_id":"asg_1",)"
    R"("customer_id":7,"cell_id":"cell_a1","generation":10,"deployment_profile":"managed",)"
    R"("public_key_thumbprint":"sha256:abc","routes":[{"kind":"direct",)"
    R"("url":"https://cell.example","priority":0}],"route_revision":2,"protocol_min":"1.0",)"
    R"("protocol_max":"1.0","capabilities":["x"],"issued_at":100,"expires_at":4102444800,)"
    R"("signer_key_id":"k1","signature":"ed25519:AAAA"},"signing_keys":{"k2":"B","k1":"A"}})";

// The argument is spliced in right before refreshedAt, so it must be empty or end with a comma to
// keep the JSON valid.
std::string route_json(const std::string& extra_or_missing_direct) {
  return R"({"discovery":)" + std::string(kDiscovery) +
         R"(,"selectedKind":"direct","selectedBaseUrl":"https://cell.example",)"
         R"("dataCustody":"cell","dataTransit":"direct",)" +
         extra_or_missing_direct + R"("refreshedAt":123})";
}

// Compared byte for byte with a saved file, so indentation, key order and the lack of a final
// newline all count.
constexpr const char* kFullFile = R"({
  "baseUrl": "https://c.example",
  "email": "a@b.example",
  "cellRoute": {
    "discovery": {
      "assignment": {
        "type": "cell_assignment",
        "schema_version": 1,
        "assignment_id": "asg_1",
        "customer_id": 7,
        "cell_id": "cell_a1",
        "generation": 10,
        "deployment_profile": "managed",
        "public_key_thumbprint": "sha256:abc",
        "routes": [
          {
            "kind": "direct",
            "url": "https://cell.example",
            "priority": 0
          }
        ],
        "route_revision": 2,
        "protocol_min": "1.0",
        "protocol_max": "1.0",
        "capabilities": [
          "x"
        ],
        "issued_at": 100,
        "expires_at": 4102444800,
        "signer_key_id": "k1",
        "signature": "ed25519:AAAA"
      },
      "signing_keys": {
        "k1": "A",
        "k2": "B"
      }
    },
    "selectedKind": "direct",
    "selectedBaseUrl": "https://cell.example",
    "dataCustody": "cell",
    "dataTransit": "direct",
    "direct": true,
    "refreshedAt": 123
  }
})";

// One bad part discards the whole file: a route without direct loses the valid baseUrl too. An
// absent baseUrl is fine but a null one is not, while email may be null and unknown keys are
// ignored.
TEST(CoordinatorFile, ReadsAsNothingStoredOrSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file at all
    bool usable;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"empty file", "", false},
      {"empty object", "{}", true},
      {"route without direct",
       R"({"baseUrl":"https://c.example","cellRoute":)" + route_json("") + "}", false},
      {"route complete",
       R"({"baseUrl":"https://c.example","cellRoute":)" + route_json(R"("direct":false,)") + "}",
       true},
      {"baseUrl not a string", R"({"baseUrl":5})", false},
      {"baseUrl null", R"({"baseUrl":null})", false},
      {"key twice", R"({"baseUrl":"a","baseUrl":"b"})", false},
      {"trailing text", R"({"baseUrl":"a"} x)", false},
      {"not UTF-8", "{\"baseUrl\":\"\xc3\"}", false},
      {"unknown keys", R"({"baseUrl":"a","later":{"x":[1]},"email":null})", true},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    if (c.content) write_file(tmp.path / "coordinator.json", *c.content);
    EXPECT_EQ(store::get_coordinator(tmp.path).has_value(), c.usable) << c.name;
  }
  TempDir tmp;
  write_file(tmp.path / "coordinator.json", "{}");
  // An empty object differs from a missing file: it yields settings, with default values.
  EXPECT_EQ(*store::get_coordinator(tmp.path), store::CoordinatorSettings{});
}

TEST(CoordinatorFile, WritesNullsForAbsentValues) {
  TempDir tmp;
  // Neither level exists yet, so the save has to create both directories.
  const auto dir = tmp.path / "new" / "dir";
  ASSERT_TRUE(store::save_coordinator(dir, {"https://c.example", std::nullopt, std::nullopt}).ok());
  EXPECT_EQ(read_file(dir / "coordinator.json"), R"({
  "baseUrl": "https://c.example",
  "email": null,
  "cellRoute": null
})");
}

// The input is compact and the output indented, so the bytes on disk do change here. What must
// match exactly is the saved text against kFullFile, and the settings read back from it against
// those first loaded.
TEST(CoordinatorFile, RouteRoundTripsByteForByte) {
  TempDir tmp;
  write_file(tmp.path / "coordinator.json",
             R"({"baseUrl":"https://c.example","email":"a@b.example","cellRoute":)" +
                 route_json(R"("direct":true,)") + "}");
  auto settings = store::get_coordinator(tmp.path);
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->cell_route);
  EXPECT_EQ(settings->cell_route->discovery.assignment.generation, 10u);
  EXPECT_TRUE(settings->cell_route->direct);
  ASSERT_TRUE(store::save_coordinator(tmp.path, *settings).ok());
  EXPECT_EQ(read_file(tmp.path / "coordinator.json"), kFullFile);
  EXPECT_EQ(store::get_coordinator(tmp.path), settings);
}

TEST(CoordinatorFile, AnInterruptedWriteLeavesTheOldContentReadable) {
  TempDir tmp;
  ASSERT_TRUE(store::save_coordinator(tmp.path, {"https://old.example", "e", std::nullopt}).ok());
  // A crash after writing the temporary file and before the rename.
  write_file(tmp.path / "coordinator.json.tmp", R"({"baseUrl":"https://new.exa)");
  auto settings = store::get_coordinator(tmp.path);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->base_url, "https://old.example");
  // A leftover temporary must not block the next save, and is gone once that save is done.
  ASSERT_TRUE(store::save_coordinator(tmp.path, {"https://new.example", "e", std::nullopt}).ok());
  EXPECT_EQ(store::get_coordinator(tmp.path)->base_url, "https://new.example");
  EXPECT_FALSE(fs::exists(tmp.path / "coordinator.json.tmp"));
}

TEST(CoordinatorFile, ClearRemovesRosterThenSettings) {
  TempDir tmp;
  // Clearing succeeds even when neither file exists.
  EXPECT_TRUE(store::clear_coordinator(tmp.path).ok());
  write_file(tmp.path / "coordinator.json", "{}");
  write_file(tmp.path / "roster.json", "{}");
  ASSERT_TRUE(store::clear_coordinator(tmp.path).ok());
  EXPECT_FALSE(fs::exists(tmp.path / "coordinator.json"));
  EXPECT_FALSE(fs::exists(tmp.path / "roster.json"));

  // A roster that cannot be removed keeps coordinator.json in place.
  write_file(tmp.path / "coordinator.json", "{}");
  // A non-empty directory under the roster's name makes its removal fail. Since the roster goes
  // first, the call ends there with coordinator.json still in place; in the reverse order the
  // settings would already be lost when the error is returned.
  fs::create_directories(tmp.path / "roster.json" / "x");
  auto st = store::clear_coordinator(tmp.path);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Is a directory");
  EXPECT_TRUE(fs::exists(tmp.path / "coordinator.json"));
}

// The target directory is a regular file here, so the save fails, and the error is the bare system
// message with no path or prefix added.
TEST(CoordinatorFile, WriteErrorsAreTheSystemText) {
  TempDir tmp;
  write_file(tmp.path / "file", "x");
  auto st = store::save_coordinator(tmp.path / "file", {});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Not a directory");
}

}  // namespace
