#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvo::url {

// A URL as the WHATWG URL Standard parses and serialises it.
//
// The serialisation is held once; every component is a view into it, found
// through offsets recorded while parsing. Input is UTF-8 text: an ill-formed
// sequence reads as U+FFFD, as a UTF-8 decoder would turn it.
class Url {
 public:
  // Parses `input` against `base` (none when null); nullopt on failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string_view href() const { return href_; }
  std::string_view scheme() const { return view(0, scheme_end_); }
  std::string_view username() const;
  std::string_view password() const;
  // The serialised host, brackets included for IPv6; empty when there is none.
  std::string_view hostname() const { return view(host_start_, host_end_); }
  bool has_host() const { return has_authority_; }
  // Absent when the URL has no port or its scheme's default port.
  std::optional<uint16_t> port() const;
  std::string_view pathname() const { return view(path_start_, path_end()); }
  // Absent when there is no "?"; present and empty for a bare "?".
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  // href() without username, password, query and fragment: what a log line
  // may show of a link whose other parts can carry secrets.
  std::string without_credentials_query_and_fragment() const;
  // "scheme://host[:port]" for a tuple origin, "null" for an opaque one.
  std::string origin() const;
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }

  // The component forms that browsers' URL objects expose.
  std::string_view protocol() const { return view(0, scheme_end_ + 1); }
  std::string_view host() const;
  std::string_view search() const;
  std::string_view hash() const;

 private:
  friend class Parser;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  Url() = default;  // only the parser makes one

  std::string_view view(size_t begin, size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  size_t path_end() const {
    return query_start_ != kNone ? query_start_ : fragment_start_ != kNone ? fragment_start_ : href_.size();
  }
  size_t query_end() const { return fragment_start_ != kNone ? fragment_start_ : href_.size(); }
  // End of "scheme:" plus the authority, where a path copied from elsewhere starts.
  size_t authority_end() const { return has_authority_ ? path_start_ : scheme_end_ + 1; }

  // Layout: scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path ["?" query] ["#" fragment]
  std::string href_;
  size_t scheme_end_ = 0;    // the ":" after the scheme
  size_t username_end_ = 0;  // followed by ":" when there is a password
  size_t host_start_ = 0;
  size_t host_end_ = 0;
  size_t path_start_ = 0;
  size_t query_start_ = kNone;     // the "?"
  size_t fragment_start_ = kNone;  // the "#"
  int32_t port_ = -1;              // -1: none or the default
  bool has_authority_ = false;     // the host is not null
  bool special_ = false;
  bool opaque_path_ = false;
};

// Whether the two URLs' origins are the same tuple; an opaque origin equals none.
bool same_origin(const Url& a, const Url& b);

// Whether domains that need IDNA processing (a non-ASCII character, a
// percent sign or an "xn--" label) can be parsed. False only where the
// system has no ICU (Windows before 1903): URLs with such a domain then fail
// to parse, while plain ASCII domains never need it.
bool idna_available();

}  // namespace zorvo::url
