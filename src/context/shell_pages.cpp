#include "context/shell_pages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zorvo/build_settings.h"

namespace zorvo::context {
namespace {

// The bytes of the texts one after the other, without their terminators.
template <std::size_t... N>
consteval std::array<std::uint8_t, (N + ...) - sizeof...(N)> joined(const char (&... texts)[N]) {
  std::array<std::uint8_t, (N + ...) - sizeof...(N)> bytes{};
  std::size_t at = 0;
  for (std::string_view text : {std::string_view(texts, N - 1)...})
    for (char c : text) bytes[at++] = static_cast<std::uint8_t>(c);
  return bytes;
}

// What every page of the shell starts with, up to its own style rules.
constexpr char page_start[] = R"(<!doctype html>
<html lang="en">
<meta charset="utf-8">
<title>Zorvo</title>
<style>
  body { font: 16px/1.5 sans-serif; color: #222; background: #fafafa; margin: 0;
         display: flex; align-items: center; justify-content: center; min-height: 100vh; }
  main { max-width: 32em; text-align: center; padding: 2em; }
  h1 { font-size: 1.4em; font-weight: 600; }
)";

// No script of its own: a plain link is the retry, so the page works under
// any policy that lets it load.
constexpr auto page_lost = joined(page_start, R"(  a { display: inline-block; margin-top: 1em; padding: .6em 1.6em; border-radius: 6px;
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

// The shell's pages for a service it cannot reach. The shell tries again by
// itself; the button asks for a try at once, the one thing the page calls.
// Nothing on them lets the user go on without the service, or without a
// secure connection to it.
constexpr char unreachable_style[] = R"(  button { margin-top: 1em; padding: .6em 1.6em; border: 0; border-radius: 6px; font: inherit;
           background: #3358d4; color: #fff; font-weight: 600; cursor: pointer; }
  button:focus, button:hover { background: #2747b4; }
</style>
<main>
  <h1>)";
constexpr char unreachable_middle[] = "</h1>\n  <p>";
constexpr char unreachable_tail[] = R"(</p>
  <p>Zorvo tries again by itself and opens as soon as the service answers.</p>
  <button id="retry" type="button" autofocus>Try again</button>
</main>
<script>
  document.getElementById("retry").addEventListener("click", () => {
    window.zorvoBridge.invoke("try_again").catch(() => {});
  });
</script>
</html>
)";

constexpr auto cannot_reach =
    joined(page_start, unreachable_style, "Zorvo cannot reach the service", unreachable_middle,
           "Check that this computer is connected to the internet. The service may also be down for a moment.",
           unreachable_tail);
constexpr auto not_secure =
    joined(page_start, unreachable_style, "The connection is not secure", unreachable_middle,
           "Zorvo cannot reach the service: the connection to it could not be made secure, so nothing was sent "
           "or loaded. This can happen on a network that intercepts connections.",
           unreachable_tail);

constexpr Asset pages[] = {
    {page_lost_path, page_lost, "text/html"},
    {cannot_reach_path, cannot_reach, "text/html"},
    {not_secure_path, not_secure, "text/html"},
};

}  // namespace

constinit const AssetTable shell_pages{pages, {}};

}  // namespace zorvo::context
