#pragma once
// Glob patterns as the command check uses them for window labels and the
// opener's URL patterns: a pattern matches the whole text, case-sensitively;
// `*` matches any run (empty and `/` included), `?` one character, `[...]` one
// character of a class (`[!...]` negated, `a-z` ranges). Compiled once, matched
// many times.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace permissions {

class Glob {
 public:
  // Fails on an unterminated character class.
  static core::Result<Glob> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Range {
    unsigned char first, last;
  };
  struct Token {
    enum Kind { literal, any_one, any_run, one_of } kind = literal;
    char ch = 0;                // literal
    bool negated = false;       // one_of
    std::vector<Range> ranges;  // one_of

    static Token of(Kind kind, char ch = 0) {
      Token t;
      t.kind = kind;
      t.ch = ch;
      return t;
    }
  };

  bool token_matches(const Token& token, char c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace permissions
