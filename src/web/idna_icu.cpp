// Domain to ASCII through ICU's UTS #46 implementation (uidna_openUTS46).
// ICU always reports hyphen and DNS-length problems; the URL Standard runs
// ToASCII with CheckHyphens and VerifyDnsLength off, so those errors are
// ignored here unless the caller asks to be strict.
#include "web/idna.h"
#include "web/url.h"
#include "web/url_internal.h"

#include <unicode/uidna.h>

#include <climits>
#include <memory>

namespace marlo::web {
namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

IdnaHandle openUts46(bool strict) {
    UErrorCode status = U_ZERO_ERROR;
    std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE;
    if (strict) options |= UIDNA_USE_STD3_RULES;
    UIDNA* idna = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) return nullptr;
    return IdnaHandle(idna);
}

// ICU documents UTS #46 instances as immutable and safe to share between threads.
const UIDNA* uts46(bool strict) {
    static const IdnaHandle lenient = openUts46(false);
    static const IdnaHandle strictHandle = openUts46(true);
    return strict ? strictHandle.get() : lenient.get();
}

constexpr std::uint32_t kHyphenErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr std::uint32_t kDnsLengthErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

std::optional<std::string> icuToAscii(std::string_view domain, bool beStrict) {
    const UIDNA* idna = uts46(beStrict);
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT_MAX / 4)) return std::nullopt;
    std::string out(domain.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        std::uint32_t errors = info.errors;
        if (!beStrict) errors &= ~(kHyphenErrors | kDnsLengthErrors);
        if (errors != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> domainToAscii(std::string_view domain, bool beStrict) {
    std::string repaired;
    domain = detail::validUtf8View(domain, repaired);

    std::optional<std::string> result;
    bool ascii = true;
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!beStrict && ascii) {
        result.emplace();
        result->reserve(domain.size());
        for (char c : domain) result->push_back(static_cast<char>(detail::asciiLower(static_cast<unsigned char>(c))));
    } else {
        result = icuToAscii(domain, beStrict);
        if (!result) return std::nullopt;
    }
    if (!beStrict) {
        if (result->empty()) return std::nullopt;
        for (char c : *result) {
            if (isForbiddenDomainCodePoint(static_cast<unsigned char>(c))) return std::nullopt;
        }
    }
    return result;
}

}  // namespace marlo::web
