/*
 * Opens one ICU UTS #46 converter on first use, with bidi and CONTEXTJ checks and nontransitional
 * processing, and keeps it for the life of the process. When the ICU functions are absent or the
 * open fails, the converter stays null; idna_available reports that, and append_domain_to_ascii
 * turns it into failure. Conversion writes straight into the caller's string, grows it once when
 * ICU reports a longer result, and ignores the hyphen and length findings in kIgnoredIdnaErrors.
 */
#include "idna.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "icu_idna.h"

namespace zorvo::url::detail {
namespace {

const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, decltype(IcuIdna::close)> idna = [] {
    const IcuIdna* icu = icu_idna();
    using Owned = std::unique_ptr<UIDNA, decltype(IcuIdna::close)>;
    // unique_ptr calls no deleter for a null pointer, so the null deleter here is never called.
    if (icu == nullptr) return Owned(nullptr, nullptr);
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* opened = icu->open_uts46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &error);
    return Owned(U_SUCCESS(error) ? opened : nullptr, icu->close);
  }();
  return idna.get();
}

// ICU always checks hyphens and DNS lengths; URLs ask for neither (CheckHyphens
// and VerifyDnsLength are false), so those findings do not count.
constexpr uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                        UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                        UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

bool idna_available() { return uts46() != nullptr; }

bool append_domain_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  // The cap of a quarter of INT32_MAX keeps domain.size() * 2 + 32 and ICU's int32_t lengths in
  // range.
  if (idna == nullptr || domain.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) return false;
  const auto to_ascii = icu_idna()->name_to_ascii_utf8;
  const size_t start = out.size();
  int32_t capacity = static_cast<int32_t>(domain.size()) * 2 + 32;
  for (;;) {
    out.resize(start + static_cast<size_t>(capacity));
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = to_ascii(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data() + start,
                                    capacity, &info, &error);
    // On overflow ICU returns the length it needs, so the next pass resizes to exactly that and
    // converts again.
    if (error == U_BUFFER_OVERFLOW_ERROR && length > capacity) {
      capacity = length;
      continue;
    }
    // Any finding outside the ignored set rejects the domain; cutting back to `start` leaves the
    // caller's text as it was.
    if (U_FAILURE(error) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
      out.resize(start);
      return false;
    }
    out.resize(start + static_cast<size_t>(length));
    return true;
  }
}

}  // namespace zorvo::url::detail
