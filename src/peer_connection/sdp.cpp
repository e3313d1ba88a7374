/*
 * Checks and rewrites session description and ICE candidate text by plain line and word splitting,
 * without a full SDP parser. Both description functions cut the text into views of the caller's
 * buffer and walk it as a session part followed by one part per m= line. check_sdp only judges the
 * text, while keep_receivable_video builds a new one with the unwanted payload types left out.
 * Candidates go through a word count first, because picking out the address relies on it. Every
 * refusal comes back as an error text, and no state is kept between calls.
 */
#include "peer_connection/sdp.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace peer_connection {
namespace {

// Accepts LF and CRLF endings and drops empty lines, so positions in the result count only
// non-empty lines. The views point into the argument, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view sdp) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < sdp.size()) {
    std::size_t end = sdp.find('\n', start);
    if (end == std::string_view::npos) end = sdp.size();
    std::string_view line = sdp.substr(start, end - start);
    // Only one CR is taken off; any other stays in the line, where printable refuses it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The casts matter: std::tolower is undefined for negative char values, which bytes above 0x7f can
// be.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Bytes from 0x80 up pass, so UTF-8 text in a session name is accepted; NUL, a stray CR and DEL
// are not.
bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

struct Section {
  std::string_view media;  // empty for the session level
  bool ufrag = false, pwd = false, fingerprint = false, setup = false;
};

// The payload type an attribute names ("a=rtpmap:96 VP8/90000" → "96").
std::string_view attribute_pt(std::string_view line, std::string_view attribute) {
  if (!line.starts_with(attribute)) return {};
  std::string_view rest = line.substr(attribute.size());
  return rest.substr(0, rest.find(' '));
}

// The fifth word of a candidate: where connectivity checks would be sent.
std::string_view candidate_address(std::string_view candidate) {
  for (int skip = 0; skip < 4; ++skip) candidate.remove_prefix(candidate.find(' ') + 1);
  return candidate.substr(0, candidate.find(' '));
}

// A host name other than a browser's mDNS ".local" one would be looked up
// in the DNS, telling whoever answers for it that this user is connecting.
bool mdns_name(std::string_view name) {
  constexpr std::string_view suffix = ".local";
  // Something must stand before the suffix, so ".local" alone is refused; 253 characters is the
  // longest a DNS name can be.
  if (name.size() <= suffix.size() || name.size() > 253) return false;
  if (!starts_with_ci(name.substr(name.size() - suffix.size()), suffix)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// Why an address may not be a peer's: checks sent there would reach every
// host of a network or group rather than one peer.
std::optional<std::string_view> refused_address(std::string_view address) {
  // inet_pton wants a terminated string, which a view does not promise.
  const std::string text(address);
  std::array<std::uint8_t, 16> v6{};
  std::array<std::uint8_t, 4> v4{};
  if (::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    if (v6[0] == 0xff) return "a multicast address";
    // An IPv4 address written as IPv6 is judged as IPv4.
    constexpr std::array<std::uint8_t, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(mapped.begin(), mapped.end(), v6.begin())) return std::nullopt;
    std::copy(v6.begin() + 12, v6.end(), v4.begin());
  } else if (::inet_pton(AF_INET, text.c_str(), v4.data()) != 1) {
    if (mdns_name(address)) return std::nullopt;
    return "a host name other than an mDNS .local name";
  }
  if (v4 == std::array<std::uint8_t, 4>{255, 255, 255, 255}) return "a broadcast address";
  if ((v4[0] & 0xf0) == 0xe0) return "a multicast address";
  return std::nullopt;
}

}  // namespace

// The match is exact and case-sensitive; WebRTC's other two types, "pranswer" and "rollback", are
// refused too.
core::Result<SdpType> parse_sdp_type(std::string_view type) {
  if (type == "offer") return SdpType::offer;
  if (type == "answer") return SdpType::answer;
  return core::Err("session description type must be \"offer\" or \"answer\"");
}

std::string_view sdp_type_name(SdpType type) {
  return type == SdpType::offer ? "offer" : "answer";
}

core::Result<std::size_t> check_sdp(std::string_view sdp) {
  if (sdp.empty()) return core::Err("session description is empty");
  if (sdp.size() > kMaxSdpBytes) return core::Err("session description is larger than 256 KiB");
  const auto lines = split_lines(sdp);
  if (lines.empty() || lines.front() != "v=0")
    return core::Err("session description does not start with \"v=0\"");
  bool origin = false, name = false, timing = false;
  // Entry 0 is the session level and each m= line appends one, so attributes always land in the
  // part they stand in.
  std::vector<Section> sections(1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.size() < 2 || line[1] != '=' || !std::islower(static_cast<unsigned char>(line[0])) ||
        !printable(line))
      return core::Err("session description line " + std::to_string(i + 1) +
                       " is not of the form <letter>=<value>");
    Section& s = sections.back();
    if (line.starts_with("o=")) origin = true;
    if (line.starts_with("s=")) name = true;
    if (line.starts_with("t=")) timing = true;
    if (line.starts_with("m=")) {
      // The form check above puts '=' at index 1, so a space is found at 2 or later and the
      // subtraction cannot wrap. In "m=audio 9 ..." it is at 7, giving five characters, "audio".
      std::string_view media =
          line.substr(2, line.find(' ') == std::string_view::npos ? std::string_view::npos
                                                                  : line.find(' ') - 2);
      if (media != "audio" && media != "video" && media != "application")
        return core::Err("session description has a media section of unknown kind \"" +
                         std::string(media) + "\"");
      // push_back may move the sections and leave s dangling, so the rest of the loop body must
      // not run for this line.
      sections.push_back({media});
      continue;
    }
    if (line.starts_with("a=ice-ufrag:")) s.ufrag = true;
    if (line.starts_with("a=ice-pwd:")) s.pwd = true;
    if (line.starts_with("a=fingerprint:")) s.fingerprint = true;
    if (line.starts_with("a=setup:")) s.setup = true;
  }
  if (!origin || !name || !timing)
    return core::Err("session description lacks its o=, s= or t= line");
  if (sections.size() == 1) return core::Err("session description has no media section");
  const Section& session = sections.front();
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const Section& s = sections[i];
    // A session-level value counts for every section. The number reported is i - 1, so the first
    // media section is 0.
    if (!(s.ufrag || session.ufrag) || !(s.pwd || session.pwd))
      return core::Err("media section " + std::to_string(i - 1) + " has no ICE credentials");
    if (!(s.fingerprint || session.fingerprint) || !(s.setup || session.setup))
      return core::Err("media section " + std::to_string(i - 1) +
                       " has no DTLS fingerprint or setup role");
  }
  return sections.size() - 1;
}

core::Result<std::string> keep_receivable_video(std::string_view sdp) {
  const auto lines = split_lines(sdp);
  std::string out;
  out.reserve(sdp.size());
  std::size_t i = 0;
  auto emit = [&out](std::string_view line) {
    out.append(line);
    out.append("\r\n");
  };
  while (i < lines.size() && !lines[i].starts_with("m=")) emit(lines[i++]);
  // Counts sections of all kinds, to match the numbering in check_sdp's messages.
  std::size_t index = 0;
  while (i < lines.size()) {
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].starts_with("m=")) ++end;
    std::string_view mline = lines[i];
    if (!mline.starts_with("m=video ")) {
      for (std::size_t j = i; j < end; ++j) emit(lines[j]);
    } else {
      // Codecs first, then the retransmission types whose repaired type stays.
      std::set<std::string, std::less<>> keep;
      for (std::size_t j = i + 1; j < end; ++j) {
        std::string_view pt = attribute_pt(lines[j], "a=rtpmap:");
        if (pt.empty()) continue;
        // Without a space, npos + 1 wraps to 0 and the whole line is compared, which matches
        // neither codec.
        std::string_view codec = lines[j].substr(lines[j].find(' ') + 1);
        if (starts_with_ci(codec, "VP8/") || starts_with_ci(codec, "H264/"))
          keep.insert(std::string(pt));
      }
      if (keep.empty())
        return core::Err("media section " + std::to_string(index) +
                         " offers no video codec this client can receive (VP8, H.264)");
      // A second pass, since an fmtp line may come before the rtpmap it depends on. With 96 kept,
      // "a=fmtp:97 apt=96" keeps 97 as well. Collecting into a separate set means only types
      // repairing a codec count, whatever the line order.
      std::set<std::string, std::less<>> rtx;
      for (std::size_t j = i + 1; j < end; ++j) {
        std::string_view pt = attribute_pt(lines[j], "a=fmtp:");
        if (pt.empty()) continue;
        auto apt = lines[j].find("apt=");
        if (apt == std::string_view::npos) continue;
        std::string_view repaired = lines[j].substr(apt + 4);
        repaired = repaired.substr(0, repaired.find(';'));
        if (keep.contains(repaired)) rtx.insert(std::string(pt));
      }
      keep.insert(rtx.begin(), rtx.end());
      // "m=video <port> <proto> <pt> <pt> …": the first three words stay.
      std::string rebuilt;
      // Each round moves to the next space. In "m=video 9 UDP/TLS/RTP/SAVPF 96 97" pos goes 7, 9,
      // 27, and the payload types start at 28.
      std::size_t pos = 0;
      for (int word = 0; word < 3 && pos != std::string_view::npos; ++word)
        pos = mline.find(' ', pos + (word ? 1 : 0));
      if (pos == std::string_view::npos)
        return core::Err("media section " + std::to_string(index) + " has no payload types");
      rebuilt.assign(mline.substr(0, pos));
      std::string_view pts = mline.substr(pos + 1);
      // Kept types stay in the sender's order, which is its order of preference.
      while (!pts.empty()) {
        std::string_view pt = pts.substr(0, pts.find(' '));
        if (keep.contains(pt)) rebuilt.append(" ").append(pt);
        // The last type has no space after it, so the step is capped at what is left: "96 97"
        // loses three characters, then two.
        pts.remove_prefix(std::min(pts.size(), pt.size() + 1));
      }
      emit(rebuilt);
      for (std::size_t j = i + 1; j < end; ++j) {
        std::string_view pt = attribute_pt(lines[j], "a=rtpmap:");
        if (pt.empty()) pt = attribute_pt(lines[j], "a=fmtp:");
        if (pt.empty()) pt = attribute_pt(lines[j], "a=rtcp-fb:");
        // Attributes naming no payload type, such as a=mid, pass through, as does "a=rtcp-fb:*",
        // which applies to whichever types remain.
        if (!pt.empty() && pt != "*" && !keep.contains(pt)) continue;
        emit(lines[j]);
      }
    }
    i = end;
    ++index;
  }
  return out;
}

core::Result<std::string> check_candidate(std::string_view candidate) {
  // Taken off first, so the length limit and the returned text both leave the prefix out.
  if (candidate.starts_with("a=")) candidate.remove_prefix(2);
  if (!candidate.starts_with("candidate:"))
    return core::Err("ICE candidate must start with \"candidate:\"");
  if (candidate.size() > 1024) return core::Err("ICE candidate is longer than 1024 characters");
  // printable lets tabs through, but the words here are split on spaces alone.
  if (!printable(candidate) || candidate.find('\t') != std::string_view::npos)
    return core::Err("ICE candidate holds control characters");
  // foundation component transport priority address port "typ" type
  std::size_t words = 0;
  // Counts one word at position 0 and one more per space. The foundation is joined to
  // "candidate:", so the shortest full form has eight words; extra ones such as raddr and rport
  // are allowed.
  for (std::size_t pos = 0; pos != std::string_view::npos; pos = candidate.find(' ', pos + 1))
    ++words;
  if (words < 8 || candidate.find(" typ ") == std::string_view::npos)
    return core::Err(
        "ICE candidate is not of the form \"candidate:<foundation> <component> <transport> "
        "<priority> <address> <port> typ <type>\"");
  if (const auto why = refused_address(candidate_address(candidate)))
    return core::Err("ICE candidate address is " + std::string(*why));
  return std::string(candidate);
}

}  // namespace peer_connection
