#include <windows.h>

#include "icu_idna.h"

namespace zorvo::url::detail {
namespace {

template <class Function>
Function find(HMODULE icu, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(icu, name)));
}

}  // namespace

// Windows 10 1903 and later ship ICU as icu.dll in the system folder,
// exporting the C API without a version suffix. Only the system folder is
// searched, so no icu.dll beside the program or in the working directory
// is ever loaded.
const IcuIdna* icu_idna() {
  static const IcuIdna* const found = []() -> const IcuIdna* {
    const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (icu == nullptr) return nullptr;
    static const IcuIdna loaded{find<decltype(IcuIdna::open_uts46)>(icu, "uidna_openUTS46"),
                                find<decltype(IcuIdna::name_to_ascii_utf8)>(icu, "uidna_nameToASCII_UTF8"),
                                find<decltype(IcuIdna::close)>(icu, "uidna_close")};
    if (loaded.open_uts46 == nullptr || loaded.name_to_ascii_utf8 == nullptr || loaded.close == nullptr) {
      return nullptr;
    }
    return &loaded;
  }();
  return found;
}

}  // namespace zorvo::url::detail
