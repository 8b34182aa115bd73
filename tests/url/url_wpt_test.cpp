// Runs the web-platform-tests URL data (tests/data/wpt-url) through the parser.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "url/url.h"

namespace {

using nlohmann::json;
using zorvo::url::Url;

std::string read_data_file(const std::string& name) {
  std::ifstream in(std::string(ZORVO_WPT_URL_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A browser hands its parser a USVString: a lone surrogate in the JavaScript
// string has become U+FFFD before parsing starts. UTF-8 cannot carry a lone
// surrogate at all, so this does the same conversion on the JSON escapes; the
// entries that test lone surrogates then test what this parser receives.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto escape_at = [&text](size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  const auto is_high = [](int u) { return u >= 0xd800 && u <= 0xdbff; };
  const auto is_low = [](int u) { return u >= 0xdc00 && u <= 0xdfff; };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const int unit = escape_at(i);
    if (is_high(unit) && is_low(escape_at(i + 6))) {
      out.append(text, i, 12);
      i += 12;
    } else if (is_high(unit) || is_low(unit)) {
      out += "\\uFFFD";
      i += 6;
    } else {
      out.append(text, i, 2);  // any escape, so that "\\u" stays a backslash and a "u"
      i += 2;
    }
  }
  return out;
}

// Whether the text holds what can send a domain through IDNA: a non-ASCII
// byte, a percent sign or an "xn--" label.
bool may_need_idna(const std::string& text) {
  std::string lower;
  for (char c : text) {
    if (c == '%' || static_cast<unsigned char>(c) >= 0x80) return true;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower.find("xn--") != std::string::npos;
}

// Entries that failed to parse only because the system has no IDNA.
int entries_without_idna = 0;

void expect_entry(const json& entry) {
  const std::string input = entry.at("input");
  SCOPED_TRACE("input " + entry.at("input").dump() + " base " + entry.at("base").dump());
  std::optional<Url> base;
  if (!entry.at("base").is_null()) {
    base = Url::parse(entry.at("base").get<std::string>());
    if (!base && !zorvo::url::idna_available() && may_need_idna(entry.at("base"))) {
      ++entries_without_idna;
      return;
    }
    ASSERT_TRUE(base) << "the base does not parse";
  }
  const auto url = Url::parse(input, base ? &*base : nullptr);
  if (entry.value("failure", false)) {
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  // Without ICU (Windows before 1903, Wine) a domain that needs IDNA fails to
  // parse; everything else must come out as everywhere.
  if (!url && !zorvo::url::idna_available() && may_need_idna(input)) {
    ++entries_without_idna;
    return;
  }
  ASSERT_TRUE(url) << "failed to parse";
  const auto port = url->port();
  const std::pair<const char*, std::string> actual[] = {
      {"href", std::string(url->href())},
      {"protocol", std::string(url->protocol())},
      {"username", std::string(url->username())},
      {"password", std::string(url->password())},
      {"host", std::string(url->host())},
      {"hostname", std::string(url->hostname())},
      {"port", port ? std::to_string(*port) : ""},
      {"pathname", std::string(url->pathname())},
      {"search", std::string(url->search())},
      {"hash", std::string(url->hash())},
      {"origin", url->origin()},
  };
  for (const auto& [name, value] : actual) {
    if (entry.contains(name)) {
      EXPECT_EQ(value, entry.at(name).get<std::string>()) << name;
    }
  }
}

void expect_all_entries(const std::string& text) {
  const json entries = json::parse(text);
  ASSERT_TRUE(entries.is_array());
  int tests = 0;
  for (const json& entry : entries) {
    if (!entry.is_object()) continue;  // a comment
    expect_entry(entry);
    ++tests;
  }
  EXPECT_GT(tests, 0);
}

TEST(WptUrlTestData, EveryEntry) {
  expect_all_entries(read_data_file("urltestdata.json"));
  if (entries_without_idna > 0) {
    std::cout << entries_without_idna << " entries need IDNA, which this system lacks\n";
  }
}

TEST(WptUrlTestData, JavaScriptOnlyEntriesAsUsvStrings) {
  expect_all_entries(replace_lone_surrogate_escapes(read_data_file("urltestdata-javascript-only.json")));
}

// The UTF-8 column of the percent-encoding data, in a query and a fragment.
TEST(WptPercentEncoding, Utf8QueryAndFragment) {
  const json entries = json::parse(read_data_file("percent-encoding.json"));
  for (const json& entry : entries) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input");
    const std::string expected = entry.at("output").at("utf-8");
    SCOPED_TRACE("input " + entry.at("input").dump());
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->query(), expected);
    EXPECT_EQ(url->fragment(), expected);
  }
}

}  // namespace
