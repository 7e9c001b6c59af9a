// The Unicode services domain to ASCII needs beyond the IDNA mapping table:
// Normalization Form C and the General_Category, Canonical_Combining_Class,
// Joining_Type and Bidi_Class properties, all from ICU.
#include "web/url_idna.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <vector>

namespace marlo::web::idna {
namespace {

// The static is initialised once, even with several threads calling, and keeps a null result too,
// so a failed load is not retried. ICU owns the instance; it must not be closed.
const UNormalizer2* nfc() {
    static const UNormalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* n = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

// Converts into a per-thread buffer: domains are short and this runs per host.
const std::vector<UChar>& toUtf16(std::u32string_view text) {
    thread_local std::vector<UChar> out;
    // clear() keeps the capacity, so a buffer grown past 65536 units is swapped away here, or one
    // long input would hold its memory for the life of the thread. The returned reference is good
    // only until the next call on the same thread.
    if (out.capacity() > (1u << 16)) std::vector<UChar>().swap(out);
    out.clear();
    for (char32_t c : text) {
        // Code points above U+FFFF take a surrogate pair: U+1F600 becomes D83D DE00.
        if (c > 0xFFFF) {
            out.push_back(static_cast<UChar>(U16_LEAD(c)));
            out.push_back(static_cast<UChar>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<UChar>(c));
        }
    }
    return out;
}

std::u32string fromUtf16(const UChar* text, int32_t length) {
    std::u32string out;
    out.reserve(static_cast<std::size_t>(length));
    // U16_NEXT moves i on by one or two units, hence no increment here.
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(text, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

// Pure ASCII is in NFC by definition and is answered without ICU. For other text, a missing
// normalizer or an ICU error gives false, the same answer as for text that is not normalized.
bool isNfc(std::u32string_view text) {
    bool ascii = true;
    for (char32_t c : text) ascii &= c < 0x80;
    if (ascii) return true;
    const UNormalizer2* n = nfc();
    if (n == nullptr) return false;
    const std::vector<UChar>& utf16 = toUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    const UBool normalized = unorm2_isNormalized(n, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    return U_SUCCESS(status) && normalized;
}

// Composes, for example, "e" followed by U+0301 into U+00E9. When ICU fails the input comes back
// unchanged, so a caller cannot take the result as proof of NFC.
std::u32string toNfc(std::u32string_view text) {
    if (isNfc(text)) return std::u32string(text);
    const UNormalizer2* n = nfc();
    if (n == nullptr) return std::u32string(text);
    const std::vector<UChar> utf16 = toUtf16(text);  // a copy: isNfc above reuses the buffer
    std::vector<UChar> out(utf16.size() * 3 + 16);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Reset for each attempt, because ICU functions return at once when handed a failure
        // status.
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = unorm2_normalize(n, utf16.data(), static_cast<int32_t>(utf16.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &status);
        // On overflow ICU still returns the full length needed, so the second attempt has room.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        if (U_FAILURE(status)) break;
        return fromUtf16(out.data(), length);
    }
    return std::u32string(text);
}

bool isMark(char32_t c) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// 9 is the Canonical_Combining_Class value named Virama.
bool isVirama(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) == 9; }

JoiningType joiningType(char32_t c) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE)) {
        case U_JT_LEFT_JOINING: return JoiningType::Left;
        case U_JT_RIGHT_JOINING: return JoiningType::Right;
        case U_JT_DUAL_JOINING: return JoiningType::Dual;
        case U_JT_TRANSPARENT: return JoiningType::Transparent;
        case U_JT_JOIN_CAUSING: return JoiningType::JoinCausing;
        // Non-joining characters end up here as well.
        default: return JoiningType::None;
    }
}

BidiClass bidiClass(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_LEFT_TO_RIGHT: return BidiClass::L;
        case U_RIGHT_TO_LEFT: return BidiClass::R;
        case U_RIGHT_TO_LEFT_ARABIC: return BidiClass::AL;
        case U_ARABIC_NUMBER: return BidiClass::AN;
        case U_EUROPEAN_NUMBER: return BidiClass::EN;
        case U_EUROPEAN_NUMBER_SEPARATOR: return BidiClass::ES;
        case U_COMMON_NUMBER_SEPARATOR: return BidiClass::CS;
        case U_EUROPEAN_NUMBER_TERMINATOR: return BidiClass::ET;
        case U_OTHER_NEUTRAL: return BidiClass::ON;
        case U_BOUNDARY_NEUTRAL: return BidiClass::BN;
        case U_DIR_NON_SPACING_MARK: return BidiClass::NSM;
        // Takes the remaining classes, such as white space, separators and the explicit embedding
        // and isolate controls.
        default: return BidiClass::Other;
    }
}

}  // namespace marlo::web::idna
