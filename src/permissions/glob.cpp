/*
 * Compiles a pattern into a flat list of tokens once, then matches texts against that list without
 * reading the pattern again. The compile step settles every syntax question, so a bad pattern
 * surfaces as an error there and matching itself can only answer yes or no. Stars are handled by
 * the match loop, while single-character tokens go through a helper that tests one character.
 */
#include "permissions/glob.hpp"

#include <cstddef>

namespace permissions {

core::Result<Glob> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      // A run of stars means the same as one; keeping one keeps matching linear.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::any_run)
        glob.tokens_.push_back(Token::of(Token::any_run));
    } else if (c == '?') {
      glob.tokens_.push_back(Token::of(Token::any_one));
    } else if (c == '[') {
      Token token = Token::of(Token::one_of);
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A `]` right after the opening (or the negation) is a member, not the end.
      bool first = true;
      for (; j < pattern.size() && (first || pattern[j] != ']'); ++j, first = false) {
        const auto lo = static_cast<unsigned char>(pattern[j]);
        // A dash makes a range only with a member on both sides: `[a-z]` gives one range a to z,
        // while `[a-]` gives the two members `a` and `-`. Bytes compare unsigned, so values above
        // 0x7f order correctly.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          const auto hi = static_cast<unsigned char>(pattern[j + 2]);
          if (hi < lo) return core::Err("invalid range in pattern `" + glob.text_ + "`");
          token.ranges.push_back({lo, hi});
          j += 2;
        } else {
          token.ranges.push_back({lo, lo});
        }
      }
      if (j >= pattern.size())
        return core::Err("unterminated character class in pattern `" + glob.text_ + "`");
      glob.tokens_.push_back(std::move(token));
      i = j;
    } else {
      glob.tokens_.push_back(Token::of(Token::literal, c));
    }
  }
  return glob;
}

bool Glob::token_matches(const Token& token, char c) const {
  switch (token.kind) {
    case Token::literal:
      return token.ch == c;
    case Token::any_one:
      return true;
    case Token::one_of: {
      const auto u = static_cast<unsigned char>(c);
      bool in = false;
      for (const Range& r : token.ranges) in = in || (r.first <= u && u <= r.last);
      return in != token.negated;
    }
    case Token::any_run:
      break;
  }
  // The match loop consumes stars before it calls this, so a star never stands for a single
  // character here.
  return false;
}

bool Glob::matches(std::string_view text) const {
  // Classic two-pointer match with backtracking to the last star: each star
  // only ever moves forward, so the cost stays O(pattern × text).
  std::size_t t = 0, p = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::any_run) {
      star_p = p++;
      star_t = t;
    } else if (p < tokens_.size() && token_matches(tokens_[p], text[t])) {
      ++p;
      ++t;
    } else if (star_p != std::string_view::npos) {
      // Let the last star take one more character and retry behind it. With `*ab` on `aab`, `b`
      // fails against the second `a`, so the star takes the first `a` and matching resumes at
      // index 1.
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::any_run) ++p;
  return p == tokens_.size();
}

}  // namespace permissions
