#include "platform/freedesktop/scheme_desktop_entry.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/freedesktop/glib.h"

namespace zorvo::freedesktop {
namespace {

constexpr std::string_view defaults_header = "[Default Applications]";

using KeyFile = std::unique_ptr<GKeyFile, decltype(&g_key_file_unref)>;

// Through a new file in the same folder renamed over `path`, so a reader
// never sees half of it and nothing is ever written through a symbolic
// link: a link at the path is itself replaced, and the file it points at,
// whoever put it there, stays as it is. A plain file keeps its mode.
Status write_atomically(const std::string& path, const std::string& text) {
  struct stat old {};
  const bool plain = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // Created no more open than the old file, whatever the umask leaves.
  const int mode = plain ? int(old.st_mode & 07777) : 0666;
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, mode, &error))
    return glib_error("cannot write " + path, error);
  if (plain && chmod(path.c_str(), mode_t(mode)) != 0)
    return Error{"cannot keep the mode of " + path + ": " + g_strerror(errno)};
  return {};
}

bool is_plain_file(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The lines of `text`, each with its own line ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

// The key of a "key=value" line; nothing for other lines.
std::optional<std::string_view> key_of(std::string_view line) {
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, equals));
}

std::string_view ending_of(std::string_view line) {
  if (line.ends_with("\r\n")) return "\r\n";
  if (line.ends_with("\n")) return "\n";
  return "";
}

// What the installed entry says besides the program's path: the entry
// written here stands in for it where there is none, and must tell the
// desktop the same.
constexpr char entry_comment[] = "Zorvo on the desktop";
constexpr char entry_categories[] = "Network;";

std::string entry_text(std::string_view scheme, const context::ShellConfig& config, const std::string& program) {
  KeyFile entry(g_key_file_new(), g_key_file_unref);
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  std::string identifier(config.identifier);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME,
                        std::string(config.displayName.value_or(config.identifier)).c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_COMMENT, entry_comment);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec_command(program).c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_ICON, identifier.c_str());
  g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, entry_categories);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                        ("x-scheme-handler/" + std::string(scheme) + ";").c_str());
  // Without these the desktop hands a launch no startup id or token, and
  // cannot tell that the window is this application's.
  g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_STARTUP_NOTIFY, TRUE);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS, std::string(window_class).c_str());
  gsize size = 0;
  g_autofree gchar* text = g_key_file_to_data(entry.get(), &size, nullptr);
  return std::string(text, size);
}

Status write_desktop_entry(const std::string& wanted, const std::string& path) {
  // Desktops watch these files and reload on every change, so one that
  // already reads the same is left alone; the entry under our name is ours,
  // so a link there is replaced even when what it points at reads the same.
  gchar* old = nullptr;
  gsize size = 0;
  bool same = is_plain_file(path) && g_file_get_contents(path.c_str(), &old, &size, nullptr) &&
              wanted == std::string_view(old, size);
  g_free(old);
  return same ? Status{} : write_atomically(path, wanted);
}

// The same file, by its real path; `program` is absolute, a bare name is
// looked up on PATH as the launcher would.
bool names_program(const char* command, const std::string& program) {
  g_autofree gchar* found = g_path_is_absolute(command) ? g_strdup(command) : g_find_program_in_path(command);
  if (found == nullptr) return false;
  char* resolved = realpath(found, nullptr);
  char* ours = realpath(program.c_str(), nullptr);
  const bool same = resolved != nullptr && ours != nullptr && std::string_view(resolved) == ours;
  std::free(resolved);
  std::free(ours);
  return same;
}

// Whether the entry the desktop finds first under `desktop_id` among the
// system's data directories starts this program for links of `scheme`.
bool installed_entry_handles(std::string_view scheme, const std::string& program, const std::string& desktop_id,
                             const std::vector<std::string>& system_data_dirs) {
  for (const std::string& dir : system_data_dirs) {
    const std::string path = dir + "/applications/" + desktop_id;
    KeyFile entry(g_key_file_new(), g_key_file_unref);
    if (!g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    const char* group = G_KEY_FILE_DESKTOP_GROUP;
    // The first one found is the one the desktop uses, whatever it says.
    if (g_key_file_get_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) return false;
    g_auto(GStrv) types = g_key_file_get_string_list(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, nullptr,
                                                     nullptr);
    const std::string handler = "x-scheme-handler/" + std::string(scheme);
    if (types == nullptr || !g_strv_contains(types, handler.c_str())) return false;
    g_autofree gchar* exec = g_key_file_get_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    g_auto(GStrv) argv = nullptr;
    if (exec == nullptr || !g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return false;
    return names_program(argv[0], program);
  }
  return false;
}

// An entry of ours left by an earlier start (of this version or an older
// one, which wrote fewer keys) would hide the installed one: it goes. One
// with keys of the user's own, or a link, is the user's and stays.
Status remove_own_entry(const std::string& path) {
  if (!is_plain_file(path)) return {};
  KeyFile entry(g_key_file_new(), g_key_file_unref);
  if (!g_key_file_load_from_file(entry.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) return {};
  gsize groups = 0;
  g_auto(GStrv) names = g_key_file_get_groups(entry.get(), &groups);
  if (groups != 1 || std::string_view(names[0]) != G_KEY_FILE_DESKTOP_GROUP) return {};
  static constexpr const char* written[] = {
      G_KEY_FILE_DESKTOP_KEY_TYPE,       G_KEY_FILE_DESKTOP_KEY_NAME,           G_KEY_FILE_DESKTOP_KEY_COMMENT,
      G_KEY_FILE_DESKTOP_KEY_EXEC,       G_KEY_FILE_DESKTOP_KEY_ICON,           G_KEY_FILE_DESKTOP_KEY_TERMINAL,
      G_KEY_FILE_DESKTOP_KEY_CATEGORIES, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,      G_KEY_FILE_DESKTOP_KEY_STARTUP_NOTIFY,
      G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS};
  g_auto(GStrv) keys = g_key_file_get_keys(entry.get(), G_KEY_FILE_DESKTOP_GROUP, nullptr, nullptr);
  for (char** key = keys; key != nullptr && *key != nullptr; ++key)
    if (std::find_if(std::begin(written), std::end(written), [&](const char* k) { return g_str_equal(k, *key); }) ==
        std::end(written))
      return {};
  if (g_unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error{"cannot remove " + path + ": " + g_strerror(errno)};
  return {};
}

// The list is read where a link leads (a user's dotfiles), for the defaults
// it holds; a change is written in the link's place, never through it.
Status write_default(const std::string& mime_type, const std::string& desktop_id, const std::string& path) {
  gchar* contents = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  std::string old;
  if (g_file_get_contents(path.c_str(), &contents, &size, &error)) {
    old.assign(contents, size);
    g_free(contents);
  } else if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    g_clear_error(&error);
  } else {
    // Never replace a file that could not be read.
    return glib_error("cannot read " + path, error);
  }
  std::string text = with_default_application(old, mime_type, desktop_id);
  return text == old ? Status{} : write_atomically(path, text);
}

Status make_directory(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    return Error{"cannot create " + path + ": " + g_strerror(errno)};
  return {};
}

}  // namespace

std::string exec_command(std::string_view program) {
  // A plain path stays bare: the generic xdg-open takes the first word of the
  // command line as it stands, quotes and all.
  if (program.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string_view::npos) return std::string(program) + " %u";
  // Inside double quotes the command line reserves these four; "%" is a
  // field code everywhere and is doubled.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // GLib checks that the entry's program exists before it undoubles "%",
  // so such a path is reached through the shell, as an argument.
  if (program.find('%') != std::string_view::npos) return R"(/bin/sh -c "exec \"\$0\" \"\$@\"" )" + quoted + " %u";
  return quoted + " %u";
}

// Ours first, then the handlers the value listed, each once.
std::string handlers_with_ours_first(std::string_view listed, std::string_view desktop_id) {
  std::string value = std::string(desktop_id) + ";";
  while (!listed.empty()) {
    auto end = listed.find(';');
    std::string_view handler = trim(listed.substr(0, end));
    listed.remove_prefix(end == std::string_view::npos ? listed.size() : end + 1);
    if (handler.empty() || handler == desktop_id) continue;
    value += std::string(handler) + ";";
  }
  return value;
}

std::string with_default_application(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_id) {
  auto lines = lines_of(mimeapps);
  std::string_view eol = lines.empty() || ending_of(lines.front()).empty() ? "\n" : ending_of(lines.front());
  std::string entry = std::string(mime_type) + "=" + std::string(desktop_id) + ";";
  std::string out;
  std::optional<std::size_t> after_header;
  bool in_defaults = false;
  bool replaced = false;
  for (auto line : lines) {
    auto content = trim(line);
    if (content.starts_with('[')) {
      in_defaults = content == defaults_header;
      out += line;
      if (in_defaults && !after_header) {
        if (ending_of(line).empty()) out += eol;
        after_header = out.size();
      }
    } else if (in_defaults && key_of(content) == mime_type) {
      out += std::string(mime_type) + "=" + handlers_with_ours_first(content.substr(content.find('=') + 1), desktop_id);
      out += ending_of(line);
      replaced = true;
    } else {
      out += line;
    }
  }
  if (replaced) return out;
  if (after_header) return out.insert(*after_header, entry + std::string(eol));
  if (!out.empty()) out += std::string(out.ends_with('\n') ? "" : eol) + std::string(eol);
  return out + std::string(defaults_header) + std::string(eol) + entry + std::string(eol);
}

Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config, const std::string& program,
                           const std::string& data_dir, const std::string& config_dir,
                           const std::vector<std::string>& system_data_dirs) {
  if (!g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr)) {
    // Desktop entries are UTF-8 and the desktop's openers refuse one that is
    // not, so there is no way to name this program; the rest of it works.
    g_autofree gchar* shown = g_filename_display_name(program.c_str());
    std::fprintf(stderr,
                 "warning: %s links will not open this program: its path is not valid UTF-8 (%s), so no desktop "
                 "entry can name it\n",
                 std::string(scheme).c_str(), shown);
    return {};
  }
  std::string desktop_id = std::string(config.identifier) + ".desktop";
  std::string applications = data_dir + "/applications";
  if (Status made = make_directory(applications); !made) return made;
  const std::string entry = applications + "/" + desktop_id;
  // The installed entry, where it starts this very program, says all the
  // desktop should know; one of the user's under the same name would hide it.
  Status placed = installed_entry_handles(scheme, program, desktop_id, system_data_dirs)
                      ? remove_own_entry(entry)
                      : write_desktop_entry(entry_text(scheme, config, program), entry);
  if (!placed) return placed;
  if (Status made = make_directory(config_dir); !made) return made;
  return write_default("x-scheme-handler/" + std::string(scheme), desktop_id, config_dir + "/mimeapps.list");
}

Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config) {
  GError* error = nullptr;
  gchar* program = g_file_read_link("/proc/self/exe", &error);
  if (!program) return glib_error("cannot find the program file", error);
  std::string path(program);
  g_free(program);
  std::vector<std::string> system_data_dirs;
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) system_data_dirs.emplace_back(*dir);
  return register_url_scheme(scheme, config, path, g_get_user_data_dir(), g_get_user_config_dir(), system_data_dirs);
}

}  // namespace zorvo::freedesktop
