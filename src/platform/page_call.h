// What passes between a page and the shell, and what a backend must report
// about it. The rules live in the shell; a backend carries messages and
// reports what its engine knows, never what a page claims.
//
// The page bridge. The shell hands the backend a bridge script
// (PageSetup::bridge_script): the text of a JavaScript function. In every
// document of the page's own world, before the shell's other scripts and
// before any of the document's own, the backend calls it with one argument,
// its transport:
//
//     send(command, args, reply)
//
// `command` is the command name's UTF-16 code units, a Uint16Array, so that
// no conversion to text on the way can cut the name at a NUL or mend a lone
// surrogate; the backend hands the shell all of them, in the form of
// base::utf8_of_units. `args` is JSON text, a string. `reply(ok, body)` must be
// called exactly once, later, with the PageCall's Reply (`ok` true: `body` is
// JSON text; false: the rejection text; a transport failure is a rejection
// with the transport's own text). `send` is bound to the document it was
// handed to and must not be reachable or replaceable by the page (a native
// function kept in a closure). Each `send` becomes one PageCall that names
// the document as the engine knows it at the moment of the call.
//
// Navigation. Every navigation the engine is about to perform in a window,
// whoever asked for it, is reported to EventSink::on_navigation, which
// answers allow or refuse, and for a refused commit how to take it back; requests for a new window or tab go to
// EventSink::on_new_window, and a backend never opens a window of its own
// for them. The shell opens whatever goes to the default browser itself.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zorvo::platform {

struct Reply {
  bool ok = false;
  // JSON text when ok; otherwise the rejection text (plain, not JSON).
  std::string body;

  static Reply resolve(std::string json) { return {true, std::move(json)}; }
  static Reply reject(std::string text) { return {false, std::move(text)}; }
};

struct PageCall {
  // "plugin:window|title" or an own command name: every unit the page sent,
  // in UTF-8 that keeps lone surrogates (base/utf16.h).
  std::string command;
  std::string args = "{}";   // JSON text as the page sent it
  std::string window_label;
  std::string webview_label;
  // The calling document's security origin as the engine computes it,
  // serialised ("https://host:port", "zorvo-shell://localhost"; "null" for
  // an opaque origin: a sandboxed frame, data:, a srcdoc of a sandboxed
  // frame). An engine that only tells the document's URL reports that URL
  // when the document cannot have an opaque origin, and "null" otherwise.
  std::string origin;
  // Answers the page; must be called exactly once, on the main thread.
  std::function<void(Reply)> respond;
  // Names the calling document as the engine knows it, for the run: two
  // calls carry the same text exactly when the same document made them
  // (the document, not its frame: a frame that shows another document
  // makes calls of another name). Empty when the backend cannot tell, and
  // then the call stands for no document at all.
  std::string document = {};
  // False when the `send` that made the call belongs to a document its frame
  // no longer holds (replaced by another, with or without script, or the
  // frame removed); `origin` is then meaningless. Checked at call time.
  bool current = true;
};

// The rejection of a call whose document is gone (PageCall::current false),
// also for a transport that finds so itself and never posts the call.
inline constexpr std::string_view document_gone_text = "the calling document is gone";

// Which document a navigation replaces.
enum class NavigationFrame {
  top,      // the window's top-level document
  sub,      // a frame's document
  unknown,  // the engine cannot tell yet (see NavigationRequest::frame)
};

struct NavigationRequest {
  std::string target;  // the URL about to be loaded, serialised
  // A backend whose engine cannot tell the frame when a navigation starts
  // reports it as unknown then, and once more as top as soon as the engine
  // tells that it is the top-level document's: before that document
  // commits, or, where the engine gives no earlier hook, at the commit.
  NavigationFrame frame = NavigationFrame::unknown;
  // The engine credits the navigation to a user's click or key press.
  bool user_gesture = false;
  // The target was reached by a redirect of an earlier request.
  bool redirect = false;
  // Reported at the commit (also of an engine's error page for a load that
  // failed): the document is already shown, and a refusal takes the window
  // back (NavigationAnswer).
  bool committed = false;
  // The shell itself asked for this load (the window's start page, the
  // page in place of a lost one), not a page or the user. Worked out by the
  // shell from what it asked the window to load; a backend leaves it false.
  bool by_shell = false;
};

enum class NavigationVerdict { allow, refuse };

// What a backend does with a navigation it reported.
struct NavigationAnswer {
  NavigationVerdict verdict = NavigationVerdict::refuse;
  // Only for a refused commit, whose document is shown already: the backend
  // takes the window back, to the document before where its engine can go
  // back, else by loading `reload` when it is not empty.
  std::string reload;

  friend bool operator==(const NavigationAnswer& answer, NavigationVerdict verdict) {
    return answer.verdict == verdict;
  }
};

struct NewWindowRequest {
  std::string target;  // the URL the new window would load, serialised
  // The security origin of the document that asked, as for a PageCall;
  // empty when the engine does not tell which document asked.
  std::string requester_origin;
  bool user_gesture = false;
};

}  // namespace zorvo::platform
