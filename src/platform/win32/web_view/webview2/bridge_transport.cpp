#include "platform/win32/web_view/webview2/bridge_transport.h"

#include <string_view>

namespace zorvo::win32::webview2 {
namespace {

// Runs before any of the document's own scripts, so everything it relies
// on is taken now: a page that later replaces postMessage, String, the
// MessageEvent getters or Function.prototype.call changes nothing here.
// Replies are matched by id in an object without a prototype; a reply must
// be a trusted event (isTrusted is an unforgeable own property), so a page
// dispatching its own cannot answer a call.
// Replies arrive asynchronously, so one owed to the document a frame has
// just replaced can reach the new one: each document counts its ids from a
// random start, below 2^52 so that the count stays a safe integer (what
// the host's parser takes) for more calls than a document can make.
// The message carries no origin: the host takes it from the sender's
// address. A document of an opaque origin (a sandboxed frame) may have an
// address whose origin is a real one, so it marks its calls as opaque, and
// its page loses chrome.webview, where the runtime lets the transport take
// it away, so that the page cannot post calls without the mark.
// A bridge function kept from a document that is no longer in its frame
// (its defaultView gone) refuses at once: such a document cannot post.
// The command name's code units go as a plain array of numbers, which the
// message's JSON carries unchanged, lone surrogates and NULs included.
constexpr std::string_view transport_head = R"js((function (bridge, gone) {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const apply = Reflect.apply;
  const text = String;
  const slice = Array.prototype.slice;
  const post = webview.postMessage;
  const listen = webview.addEventListener;
  const dataOf = Object.getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  const waiting = Object.create(null);
  const own = document;
  const viewOf = Object.getOwnPropertyDescriptor(Document.prototype, 'defaultView').get;
  const opaque = window.origin === 'null';
  if (opaque) {
    try {
      delete window.chrome.webview;
    } catch (error) {
      // Kept by the runtime: the page can post as its address.
    }
  }
  const draw = crypto.getRandomValues(new Uint32Array(2));
  let next = (draw[0] & 0xfffff) * 0x100000000 + draw[1];
  apply(listen, webview, ['message', (event) => {
    if (event.isTrusted !== true) return;
    const data = apply(dataOf, event, []);
    if (data === null || typeof data !== 'object' || typeof data.id !== 'number' ||
        typeof data.ok !== 'boolean' || typeof data.body !== 'string') return;
    const reply = waiting[data.id];
    if (reply === undefined) return;
    delete waiting[data.id];
    reply(data.ok, data.body);
  }]);
  bridge((command, args, reply) => {
    if (apply(viewOf, own, []) === null) return reply(false, gone);
    const id = next++;
    waiting[id] = reply;
    try {
      const call = {id: id, command: apply(slice, command, []), args: text(args)};
      if (opaque) call.opaque = true;
      apply(post, webview, [call]);
    } catch (error) {
      delete waiting[id];
      reply(false, text(error));
    }
  });
})()js";

}  // namespace

std::string document_script(const platform::PageSetup& page) {
  std::string script(transport_head);
  script += page.bridge_script;
  // The text has no quote or backslash to escape.
  script += ", '";
  script += platform::document_gone_text;
  script += "');\n";
  for (std::string_view init : page.init_scripts) {
    script += ";\n";
    script += init;
    script += "\n";
  }
  return script;
}

}  // namespace zorvo::win32::webview2
