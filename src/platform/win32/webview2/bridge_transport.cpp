#include "platform/win32/webview2/bridge_transport.h"

#include <string_view>

namespace zorvo::win32::webview2 {
namespace {

// Runs before any of the document's own scripts, so everything it relies
// on is taken now: a page that later replaces postMessage, String, the
// MessageEvent getters or Function.prototype.call changes nothing here.
// Replies are matched by id in an object without a prototype; a reply must
// be a trusted event (isTrusted is an unforgeable own property), so a page
// dispatching its own cannot answer a call.
// The message carries no origin: the host takes it from the sender.
constexpr std::string_view transport_head = R"js((function (bridge) {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const apply = Reflect.apply;
  const text = String;
  const post = webview.postMessage;
  const listen = webview.addEventListener;
  const dataOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  const waiting = Object.create(null);
  let next = 0;
  apply(listen, webview, ['message', (event) => {
    if (event.isTrusted !== true) return;
    const data = apply(dataOf, event, []);
    if (data === null || typeof data !== 'object' || typeof data.id !== 'number') return;
    const reply = waiting[data.id];
    if (reply === undefined) return;
    delete waiting[data.id];
    reply(data.ok === true, text(data.body));
  }]);
  bridge((command, args, reply) => {
    const id = next++;
    waiting[id] = reply;
    try {
      apply(post, webview, [{id: id, command: text(command), args: text(args)}]);
    } catch (error) {
      delete waiting[id];
      reply(false, text(error));
    }
  });
})()js";
constexpr std::string_view transport_tail = ");\n";

}  // namespace

std::string document_script(const platform::PageSetup& page) {
  std::string script(transport_head);
  script += page.bridge_script;
  script += transport_tail;
  for (std::string_view init : page.init_scripts) {
    script += ";\n";
    script += init;
    script += "\n";
  }
  return script;
}

}  // namespace zorvo::win32::webview2
