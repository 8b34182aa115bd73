#pragma once

// ICU's three IDNA functions, as the system provides them: linked in on
// Linux, looked up in the system's icu.dll on Windows.

#include <unicode/uidna.h>

namespace zorvo::url::detail {

struct IcuIdna {
  decltype(&uidna_openUTS46) open_uts46;
  decltype(&uidna_nameToASCII_UTF8) name_to_ascii_utf8;
  decltype(&uidna_close) close;
};

// Null when the system has no ICU.
const IcuIdna* icu_idna();

}  // namespace zorvo::url::detail
