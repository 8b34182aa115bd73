/*
 * Implements the same operations on Windows through the wide-character API, converting each UTF-8
 * path with wide. failure and exists_error both read GetLastError, so they must come directly
 * after the call that failed. Handle closes a handle at scope exit unless close has already done
 * so. replace_file retries CREATE_NEW under new temporary names, writes in pieces of at most 1
 * MiB, closes the handle, and then moves the file over the target.
 */
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace zorvo::platform {
namespace {

// text.size() wide characters always suffice, because UTF-8 never uses fewer bytes than UTF-16
// uses units: a 4-byte character becomes 2 units, and shorter ones become 1. A conversion that
// yields 0 gives an empty string.
std::wstring wide(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()));
  out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return out;
}

Error failure(std::string what, const std::string& path) {
  return Error{std::move(what) + " " + path + ": error " + std::to_string(GetLastError())};
}

// Different calls report a taken name with one code or the other, so both count as Placed::exists.
bool exists_error() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // std::exchange leaves INVALID_HANDLE_VALUE behind, so the destructor does not close the handle
  // again. replace_file closes early because the file was opened without sharing, which would stop
  // the delete or the move.
  void close() { CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

 private:
  HANDLE handle_;
};

}  // namespace

std::string path_in(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // Either separator counts as a trailing one: "C:\dl" with "a.txt" gives "C:\dl\a.txt", and
  // "C:/dl/" gets nothing added.
  if (!path.ends_with('\\') && !path.ends_with('/')) path += '\\';
  return path.append(name);
}

Result<Placed> create_new_file(const std::string& path) {
  // Share mode 0 and CREATE_NEW: the call fails where the name exists.
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (exists_error()) return Placed::exists;
    return failure("cannot create", path);
  }
  CloseHandle(file);
  return Placed::done;
}

Result<Placed> rename_without_replacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::done;
  if (exists_error()) return Placed::exists;
  return failure("cannot rename", from);
}

void remove_file(const std::string& path) { DeleteFileW(wide(path).c_str()); }

Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t limit) {
  // Other processes may keep writing, renaming or deleting the file while it is read, which is why
  // the read loop checks again for growth.
  const Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return failure("cannot open", path);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  // FILE_TYPE_DISK turns away pipes and character devices, and the attribute check turns away
  // folders.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Error{path + " is not a regular file"};
  // High part 1 and low part 0 give 4294967296.
  const std::uint64_t size = std::uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  const std::string too_large = path + " is larger than " + std::to_string(limit) + " bytes";
  if (size > limit) return Error{too_large};
  // One byte more than the limit tells a file that grew meanwhile.
  std::string contents(limit + 1, '\0');
  std::size_t got = 0;
  while (got < contents.size()) {
    DWORD count = 0;
    // Each ReadFile asks for at most 1 MiB, so the count fits a DWORD. With limit 3000000 the
    // buffer holds 3000001 bytes, read as 1048576, 1048576 and 902849.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(contents.size() - got, 1 << 20));
    if (!ReadFile(file.get(), contents.data() + got, want, &count, nullptr)) return failure("cannot read", path);
    // A count of 0 means end of file.
    if (count == 0) break;
    got += count;
  }
  if (got > limit) return Error{too_large};
  contents.resize(got);
  return std::optional<std::string>(std::move(contents));
}

Status replace_file(const std::string& path, std::string_view contents) {
  // A fresh name each try; CREATE_NEW refuses any name that exists, a link
  // included, and the flag keeps a reparse point from being followed.
  for (unsigned attempt = 0;; ++attempt) {
    // The pid, the tick count and the attempt number make each name differ, even within one tick.
    // On a taken name, attempts 0 to 99 retry and attempt 100 fails, while any other error fails
    // at once.
    const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(GetTickCount64()) + "-" + std::to_string(attempt) + ".new";
    Handle file(CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
      if (exists_error() && attempt < 100) continue;
      return failure("cannot create a file beside", path);
    }
    for (std::string_view rest = contents; !rest.empty();) {
      DWORD count = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 20));
      // A write that reports 0 bytes is treated as failure, so the loop cannot spin.
      if (!WriteFile(file.get(), rest.data(), want, &count, nullptr) || count == 0) {
        Error error = failure("cannot write", temporary);
        file.close();
        DeleteFileW(wide(temporary).c_str());
        return error;
      }
      rest.remove_prefix(count);
    }
    file.close();
    // MOVEFILE_REPLACE_EXISTING lets the temporary take the name from any file that holds it.
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    if (!MoveFileExW(wide(temporary).c_str(), wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      Error error = failure("cannot replace", path);
      DeleteFileW(wide(temporary).c_str());
      return error;
    }
    return Status::success();
  }
}

}  // namespace zorvo::platform
