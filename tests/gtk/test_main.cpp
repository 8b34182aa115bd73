// Gives the tests a home of their own: browsing data in a fresh directory and
// a default browser that only records what it is asked to open.
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>

namespace {

// Creates any missing parent directories; the file is then overwritten.
void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void install_recording_browser(const std::filesystem::path& home) {
  const auto data = home / "data", config = home / "config";
  const auto browser = home / "browser";
  // A script that appends the URL it is given to opened.log and opens nothing.
  write(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (data / "opened.log").string() + "'\n");
  // Owner read, write and execute, so the script can run.
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  write(data / "applications/zorvo-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Recording browser\nNoDisplay=true\nExec=" + browser.string() +
            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  // Makes the recording browser the default handler for http and https links.
  write(config / "mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=zorvo-test-browser.desktop\n"
        "x-scheme-handler/https=zorvo-test-browser.desktop\n");
  // Set before any test runs, so GLib's lookups of data, config and cache dirs find this home and
  // not the user's.
  g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
}

}  // namespace

int main(int argc, char** argv) {
  g_autofree char* home = g_dir_make_tmp("zorvo-gtk-tests-XXXXXX", nullptr);
  install_recording_browser(home);
  // Keeps GTK from connecting to the accessibility bus.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(home);
  return status;
}
