#pragma once
// Session descriptions from the page, checked before the peer connection
// sees them: a description that is no SDP at all, or that lacks what an ICE
// and DTLS peer needs, is refused with a text saying what is wrong instead of
// reaching the media engine. Remote offers are cut down to the video codecs
// the native side can depayload, so the answer advertises nothing else.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace peer_connection {

// The largest description taken from the page.
inline constexpr std::size_t kMaxSdpBytes = 256 * 1024;

enum class SdpType { offer, answer };

core::Result<SdpType> parse_sdp_type(std::string_view type);
std::string_view sdp_type_name(SdpType type);

// Checks the description's shape: version, origin, session name and timing
// lines, well-formed `<letter>=` lines only, known media kinds, and for every
// media section an ICE user fragment, password, DTLS fingerprint and setup
// role (at the session or the section level). Gives the number of media
// sections.
core::Result<std::size_t> check_sdp(std::string_view sdp);

// In every video section, keeps only the VP8 and H.264 payload types (and
// the retransmission types that repair them); fails when a video section
// keeps none. Other sections pass unchanged. Lines end with CRLF.
core::Result<std::string> keep_receivable_video(std::string_view sdp);

// A remote ICE candidate line ("candidate:…", with or without "a="); the
// attribute without its prefix, or why it is refused.
core::Result<std::string> check_candidate(std::string_view candidate);

}  // namespace peer_connection
