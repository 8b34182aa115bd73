// Makes this program the current user's handler for links of a URL scheme:
// a desktop entry `<identifier>.desktop` that starts the program with the
// link as its one argument, and the scheme's default in the user's
// mimeapps.list. Where the system's entry of that name (the installed
// package's) already starts this program for the scheme, it is the one the
// desktop uses: nothing is written beside it, and an entry this program
// wrote in the user's applications directory earlier goes. Otherwise the
// user's entry is written, complete as the installed one. Both are written
// anew at every start, so a moved program file is registered at its new
// place. Each is replaced whole, never written through a symbolic link; a
// plain file keeps its mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "context/shell_config.h"

namespace zorvo::freedesktop {

// The program's window class (X11) and application id (Wayland), by which
// the desktop matches its windows to the desktop entry.
inline constexpr std::string_view window_class = "zorvo-desktop";

// Registers the running program file in the XDG user directories. A program
// path that is not UTF-8 cannot be named in a desktop entry: that is told on
// standard error, nothing is written, and it is no failure, because the
// program runs well without its links.
Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config);

// The same with the program file and the directories given: the desktop
// entry goes to `<data_dir>/applications`, the default to
// `<config_dir>/mimeapps.list`; installed entries are looked for in
// `<system_data_dirs>/applications`, in order.
Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config, const std::string& program,
                           const std::string& data_dir, const std::string& config_dir,
                           const std::vector<std::string>& system_data_dirs);

// The Exec value that starts `program` with one link: the path quoted for
// the desktop entry's command line, then "%u". The key file's own escaping
// is applied on writing.
std::string exec_command(std::string_view program);

// `mimeapps` with `mime_type` mapped to `desktop_id` in its
// [Default Applications] section, ahead of the handlers listed there already;
// every other line stays as it was.
std::string with_default_application(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_id);

}  // namespace zorvo::freedesktop
