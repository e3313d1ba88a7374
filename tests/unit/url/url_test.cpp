#include "url/url.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

// Inputs chosen for the rules our checks lean on (schemes, hosts, ports,
// userinfo, empty query/fragment markers, dot segments) and the usual traps.
const std::vector<Case> kCases = {
    {"https://example.com", {}},
    {"HTTPS://EXAMPLE.COM/", {}},
    {"HtTp://Example.COM:80/a/b", {}},
    {"https://example.com:443/", {}},
    {"https://example.com:8443/x?y#z", {}},
    {"wss://relay.example.com/v1/", {}},
    {"WS://h:80", {}},
    {"ftp://files.example.com:21/pub", {}},
    {"ftp://x/", {}},
    {"https://user@host/", {}},
    {"https://user:pass@host/", {}},
    {"https://:pass@host/", {}},
    {"https://@host/", {}},
    {"https://a@b@host/", {}},
    {"https://host/?", {}},
    {"https://host/#", {}},
    {"https://host?", {}},
    {"https://host/path?q=1&r=a b", {}},
    {"https://host/p#frag ment`", {}},
    {"https://host/a/./b/../c", {}},
    {"https://host/a/%2e/b/%2E%2e/c", {}},
    {"https://host/a/b/..", {}},
    {"https://host/ sp{a}c`e^|", {}},
    {"https://host/\xc3\xa9t\xc3\xa9", {}},
    {"https://host\\path\\x", {}},
    {"  https://host/trim  ", {}},
    {"ht\ttps://ho\nst/", {}},
    {"https://127.0.0.1/", {}},
    {"http://127.1/", {}},
    {"http://0x7f.0.0.1/", {}},
    {"http://0177.0.0.1/", {}},
    {"http://2130706433/", {}},
    {"http://256.0.0.1/", {}},
    {"http://1.2.3.4.5/", {}},
    {"http://1.2.3.4./", {}},
    {"http://10.0.0.1:8080/", {}},
    {"http://172.16.0.9/", {}},
    {"http://192.168.1.1./", {}},
    {"http://[::1]/", {}},
    {"http://[::1]:3000/", {}},
    {"http://[FC00::1]/", {}},
    {"http://[fd12:3456:789a:1::1]/", {}},
    {"http://[0:0:0:0:0:0:0:1]/", {}},
    {"http://[1:0:0:2:0:0:0:3]/", {}},
    {"http://[::ffff:192.168.0.1]/", {}},
    {"http://[::1/", {}},
    {"http://[1:2:3:4:5:6:7:8:9]/", {}},
    {"http://[::1.2.3]/", {}},
    {"http://host.docker.internal:8080/", {}},
    {"http://printer.local/", {}},
    {"http://LOCALHOST/", {}},
    {"http://ex%41mple.com/", {}},
    {"http://exa mple.com/", {}},
    {"http://exa%20mple.com/", {}},
    {"http://a<b/", {}},
    {"http:///nohost", {}},
    {"http:", {}},
    {"https://host:65535/", {}},
    {"https://host:65536/", {}},
    {"https://host:12ab/", {}},
    {"https://host:/", {}},
    {"mailto:someone@example.com", {}},
    {"data:text/plain,hello world", {}},
    {"urn:isbn:0451450523?x#y", {}},
    {"javascript:alert(1)", {}},
    {"foo://Host:99/A%2fb?q#f", {}},
    {"foo://", {}},
    {"foo:///x", {}},
    {"foo:/.//p", {}},
    {"app://localhost/index.html", {}},
    {"quillon://auth?code=cvc_1&state=s", {}},
    {"file:///home/u/a.txt", {}},
    {"file://localhost/etc/hosts", {}},
    {"file:///C:/x/../..", {}},
    {"file:c:\\a\\b", {}},
    {"/relative", {}},
    {"no-scheme", {}},
    {"1http://x/", {}},
    {"", {}},
    {"../c?d", "https://h/a/b/"},
    {"//other.example/p", "https://h/a"},
    {"?q", "https://h/a/b?x#y"},
    {"#f", "https://h/a/b?x#y"},
    {"", "https://h/a/b?x#y"},
    {"\\x", "https://h/a/b"},
    {"https:rel", "https://h/a/b"},
    {"#frag", "mailto:x@y"},
    {"x", "mailto:x@y"},
    {"https://h\xc3\xa9st/", {}},
    {"https://xn--hst-bma.example/", {}},
    {"http://[::]/", {}},
    {"http://0.0.0.0/", {}},
    {"http://1.2.3.09/", {}},
    {"http://foo.09/", {}},
    {"http://foo.0x/", {}},
    {"http://foo.1a/", {}},
    {"http://0x100000000/", {}},
    {"http://4294967295/", {}},
    {"http://1.16777216/", {}},
    {"wss://h:443/x", {}},
    {"foo://h%20st/", {}},
    {"foo://h st/", {}},
    {"foo://[::1]:5/", {}},
    {"sc://\xc3\xa9/", {}},
    {"http://a:b@c:d@e/", {}},
    {"http://h/%zz%2", {}},
    {"http://h/a?b'c", {}},
    {"foo://h/a?b'c", {}},
    {"http://h:0/", {}},
    {"http://h:00080/", {}},
    {"file:///a/../../b", {}},
    {"file://C|/x", {}},
    {"file:/C|/x", {}},
    {"..", "file:///C:/a"},
    {"/x", "file:///C:/a/b"},
    {"foo:a b?q", {}},
    {"foo:a %20?q", {}},
    {"foo:a  ", {}},
    {"data:text/plain,a b", {}},
};

// Opaque paths whose space comes just before "?" or "#": the standard now
// writes that space as %20, which the Node release here predates. Node still
// judges every other part; href and pathname are the standard's.
struct OpaqueSpaceCase {
  Case c;
  std::string href, pathname;
};
const std::vector<OpaqueSpaceCase> kOpaqueSpaceCases = {
    {{"foo:a ?q", {}}, "foo:a%20?q", "a%20"},
    {{"foo:a #f", {}}, "foo:a%20#f", "a%20"},
    {{"foo:a ?q#f", {}}, "foo:a%20?q#f", "a%20"},
    {{"foo:a  ?q", {}}, "foo:a %20?q", "a %20"},
    {{"foo: ?x", {}}, "foo:%20?x", "%20"},
    {{"foo:a \t?q", {}}, "foo:a%20?q", "a%20"},
    {{"javascript:void 0 #x", {}}, "javascript:void 0%20#x", "void 0%20"},
    {{"mailto:x ?subject=a b", {}}, "mailto:x%20?subject=a%20b", "x%20"},
    {{"#x", "foo:a ?q"}, "foo:a%20?q#x", "a%20"},
};

std::string run_node(const std::string& cases_path) {
  std::string cmd =
      std::string("node ") + QUILLON_SOURCE_DIR "/tests/unit/url/node_url.mjs '" + cases_path + "'";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
  pclose(pipe);
  return out;
}

nlohmann::json node_readings(const std::vector<Case>& list) {
  char path[] = "/tmp/url_cases_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return nullptr;
  close(fd);
  nlohmann::json cases = nlohmann::json::array();
  for (const auto& c : list)
    cases.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json(nullptr)});
  std::ofstream(path) << cases.dump();
  std::string out = run_node(path);
  std::remove(path);
  return nlohmann::json::parse(out, nullptr, false);
}

nlohmann::json ours(const Case& c) {
  std::optional<url::Url> base;
  if (c.base) {
    auto b = url::parse(*c.base);
    if (!b) return {{"failure", true}};
    base = *b;
  }
  auto u = url::parse(c.input, base ? &*base : nullptr);
  if (!u) return {{"failure", true}};
  return {{"href", u->href()},         {"protocol", u->protocol()}, {"username", u->username},
          {"password", u->password},   {"hostname", u->hostname()}, {"port", u->port_text()},
          {"pathname", u->pathname()}, {"search", u->search()},     {"hash", u->hash()}};
}

bool non_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

TEST(Url, AgreesWithNode) {
  auto node = node_readings(kCases);
  ASSERT_TRUE(node.is_array()) << "node printed: " << node;
  ASSERT_EQ(node.size(), kCases.size());
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const auto& c = kCases[i];
    auto expected = node[i];
    // A non-ASCII domain is the one place we refuse on purpose.
    std::string host = expected.value("hostname", "");
    if (non_ascii(c.input) && host.rfind("xn--", 0) == 0) {
      EXPECT_TRUE(ours(c).contains("failure")) << c.input;
      continue;
    }
    EXPECT_EQ(ours(c), expected) << "input: " << c.input << " base: " << c.base.value_or("-");
  }
}

TEST(Url, SpaceBeforeQueryOrFragmentInAnOpaquePath) {
  std::vector<Case> inputs;
  for (const auto& k : kOpaqueSpaceCases) inputs.push_back(k.c);
  auto node = node_readings(inputs);
  ASSERT_TRUE(node.is_array()) << "node printed: " << node;
  ASSERT_EQ(node.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& k = kOpaqueSpaceCases[i];
    auto expected = node[i];
    ASSERT_FALSE(expected.contains("failure")) << k.c.input;
    expected["href"] = k.href;
    expected["pathname"] = k.pathname;
    EXPECT_EQ(ours(k.c), expected) << "input: " << k.c.input;
    // The serialisation reads back as itself.
    auto again = url::parse(k.href);
    ASSERT_TRUE(again) << k.href;
    EXPECT_EQ(again->href(), k.href);
  }
}

TEST(Url, DefaultPortsAndSpecialSchemes) {
  EXPECT_EQ(url::default_port("https"), 443);
  EXPECT_EQ(url::default_port("ws"), 80);
  EXPECT_EQ(url::default_port("ftp"), 21);
  EXPECT_FALSE(url::default_port("file"));
  EXPECT_TRUE(url::is_special_scheme("file"));
  EXPECT_FALSE(url::is_special_scheme("app"));
}

TEST(Url, HostKinds) {
  EXPECT_EQ(url::parse("http://10.1.2.3/")->host_kind, url::HostKind::IPv4);
  EXPECT_EQ(url::parse("http://[fc00::1]/")->host_kind, url::HostKind::IPv6);
  EXPECT_EQ(url::parse("http://a.b/")->host_kind, url::HostKind::Domain);
  EXPECT_EQ(url::parse("foo://a.b/")->host_kind, url::HostKind::Opaque);
  EXPECT_FALSE(url::parse("mailto:x")->host);
}

TEST(Url, PathSegmentsAndFormQueries) {
  auto u = *url::parse("https://coord.example/");
  u.push_segment("v1");
  u.push_segment("rooms");
  u.push_segment("a/b?c#d%e f");
  u.push_segment("..");
  u.append_query_pair("q", "a b&c=d");
  u.append_query_pair("k~", "\xc3\xa9*");
  EXPECT_EQ(u.href(),
            "https://coord.example/v1/rooms/a%2Fb%3Fc%23d%25e%20f?q=a+b%26c%3Dd&k%7E=%C3%A9*");
  auto reparsed = url::parse(u.href());
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(reparsed->path.size(), 3u);

  auto trailing = *url::parse("https://h/base/");
  trailing.push_segment("x");
  EXPECT_EQ(trailing.href(), "https://h/base//x");
}

TEST(Url, PercentCoding) {
  EXPECT_EQ(url::percent_decode("a%2Fb%zz%4"), "a/b%zz%4");
  EXPECT_EQ(url::percent_encode("a b/\x7f", url::EncodeSet::Component), "a%20b%2F%7F");
  EXPECT_EQ(url::form_encode("a b+c"), "a+b%2Bc");
}

}  // namespace

TEST(Url, LoopbackIsOnlyWhatNeverLeavesTheMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080/", true},
      {"http://127.255.1.2/", true},
      {"http://[::1]/", true},
      {"http://localhost/", true},
      {"http://LOCALHOST./", false},
      {"http://128.0.0.1/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://localhost.example/", false},
      {"http://10.0.0.1/", false},
      {"http://2130706433/", true},  // 127.0.0.1 written as one number
  };
  for (const auto& [text, expected] : cases) {
    auto u = url::parse(text);
    ASSERT_TRUE(u.ok()) << text;
    EXPECT_EQ(url::is_loopback(*u), expected) << text;
  }
}
