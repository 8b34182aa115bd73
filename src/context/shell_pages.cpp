#include "context/shell_pages.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

template <std::size_t N>
consteval std::array<std::uint8_t, N - 1> bytes_of(const char (&text)[N]) {
  std::array<std::uint8_t, N - 1> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<std::uint8_t>(text[i]);
  return bytes;
}

// No script of its own: a plain link is the retry, so the page works under
// any policy that lets it load.
constexpr auto page_lost = bytes_of(R"(<!doctype html>
<html lang="en">
<meta charset="utf-8">
<title>Zorvo</title>
<style>
  body { font: 16px/1.5 sans-serif; color: #222; background: #fafafa; margin: 0;
         display: flex; align-items: center; justify-content: center; min-height: 100vh; }
  main { max-width: 32em; text-align: center; padding: 2em; }
  h1 { font-size: 1.4em; font-weight: 600; }
  a { display: inline-block; margin-top: 1em; padding: .6em 1.6em; border-radius: 6px;
      background: #3358d4; color: #fff; text-decoration: none; font-weight: 600; }
  a:focus, a:hover { background: #2747b4; }
</style>
<main>
  <h1>Zorvo stopped working</h1>
  <p>The page stopped several times in a row, so it was not loaded again.</p>
  <a id="retry" role="button" href=")" ZORVO_WEB_ORIGIN R"(/">Try again</a>
</main>
</html>
)");

constexpr Asset pages[] = {
    {page_lost_path, page_lost, "text/html"},
};

}  // namespace

constinit const AssetTable shell_pages{pages, {}};

}  // namespace zorvo::context
