/*
 * Implements the shared file operations on POSIX with raw descriptors. Descriptor closes whatever
 * open or mkostemp returned when it leaves scope, and failure turns the current errno into an
 * error that names the path. create_new_file and rename_without_replacing report a name that is
 * already taken as Placed::exists rather than as an error. read_regular_file judges the opened
 * descriptor rather than the name, so the type and size it checks belong to what it then reads.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zorvo::platform {
namespace {

// Reads errno, so it has to be built right after the call that failed; replace_file therefore
// creates its error before calling unlink.
Error failure(std::string what, const std::string& path) {
  return Error{std::move(what) + " " + path + ": " + std::strerror(errno)};
}

// A negative value from a failed open is held but never closed, so a result can be wrapped before
// it is checked. Copying is deleted so that each descriptor is closed only once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A short write continues with the rest of the bytes and EINTR retries. A write that returns zero
// bytes counts as failure, since looping on it would never finish.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace

std::string path_in(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // "dl" with "a.txt" gives "dl/a.txt", and "dl/" gives the same result; an empty folder gives
  // "/a.txt".
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

Result<Placed> create_new_file(const std::string& path) {
  // With O_EXCL, any existing name fails with EEXIST, a dangling link included. The descriptor is
  // closed at once, because the call only claims the name.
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
  // Between link and unlink, both names refer to the same file.
  if (link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return Placed::exists;
    return failure("cannot rename", from);
  }
  unlink(from.c_str());
  return Placed::done;
}

// Every error is ignored, ENOENT among them, which is what makes an already removed file no
// failure.
void remove_file(const std::string& path) { unlink(path.c_str()); }

Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    // ENOENT also covers a missing folder on the way, which likewise yields nothing.
    if (errno == ENOENT) return std::optional<std::string>();
    return failure("cannot open", path);
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return failure("cannot examine", path);
  if (!S_ISREG(status.st_mode)) return Error{path + " is not a regular file"};
  const std::string too_large = path + " is larger than " + std::to_string(limit) + " bytes";
  // st_size is signed, hence the cast. With limit 10 and st_size 11, this returns the size error
  // without reading anything.
  if (static_cast<std::uintmax_t>(status.st_size) > limit) return Error{too_large};
  // One byte more than the limit tells a file that grew meanwhile.
  std::string contents(limit + 1, '\0');
  // With limit 10 the buffer holds 11 bytes, so if 11 bytes arrive the check after the loop
  // rejects the file.
  std::size_t size = 0;
  while (size < contents.size()) {
    const ssize_t count = read(fd.get(), contents.data() + size, contents.size() - size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failure("cannot read", path);
    // End of file: a file that shrank after fstat simply yields fewer bytes.
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  if (size > limit) return Error{too_large};
  contents.resize(size);
  return std::optional<std::string>(std::move(contents));
}

Status replace_file(const std::string& path, std::string_view contents) {
  // mkostemp creates with O_EXCL, which also refuses a link of that name;
  // the file is the user's alone (0600).
  std::string temporary = path + ".XXXXXX";
  // mkostemp overwrites the six X's in temporary's own buffer, so the later rename and unlink use
  // the name it actually created.
  const Descriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return failure("cannot create a file beside", path);
  if (!write_all(fd.get(), contents)) {
    Error error = failure("cannot write", temporary);
    unlink(temporary.c_str());
    return error;
  }
  // The temporary sits in the same folder as path, and rename swaps it in as one step.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    Error error = failure("cannot replace", path);
    unlink(temporary.c_str());
    return error;
  }
  return Status::success();
}

}  // namespace zorvo::platform
