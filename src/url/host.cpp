/*
 * Parses a URL host and appends its serialised form to out. Bracketed input goes through the IPv6
 * parser and is written back with the longest zero run compressed. Opaque hosts are checked for
 * forbidden characters and then percent-encoded. Other input becomes a domain, either lowercased
 * or passed through domain-to-ASCII, and is rewritten as dotted IPv4 when its last label is
 * numeric.
 */
#include "host.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <utility>

#include "idna.h"
#include "percent_encode.h"

namespace zorvo::url::detail {
namespace {

// kEnd stands for reading past the input, so at() never indexes outside it and every loop stops on
// it.
constexpr int kEnd = -1;

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b <= 0x1f || b == 0x7f || c == '%' || is_forbidden_host_char(c);
}

template <typename Number>
void append_number(std::string& out, Number n, int base) {
  char buf[16];
  const auto result = std::to_chars(buf, buf + sizeof buf, n, base);
  out.append(buf, result.ptr);
}

// ---- IPv6 ----

using Ipv6 = std::array<uint16_t, 8>;

bool parse_ipv6(std::string_view in, Ipv6& address) {
  address.fill(0);
  const auto at = [in](size_t i) { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEnd; };
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    // A leading "::" counts as one empty piece, and the compression point is set after it.
    compress = ++piece;
  }
  while (at(p) != kEnd) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits are read; a fifth one leaves p on a digit, which the checks below
    // reject.
    while (length < 4 && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) return false;
      p -= length;
      int numbers_seen = 0;
      while (at(p) != kEnd) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen == 4) return false;
          ++p;
        }
        if (!is_digit(at(p))) return false;
        int number = -1;
        while (is_digit(at(p))) {
          if (number == 0) return false;  // no leading zeros
          number = (number < 0 ? 0 : number * 10) + (at(p) - '0');
          if (number > 255) return false;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + number);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A trailing single colon, as in 1::2:, is rejected.
      if (at(p) == kEnd) return false;
    } else if (at(p) != kEnd) {
      return false;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Pieces written after the compression point move to the end. For 1::2, compress is 2 and
    // piece ends at 3, so the 2 at index 2 trades places with the zero at index 7. Without "::",
    // exactly eight pieces are required.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void append_ipv6(const Ipv6& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // best starts at 1 so that a lone zero piece is never compressed, and a later run of equal
  // length does not replace the first.
  int best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  out += '[';
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // At index 0 the run needs both colons; elsewhere the preceding piece has already written
      // one. So 1,0,0,0,0,0,0,2 prints as [1::2], and a run reaching index 7 ends in "::".
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    append_number(out, address[i], 16);
    if (i != 7) out += ':';
  }
  out += ']';
}

// ---- IPv4 ----

// Any value above 2^32 fails later whatever its size, so big ones saturate there.
constexpr uint64_t kTooBig = uint64_t{1} << 32;

// Reads one IPv4 part. A 0x or 0X prefix means hex, a leading 0 followed by more digits means
// octal, and anything else is decimal. An empty part fails, while "0x" alone reads as 0.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : s) {
    const int digit = hex_value(static_cast<unsigned char>(c));
    if (digit < 0 || digit >= radix) return std::nullopt;
    // Since value is at most 2^32 before each step, value * 16 + 15 stays far inside 64 bits.
    value = std::min(value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit), kTooBig);
  }
  return value;
}

std::string_view without_trailing_dot(std::string_view s) {
  // Only one trailing dot is dropped, and a lone "." is kept as it is.
  if (s.size() > 1 && s.back() == '.') s.remove_suffix(1);
  return s;
}

// Whether the last label is a number, which makes the whole host an IPv4 address or nothing.
bool ends_in_number(std::string_view domain) {
  const std::string_view s = without_trailing_dot(domain);
  if (s == ".") return false;
  // With no dot, rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken as the
  // last label.
  const std::string_view last = s.substr(s.rfind('.') + 1);
  // An all-digit label counts even when it is not a valid number: a last label of 09 fails as
  // octal, yet it still makes the host an IPv4 attempt that fails.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<uint32_t> parse_ipv4(std::string_view domain) {
  std::string_view rest = without_trailing_dot(domain);
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  for (;;) {
    // A fifth part fails.
    if (count == 4) return std::nullopt;
    const size_t dot = rest.find('.');
    const auto number = parse_ipv4_number(rest.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  uint64_t address = numbers[count - 1];
  // The last number fills whatever bytes the earlier parts leave. With two parts it may reach 2^24
  // - 1, so 1.65536 becomes 1.1.0.0.
  if (address >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<uint32_t>(address);
}

void append_ipv4(uint32_t address, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    append_number(out, (address >> shift) & 0xff, 10);
    if (shift != 0) out += '.';
  }
}

// ---- Domains ----

// Whether domain-to-ASCII can be anything but ASCII lowercasing: that takes a
// percent sign, a non-ASCII byte, or a label that starts with "xn--".
bool needs_uts46(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%' || static_cast<unsigned char>(c) >= 0x80) return true;
    // The check s.size() - i >= 4 ensures that s[i + 1] through s[i + 3] exist.
    if ((i == 0 || s[i - 1] == '.') && s.size() - i >= 4 && ascii_lower(c) == 'x' && ascii_lower(s[i + 1]) == 'n' &&
        s[i + 2] == '-' && s[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

std::string percent_decode(std::string_view s) {
  std::string decoded;
  decoded.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign not followed by two hex digits is kept as it is.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(static_cast<unsigned char>(s[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(s[i + 2])) >= 0) {
      decoded += static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                   hex_value(static_cast<unsigned char>(s[i + 2])));
      i += 2;
    } else {
      decoded += s[i];
    }
  }
  return decoded;
}

bool append_domain(std::string_view input, std::string& out) {
  const size_t start = out.size();
  if (needs_uts46(input)) {
    if (!append_domain_to_ascii(percent_decode(input), out)) return false;
  } else {
    for (char c : input) out += ascii_lower(c);
  }
  // Forbidden characters are checked on the written result, after decoding and mapping, not on the
  // input.
  const std::string_view domain = std::string_view(out).substr(start);
  bool ok = !domain.empty();
  for (char c : domain) ok = ok && !is_forbidden_domain_char(c);
  if (ok && ends_in_number(domain)) {
    const auto address = parse_ipv4(domain);
    ok = address.has_value();
    if (ok) {
      // A numeric host is replaced by its dotted-decimal form: 0x7f.1 becomes 127.0.0.1.
      out.resize(start);
      append_ipv4(*address, out);
    }
  }
  // Failures found after writing truncate out back to its starting length.
  if (!ok) out.resize(start);
  return ok;
}

}  // namespace

bool append_host(std::string_view input, bool opaque, std::string& out) {
  // Input starting with [ must end with ] and hold a valid IPv6 address; nothing is written
  // otherwise.
  if (!input.empty() && input.front() == '[') {
    Ipv6 address;
    if (input.size() < 2 || input.back() != ']' || !parse_ipv6(input.substr(1, input.size() - 2), address)) {
      return false;
    }
    append_ipv6(address, out);
    return true;
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_char(c)) return false;
    }
    // Opaque hosts are not lowercased; they are percent-encoded with kC0ControlSet.
    append_percent_encoded(out, input, kC0ControlSet);
    return true;
  }
  return append_domain(input, out);
}

}  // namespace zorvo::url::detail
