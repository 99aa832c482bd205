// UTF-8 text helpers.
//
// Invalid input never fails: each byte that cannot start a character, and each run of bytes
// that starts a well-formed character but is cut short, reads as one U+FFFD (the replacement
// browsers make). Overlong forms, surrogates and values past U+10FFFF count as invalid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel::base {

// The first max_chars characters of text, never splitting one. A replaced invalid run
// counts as one character and is written as U+FFFD, so the result is always valid UTF-8.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view text);

}  // namespace corvel::base
