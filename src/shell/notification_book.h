// The notifications a run has on show, and which page hears of each.
//
// A page's notification gets an id when it is made, and the page learns it
// once the desktop has it on show. The document that made it then asks for
// its next event with a call that the book answers once the event is
// there. Only that document is heard: not another of the same origin (a
// frame, or the page the window went on to), even one that guesses the id;
// so a click reaches exactly that document through its own bridge, and a
// document that has gone since hears nothing. A notification shown with
// the tag of an earlier one of the same origin takes that one's place, and
// the earlier one is closed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/page_call.h"

namespace zorvo::shell {

// The texts a page's listener receives for each event.
inline constexpr std::string_view notification_click = "\"click\"";
inline constexpr std::string_view notification_close = "\"close\"";

// `text` with &, <, >, ' and " written as entities, so that a service that
// reads markup in it shows it as it is.
std::string markup_escaped(std::string_view text);

class NotificationBook {
 public:
  using Listener = std::function<void(platform::Reply)>;

  // So many stay on record; beyond that the oldest is dropped, closed first.
  static constexpr std::size_t limit = 128;

  struct Opened {
    std::uint64_t id;
    std::uint64_t replaces;  // the one of the same origin and tag still on show, or 0
    std::uint64_t evicted;   // one on show dropped to stay within the limit, or 0
  };
  // Records a new notification of `document` (PageCall::document; empty:
  // no document listens to it); a replaced or evicted one is closed here
  // (its page hears "close"), and the caller withdraws the evicted one.
  Opened open(std::string_view origin, std::string_view document, std::string_view tag);
  // It never reached the desktop.
  void forget(std::uint64_t id);

  // The next event of `id` goes to `listener`, now when one is waiting. A
  // listener already waiting for it is answered with null; so is one for an
  // id unknown or of another document.
  void listen(std::uint64_t id, std::string_view document, Listener listener);

  // The event reaches the page; a close also ends the record. False when
  // the id is not on show (already closed, or unknown).
  bool deliver(std::uint64_t id, platform::NotificationEvent event);
  bool on_show(std::uint64_t id) const;
  // On show, and made by `document`.
  bool made_by(std::uint64_t id, std::string_view document) const;

 private:
  struct Entry {
    std::uint64_t id;
    std::string origin;
    std::string document;
    std::string tag;
    bool closed = false;
    std::deque<std::string_view> events;  // not yet taken by a listener
    Listener listener;
  };
  Entry* find(std::uint64_t id);
  const Entry* find(std::uint64_t id) const;
  void push(Entry& entry, std::string_view event);
  void erase(std::uint64_t id);

  std::deque<Entry> entries_;  // oldest first
  std::uint64_t last_id_ = 0;
};

}  // namespace zorvo::shell
