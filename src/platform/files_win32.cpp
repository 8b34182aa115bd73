#include "platform/files.h"

#include <windows.h>

#include <string>

namespace zorvo::platform {
namespace {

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

bool exists_error() {
  const DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string path_in(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.ends_with('\\') && !path.ends_with('/')) path += '\\';
  return path.append(name);
}

Result<Placed> create_new_file(const std::string& path) {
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

}  // namespace zorvo::platform
