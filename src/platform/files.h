// The few file operations downloads and the window state need, each safe
// against a file that appears meanwhile or is put in the way: nothing here
// writes through a link or waits on a pipe or a device. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <optional>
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

// The contents of `path` when it is a regular file of at most `limit` bytes;
// nothing when there is no such name. A link is followed. Anything else (a
// folder, a pipe, a device, a larger file) is an error that says what it is,
// found without reading past the limit or waiting for a writer.
Result<std::optional<std::string>> read_regular_file(const std::string& path, std::size_t limit);
// Puts `contents` at `path` whole: written into a new file of a fresh name
// beside it (never one that exists, never through a link), which then takes
// the name, replacing what had it (a link there is replaced, its target left
// as it was).
Status replace_file(const std::string& path, std::string_view contents);

}  // namespace zorvo::platform
