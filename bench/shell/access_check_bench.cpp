// The grant check on the page-call path, for admitted and refused calls from
// a local page and from the web app's origin.
//
// `--iterations=N` runs every case exactly N times instead of timing it, so
// that count-instructions.sh can divide an instruction count by N.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "context/capabilities.h"
#include "shell/access_check.h"
#include "shell/shell_origin.h"
#include "zorvo/build_settings.h"

namespace {

using namespace zorvo;

const platform::AssetOrigin& asset = shell::shell_origin;
const url::Url local_page = *url::Url::parse("zorvo-shell://localhost/index.html");
const url::Url web_page = *url::Url::parse(std::string(build::web_origin) + "/");
const url::Url other_page = *url::Url::parse("https://evil.example/");

struct Case {
  const char* name;
  std::string_view command;
  const url::Url* page;
  bool admitted;
};

const Case cases[] = {
    {"CheckAllowedLocal", "plugin:window|title", &local_page, true},
    {"CheckRefusedLocal", "plugin:window|close", &local_page, false},
    {"CheckAllowedRemote", "open_login_in_browser", &web_page, true},
    {"CheckRefusedRemote", "plugin:window|title", &web_page, false},
    // The web origin's entry comes after the local one.
    {"CheckAllowedRemoteSecondEntry", "plugin:opener|open_url", &web_page, true},
    {"CheckRefusedOtherOrigin", "plugin:opener|open_url", &other_page, false},
    {"CheckRefusedUnknown", "plugin:nosuch|thing", &web_page, false},
};

// Kept out of line so that an instruction count can be collected for it alone.
[[gnu::noinline]] void run_case(benchmark::State& state, const Case& c) {
  const shell::Caller caller{"main", "main", shell::classify_origin(c.page, asset)};
  for (auto _ : state) {
    auto admitted = shell::check(context::grant_table, c.command, caller);
    benchmark::DoNotOptimize(admitted);
    if (admitted.has_value() != c.admitted) state.SkipWithError("unexpected answer");
  }
}

// What a page call costs before the check: parsing the caller's document URL.
void BM_ClassifyCallerOrigin(benchmark::State& state) {
  const std::string document = std::string(build::web_origin) + "/settings/profile?tab=1";
  for (auto _ : state) {
    auto parsed = url::Url::parse(document);
    auto origin = shell::classify_origin(parsed ? &*parsed : nullptr, asset);
    benchmark::DoNotOptimize(origin);
  }
}

// Takes `--iterations=N` out of the arguments; 0 when absent.
benchmark::IterationCount take_iterations(int& argc, char** argv) {
  constexpr std::string_view flag = "--iterations=";
  benchmark::IterationCount iterations = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(flag)) {
      arg.remove_prefix(flag.size());
      std::from_chars(arg.data(), arg.data() + arg.size(), iterations);
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::copy(rest.begin(), rest.end(), argv);
  argc = static_cast<int>(rest.size());
  return iterations;
}

}  // namespace

int main(int argc, char** argv) {
  const benchmark::IterationCount iterations = take_iterations(argc, argv);
  for (const Case& c : cases) {
    auto* registered = benchmark::RegisterBenchmark((std::string("BM_") + c.name).c_str(), run_case, c);
    if (iterations > 0) registered->Iterations(iterations);
  }
  auto* classify = benchmark::RegisterBenchmark("BM_ClassifyCallerOrigin", BM_ClassifyCallerOrigin);
  if (iterations > 0) classify->Iterations(iterations);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
