// The messages the web-process extension and the UI process exchange for the
// page bridge. Both sides include this header, so the names and GVariant
// formats cannot drift apart.
#pragma once

namespace zorvo::gtk::bridge {

// UI process -> extension, once at start-up: the shell's bridge script.
inline constexpr char setup_format[] = "(s)";

// Extension -> view: (the command name's UTF-16 code units, args as JSON
// text, the calling document's security origin, whether that document is
// still its frame's current one, the document's name: unique among the
// documents of every web process of the run).
inline constexpr char invoke_message[] = "zorvo-bridge.invoke";
inline constexpr char invoke_format[] = "(aqssbs)";
// The same as a format string that takes the units as a GVariant.
inline constexpr char invoke_values[] = "(@aqssbs)";

// View -> extension, the reply to an invoke: (ok, JSON text or rejection text).
inline constexpr char reply_message[] = "zorvo-bridge.reply";
inline constexpr char reply_format[] = "(bs)";

// Extension -> view, no reply: (the address a click or a submission in the
// top-level document is about to load).
inline constexpr char top_navigation_message[] = "zorvo-bridge.top-navigation";
inline constexpr char top_navigation_format[] = "(s)";

}  // namespace zorvo::gtk::bridge
