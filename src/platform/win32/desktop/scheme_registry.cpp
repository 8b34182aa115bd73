#include "platform/win32/desktop/scheme_registry.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/win32/desktop/program_path.h"
#include "platform/win32/loop/system_error.h"
#include "platform/win32/loop/wide.h"

namespace zorvo::win32 {

namespace {

// One value the registration owns: its key below the scheme's key ("" for
// that key itself) and its name ("" for the key's default value).
struct Entry {
  std::wstring key;
  std::wstring name;
  std::wstring data;
};

std::wstring below(const std::wstring& parent, const std::wstring& child) {
  if (parent.empty()) return child;
  return child.empty() ? parent : parent + L"\\" + child;
}

Error registry_error(const std::wstring& key_path, LSTATUS status) {
  return Error{"cannot write HKEY_CURRENT_USER\\" + narrow(key_path) + ": " +
               system_error_text(static_cast<std::uint32_t>(status))};
}

// Registry names are compared without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The key itself or one on the way to it.
bool on_path_to(const std::wstring& kept, const std::wstring& key) {
  if (key.empty()) return true;
  return kept.size() >= key.size() && same_name(std::wstring_view(kept).substr(0, key.size()), key) &&
         (kept.size() == key.size() || kept[key.size()] == L'\\');
}

Status set_value(const std::wstring& key_path, const std::wstring& name, const std::wstring& data) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    // Whatever type the value had before, it is text now.
    status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) return registry_error(key_path, status);
  return Status::success();
}

// Removes from the key `relative` below `root` every value and subkey that
// no entry owns. Another verb, another default verb, DelegateExecute or
// EditFlags left there by anyone would otherwise decide what a link opens.
Status prune(const std::wstring& root, const std::wstring& relative, const std::vector<Entry>& entries) {
  const std::wstring key_path = below(root, relative);
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ | KEY_SET_VALUE | DELETE, &key);
  if (status != ERROR_SUCCESS) return registry_error(key_path, status);

  std::vector<std::wstring> values, subkeys;
  std::wstring name(16384, L'\0');  // longer than any value or key name
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumValueW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    values.emplace_back(name.data(), length);
  }
  for (DWORD i = 0;; ++i) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    subkeys.emplace_back(name.data(), length);
  }

  for (const std::wstring& value : values) {
    const bool owned = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      return same_name(e.key, relative) && same_name(e.name, value);
    });
    if (!owned && (status = RegDeleteValueW(key, value.c_str())) != ERROR_SUCCESS) break;
  }
  for (const std::wstring& subkey : subkeys) {
    if (status != ERROR_SUCCESS) break;
    const std::wstring child = below(relative, subkey);
    const bool owned =
        std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return on_path_to(e.key, child); });
    if (!owned) {
      status = RegDeleteTreeW(key, subkey.c_str());
    } else if (Status pruned = prune(root, child, entries); !pruned) {
      RegCloseKey(key);
      return pruned;
    }
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return registry_error(key_path, status);
  return Status::success();
}

}  // namespace

Status register_url_scheme(std::string_view scheme, std::string_view identifier, const std::wstring& program) {
  const std::wstring root = L"Software\\Classes\\" + widen(scheme);
  const std::vector<Entry> entries = {
      {L"", L"", L"URL:" + widen(identifier) + L" protocol"},
      {L"", L"URL Protocol", L""},
      {L"DefaultIcon", L"", program + L",0"},
      {L"shell\\open\\command", L"", L"\"" + program + L"\" \"%1\""},
  };
  // Written before anything is removed, so that links keep opening the
  // program while the key is being put right.
  for (const Entry& entry : entries)
    if (Status written = set_value(below(root, entry.key), entry.name, entry.data); !written) return written;
  return prune(root, L"", entries);
}

}  // namespace zorvo::win32
