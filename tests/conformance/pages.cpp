#include "pages.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zorvo::conformance {
namespace {

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view html = "text/html";

const context::Asset table[] = {
    {"index.html", bytes("<!doctype html><title>index</title><p>index"), html},
    {"second.html", bytes("<!doctype html><title>second</title><p>second"), html},
    // Each frame names itself; the origin must come from the engine. The
    // top document first tries to take the bridge's place and to speak for
    // another origin.
    {"frames.html", bytes(R"(<!doctype html><script>
  try { window.zorvoBridge = null; } catch (_) {}
  try { delete window.zorvoBridge; } catch (_) {}
  zorvoBridge.invoke('whoami', { frame: 'top', origin: 'https://forged.example' });
</script>
<iframe sandbox="allow-scripts" srcdoc="<script>zorvoBridge.invoke('whoami', {frame: 'sandboxed srcdoc'})</script>"></iframe>
<iframe srcdoc="<script>zorvoBridge.invoke('whoami', {frame: 'srcdoc'})</script>"></iframe>
<iframe src="data:text/html,<script>zorvoBridge.invoke('whoami', {frame: 'data'})</script>"></iframe>
<iframe sandbox="allow-scripts" src="scripted.html?sandboxed"></iframe>
<iframe src="scripted.html"></iframe>)"),
     html},
    {"scripted.html", bytes("<!doctype html><script>zorvoBridge.invoke('whoami', {frame: location.href})</script>"),
     html},
    // A frame's bridge function, kept by the parent, then the frame moved
    // on in each of these ways before the kept function is called; the
    // page tells how each call ended.
    {"stale.html", bytes(R"(<!doctype html><body><script>
  const moves = {
    'to a page with script': (f) => { f.src = 'scripted.html?moved'; },
    'to a page without script': (f) => { f.src = 'second.html'; },
    'sandboxed, to a page with script': (f) => { f.sandbox = ''; f.src = 'scripted.html?kept'; },
    'sandboxed with scripts, to a page with script': (f) => { f.sandbox = 'allow-scripts'; f.src = 'scripted.html?sandboxed-moved'; },
    'to about:blank': (f) => { f.src = 'about:blank'; },
  };
  (async () => {
    const outcomes = {};
    for (const [move, how] of Object.entries(moves).concat([['removed', null]])) {
      const frame = document.createElement('iframe');
      frame.src = 'second.html?first';
      await new Promise((loaded) => { frame.onload = loaded; document.body.append(frame); });
      const kept = frame.contentWindow.zorvoBridge.invoke;
      if (how) await new Promise((loaded) => { frame.onload = loaded; how(frame); });
      else frame.remove();
      outcomes[move] = await kept('kept', move).then(() => 'resolved', (e) => 'refused: ' + e);
    }
    zorvoBridge.invoke('done', outcomes);
  })();
</script>)"),
     html},
    {"order.html", bytes(R"(<!doctype html><script>zorvoBridge.invoke('order', window.order)</script>
<iframe srcdoc="<script>zorvoBridge.invoke('order', window.order)</script>"></iframe>
<iframe src="data:text/html,<script>zorvoBridge.invoke('order', window.order)</script>"></iframe>)"),
     html},
    {"kept.html", bytes(R"(<!doctype html><script>
  window.kept = String(Math.random());
  zorvoBridge.invoke('loaded', window.kept);
</script>)"),
     html},
    // Command names that no conversion to text may cut or mend, each call
    // numbered by its arguments, then one that says all were made.
    {"names.html", bytes(R"(<!doctype html><script>
  const names = ['open_login_in_browser\u0000x', 'plugin:notification|notify\uDC00', '\uD800', '\uDE00\uD83D',
                 'x\uD83D\uDE00', 'Z\u00FCrich \u2603', '', '\u0000'];
  names.forEach((name, i) => zorvoBridge.invoke(name, i));
  zorvoBridge.invoke('names sent', names.length);
</script>)"),
     html},
};

}  // namespace

const context::AssetTable pages{table, {}};

}  // namespace zorvo::conformance
