// The URL Standard's basic URL parser (without state override) and serializer.
// The path is kept serialized: each segment is prefixed with "/", so an empty path is "" and a
// path of one empty segment is "/". Work is done on UTF-8 bytes: every code point that matters
// to the state machine is ASCII, and encoding a multi-byte character byte by byte gives the
// same escapes as encoding the code point.
#include "base/url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/url_host.hpp"
#include "base/url_text.hpp"

namespace corvel::base {
namespace {
using namespace url_detail;

// Handed to the state handlers once pointer_ reaches the end of the input; a state that steps back
// on it makes the next state see it again.
constexpr int kEof = -1;

// Special schemes treat "\" as a slash, need a non-empty host and use their own query encoding
// set.
constexpr std::array<std::string_view, 6> kSpecialSchemes = {"ftp",   "file", "http",
                                                             "https", "ws",   "wss"};

bool is_special_scheme(std::string_view scheme) {
  return std::find(kSpecialSchemes.begin(), kSpecialSchemes.end(), scheme) != kSpecialSchemes.end();
}

// Only the first argument is folded to lower case, so the second must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() && std::equal(a.begin(), a.end(), lower.begin(),
                                                [](char x, char y) { return ascii_lower(x) == y; });
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// "C:/x" and "C|" match, "C:x" does not: the drive letter must be followed by the end or one of
// "/", "\", "?", "#".
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  return text.size() == 2 || std::string_view("/\\?#").find(text[2]) != std::string_view::npos;
}

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string preprocess(std::string_view input) {
  // The cast keeps bytes of multi-byte UTF-8 characters, which are negative as signed char, from
  // being taken for controls.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (const char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// One parse per instance: run feeds input_ one byte at a time to the handler for state_, and
// handlers steer by changing state_ and moving pointer_ directly or through reconsume_in.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    while (true) {
      // The unsigned char cast keeps bytes above 0x7F positive, so none of them can equal kEof.
      const int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      if (!step(c)) return std::nullopt;
      // The loop ends only after a step ran with pointer_ at or past the end; if that step moved
      // pointer_ back, the increment brings the next state to kEof again.
      if (pointer_ >= size) break;
      ++pointer_;
    }
    // Moves the result out, so run is meant to be called once.
    return std::move(url_);
  }

 private:
  bool step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start(c);
      case State::kScheme:
        return scheme(c);
      case State::kNoScheme:
        return no_scheme(c);
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::kPathOrAuthority:
        return path_or_authority(c);
      case State::kRelative:
        return relative(c);
      case State::kRelativeSlash:
        return relative_slash(c);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::kAuthority:
        return authority(c);
      case State::kHost:
        return host(c);
      case State::kPort:
        return port(c);
      case State::kFile:
        return file(c);
      case State::kFileSlash:
        return file_slash(c);
      case State::kFileHost:
        return file_host(c);
      case State::kPathStart:
        return path_start(c);
      case State::kPath:
        return path(c);
      case State::kOpaquePath:
        return opaque_path(c);
      case State::kQuery:
        return query(c);
      case State::kFragment:
        return fragment(c);
    }
    // Only reached with a state_ outside the enumeration, which fails the parse.
    return false;
  }

  // ---- helpers

  bool next_is(char expected) const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == expected;
  }
  std::string_view remaining_from_pointer() const {
    return std::string_view(input_).substr(static_cast<std::size_t>(pointer_));
  }
  // Steps back so that the next run sees the same code point in the new state.
  void reconsume_in(State state) {
    state_ = state;
    // At position 0 this leaves pointer_ at -1, which is why it is signed; run's increment brings
    // it back to 0.
    --pointer_;
  }
  // End of the authority or host: "/", "?", "#", the end, and "\" in special URLs.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }

  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    // Every later choice about "\" as a slash, empty hosts and query encoding reads special_, so
    // it must follow each scheme change.
    special_ = is_special_scheme(url_.scheme);
  }
  // Called only from states that are entered with a non-null base_.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  void start_query() {
    url_.query.emplace();
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::kFragment;
  }
  bool parse_host_from_buffer() {
    // On failure the buffer is left untouched and the caller fails the whole parse.
    auto host = parse_host(buffer_, !special_);
    if (!host) return false;
    url_.host = std::move(host);
    buffer_.clear();
    return true;
  }

  bool path_has_single_segment() const { return !url_.path.empty() && url_.path.rfind('/') == 0; }
  std::string_view first_segment(const std::string& path) const {
    if (path.empty()) return {};
    const auto end = path.find('/', 1);
    // For "/C:/x" this yields "C:"; for "/" it yields an empty segment.
    return std::string_view(path).substr(1, end == std::string::npos ? end : end - 1);
  }
  // "/a/b" becomes "/a", "/a" becomes "" and an empty path stays as it is; a file path that is
  // only a normalized drive such as "/C:" is never shortened.
  void shorten_path() {
    if (url_.scheme == "file" && path_has_single_segment() &&
        is_normalized_windows_drive_letter(first_segment(url_.path)))
      return;
    const auto slash = url_.path.rfind('/');
    if (slash != std::string::npos) url_.path.erase(slash);
  }
  void append_segment(std::string_view segment) {
    url_.path.push_back('/');
    url_.path.append(segment);
  }

  // ---- states

  bool scheme_start(int c) {
    if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
      buffer_.push_back(ascii_lower(static_cast<char>(c)));
      state_ = State::kScheme;
    } else {
      reconsume_in(State::kNoScheme);
    }
    return true;
  }

  bool scheme(int c) {
    const auto ch = static_cast<char>(c);
    if (c != kEof &&
        (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.')) {
      buffer_.push_back(ascii_lower(ch));
      return true;
    }
    if (c != ':') {
      // Not a scheme after all: start over as a relative URL.
      buffer_.clear();
      state_ = State::kNoScheme;
      // With pointer_ at -1, run's increment restarts at byte 0: with a base, "a/b" reads "a" as a
      // scheme, meets "/" and is reparsed as relative.
      pointer_ = -1;
      return true;
    }
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (url_.scheme == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ && base_->scheme == url_.scheme) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (next_is('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      // Anything else, as in "mailto:x", is an opaque path that is never split into segments.
      url_.opaque_path = true;
      state_ = State::kOpaquePath;
    }
    return true;
  }

  bool no_scheme(int c) {
    // Without a base only absolute URLs parse, and against an opaque-path base only a fragment
    // such as "#x" does.
    if (!base_ || (base_->opaque_path && c != '#')) return false;
    if (base_->opaque_path) {
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      start_fragment();
    } else {
      reconsume_in(base_->scheme == "file" ? State::kFile : State::kRelative);
    }
    return true;
  }

  bool special_relative_or_authority(int c) {
    if (c == '/' && next_is('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::kRelative);
    }
    return true;
  }

  bool path_or_authority(int c) {
    if (c == '/')
      state_ = State::kAuthority;
    else
      reconsume_in(State::kPath);
    return true;
  }

  bool relative(int c) {
    set_scheme(base_->scheme);
    if (is_slash(c)) {
      state_ = State::kRelativeSlash;
      return true;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      shorten_path();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool relative_slash(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::kAuthority;
    } else {
      copy_authority_from_base();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool special_authority_slashes(int c) {
    if (c == '/' && next_is('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsume_in(State::kSpecialAuthorityIgnoreSlashes);
    }
    return true;
  }

  bool special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') reconsume_in(State::kAuthority);
    return true;
  }

  bool authority(int c) {
    if (c == '@') {
      take_userinfo();
      return true;
    }
    if (ends_authority(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Go back to the start of the buffer and read it again as the host.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
      return true;
    }
    buffer_.push_back(static_cast<char>(c));
    return true;
  }

  // Everything before the last "@" is userinfo; an earlier "@" is part of it, escaped.
  void take_userinfo() {
    // password_token_seen_ persists across "@" signs, so only the first ":" of all the userinfo
    // divides username from password.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (const char ch : buffer_) {
      if (ch == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, ch, kUserinfoSet);
    }
    buffer_.clear();
  }

  bool host(int c) {
    // A colon inside brackets belongs to an IPv6 literal, as in "[::1]:8080".
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty() || !parse_host_from_buffer()) return false;
      state_ = State::kPort;
      return true;
    }
    if (ends_authority(c)) {
      --pointer_;
      if (special_ && buffer_.empty()) return false;
      if (!parse_host_from_buffer()) return false;
      state_ = State::kPathStart;
      return true;
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return true;
  }

  bool port(int c) {
    if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    if (!ends_authority(c)) return false;
    if (!buffer_.empty()) {
      std::uint32_t value = 0;
      for (const char digit : buffer_) {
        // Checking after every digit keeps value within 32 bits and refuses "65536"; a non-digit
        // before the end, as in "h:8a", already failed above.
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        if (value > 65535) return false;
      }
      const auto port = static_cast<std::uint16_t>(value);
      if (default_port(url_.scheme) == port)
        url_.port.reset();
      else
        url_.port = port;
      buffer_.clear();
    }
    reconsume_in(State::kPathStart);
    return true;
  }

  bool file(int c) {
    set_scheme("file");
    url_.host = "";
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
      return true;
    }
    if (!base_ || base_->scheme != "file") {
      reconsume_in(State::kPath);
      return true;
    }
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(remaining_from_pointer()))
        shorten_path();
      else
        url_.path.clear();
      reconsume_in(State::kPath);
    }
    return true;
  }

  bool file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return true;
    }
    if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      const auto base_drive = first_segment(base_->path);
      if (!starts_with_windows_drive_letter(remaining_from_pointer()) &&
          is_normalized_windows_drive_letter(base_drive))
        append_segment(base_drive);
    }
    reconsume_in(State::kPath);
    return true;
  }

  bool file_host(int c) {
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(static_cast<char>(c));
      return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host; the path state takes the buffer as it is.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host = "";
      state_ = State::kPathStart;
    } else {
      if (!parse_host_from_buffer()) return false;
      if (url_.host == "localhost") url_.host = "";
      state_ = State::kPathStart;
    }
    return true;
  }

  bool path_start(int c) {
    if (special_) {
      state_ = State::kPath;
      // Special URLs consume a leading "/" or "\" here; any other byte is stepped back so the path
      // state reads it.
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') --pointer_;
    }
    return true;
  }

  bool path(int c) {
    const bool slash = is_slash(c);
    if (!(c == kEof || slash || c == '?' || c == '#')) {
      append_encoded(buffer_, static_cast<char>(c), kPathSet);
      return true;
    }
    end_segment(slash);
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  void end_segment(bool followed_by_slash) {
    if (is_double_dot(buffer_)) {
      shorten_path();
      // A trailing ".." keeps a final empty segment: "/a/b/.." ends as "/a/", while "/a/b/../c"
      // ends as "/a/c".
      if (!followed_by_slash) append_segment("");
    } else if (is_single_dot(buffer_)) {
      if (!followed_by_slash) append_segment("");
    } else {
      // The first segment of a file path is normalized, so "C|" is stored as "C:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_))
        buffer_[1] = ':';
      append_segment(buffer_);
    }
    buffer_.clear();
  }

  bool opaque_path(int c) {
    if (c == '?')
      start_query();
    else if (c == '#')
      start_fragment();
    else if (c != kEof)
      append_encoded(url_.path, static_cast<char>(c), kC0ControlSet);
    return true;
  }

  bool query(int c) {
    if (c == '#')
      start_fragment();
    else if (c != kEof)
      append_encoded(*url_.query, static_cast<char>(c), special_ ? kSpecialQuerySet : kQuerySet);
    return true;
  }

  bool fragment(int c) {
    if (c != kEof) append_encoded(*url_.fragment, static_cast<char>(c), kFragmentSet);
    return true;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  // Signed because reconsume_in and the scheme restart can set it to -1 before run increments it.
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

std::string Url::href() const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + hostname().size() + path.size() +
              (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    // The "@" appears only when there is a username or password, so empty credentials leave no
    // trace.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += host_and_port();
  } else if (!opaque_path && path.starts_with("//")) {
    // Without "/." the empty first segment would read back as an authority.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::host_and_port() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ':' + std::to_string(*port);
}

std::string Url::search() const {
  if (!query || query->empty()) return "";
  return '?' + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return "";
  return '#' + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL carries the origin of the URL it was made for, when that is http(s).
    const auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // Only schemes with a default port (http, https, ws, wss, ftp) have a tuple origin; file and all
  // others give "null".
  if (!default_port(scheme)) return "null";
  return scheme + "://" + host_and_port();
}

std::optional<Url> parse_url(std::string_view input, const Url* base) {
  // Input that is not valid UTF-8 is refused before any trimming or parsing.
  if (!is_valid_utf8(input)) return std::nullopt;
  return Parser(preprocess(input), base).run();
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace corvel::base
