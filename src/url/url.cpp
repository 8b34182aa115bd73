/*
 * Implements the basic URL parser for Url. parse first strips outer spaces and controls, drops
 * tabs and newlines and turns ill-formed UTF-8 into U+FFFD, then Parser walks the text state by
 * state. Parser appends the serialisation straight into the Url's href_ and records each
 * component's offset as it goes. Relative input copies the base's prefix and offsets. The
 * accessors only slice href_ between those offsets, and origin and same_origin build on them.
 */
#include "url.h"

#include <unicode/utf8.h>

#include <charconv>
#include <limits>

#include "host.h"
#include "idna.h"
#include "percent_encode.h"

namespace zorvo::url {

using detail::append_percent_encoded;

namespace {

// at() returns this past the end, and byte values 0 to 255 never equal it, so states compare
// against it like a character.
constexpr int kEnd = -1;
constexpr size_t npos = std::string_view::npos;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(int c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// The -1 for schemes without a default never equals a parsed port (0 to 65535), so port() records
// every port for those schemes.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Both "C:" and "C|" match; path() rewrites the '|' to ':' in the first segment of a file URL.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// For example, "C:/x" and "C:" start with a drive letter, while "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// "%2e" and "%2E" count as dots in path segments.
bool is_single_dot_segment(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

// The lengths pick the mixes: ".." (2), ".%2e" or "%2e." (4), and "%2e%2e" (6) in any case of the
// "e".
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot_segment(s.substr(1))) ||
             (is_single_dot_segment(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
    default:
      return false;
  }
}

// Strips leading and trailing C0 controls and spaces, drops tabs and newlines,
// and reads ill-formed UTF-8 as U+FFFD. Copies into `storage` only when the
// text must change.
std::string_view clean_input(std::string_view in, std::string& storage) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  // parse caps input at a quarter of INT32_MAX, so the length fits ICU's int32_t indexes.
  const auto length = static_cast<int32_t>(in.size());
  bool changes = false;
  // The first pass only finds out whether anything would change, so already clean text comes back
  // as a view of the input with no copy.
  for (int32_t i = 0; i < length && !changes;) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      changes = is_tab_or_newline(in[i++]);
    } else {
      UChar32 c;
      // U8_NEXT moves i past the sequence it reads and sets c negative when the bytes are
      // ill-formed.
      U8_NEXT(in.data(), i, length, c);
      changes = c < 0;
    }
  }
  if (!changes) return in;
  storage.reserve(in.size());
  for (int32_t i = 0; i < length;) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      if (!is_tab_or_newline(in[i])) storage += in[i];
      ++i;
    } else {
      const int32_t start = i;
      UChar32 c;
      U8_NEXT(in.data(), i, length, c);
      if (c < 0) {
        storage += "\xEF\xBF\xBD";
      } else {
        storage.append(in.substr(start, i - start));
      }
    }
  }
  // The view points into `storage`, which must outlive it; parse keeps both for the whole parse.
  return storage;
}

}  // namespace

// The basic URL parser, without state override. Each member function is one
// state, or a run of states that always follow each other, and hands over to
// the next by a tail call. The serialisation is written left to right as the
// components are found; the only step back is path shortening (".." segments),
// which cuts the text at the last "/".
class Parser {
 public:
  // out_ aliases url.href_, so every append builds the Url's serialisation directly.
  Parser(std::string_view input, const Url* base, Url& url) : in_(input), base_(base), url_(url), out_(url.href_) {}

  bool run() {
    size_t end = 0;
    if (is_alpha(at(0))) {
      end = 1;
      while (is_scheme_char(at(end))) ++end;
    }
    // Without a scheme ending in ':', for example "a/b" or "1x:", the input is read relative to
    // the base.
    if (end == 0 || at(end) != ':') return no_scheme();
    for (char c : in_.substr(0, end)) out_ += ascii_lower(c);
    out_ += ':';
    set_scheme();
    const size_t p = end + 1;
    if (file_) return file(p);
    if (url_.special_) {
      // A special scheme equal to the base's resolves "http:foo" against an http base like "foo";
      // only a following "//" starts a new authority.
      if (base_ != nullptr && base_->scheme() == url_.scheme()) {
        return at(p) == '/' && at(p + 1) == '/' ? authority_after_slashes(p + 2) : relative(p);
      }
      return authority_after_slashes(p);
    }
    // Non-special schemes: "//" starts an authority, "/" a path, and anything else, as in
    // "mailto:x", an opaque path.
    if (at(p) == '/') return at(p + 1) == '/' ? authority(p + 2) : path(p + 1);
    return opaque_path(p);
  }

 private:
  int at(size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEnd; }
  // A backslash separates only in special schemes.
  bool is_slash(int c) const { return c == '/' || (url_.special_ && c == '\\'); }
  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  // Records the scheme just written (with its ":") at the start of the text.
  void set_scheme() {
    // scheme_end_ indexes the ':', so scheme() excludes it and protocol() includes it.
    url_.scheme_end_ = out_.size() - 1;
    url_.special_ = is_special_scheme(url_.scheme());
    file_ = url_.scheme() == "file";
    // Until an authority is read, every component offset sits just after the ':', so the username
    // and host views are empty.
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = out_.size();
  }

  bool no_scheme() {
    if (base_ == nullptr) return false;
    // Against an opaque-path base, only input that starts with '#' resolves: "#x" against
    // "mailto:a" keeps the scheme and path and sets the fragment.
    if (base_->opaque_path_) {
      if (at(0) != '#') return false;
      copy_base(true, true);
      return fragment(1);
    }
    // set_scheme then derives special_ and file_ from the base's scheme.
    out_.append(base_->protocol());
    set_scheme();
    return file_ ? file(0) : relative(0);
  }

  // Takes the base's scheme and authority and, when asked, its path and query.
  void copy_base(bool with_path, bool with_query) {
    const Url& b = *base_;
    // This overwrites the text written so far. On every path that calls it, that text is the
    // base's own scheme, so the base's offsets stay valid when copied verbatim.
    out_.assign(b.href_, 0, b.authority_end());
    url_.scheme_end_ = b.scheme_end_;
    url_.username_end_ = b.username_end_;
    url_.host_start_ = b.host_start_;
    url_.host_end_ = b.host_end_;
    url_.port_ = b.port_;
    url_.has_authority_ = b.has_authority_;
    url_.special_ = b.special_;
    url_.path_start_ = out_.size();
    if (!with_path) return;
    url_.opaque_path_ = b.opaque_path_;
    out_.append(b.pathname());
    if (with_query && b.query_start_ != Url::kNone) {
      url_.query_start_ = out_.size();
      out_.append(b.view(b.query_start_, b.query_end()));
    }
  }

  bool relative(size_t p) {
    const int c = at(p);
    if (is_slash(c)) return relative_slash(p + 1);
    copy_base(true, c == '#' || c == kEnd);
    if (c == '?') return query(p + 1);
    if (c == '#') return fragment(p + 1);
    if (c == kEnd) return finish();
    shorten_path();
    return path(p);
  }

  bool relative_slash(size_t p) {
    const int c = at(p);
    // A second slash starts an authority; special schemes also skip any further slashes.
    if (is_slash(c)) return url_.special_ ? authority_after_slashes(p + 1) : authority(p + 1);
    copy_base(false, false);
    return path(p);
  }

  bool authority_after_slashes(size_t p) {
    while (at(p) == '/' || at(p) == '\\') ++p;
    return authority(p);
  }

  bool authority(size_t p) {
    out_ += "//";
    url_.has_authority_ = true;
    size_t end = p;
    while (end < in_.size() && !is_slash(in_[end]) && in_[end] != '?' && in_[end] != '#') ++end;
    // The last "@" ends the credentials; earlier ones belong to them.
    const size_t at_sign = in_.substr(p, end - p).rfind('@');
    const size_t user_start = out_.size();
    size_t host = p;
    if (at_sign != npos) {
      const std::string_view userinfo = in_.substr(p, at_sign);
      // The first ':' splits the username from the password; later colons are escaped inside the
      // password.
      const size_t colon = userinfo.find(':');
      append_percent_encoded(out_, userinfo.substr(0, colon), detail::kUserinfoSet);
      url_.username_end_ = out_.size();
      if (colon != npos) {
        out_ += ':';
        append_percent_encoded(out_, userinfo.substr(colon + 1), detail::kUserinfoSet);
        // An empty password drops the ':' just written, so "u:@h" serialises as "u@h".
        if (out_.size() == url_.username_end_ + 1) out_.pop_back();
      }
      if (out_.size() != user_start) out_ += '@';
      host = p + at_sign + 1;
      if (host == end) return false;
    } else {
      url_.username_end_ = user_start;
    }
    url_.host_start_ = out_.size();
    return host_and_port(host, end);
  }

  bool host_and_port(size_t begin, size_t end) {
    size_t colon = npos;
    bool in_brackets = false;
    // A colon inside brackets belongs to an IPv6 address, so "[::1]:8080" splits at the colon
    // after ']'.
    for (size_t i = begin; i < end && colon == npos; ++i) {
      if (in_[i] == '[') in_brackets = true;
      if (in_[i] == ']') in_brackets = false;
      if (in_[i] == ':' && !in_brackets) colon = i;
    }
    const size_t host_end = colon == npos ? end : colon;
    if (host_end == begin && (colon != npos || url_.special_)) return false;
    if (!detail::append_host(in_.substr(begin, host_end - begin), !url_.special_, out_)) return false;
    url_.host_end_ = out_.size();
    // host_end_ is set before the port is written, so hostname() excludes ":port" while host()
    // includes it.
    if (colon != npos && !port(in_.substr(colon + 1, end - colon - 1))) return false;
    return path_start(end);
  }

  bool port(std::string_view digits) {
    if (digits.empty()) return true;
    int value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return false;
      value = value * 10 + (c - '0');
      if (value > std::numeric_limits<uint16_t>::max()) return false;
    }
    if (value == default_port(url_.scheme())) return true;
    char buf[8];
    out_ += ':';
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
    url_.port_ = value;
    return true;
  }

  // A file URL always has a host, empty unless one is written or the base has one.
  void empty_host() {
    out_ += "//";
    url_.has_authority_ = true;
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = out_.size();
  }

  bool file(size_t p) {
    const int c = at(p);
    if (c == '/' || c == '\\') {
      if (at(p + 1) == '/' || at(p + 1) == '\\') return file_host(p + 2);
      if (!base_is_file()) {
        empty_host();
        return path(p + 1);
      }
      copy_base(false, false);
      const std::string_view base_path = base_->pathname();
      // When the base path has no second '/', npos - 1 makes substr take the rest.
      const std::string_view first = base_path.substr(1, base_path.find('/', 1) - 1);
      if (!starts_with_windows_drive_letter(in_.substr(p + 1)) && is_normalized_windows_drive_letter(first)) {
        out_ += '/';
        out_ += first;
      }
      return path(p + 1);
    }
    if (!base_is_file()) {
      empty_host();
      return path(p);
    }
    if (c == '?' || c == '#' || c == kEnd) {
      copy_base(true, c != '?');
      return c == '?' ? query(p + 1) : c == '#' ? fragment(p + 1) : finish();
    }
    const bool drive_letter = starts_with_windows_drive_letter(in_.substr(p));
    copy_base(!drive_letter, false);
    if (!drive_letter) shorten_path();
    return path(p);
  }

  bool file_host(size_t p) {
    size_t end = p;
    while (end < in_.size() && in_[end] != '/' && in_[end] != '\\' && in_[end] != '?' && in_[end] != '#') ++end;
    const std::string_view buffer = in_.substr(p, end - p);
    empty_host();
    // "file://C:/" names a drive, not a host.
    if (is_windows_drive_letter(buffer)) return path(p);
    if (!buffer.empty()) {
      if (!detail::append_host(buffer, false, out_)) return false;
      // The host is compared to "localhost" after serialisation, and a match is cut back to an
      // empty host.
      if (std::string_view(out_).substr(url_.host_start_) == "localhost") out_.resize(url_.host_start_);
      url_.host_end_ = out_.size();
    }
    return path_start(end);
  }

  bool path_start(size_t p) {
    url_.path_start_ = out_.size();
    const int c = at(p);
    if (url_.special_) return path(c == '/' || c == '\\' ? p + 1 : p);
    if (c == '?') return query(p + 1);
    if (c == '#') return fragment(p + 1);
    if (c == kEnd) return finish();
    return path(c == '/' ? p + 1 : p);
  }

  // Reads segments from `p`, which follows a "/" (read or implied), up to the query or fragment.
  bool path(size_t p) {
    for (;;) {
      const size_t segment = out_.size();
      out_ += '/';
      size_t end = p;
      while (end < in_.size() && !is_slash(in_[end]) && in_[end] != '?' && in_[end] != '#') ++end;
      // The segment is encoded before the dot tests, so "%2e" is seen in the text written.
      append_percent_encoded(out_, in_.substr(p, end - p), detail::kPathSet);
      const std::string_view text = std::string_view(out_).substr(segment + 1);
      const bool slash = is_slash(at(end));
      // ".." removes itself and the segment before it. At the end of the path a '/' is kept:
      // "/a/b/.." becomes "/a/".
      if (is_double_dot_segment(text)) {
        out_.resize(segment);
        shorten_path();
        if (!slash) out_ += '/';
      } else if (is_single_dot_segment(text)) {
        out_.resize(segment);
        if (!slash) out_ += '/';
      } else if (file_ && segment == url_.path_start_ && is_windows_drive_letter(text)) {
        // segment + 2 is the separator after the letter, so "/C|" becomes "/C:".
        out_[segment + 2] = ':';
      }
      // p skips the separator. When the segment ended at '?', '#' or the end, at(p - 1) reads that
      // stopper below.
      p = end + 1;
      if (!slash) break;
    }
    const int c = at(p - 1);
    return c == '?' ? query(p) : c == '#' ? fragment(p) : finish();
  }

  void shorten_path() {
    const std::string_view path = std::string_view(out_).substr(url_.path_start_);
    if (path.empty()) return;
    // A file URL keeps its drive letter.
    if (file_ && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1))) return;
    // This cuts the last segment and its '/': "/a/b" becomes "/a" and "/a" becomes "".
    out_.resize(url_.path_start_ + path.rfind('/'));
  }

  bool opaque_path(size_t p) {
    url_.opaque_path_ = true;
    url_.path_start_ = out_.size();
    size_t end = p;
    while (end < in_.size() && in_[end] != '?' && in_[end] != '#') ++end;
    // This set escapes only controls, DEL and non-ASCII bytes, so the rest of an opaque path is
    // kept as written.
    append_percent_encoded(out_, in_.substr(p, end - p), detail::kC0ControlSet);
    // A space just before "?" or "#" is escaped so that it survives a round trip.
    if (end < in_.size() && end > p && in_[end - 1] == ' ') {
      out_.pop_back();
      out_ += "%20";
    }
    const int c = at(end);
    return c == '?' ? query(end + 1) : c == '#' ? fragment(end + 1) : finish();
  }

  bool query(size_t p) {
    url_.query_start_ = out_.size();
    out_ += '?';
    // When there is no '#', find returns npos and min turns it into the input's size.
    const size_t end = std::min(in_.find('#', p), in_.size());
    append_percent_encoded(out_, in_.substr(p, end - p),
                           url_.special_ ? detail::kSpecialQuerySet : detail::kQuerySet);
    return end < in_.size() ? fragment(end + 1) : finish();
  }

  bool fragment(size_t p) {
    url_.fragment_start_ = out_.size();
    out_ += '#';
    // The fragment runs to the end of the input, so "#a#b" has the fragment "a#b".
    append_percent_encoded(out_, in_.substr(p), detail::kFragmentSet);
    return finish();
  }

  // Without a host, a path starting with "//" would read back as a host: "/." keeps it a path.
  bool finish() {
    // For example, "foo:/.//x" keeps its "/." and does not read back with the host "x". The
    // offsets after the insertion move by 2.
    if (!url_.has_authority_ && !url_.opaque_path_ && url_.pathname().starts_with("//")) {
      out_.insert(url_.path_start_, "/.");
      url_.path_start_ += 2;
      if (url_.query_start_ != Url::kNone) url_.query_start_ += 2;
      if (url_.fragment_start_ != Url::kNone) url_.fragment_start_ += 2;
    }
    return true;
  }

  std::string_view in_;
  const Url* base_;
  Url& url_;
  std::string& out_;
  bool file_ = false;
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // This cap keeps every index that clean_input and ICU use within int32_t.
  if (input.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) return std::nullopt;
  std::string storage;
  const std::string_view text = clean_input(input, storage);
  Url url;
  url.href_.reserve(text.size() + (base != nullptr ? base->href_.size() : 0) + 8);
  // On failure the partly written Url is discarded.
  if (!Parser(text, base, url).run()) return std::nullopt;
  return url;
}

std::string_view Url::username() const {
  // scheme_end_ + 3 skips "://".
  return has_authority_ ? view(scheme_end_ + 3, username_end_) : std::string_view();
}

std::string_view Url::password() const {
  // A ':' follows the username only when the password is non-empty. The password ends one before
  // host_start_, which drops the '@'.
  if (username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return view(username_end_ + 1, host_start_ - 1);
}

std::string Url::without_credentials_query_and_fragment() const {
  if (!has_authority_) return std::string(view(0, path_end()));
  return std::string(view(0, scheme_end_ + 3)).append(view(host_start_, path_end()));
}

std::optional<uint16_t> Url::port() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<uint16_t>(port_);
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == kNone) return std::nullopt;
  return view(query_start_ + 1, query_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kNone) return std::nullopt;
  return view(fragment_start_ + 1, href_.size());
}

// The host runs to path_start_, so it includes ":port".
std::string_view Url::host() const { return has_authority_ ? view(host_start_, path_start_) : std::string_view(); }

std::string_view Url::search() const {
  // A bare "?" gives an empty search, as in browsers.
  return query_start_ == kNone || query_start_ + 1 == query_end() ? std::string_view()
                                                                  : view(query_start_, query_end());
}

std::string_view Url::hash() const {
  return fragment_start_ == kNone || fragment_start_ + 1 == href_.size() ? std::string_view()
                                                                         : view(fragment_start_, href_.size());
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL it wraps, for http(s) ones; a file
    // URL's origin is opaque anyway.
    const auto inner = parse(pathname());
    // The wrapped text is parsed without a base.
    return inner && (inner->scheme() == "http" || inner->scheme() == "https") ? inner->origin() : "null";
  }
  if (!special_ || s == "file") return "null";
  std::string origin(s);
  origin += "://";
  origin += host();
  return origin;
}

bool same_origin(const Url& a, const Url& b) {
  const std::string origin = a.origin();
  // An opaque origin equals nothing, not even the same URL's origin.
  return origin != "null" && origin == b.origin();
}

bool idna_available() { return detail::idna_available(); }

}  // namespace zorvo::url
