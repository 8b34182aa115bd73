// The grant check on the page-call path, for an admitted and a refused call.
#include <benchmark/benchmark.h>

#include "context/capabilities.h"
#include "shell/access_check.h"
#include "zorvo/build_settings.h"

namespace {

using namespace zorvo;

const url::Url asset = *url::Url::parse("zorvo-shell://localhost");
const url::Url local_page = *url::Url::parse("zorvo-shell://localhost/index.html");
const url::Url web_page = *url::Url::parse(std::string(build::web_origin) + "/");

void check_call(benchmark::State& state, std::string_view command, const url::Url& page, bool expected) {
  const shell::Caller caller{"main", "main", shell::classify_origin(&page, asset)};
  for (auto _ : state) {
    auto admitted = shell::check(context::grant_table, command, caller);
    benchmark::DoNotOptimize(admitted);
    if (admitted.has_value() != expected) state.SkipWithError("unexpected answer");
  }
}

void BM_CheckAllowedLocal(benchmark::State& s) { check_call(s, "plugin:window|title", local_page, true); }
void BM_CheckRefusedLocal(benchmark::State& s) { check_call(s, "plugin:window|close", local_page, false); }
void BM_CheckAllowedRemote(benchmark::State& s) { check_call(s, "open_login_in_browser", web_page, true); }
void BM_CheckRefusedRemote(benchmark::State& s) { check_call(s, "plugin:window|title", web_page, false); }

// What a page call costs before the check: parsing the caller's document URL.
void BM_ClassifyCallerOrigin(benchmark::State& state) {
  const std::string document = std::string(build::web_origin) + "/settings/profile?tab=1";
  for (auto _ : state) {
    auto parsed = url::Url::parse(document);
    auto origin = shell::classify_origin(parsed ? &*parsed : nullptr, asset);
    benchmark::DoNotOptimize(origin);
  }
}

BENCHMARK(BM_CheckAllowedLocal);
BENCHMARK(BM_CheckRefusedLocal);
BENCHMARK(BM_CheckAllowedRemote);
BENCHMARK(BM_CheckRefusedRemote);
BENCHMARK(BM_ClassifyCallerOrigin);

}  // namespace

BENCHMARK_MAIN();
