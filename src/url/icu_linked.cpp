/*
 * Returns ICU's IDNA functions as linked into the program; the result is never null.
 */
#include "icu_idna.h"

namespace zorvo::url::detail {

const IcuIdna* icu_idna() {
  static constexpr IcuIdna linked{&uidna_openUTS46, &uidna_nameToASCII_UTF8, &uidna_close};
  return &linked;
}

}  // namespace zorvo::url::detail
