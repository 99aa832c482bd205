// UTF-8 text helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvel::base {

// The first max_chars Unicode scalar values of text; never splits a character.
std::string utf8_prefix(std::string_view text, std::size_t max_chars);

// text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view text);

}  // namespace corvel::base
