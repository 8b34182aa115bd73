/*
 * Tests register_url_scheme, which writes the user's desktop entry under a data folder and makes
 * it the scheme's default in mimeapps.list under a config folder, and with_default_application,
 * the text edit behind that default. Each fixture test gets a scratch folder with separate data,
 * config and record paths, and passes the first two explicitly rather than through the
 * environment. A shell recorder writes the arguments it was started with to the file named by
 * ZORVO_RECORD. Tests launch the entry through GIO or a desktop opener and compare that record
 * with the program path followed by the link. Other cases cover installed entries in system
 * folders, linked files, a path that is not UTF-8 and folders that cannot be written.
 */
#include "platform/freedesktop/scheme_desktop_entry.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using zorvo::freedesktop::register_url_scheme;
using zorvo::freedesktop::with_default_application;

// The link holds percent escapes, spaces, `&`, `|` and a non-ASCII letter. Any quoting or
// field-code expansion that altered it would show in the recorded argument.
constexpr char link[] = "zorvo://auth/callback?code=a%20b&state=c d|é";

zorvo::context::ShellConfig config() {
  zorvo::context::ShellConfig config;
  config.displayName = "Zorvo";
  // The identifier gives the entry's file name, ai.zorvo.desktop.desktop, which entry() and the
  // mimeapps checks expect.
  config.identifier = "ai.zorvo.desktop";
  return config;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A program that records the arguments it was started with.
void make_recorder(const fs::path& path) {
  // Each argument, starting with $0, is printed followed by a NUL. The record is then the program
  // path and the link, each NUL-terminated. owner_all makes the script executable for its owner
  // only.
  write_file(path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$ZORVO_RECORD\"\n");
  fs::permissions(path, fs::perms::owner_all);
}

// Waits for the recorder's output.
std::string recorded(const fs::path& record) {
  // Waits up to 500 × 10 ms = 5 s for the file. The redirection creates it before printf writes,
  // so a further 20 ms lets the output land.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) g_usleep(10'000);
  g_usleep(20'000);
  return read_file(record);
}

class SchemeRegistration : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    data_ = root_ / "data";
    config_ = root_ / "config";
    record_ = root_ / "record";
  }

  // With no system folders by default, no installed entry can stand in for the user's.
  zorvo::Status register_program(const fs::path& program, const std::vector<std::string>& system_dirs = {}) {
    return register_url_scheme("zorvo", config(), program.string(), data_.string(), config_.string(), system_dirs);
  }
  fs::path entry() const { return data_ / "applications" / "ai.zorvo.desktop.desktop"; }
  void mimeapps_names_us(const char* name) const {
    // Checks only that the line appears somewhere in the file; `name` labels the failure.
    EXPECT_NE(read_file(config_ / "mimeapps.list").find("x-scheme-handler/zorvo=ai.zorvo.desktop.desktop;"),
              std::string::npos)
        << name;
  }

  zorvo::testing::ScratchDirectory scratch_{"zorvo-scheme-XXXXXX"};
  fs::path root_, data_, config_, record_;
};

TEST_F(SchemeRegistration, EntryStartsAnyProgramPathWithTheLinkAsItsOneArgument) {
  ASSERT_TRUE(register_program(root_ / "plain"));
  // The first path has no special characters, and the written entry must contain no double quote
  // at all.
  EXPECT_EQ(read_file(entry()).find('"'), std::string::npos) << "a plain path needs no quotes";
  const char* names[] = {
      "plain",        "with space",       "double\"quote", "single'quote", "back\\slash", "dollar$HOME",
      "per%cent%u",   "%%double",         "back`tick`",    "new\nline",    "semi;colon&pipe|", "star*?~",
      " leading",     "trailing ",        "Zoë",           "tab\there",   "\\\\$`\"%",
  };
  // The folder name itself contains `$` and `%`, so every path tests escaping in the directory
  // part too.
  fs::create_directory(root_ / "dir with $ and %");
  for (const char* name : names) {
    // Each registration replaces the last, as a moved program's would.
    fs::path program = root_ / "dir with $ and %" / name;
    make_recorder(program);
    // Each registration overwrites the same entry file, so the entry loaded below is this
    // program's.
    ASSERT_TRUE(register_program(program)) << name;

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_TRUE(info) << name << ": the entry does not load\n" << read_file(entry());
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "ZORVO_RECORD", record_.c_str());
    // A one-element list built on the stack, holding the link as its data.
    GList uris{const_cast<char*>(link), nullptr, nullptr};
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, context, &error)) << name << error->message;
    // The program must be started by its exact path, with the link as its only argument.
    EXPECT_EQ(recorded(record_), program.string() + '\0' + link + '\0') << name << "\n" << read_file(entry());
    fs::remove(record_);
    g_object_unref(context);
    g_object_unref(info);
  }
}

// The desktop takes the user's entry for the installed one of the same
// name: it says what the installed one says, but for the program's path.
TEST_F(SchemeRegistration, EntryIsACompleteApplicationLikeTheInstalledOne) {
  make_recorder(root_ / "zorvo-desktop");
  ASSERT_TRUE(register_program(root_ / "zorvo-desktop"));
  auto load = [](const std::string& path) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) << path;
    return file;
  };
  GKeyFile* written = load(entry().string());
  // ZORVO_PACKAGED_ENTRY names the installed entry to compare against.
  GKeyFile* installed = load(ZORVO_PACKAGED_ENTRY);
  auto keys = [](GKeyFile* file) {
    gsize count = 0;
    gchar** names = g_key_file_get_keys(file, "Desktop Entry", &count, nullptr);
    std::vector<std::string> keys(names, names + count);
    g_strfreev(names);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  auto value = [](GKeyFile* file, const std::string& key) {
    gchar* text = g_key_file_get_value(file, "Desktop Entry", key.c_str(), nullptr);
    std::string result = text ? text : "(missing)";
    g_free(text);
    return result;
  };
  // The key sets must match, and every value but Exec must too. The two explicit checks below pin
  // those values in both files.
  EXPECT_EQ(keys(written), keys(installed));
  for (const std::string& key : keys(installed))
    if (key != "Exec") {
      EXPECT_EQ(value(written, key), value(installed, key)) << key;
    }
  EXPECT_EQ(value(written, "StartupNotify"), "true");
  EXPECT_EQ(value(written, "StartupWMClass"), "zorvo-desktop");
  g_key_file_unref(written);
  g_key_file_unref(installed);
}

// Where the installed entry starts this program for the scheme, the user's
// applications folder holds no entry that would hide it: not this start's,
// and not the shorter one an older version wrote at every start.
TEST_F(SchemeRegistration, NoEntryBesideAnInstalledOneThatStartsThisProgram) {
  const fs::path program = root_ / "bin" / "zorvo-desktop";
  fs::create_directories(program.parent_path());
  make_recorder(program);
  // The link lets a case name the program through another path that resolves to the same file.
  fs::create_symlink(program, root_ / "bin" / "zorvo-link");
  const std::string older_copy = "[Desktop Entry]\nType=Application\nName=Zorvo\nExec=" + program.string() +
                                 " %u\nIcon=ai.zorvo.desktop\nTerminal=false\nMimeType=x-scheme-handler/zorvo;\n";
  const std::string users_own = older_copy + "X-Mine=kept\n";
  auto installed = [&](const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=Zorvo\nExec=" + exec +
           "\nMimeType=text/plain;x-scheme-handler/zorvo;\n" + more;
  };
  struct Case {
    const char* name;
    // The index is the folder's place in the list passed as system folders, and an empty string
    // makes a folder with no entry. A later folder's entry counts only when no earlier folder has
    // one.
    std::vector<std::string> entries;  // one for each system data folder, in order; empty: none there
    std::optional<std::string> before;  // the user's entry before the start
    bool written;                       // whether the start writes its own
  };
  // A case writes its own entry when the installed entry starts another program, names one not on
  // PATH, lacks the scheme, is hidden, or is shadowed by an earlier folder. Otherwise an older
  // version's copy is removed, but an entry the user changed, marked here by X-Mine, stays.
  const Case cases[] = {
      {"by its path", {installed(program.string() + " %u")}, std::nullopt, false},
      {"an older version's copy goes", {installed(program.string() + " %u")}, older_copy, false},
      {"by its name on PATH", {installed("zorvo-desktop %u")}, older_copy, false},
      {"through a link, quoted", {installed("\"" + (root_ / "bin" / "zorvo-link").string() + "\" %u")}, older_copy,
       false},
      {"in a later folder", {"", installed(program.string() + " %u")}, std::nullopt, false},
      {"another program", {installed("/usr/bin/other %u")}, older_copy, true},
      {"a name not on PATH", {installed("zorvo-elsewhere %u")}, std::nullopt, true},
      {"not for the scheme", {"[Desktop Entry]\nType=Application\nName=Zorvo\nExec=" + program.string() + "\n"},
       older_copy, true},
      {"hidden", {installed(program.string() + " %u", "Hidden=true\n")}, std::nullopt, true},
      {"the first folder's entry is another program's",
       {installed("/usr/bin/other %u"), installed(program.string() + " %u")}, std::nullopt, true},
      {"the user's own entry stays", {installed(program.string() + " %u")}, users_own, false},
  };
  const char* path = g_getenv("PATH");
  const std::string saved_path = path ? path : "";
  // PATH holds only the scratch bin folder, so "zorvo-desktop" resolves to the program and
  // "zorvo-elsewhere" to nothing.
  g_setenv("PATH", (root_ / "bin").c_str(), TRUE);
  for (const Case& c : cases) {
    fs::remove_all(root_ / "system");
    fs::remove_all(data_);
    std::vector<std::string> dirs;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const fs::path dir = root_ / "system" / std::to_string(i);
      fs::create_directories(dir / "applications");
      if (!c.entries[i].empty()) write_file(dir / "applications" / "ai.zorvo.desktop.desktop", c.entries[i]);
      dirs.push_back(dir.string());
    }
    if (c.before) {
      fs::create_directories(entry().parent_path());
      write_file(entry(), *c.before);
    }
    ASSERT_TRUE(register_program(program, dirs)) << c.name;
    if (c.written) {
      // StartupWMClass marks the complete entry this registration writes; the older copy lacks it.
      EXPECT_NE(read_file(entry()).find("StartupWMClass=zorvo-desktop"), std::string::npos) << c.name;
    } else if (c.before == users_own) {
      EXPECT_EQ(read_file(entry()), users_own) << c.name;
    } else {
      // symlink_status makes even a dangling link count as an entry left behind.
      EXPECT_FALSE(fs::exists(fs::symlink_status(entry()))) << c.name;
    }
    // The default is set whether or not an entry was written.
    mimeapps_names_us(c.name);
  }
  g_setenv("PATH", saved_path.c_str(), TRUE);
}

TEST(DefaultApplication, ChangesOnlyTheSchemesLine) {
  const std::string ours = "x-scheme-handler/zorvo=ai.zorvo.desktop.desktop;";
  // Only the key's line in a Default Applications section changes. Ours goes first and earlier
  // handlers follow, each once and each ending in `;`. For example "=;; a.desktop
  // ;;ai.zorvo.desktop.desktop;" becomes ours followed by "a.desktop;": empty items and spaces are
  // dropped and our duplicate is removed. A key not yet present goes right after the section
  // header, or a new section is appended after a blank line.
  const std::pair<std::string, std::string> cases[] = {
      {"", "[Default Applications]\n" + ours + "\n"},
      {"# only a comment", "# only a comment\n\n[Default Applications]\n" + ours + "\n"},
      // An earlier value is replaced in place; neighbours, comments, other
      // sections and keys that only look alike stay as they are.
      {"# mine\n[Added Associations]\nx-scheme-handler/zorvo=other.desktop;\n\n"
       "[Default Applications]\ntext/html=firefox.desktop;\n#x-scheme-handler/zorvo=old.desktop;\n"
       "x-scheme-handler/zorvo=old.desktop;\nx-scheme-handler/zorvo2=b.desktop;\nx-scheme-handler/zorvox=c.desktop;\n"
       "\n[Removed Associations]\nimage/png=gimp.desktop;\n",
       "# mine\n[Added Associations]\nx-scheme-handler/zorvo=other.desktop;\n\n"
       "[Default Applications]\ntext/html=firefox.desktop;\n#x-scheme-handler/zorvo=old.desktop;\n" +
           ours + "old.desktop;\nx-scheme-handler/zorvo2=b.desktop;\nx-scheme-handler/zorvox=c.desktop;\n"
                  "\n[Removed Associations]\nimage/png=gimp.desktop;\n"},
      {"[Default Applications]\n  x-scheme-handler/zorvo = old.desktop;",
       "[Default Applications]\n" + ours + "old.desktop;"},
      // Handlers listed already stay, after ours, each once.
      {"[Default Applications]\nx-scheme-handler/zorvo=a.desktop;ai.zorvo.desktop.desktop;b.desktop\n",
       "[Default Applications]\n" + ours + "a.desktop;b.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/zorvo=;; a.desktop ;;ai.zorvo.desktop.desktop;\n",
       "[Default Applications]\n" + ours + "a.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/zorvo=ai.zorvo.desktop.desktop;a.desktop;\n",
       "[Default Applications]\n" + ours + "a.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/zorvo=\n", "[Default Applications]\n" + ours + "\n"},
      {"[Default Applications]\ntext/html=a.desktop;\n\n[Other]\nk=v\n",
       "[Default Applications]\n" + ours + "\ntext/html=a.desktop;\n\n[Other]\nk=v\n"},
      {"[Default Applications]", "[Default Applications]\n" + ours + "\n"},
      {"[Added Associations]\nx-scheme-handler/zorvo=other.desktop;",
       "[Added Associations]\nx-scheme-handler/zorvo=other.desktop;\n\n[Default Applications]\n" + ours + "\n"},
      {"[Default Applications]\na=b;\n[Default Applications]\nx-scheme-handler/zorvo=old.desktop;\n",
       "[Default Applications]\na=b;\n[Default Applications]\n" + ours + "old.desktop;\n"},
      // Files written on another system keep their line endings.
      {"[Default Applications]\r\nx-scheme-handler/zorvo=old.desktop;\r\na=b;\r\n",
       "[Default Applications]\r\n" + ours + "old.desktop;\r\na=b;\r\n"},
      {"[Other]\r\nk=v\r\n", "[Other]\r\nk=v\r\n\r\n[Default Applications]\r\n" + ours + "\r\n"},
  };
  for (const auto& [before, after] : cases) {
    EXPECT_EQ(with_default_application(before, "x-scheme-handler/zorvo", "ai.zorvo.desktop.desktop"), after)
        << before;
  }
}

// Kept elsewhere and linked, as dotfile managers do, with a mode of its own
// and other handlers for the scheme; or a link someone put there to have
// the user's own file overwritten. The file the link points at is never
// written: the link is replaced by a file that holds what it led to with
// our default added, its other lines and handlers kept.
TEST_F(SchemeRegistration, ReplacesALinkedMimeappsListAndLeavesItsTargetAlone) {
  make_recorder(root_ / "zorvo-desktop");
  const fs::path list = config_ / "mimeapps.list";
  const std::string kept =
      "# keep me\n[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/zorvo=other.desktop;\n";
  struct Case {
    const char* name;
    std::string link_to;  // as the link says it
    fs::path target;
    std::optional<std::string> before;  // nothing: the target is yet to be made
    fs::perms mode;
  };
  const Case cases[] = {
      {"absolute link, private file", (root_ / "kept" / "mimeapps.list").string(), root_ / "kept" / "mimeapps.list",
       kept, fs::perms::owner_read | fs::perms::owner_write},
      {"relative link, group-writable file", "../kept/mimeapps.list", root_ / "kept" / "mimeapps.list", kept,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
           fs::perms::others_read},
      {"link to a file of the user's", "../kept/.bashrc", root_ / "kept" / ".bashrc", "export PATH=/usr/bin\n",
       fs::perms::owner_read | fs::perms::owner_write},
      {"dangling link", "../kept/not-yet.list", root_ / "kept" / "not-yet.list", std::nullopt, fs::perms::none},
  };
  // remove_all deletes the link at the list's path, not the file it points at. Each case then
  // starts from a fresh config folder and target folder.
  for (const Case& c : cases) {
    fs::remove_all(config_);
    fs::remove_all(root_ / "kept");
    fs::create_directories(config_);
    fs::create_directories(root_ / "kept");
    if (c.before) {
      write_file(c.target, *c.before);
      fs::permissions(c.target, c.mode);
    }
    fs::create_symlink(c.link_to, list);
    ASSERT_TRUE(register_program(root_ / "zorvo-desktop")) << c.name;
    // The second registration meets the regular file the first one wrote, which already names us.
    // It must leave the result unchanged.
    ASSERT_TRUE(register_program(root_ / "zorvo-desktop")) << c.name << ": registering again";

    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(list))) << c.name;
    // The target is never created, so a dangling link's file still does not exist afterwards.
    EXPECT_EQ(fs::exists(c.target), c.before.has_value()) << c.name;
    if (c.before) {
      EXPECT_EQ(read_file(c.target), *c.before) << c.name;
      EXPECT_EQ(fs::status(c.target).permissions(), c.mode) << c.name;
    }
    const std::string ours = "x-scheme-handler/zorvo=ai.zorvo.desktop.desktop;";
    if (c.before == kept)
      EXPECT_EQ(read_file(list),
                "# keep me\n[Default Applications]\ntext/html=firefox.desktop;\n" + ours + "other.desktop;\n")
          << c.name;
    else
      EXPECT_EQ(read_file(list), c.before.value_or("") + (c.before ? "\n" : "") + "[Default Applications]\n" + ours +
                                     "\n")
          << c.name;
    // Only mimeapps.list may remain in the config folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_), fs::directory_iterator()), 1) << c.name
                                                                                          << ": a temporary file is left";
  }
}

// A linked list that names us already is not written at all, so it stays linked.
TEST_F(SchemeRegistration, ALinkedMimeappsListThatNamesUsStaysLinked) {
  make_recorder(root_ / "zorvo-desktop");
  fs::create_directories(config_);
  fs::create_directories(root_ / "kept");
  const std::string text = "[Default Applications]\nx-scheme-handler/zorvo=ai.zorvo.desktop.desktop;\n";
  write_file(root_ / "kept" / "mimeapps.list", text);
  fs::create_symlink("../kept/mimeapps.list", config_ / "mimeapps.list");
  ASSERT_TRUE(register_program(root_ / "zorvo-desktop"));
  // The link itself must survive, not just the text it leads to.
  EXPECT_TRUE(fs::is_symlink(config_ / "mimeapps.list"));
  EXPECT_EQ(read_file(root_ / "kept" / "mimeapps.list"), text);
}

// Someone links the entry's path to a file of the user's, hoping the next
// start writes the entry there: the link is replaced, even by an entry
// that reads the same as what it points at, and the file stays as it was.
TEST_F(SchemeRegistration, ReplacesALinkAtTheEntrysPathAndLeavesItsTargetAlone) {
  make_recorder(root_ / "zorvo-desktop");
  ASSERT_TRUE(register_program(root_ / "zorvo-desktop"));
  const std::string entry_text = read_file(entry());
  const std::pair<const char*, std::string> targets[] = {
      {"a file of the user's", "export PATH=/usr/bin\n"},
      {"a file that reads as the entry", entry_text},
  };
  for (const auto& [name, text] : targets) {
    const fs::path target = root_ / "home" / ".bashrc";
    fs::remove_all(target.parent_path());
    fs::create_directories(target.parent_path());
    write_file(target, text);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    // Removes the entry or the previous iteration's link before linking the entry's path to the
    // target.
    fs::remove(entry());
    fs::create_symlink(target, entry());

    ASSERT_TRUE(register_program(root_ / "zorvo-desktop")) << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry()))) << name;
    // The entry is written back as the same text the first registration produced.
    EXPECT_EQ(read_file(entry()), entry_text) << name;
    EXPECT_EQ(read_file(target), text) << name;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
    // Only the entry may remain in the applications folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1)
        << name << ": a temporary file is left";
  }
}

// Links opened elsewhere cannot reach such a program, but it runs well.
TEST_F(SchemeRegistration, AProgramPathThatIsNotUtf8IsToldAndNotFatal) {
  // The byte 0xff is not valid UTF-8.
  const fs::path program = root_ / "not UTF-8 \xff";
  make_recorder(program);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(register_program(program));
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("zorvo links will not open this program"), std::string::npos) << told;
  EXPECT_NE(told.find("not valid UTF-8"), std::string::npos) << told;
  // The warning must itself be valid UTF-8, so the path cannot be echoed as raw bytes.
  EXPECT_TRUE(g_utf8_validate(told.data(), gssize(told.size()), nullptr)) << "the message itself is readable";
  // Neither the entry nor the default is written for such a path.
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(config_ / "mimeapps.list"));
}

TEST_F(SchemeRegistration, FailsWithAClearTextWhenItCannotWrite) {
  make_recorder(root_ / "zorvo-desktop");
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& data, const fs::path& config);
    const char* mentions;
  };
  const Case cases[] = {
      {"applications is a file",
       [](const fs::path& data, const fs::path&) {
         fs::create_directories(data);
         // A regular file named applications stands where the entry's folder must be.
         write_file(data / "applications", "");
       },
       "applications"},
      {"the entry's name is taken by a directory",
       [](const fs::path& data, const fs::path&) {
         // The child keeps the entry's name taken by a non-empty directory.
         fs::create_directories(data / "applications" / "ai.zorvo.desktop.desktop" / "x");
       },
       "ai.zorvo.desktop.desktop"},
      {"the config directory is a file", [](const fs::path&, const fs::path& config) { write_file(config, ""); },
       "config"},
      {"mimeapps.list cannot be read",
       [](const fs::path&, const fs::path& config) { fs::create_directories(config / "mimeapps.list"); },
       "mimeapps.list"},
  };
  for (const Case& c : cases) {
    fs::remove_all(data_);
    fs::remove_all(config_);
    c.spoil(data_, config_);
    zorvo::Status status = register_program(root_ / "zorvo-desktop");
    ASSERT_FALSE(status) << c.name;
    // Each error text must name the part that could not be written.
    EXPECT_NE(status.error().text.find(c.mentions), std::string::npos) << c.name << ": " << status.error().text;
  }
}

// The desktop's openers find the handler from the entry and the default
// alone, with no cache rebuilt. The generic xdg-open reads the command
// line's first word as it stands, so only a plain path works there.
TEST_F(SchemeRegistration, DesktopOpenersDeliverTheLink) {
  struct Case {
    const char* opener;
    const char* program;
  };
  // Only gio is given the path with `$` and `%`; for xdg-open only the plain path is expected to
  // work.
  const Case cases[] = {{"gio", "zorvo-desktop"}, {"gio", "the $program%"}, {"xdg-open", "zorvo-desktop"}};
  fs::create_directories(root_ / "empty");
  for (const Case& c : cases) {
    gchar* opener = g_find_program_in_path(c.opener);
    if (!opener) {
      // A missing opener skips that case with a note rather than failing.
      std::printf("skipped: %s is not installed\n", c.opener);
      continue;
    }
    fs::path program = root_ / c.program;
    make_recorder(program);
    ASSERT_TRUE(register_program(program));

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE);
    // The data and config folders point at the scratch ones, and the system folders at an empty
    // one. Only the entry and mimeapps.list written here can answer.
    const std::pair<const char*, fs::path> environment[] = {
        {"XDG_DATA_HOME", data_},           {"XDG_CONFIG_HOME", config_}, {"XDG_DATA_DIRS", root_ / "empty"},
        {"XDG_CONFIG_DIRS", root_ / "empty"}, {"ZORVO_RECORD", record_},   {"DISPLAY", ":0"}};
    for (const auto& [name, value] : environment) g_subprocess_launcher_setenv(launcher, name, value.c_str(), TRUE);
    // With XDG_CURRENT_DESKTOP unset, the lookup does not depend on the desktop the test happens
    // to run under.
    g_subprocess_launcher_unsetenv(launcher, "XDG_CURRENT_DESKTOP");
    GSubprocess* process = std::string_view(c.opener) == "gio"
                               ? g_subprocess_launcher_spawn(launcher, nullptr, opener, "open", link, nullptr)
                               : g_subprocess_launcher_spawn(launcher, nullptr, opener, link, nullptr);
    ASSERT_TRUE(process);
    // g_subprocess_wait_check fails on a non-zero exit, so an opener that found no handler fails
    // here.
    EXPECT_TRUE(g_subprocess_wait_check(process, nullptr, nullptr)) << c.opener << " " << c.program;
    // The opener must have started the program by its path with the link as its one argument.
    EXPECT_EQ(recorded(record_), program.string() + '\0' + link + '\0') << c.opener << " " << c.program;
    fs::remove(record_);
    g_object_unref(process);
    g_object_unref(launcher);
    g_free(opener);
  }
}

}  // namespace
