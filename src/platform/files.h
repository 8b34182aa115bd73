// The few file operations downloads need, each safe against a file that
// appears meanwhile: nothing here ever replaces an existing file. Paths are
// UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zorvo::platform {

enum class Placed { done, exists };

// `name` in `folder`, with the system's separator.
std::string path_in(std::string_view folder, std::string_view name);
// Creates `path` as a new, empty file; `exists` when something has that name.
Result<Placed> create_new_file(const std::string& path);
// Gives `from` the name `to`; `exists` (and nothing moved) when `to` exists.
Result<Placed> rename_without_replacing(const std::string& from, const std::string& to);
// Best effort: a file that is gone already is no failure.
void remove_file(const std::string& path);

}  // namespace zorvo::platform
