// A fresh directory under the temporary directory, removed with all it holds.
#pragma once

#include <glib.h>

#include <filesystem>
#include <string>

namespace zorvo::testing {

class ScratchDirectory {
 public:
  // `pattern` ends in "XXXXXX", as g_dir_make_tmp wants.
  explicit ScratchDirectory(const char* pattern) {
    if (gchar* made = g_dir_make_tmp(pattern, nullptr)) {
      path_ = made;
      g_free(made);
    }
  }
  ~ScratchDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace zorvo::testing
