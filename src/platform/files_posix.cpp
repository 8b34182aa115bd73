#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvo::platform {
namespace {

Error failure(std::string what, const std::string& path) {
  return Error{std::move(what) + " " + path + ": " + std::strerror(errno)};
}

}  // namespace

std::string path_in(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

Result<Placed> create_new_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return Placed::exists;
    return failure("cannot create", path);
  }
  close(fd);
  return Placed::done;
}

Result<Placed> rename_without_replacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Placed::done;
  if (errno == EEXIST) return Placed::exists;
  // File systems without the flag: a hard link is refused where the name
  // exists just the same.
  if (errno != EINVAL && errno != ENOSYS) return failure("cannot rename", from);
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Placed::exists;
    return failure("cannot rename", from);
  }
  unlink(from.c_str());
  return Placed::done;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

}  // namespace zorvo::platform
