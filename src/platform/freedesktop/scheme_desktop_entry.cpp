#include "platform/freedesktop/scheme_desktop_entry.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>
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

Status write_desktop_entry(std::string_view scheme, const context::ShellConfig& config, const std::string& program,
                           const std::string& path) {
  KeyFile entry(g_key_file_new(), g_key_file_unref);
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  std::string identifier(config.identifier);
  // This entry shadows one installed under the same name, so it must be a
  // complete, launchable one.
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_NAME,
                        std::string(config.displayName.value_or(config.identifier)).c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_EXEC, exec_command(program).c_str());
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_ICON, identifier.c_str());
  g_key_file_set_boolean(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_string(entry.get(), group, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE,
                        ("x-scheme-handler/" + std::string(scheme) + ";").c_str());
  gsize size = 0;
  gchar* text = g_key_file_to_data(entry.get(), &size, nullptr);
  std::string wanted(text, size);
  g_free(text);
  // Desktops watch these files and reload on every change, so one that
  // already reads the same is left alone; the entry under our name is ours,
  // so a link there is replaced even when what it points at reads the same.
  gchar* old = nullptr;
  bool same = is_plain_file(path) && g_file_get_contents(path.c_str(), &old, &size, nullptr) &&
              wanted == std::string_view(old, size);
  g_free(old);
  return same ? Status{} : write_atomically(path, wanted);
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
                           const std::string& data_dir, const std::string& config_dir) {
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
  if (Status written = write_desktop_entry(scheme, config, program, applications + "/" + desktop_id); !written)
    return written;
  if (Status made = make_directory(config_dir); !made) return made;
  return write_default("x-scheme-handler/" + std::string(scheme), desktop_id, config_dir + "/mimeapps.list");
}

Status register_url_scheme(std::string_view scheme, const context::ShellConfig& config) {
  GError* error = nullptr;
  gchar* program = g_file_read_link("/proc/self/exe", &error);
  if (!program) return glib_error("cannot find the program file", error);
  std::string path(program);
  g_free(program);
  return register_url_scheme(scheme, config, path, g_get_user_data_dir(), g_get_user_config_dir());
}

}  // namespace zorvo::freedesktop
