// Parsing throughput over every input of the WPT URL data, with its base.
// bench/url/compare-node.sh runs the same loop in node for comparison.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using zorvo::url::Url;

struct Entry {
  std::string input;
  std::optional<std::string> base;
  bool failure;
};

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::ifstream in(std::string(ZORVO_WPT_URL_DIR) + "/urltestdata.json");
    std::vector<Entry> loaded;
    for (const auto& e : nlohmann::json::parse(in)) {
      if (!e.is_object()) continue;
      loaded.push_back({e.at("input"), e.at("base").is_null() ? std::nullopt : std::optional(e.at("base")),
                        e.value("failure", false)});
    }
    return loaded;
  }();
  return all;
}

size_t total_bytes(bool successes_only) {
  size_t bytes = 0;
  for (const Entry& e : entries()) {
    if (successes_only && e.failure) continue;
    bytes += e.input.size() + (e.base ? e.base->size() : 0);
  }
  return bytes;
}

// As `new URL(input, base)` does: the base is text, parsed on every call.
void run(benchmark::State& state, bool successes_only) {
  int64_t urls = 0;
  for (auto _ : state) {
    for (const Entry& e : entries()) {
      if (successes_only && e.failure) continue;
      std::optional<Url> base;
      if (e.base) base = Url::parse(*e.base);
      auto url = Url::parse(e.input, base ? &*base : nullptr);
      benchmark::DoNotOptimize(url);
      ++urls;
    }
  }
  state.SetItemsProcessed(urls);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total_bytes(successes_only)));
}

void BM_ParseAllWptInputs(benchmark::State& state) { run(state, false); }
void BM_ParseSuccessfulWptInputs(benchmark::State& state) { run(state, true); }

// The parsed base is reused, as the program does with its one web origin.
void BM_ParseAllWptInputsParsedBase(benchmark::State& state) {
  std::vector<std::optional<Url>> bases;
  for (const Entry& e : entries()) bases.push_back(e.base ? Url::parse(*e.base) : std::nullopt);
  int64_t urls = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < entries().size(); ++i) {
      auto url = Url::parse(entries()[i].input, bases[i] ? &*bases[i] : nullptr);
      benchmark::DoNotOptimize(url);
      ++urls;
    }
  }
  state.SetItemsProcessed(urls);
}

}  // namespace

BENCHMARK(BM_ParseAllWptInputs);
BENCHMARK(BM_ParseSuccessfulWptInputs);
BENCHMARK(BM_ParseAllWptInputsParsedBase);
