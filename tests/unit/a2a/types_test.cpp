/*
 * Exercises the readers that turn protocol JSON into messages, tasks and recall references, and
 * the queries made on the results: reply text, file links and digest ids. A response can be read
 * from raw text, where errors carry a line and column, or from an already parsed value, where they
 * do not. Error texts are compared in full, so their wording is part of the contract. The file
 * tests follow a file part through to a link, including duplicates and files carried inline.
 */
#include "a2a/types.hpp"

#include <gtest/gtest.h>

#include <string>

namespace a2a {
namespace {

Json J(const char* text) {
  return Json::parse(text);
}

// A SHA-256 digest is 32 bytes, so its hex form has 64 digits.
std::string hex64(char c) {
  return std::string(64, c);
}

// Wraps the task in a response envelope so that it goes through the same text reader as a real
// reply. EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns one.
Task task_of(const char* text) {
  auto read = read_json_rpc_response(std::string(R"({"result":)") + text + "}");
  EXPECT_TRUE(read.ok()) << read.error();
  return *read->result;
}

// Text is joined in part order with no separator, so "Hel" and "lo" give "Hello". A kind that is
// not recognised is kept as Unknown rather than refused, and kinds are case-sensitive, so "Text"
// adds nothing. A message without parts reads as empty.
TEST(MessageText, JoinsTextPartsOnly) {
  auto m = message_from_value(J(R"({"parts":[{"kind":"text","text":"Hel"},
      {"kind":"data","data":{"x":1}},{"kind":"text","text":"lo"},{"kind":"image","url":"u"},
      {"kind":"Text","text":"no"}],"role":"agent","messageId":"m1"})"));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->text(), "Hello");
  EXPECT_TRUE(std::holds_alternative<Part::Unknown>(m->parts[3].value));
  EXPECT_TRUE(std::holds_alternative<Part::Unknown>(m->parts[4].value));
  EXPECT_EQ(message_from_value(J(R"({})"))->text(), "");
}

// One malformed part fails the whole record, with the reader's texts.
TEST(Readers, RefuseMalformedRecordsWithTheirText) {
  struct Case {
    const char* value;
    const char* error;  // empty: reads
  };
  // The two cases with an empty error show what is tolerated: data must be present but may be
  // null, and kind may come after the member it describes. A null list of parts is refused,
  // although leaving parts out is fine.
  const Case cases[] = {
      {R"({"parts":[{"text":"a"}]})", "missing field `kind`"},
      {R"({"parts":[{"kind":3}]})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"parts":[{"kind":"text"}]})", "missing field `text`"},
      {R"({"parts":[{"kind":"file"}]})", "missing field `file`"},
      {R"({"parts":[{"kind":"data"}]})", "missing field `data`"},
      {R"({"parts":[{"kind":"data","data":null}]})", ""},
      {R"({"parts":[{"data":1,"kind":"data"}]})", ""},
      {R"({"parts":[{"kind":"text","text":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"parts":null})", "invalid type: null, expected a sequence"},
      {R"({"parts":[5]})", "invalid type: integer `5`, expected internally tagged enum Part"},
      {R"({"parts":[{"kind":"file","file":{"uri":7}}]})",
       "invalid type: integer `7`, expected a string"},
      {R"({"parts":[{"kind":"file","file":[]}]})",
       "invalid type: sequence, expected struct FilePart"},
      {R"("x")", "invalid type: string \"x\", expected struct MessageObj"},
  };
  for (const Case& c : cases) {
    auto read = message_from_value(J(c.value));
    if (*c.error == '\0') {
      EXPECT_TRUE(read.ok()) << c.value << ": " << read.error();
    } else {
      ASSERT_FALSE(read.ok()) << c.value;
      EXPECT_EQ(read.error(), c.error) << c.value;
    }
  }
}

TEST(Readers, TaskFieldsFromJsonText) {
  struct Case {
    const char* body;
    const char* error;
  };
  // The column is where the reader stood when it noticed the problem. In the first case the inner
  // object closes at column 12, and only there is id known to be missing. A repeated key is
  // reported at the end of its second name, column 51, before its value is read. For code, 1.0 is
  // refused even though it is whole, and 9223372036854775808 is 2^63, one more than a signed
  // 64-bit integer holds.
  const Case cases[] = {
      {R"({"result":{}})", "missing field `id` at line 1 column 12"},
      {R"({"result":{"id":"t"}})", "missing field `status` at line 1 column 20"},
      {R"({"result":{"id":"t","status":{"state":"working"},"artifacts":null}})",
       "invalid type: null, expected a sequence at line 1 column 65"},
      {R"({"result":{"id":"t","status":{"state":"a"},"status":{"state":"b"}}})",
       "duplicate field `status` at line 1 column 51"},
      {R"({"result":{"id":"t","status":{"state":"w"}}} {})",
       "trailing characters at line 1 column 46"},
      {R"({"error":{"message":"m"}})", "missing field `code` at line 1 column 24"},
      {R"({"result":{"id":"t","status":{"state":"w"},"artifacts":[{"parts":[{"text":"a"}]}]}})",
       "missing field `kind` at line 1 column 78"},
      {R"({"result":{"id":"t","status":{"state":"w"},"artifacts":[{"parts":[{"kind":"text","text":"a"},{"kind":"file","file":{"uri":"u","name":false}}]}]}})",
       "invalid type: boolean `false`, expected a string at line 1 column 138"},
      {R"({"error":{}})", "missing field `code` at line 1 column 11"},
      {R"({"error":{"code":1.0,"message":"m"}})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 20"},
      {R"({"error":{"code":9223372036854775808,"message":"m"}})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
  };
  for (const Case& c : cases) {
    auto read = read_json_rpc_response(c.body);
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error(), c.error) << c.body;
  }

  // A response may hold both a result and an error, or neither, and the reader leaves the choice
  // to its caller. Null contextId and data read as absent, unlike artifacts, where null is an
  // error but a missing key gives an empty list.
  auto ok = read_json_rpc_response(
      R"({"jsonrpc":"2.0","id":"r1","result":{"id":"t1","contextId":null,"kind":"task",
          "status":{"state":"completed"}},"error":{"code":-32001,"message":"m","data":null}})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->result->id, "t1");
  EXPECT_FALSE(ok->result->context_id);
  EXPECT_TRUE(ok->result->artifacts.empty());
  EXPECT_EQ(ok->error->code, -32001);
  EXPECT_FALSE(ok->error->data);
  auto neither = read_json_rpc_response("{}");
  ASSERT_TRUE(neither.ok());
  EXPECT_FALSE(neither->result || neither->error);
}

TEST(Readers, ParsedValueKeepsTheLastOfARepeatedKey) {
  // The text reader refuses this same body as a duplicate field. Here the parser has already
  // collapsed the two status members into one before the reader sees them, so the later state, b,
  // is what remains.
  const char* body = R"({"result":{"id":"t","status":{"state":"a"},"status":{"state":"b"}}})";
  auto read = json_rpc_response_from_value(Json::parse(body));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->result->status.state, "b");
}

TEST(Readers, NestingIsBounded) {
  // The envelope and the result object are two levels, so depth - 2 arrays bring the total to
  // depth. They sit under a key the task does not use, which shows that the limit covers ignored
  // values too: 127 levels pass and 128 fail.
  auto nested = [](int depth) {
    return std::string(R"({"result":{"id":"t","status":{"state":"w"},"x":)") +
           std::string(depth - 2, '[') + std::string(depth - 2, ']') + "}}";
  };
  EXPECT_TRUE(read_json_rpc_response(nested(127)).ok());
  auto deep = read_json_rpc_response(nested(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded")) << deep.error();
}

TEST(ReplyText, PrefersResponseArtifactsThenAllThenStatus) {
  struct Case {
    const char* task;
    const char* text;
  };
  // The cases walk down the order of preference. An artifact whose artifactId is response wins
  // alone, giving y without x. If it has no text, the text of all artifacts is used, giving x.
  // "Response" with a capital does not count as that artifact, so both are joined as xy. With no
  // artifact text at all the status message is used, and without one the reply is empty.
  const Case cases[] = {
      {R"({"id":"t","status":{"state":"completed"},"artifacts":[
          {"name":"notes","parts":[{"kind":"text","text":"x"}]},
          {"artifactId":"response","parts":[{"kind":"text","text":"y"}]}]})",
       "y"},
      {R"({"id":"t","status":{"state":"completed"},"artifacts":[
          {"name":"notes","parts":[{"kind":"text","text":"x"}]},
          {"artifactId":"response","parts":[]}]})",
       "x"},
      {R"({"id":"t","status":{"state":"completed"},"artifacts":[
          {"name":"notes","parts":[{"kind":"text","text":"x"}]},
          {"name":"Response","parts":[{"kind":"text","text":"y"}]}]})",
       "xy"},
      {R"({"id":"t","status":{"state":"completed","message":{"parts":[{"kind":"text","text":"Done"}]}},
          "artifacts":[{"name":"a","parts":[]}]})",
       "Done"},
      {R"({"id":"t","status":{"state":"completed"}})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(task_of(c.task).reply_text(), c.text) << c.task;
}

TEST(FileRefId, RecognisesDigestSegmentsOnly) {
  const std::string up = hex64('A');
  const std::string low = hex64('a');
  struct Case {
    std::string uri;
    std::optional<std::string> id;
  };
  // The digest must fill a whole path segment right after an artifacts segment. The colon may be
  // percent-encoded with either case of hex, and upper-case digits come back in lower case, so one
  // file has one id. A second artifacts segment that holds no digest does not undo the first.
  // Sixty-three digits, a non-hex digit, a query joined to the segment, or capitals in "artifacts"
  // or "sha256" give no id.
  const Case cases[] = {
      {"https://a/x/artifacts/sha256%3A" + up + "/content", "sha256:" + low},
      {"https://a/artifacts/sha256%3a" + low, "sha256:" + low},
      {"https://a/artifacts/sha256:" + hex64('0') + "/artifacts/other", "sha256:" + hex64('0')},
      {"https://a/artifacts/sha256:" + std::string(63, 'a'), std::nullopt},
      {"https://a/artifacts/sha256:" + low + "?download=1", std::nullopt},
      {"https://a/artifacts/SHA256:" + low, std::nullopt},
      {"https://a/artifacts/sha256:" + std::string(63, 'a') + "g", std::nullopt},
      {"https://a/Artifacts/sha256:" + low, std::nullopt},
      {"https://a/sha256:" + low, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_ref_id(c.uri), c.id) << c.uri;
}

TEST(FileLinks, EachFileOnceAtItsFirstPlace) {
  const std::string digest = hex64('b');
  // The first two files have different hosts and spellings but the same digest, so they count as
  // one, and the first name is kept. The plain files have no digest and are compared by URI, which
  // drops "again" within the first artifact and "later" across the task.
  const std::string body = R"({"id":"t","status":{"state":"completed"},"artifacts":[
      {"parts":[
        {"kind":"file","file":{"name":"first.txt","mimeType":"text/plain",
          "uri":"https://a/artifacts/sha256:)" +
                           digest + R"("}},
        {"kind":"file","file":{"name":"second.txt",
          "uri":"https://b/artifacts/sha256%3A)" +
                           digest + R"(/content"}},
        {"kind":"file","file":{"uri":"https://a/plain"}},
        {"kind":"file","file":{"name":"again","uri":"https://a/plain"}}]},
      {"parts":[
        {"kind":"file","file":{"name":"later","uri":"https://a/plain"}},
        {"kind":"file","file":{"name":"new","uri":"https://a/new"}}]}]})";
  Task task = task_of(body.c_str());

  std::vector<FileLink> first = task.artifacts[0].files();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], (FileLink{"first.txt", "https://a/artifacts/sha256:" + digest, "text/plain",
                                "sha256:" + digest}));
  // A file without a name is called "file". Its later twin does have a name, but the first entry
  // is not updated from it.
  EXPECT_EQ(first[1], (FileLink{"file", "https://a/plain", std::nullopt, std::nullopt}));

  // The second artifact alone still lists the file the first one had.
  EXPECT_EQ(task.artifacts[1].files().size(), 2u);

  // Across the whole task the first artifact gives two links and the second adds just "new", so
  // three remain in order of appearance.
  std::vector<FileLink> all = task.file_links();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "first.txt");
  EXPECT_EQ(all[1].name, "file");
  EXPECT_EQ(all[2].name, "new");
}

// A file sent inline is a link too: its bytes travel as a data: URI, which
// the file commands answer from memory.
TEST(FileLinks, InlineBytesBecomeADataLink) {
  // Seven parts give four links. "again.txt" repeats the type and bytes of the first, so its data
  // URI is equal and it is dropped. "none" has no source, and "number" has bytes that are not a
  // string; both give no link, yet neither fails the read as a non-string uri would. Empty bytes
  // still make a link, and a real uri wins over bytes.
  const Task task = task_of(R"({"id":"t","status":{"state":"completed"},"artifacts":[
      {"name":"report","parts":[
        {"kind":"file","file":{"name":"notes.txt","mimeType":"text/plain","bytes":"aGk="}},
        {"kind":"file","file":{"bytes":"AAAA"}},
        {"kind":"file","file":{"name":"again.txt","mimeType":"text/plain","bytes":"aGk="}},
        {"kind":"file","file":{"name":"odd","mimeType":"text/plain; x=\"a,b\"","bytes":""}},
        {"kind":"file","file":{"name":"both","bytes":"AAAA","uri":"https://a/both"}},
        {"kind":"file","file":{"name":"none"}},
        {"kind":"file","file":{"name":"number","bytes":5}}]}]})");
  std::vector<FileLink> links = task.artifacts[0].files();
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0], (FileLink{"notes.txt", "data:text/plain;base64,aGk=", "text/plain", {}}));
  // The URI needs some media type and falls back to application/octet-stream, but the link's own
  // type stays empty because the part gave none.
  EXPECT_EQ(links[1],
            (FileLink{"file", "data:application/octet-stream;base64,AAAA", std::nullopt, {}}));
  // A media type that does not fit the URI is left out of it, not of the link.
  EXPECT_EQ(
      links[2],
      (FileLink{"odd", "data:application/octet-stream;base64,", "text/plain; x=\"a,b\"", {}}));
  EXPECT_EQ(links[3], (FileLink{"both", "https://a/both", std::nullopt, {}}));
  EXPECT_EQ(task.file_links(), links);

  // The result has two layers: nothing when the URI is not a data URI, and otherwise either the
  // decoded file or an error. aGk= decodes to the two bytes "hi".
  auto inline_file = inline_file_of("data:text/plain;base64,aGk=");
  ASSERT_TRUE(inline_file);
  ASSERT_TRUE(inline_file->ok()) << inline_file->error();
  EXPECT_EQ((*inline_file)->mime_type, "text/plain");
  EXPECT_EQ((*inline_file)->bytes, "hi");
  // The data: scheme has to open the URI; further along it is just part of a path.
  EXPECT_FALSE(inline_file_of("https://a/data:text/plain;base64,aGk="));
  // The # is outside the base64 alphabet, so this is recognised as inline but fails to decode.
  auto broken = inline_file_of("data:text/plain;base64,a#k=");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->ok());
}

// The file parts of a message count as the files of the reply it makes.
TEST(FileLinks, MessagesListTheirFiles) {
  auto m = message_from_value(J(R"({"parts":[{"kind":"text","text":"see"},
      {"kind":"file","file":{"name":"a.txt","uri":"https://a/a.txt"}},
      {"kind":"file","file":{"name":"b.txt","bytes":"Yg=="}}]})"));
  ASSERT_TRUE(m.ok()) << m.error();
  // The text part yields no link, and the inline file gets the same fallback media type as one in
  // an artifact.
  ASSERT_EQ(m->files().size(), 2u);
  EXPECT_EQ(m->files()[0].uri, "https://a/a.txt");
  EXPECT_EQ(m->files()[1].uri, "data:application/octet-stream;base64,Yg==");
}

TEST(FileLinkJson, NullMimeTypeAndNoRefIdKey) {
  // A missing media type is written as null, while a missing ref_id leaves its key out, so readers
  // must treat the two differently.
  EXPECT_EQ(to_json(FileLink{"a", "u", std::nullopt, std::nullopt}).dump(),
            R"({"name":"a","uri":"u","mime_type":null})");
  EXPECT_EQ(to_json(FileLink{"a", "u", "text/plain", "sha256:x"}).dump(),
            R"({"name":"a","uri":"u","mime_type":"text/plain","ref_id":"sha256:x"})");
}

TEST(RecallRefs, ReadWithDefaults) {
  // A missing title becomes an empty string, a whole-number ts is widened to a double, and unknown
  // keys are ignored.
  auto refs = recall_refs_from_value(
      J(R"([{"episode_id":"e1","ts":1700000000},{"episode_id":"e2","passage_id":"p",
            "title":"T","ts":1.5,"extra":true}])"));
  ASSERT_TRUE(refs.ok()) << refs.error();
  EXPECT_EQ((*refs)[0].title, "");
  EXPECT_EQ((*refs)[0].ts, 1700000000.0);
  EXPECT_FALSE((*refs)[0].passage_id);
  EXPECT_EQ((*refs)[1].passage_id, "p");

  EXPECT_EQ(recall_refs_from_value(J(R"([{"title":"x"}])")).error(), "missing field `episode_id`");
  // The default covers a missing title only; an explicit null is refused.
  EXPECT_EQ(recall_refs_from_value(J(R"([{"episode_id":"e","title":null}])")).error(),
            "invalid type: null, expected a string");
  // The writer follows the same split as the file link: an absent ts is null, an absent passage_id
  // is not written.
  EXPECT_EQ(to_json(RecallRef{"e", std::nullopt, "", std::nullopt}).dump(),
            R"({"episode_id":"e","title":"","ts":null})");
  EXPECT_EQ(to_json(RecallRef{"e", "p", "t", 2.5}).dump(),
            R"({"episode_id":"e","passage_id":"p","title":"t","ts":2.5})");
}

}  // namespace
}  // namespace a2a
