// What the rest of the program relies on: deep links of the zorvo scheme, the
// query and display views, origins.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "url/url.h"

namespace {

using zorvo::url::same_origin;
using zorvo::url::Url;

Url must_parse(std::string_view text, const Url* base = nullptr) {
  auto url = Url::parse(text, base);
  if (!url) throw std::runtime_error("does not parse: " + std::string(text));
  return std::move(*url);
}

struct LinkCase {
  const char* input;
  const char* href;
  std::optional<std::string_view> query;
  const char* display;  // without credentials, query and fragment
};

TEST(UrlDeepLinks, NormalisedTextQueryAndDisplayForm) {
  const LinkCase cases[] = {
      {"zorvo://auth/callback", "zorvo://auth/callback", std::nullopt, "zorvo://auth/callback"},
      {"zorvo://auth/callback?", "zorvo://auth/callback?", "", "zorvo://auth/callback"},
      {"zorvo://auth/callback?#x", "zorvo://auth/callback?#x", "", "zorvo://auth/callback"},
      {"zorvo://auth/callback?code=1#part", "zorvo://auth/callback?code=1#part", "code=1", "zorvo://auth/callback"},
      {"zorvo://auth/callback#a?b", "zorvo://auth/callback#a?b", std::nullopt, "zorvo://auth/callback"},
      {"ZORVO://auth/callback?code=1", "zorvo://auth/callback?code=1", "code=1", "zorvo://auth/callback"},
      {"zorvo://AUTH/callback", "zorvo://AUTH/callback", std::nullopt, "zorvo://AUTH/callback"},
      {"zorvo://user:password@auth/callback?code=1", "zorvo://user:password@auth/callback?code=1", "code=1",
       "zorvo://auth/callback"},
      {"zorvo://:password@auth:7/callback", "zorvo://:password@auth:7/callback", std::nullopt, "zorvo://auth:7/callback"},
      {"zorvo://user@auth/callback#f", "zorvo://user@auth/callback#f", std::nullopt, "zorvo://auth/callback"},
      {"zorvo://other?next=zorvo://auth/callback", "zorvo://other?next=zorvo://auth/callback",
       "next=zorvo://auth/callback", "zorvo://other"},
      // Spaces, double quotes, angle brackets and non-ASCII letters are escaped; a single quote is not.
      {"zorvo://auth/callback?name=J\xC3\xB6rg \"x\" <y>&q='z'",
       "zorvo://auth/callback?name=J%C3%B6rg%20%22x%22%20%3Cy%3E&q='z'", "name=J%C3%B6rg%20%22x%22%20%3Cy%3E&q='z'",
       "zorvo://auth/callback"},
      // Tabs and line breaks vanish wherever they stand; outer spaces are trimmed.
      {" \tzor\tvo://au\nth/call\r\nback?co\tde=1\n", "zorvo://auth/callback?code=1", "code=1",
       "zorvo://auth/callback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Url url = must_parse(c.input);
    EXPECT_EQ(url.href(), c.href);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.without_credentials_query_and_fragment(), c.display);
    EXPECT_EQ(url.scheme(), "zorvo");
    EXPECT_FALSE(url.is_special());
  }
}

TEST(UrlDeepLinks, HostOfTheSchemeKeepsItsCase) {
  const Url url = must_parse("zorvo://AUTH/callback");
  EXPECT_TRUE(url.has_host());
  EXPECT_EQ(url.hostname(), "AUTH");
  EXPECT_EQ(url.pathname(), "/callback");
}

TEST(UrlDeepLinks, RelativeTextIsNoAbsoluteUrl) {
  EXPECT_FALSE(Url::parse(""));
  EXPECT_FALSE(Url::parse("/auth/callback?code=1"));
  EXPECT_FALSE(Url::parse("auth/callback"));
}

TEST(UrlComponents, SpecialUrl) {
  const Url url = must_parse("HTTPS://us%65r:p@ss@Example.COM:8443/a/./b/../c?q=1#f");
  EXPECT_EQ(url.href(), "https://us%65r:p%40ss@example.com:8443/a/c?q=1#f");
  EXPECT_EQ(url.username(), "us%65r");
  EXPECT_EQ(url.password(), "p%40ss");
  EXPECT_EQ(url.hostname(), "example.com");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.host(), "example.com:8443");
  EXPECT_EQ(url.pathname(), "/a/c");
  EXPECT_EQ(url.fragment(), "f");
  EXPECT_EQ(url.without_credentials_query_and_fragment(), "https://example.com:8443/a/c");
  EXPECT_EQ(must_parse("https://example.com:443/").port(), std::nullopt);
}

TEST(UrlComponents, IllFormedUtf8ReadsAsReplacementCharacter) {
  EXPECT_EQ(must_parse("https://a/\xFF?\xC3").href(), "https://a/%EF%BF%BD?%EF%BF%BD");
  EXPECT_FALSE(Url::parse("https://\xFF/"));
}

TEST(UrlComponents, RelativeToBase) {
  const Url base = must_parse("https://app.example/app/page?x#y");
  EXPECT_EQ(must_parse("/auth/callback?code=1", &base).href(), "https://app.example/auth/callback?code=1");
  EXPECT_EQ(must_parse("?z", &base).href(), "https://app.example/app/page?z");
  EXPECT_EQ(must_parse("#z", &base).href(), "https://app.example/app/page?x#z");
  EXPECT_EQ(must_parse("", &base).href(), "https://app.example/app/page?x");
  EXPECT_EQ(must_parse("zorvo://auth/callback", &base).href(), "zorvo://auth/callback");
}

// Corners of the standard that no WPT entry covers and that fuzzing turned up.
TEST(UrlComponents, PathAndBaseCorners) {
  struct Case {
    const char* input;
    const char* base;
    std::optional<std::string_view> href;
  };
  const Case cases[] = {
      {"sc:/a/..", nullptr, "sc:/"},              // a final ".." leaves an empty segment
      {"sc://h/a/../..", nullptr, "sc://h/"},
      {"#f", "sc:/p?", "sc:/p?#f"},               // the base's empty query is kept
      {":x", "sc:", std::nullopt},                // "sc:" has an (empty) opaque path
      {"../../b", "file:///i:x/", "file:///b"},   // "i:x" is no drive letter
      {"../../b", "file:///i:/x/", "file:///i:/b"},
      {"sc:o ?q", nullptr, "sc:o%20?q"},          // the space before "?" survives a reparse
      {"https://h/^", nullptr, "https://h/%5E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base != nullptr) base = must_parse(c.base);
    const auto url = Url::parse(c.input, base ? &*base : nullptr);
    EXPECT_EQ(url ? std::optional(url->href()) : std::nullopt, c.href);
  }
}

TEST(UrlOrigin, SerialisedOrigins) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.com:8443/path?q#f", "https://example.com:8443"},
      {"https://example.com:443/", "https://example.com"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"blob:https://example.com:8443/uuid", "https://example.com:8443"},
      {"zorvo://auth/callback", "null"},
      {"data:text/plain,hi", "null"},
      {"file:///C:/notes.txt", "null"},
      {"blob:zorvo://auth/callback", "null"},
  };
  for (const auto& [input, origin] : cases) EXPECT_EQ(must_parse(input).origin(), origin) << input;
}

TEST(UrlOrigin, SameOriginComparesSchemeHostAndPort) {
  const Url app = must_parse("https://app.example/");
  EXPECT_TRUE(same_origin(app, must_parse("https://APP.example:443/login?x")));
  EXPECT_TRUE(same_origin(app, must_parse("blob:https://app.example/1234")));
  EXPECT_FALSE(same_origin(app, must_parse("http://app.example/")));
  EXPECT_FALSE(same_origin(app, must_parse("https://app.example:8443/")));
  EXPECT_FALSE(same_origin(app, must_parse("https://other.example/")));
  // An opaque origin is equal to no other, not even one from the same text.
  const Url link = must_parse("zorvo://auth/callback");
  EXPECT_FALSE(same_origin(link, must_parse("zorvo://auth/callback")));
  EXPECT_FALSE(same_origin(link, link));
}

// Plain ASCII domains never need ICU; where the system has none (Windows
// before 1903, Wine) only domains that need IDNA fail, and they fail to
// parse rather than come out unconverted.
TEST(UrlIdna, AsciiDomainsNeverNeedIcu) {
  EXPECT_EQ(must_parse("https://App.Zorvo.EXAMPLE/ü?ß").href(), "https://app.zorvo.example/%C3%BC?%C3%9F");
  EXPECT_EQ(must_parse("zorvo://auth/callback?code=ü").href(), "zorvo://auth/callback?code=%C3%BC");
  const auto unicode = Url::parse("https://Bücher.example/");
  const auto escaped = Url::parse("https://b%C3%BCcher.example/");
  const auto punycode = Url::parse("https://XN--bcher-kva.example/");
  if (zorvo::url::idna_available()) {
    for (const auto& url : {unicode, escaped, punycode}) {
      ASSERT_TRUE(url);
      EXPECT_EQ(url->hostname(), "xn--bcher-kva.example");
    }
  } else {
    EXPECT_FALSE(unicode);
    EXPECT_FALSE(escaped);
    EXPECT_FALSE(punycode);
  }
}

}  // namespace
