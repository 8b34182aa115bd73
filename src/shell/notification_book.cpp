/*
 * Keeps one record per page notification, holding its origin, document, tag, a closed flag, queued
 * events and at most one waiting listener. push hands each event to the waiting listener or queues
 * it, listen takes one queued event or waits, and a record is erased once it is closed and its
 * close has been handed over.
 */
#include "shell/notification_book.h"

#include <algorithm>

namespace zorvo::shell {

// Escapes the five markup-special characters, so "a<b" becomes "a&lt;b".
std::string markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

NotificationBook::Entry* NotificationBook::find(std::uint64_t id) {
  auto it = std::ranges::find(entries_, id, &Entry::id);
  return it == entries_.end() ? nullptr : &*it;
}

const NotificationBook::Entry* NotificationBook::find(std::uint64_t id) const {
  auto it = std::ranges::find(entries_, id, &Entry::id);
  return it == entries_.end() ? nullptr : &*it;
}

void NotificationBook::erase(std::uint64_t id) {
  auto it = std::ranges::find(entries_, id, &Entry::id);
  if (it != entries_.end()) entries_.erase(it);
}

void NotificationBook::push(Entry& entry, std::string_view event) {
  if (event == notification_close) entry.closed = true;
  // Without a listener, the event waits in the record's queue for the next listen call.
  if (!entry.listener) return entry.events.push_back(event);
  // A listener answers once, so it is taken out before it is called.
  const Listener listener = std::exchange(entry.listener, nullptr);
  // The record goes before the page hears: its handler may show another.
  if (entry.closed) erase(entry.id);
  listener(platform::Reply::resolve(std::string(event)));
}

NotificationBook::Opened NotificationBook::open(std::string_view origin, std::string_view document,
                                                std::string_view tag) {
  Opened opened{++last_id_, 0, 0};
  if (!tag.empty()) {
    // Only an open record with the same tag and origin is replaced, and an empty tag never
    // replaces.
    auto same = std::ranges::find_if(
        entries_, [&](const Entry& e) { return !e.closed && e.tag == tag && e.origin == origin; });
    if (same != entries_.end()) opened.replaces = same->id;
  }
  if (opened.replaces != 0) push(*find(opened.replaces), notification_close);
  // At the limit with nothing closed, the oldest open record is closed and reported as evicted so
  // the caller closes it on the desktop. The search runs again because push may already have
  // erased that record.
  if (entries_.size() >= limit) {
    auto oldest = std::ranges::find_if(entries_, &Entry::closed);
    if (oldest == entries_.end()) {
      opened.evicted = entries_.front().id;
      push(entries_.front(), notification_close);
    }
    // Answered with its close or never listened for: nothing waits on it.
    oldest = std::ranges::find_if(entries_, &Entry::closed);
    if (oldest != entries_.end()) entries_.erase(oldest);
  }
  entries_.push_back({opened.id, std::string(origin), std::string(document), std::string(tag), false, {}, {}});
  return opened;
}

void NotificationBook::forget(std::uint64_t id) { erase(id); }

bool NotificationBook::made_by(std::uint64_t id, std::string_view document) const {
  const Entry* entry = find(id);
  // An empty document never matches, so a call without one cannot cancel.
  return entry != nullptr && !entry->closed && !document.empty() && entry->document == document;
}

void NotificationBook::listen(std::uint64_t id, std::string_view document, Listener listener) {
  Entry* entry = find(id);
  if (entry == nullptr || document.empty() || entry->document != document)
    return listener(platform::Reply::resolve("null"));
  // A listener already waiting is answered with null and replaced.
  if (entry->listener) std::exchange(entry->listener, nullptr)(platform::Reply::resolve("null"));
  if (entry->events.empty()) {
    entry->listener = std::move(listener);
    return;
  }
  const std::string event(entry->events.front());
  entry->events.pop_front();
  if (entry->closed && entry->events.empty()) erase(id);
  listener(platform::Reply::resolve(event));
}

bool NotificationBook::deliver(std::uint64_t id, platform::NotificationEvent event) {
  Entry* entry = find(id);
  // Events for an unknown or closed record are dropped and reported as false.
  if (entry == nullptr || entry->closed) return false;
  push(*entry, event == platform::NotificationEvent::clicked ? notification_click : notification_close);
  return true;
}

bool NotificationBook::on_show(std::uint64_t id) const {
  const Entry* entry = find(id);
  return entry != nullptr && !entry->closed;
}


}  // namespace zorvo::shell
