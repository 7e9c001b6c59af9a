// ECMAScript regular expressions for URLPattern's regexp groups.
//
// URLPattern compiles each component to an ECMAScript RegExp with the "v"
// flag (plus "i" for ignoreCase). This unit parses that source with the
// ECMAScript grammar and its early errors for the v flag, so invalid
// expressions fail exactly where a browser's would, and translates the
// syntax tree into an equivalent PCRE2 pattern (UTF-8, code-point semantics)
// that is compiled once and matched with bounded work.
//
// Engine choice, measured (GCC 12 -O2, libstdc++ 12, PCRE2 10.42 with JIT, on
// the 2-core development machine under load; best of 7 rounds). Corpus: the
// 2608 component expressions of the 369 web-platform-tests URLPattern cases
// and the 2520 component values of their inputs.
//
//                                    std::regex (ECMAScript)   PCRE2 (translated, JIT)
//   compile all 2608 expressions      3.3 - 4.6 ms              12.3 - 18.8 ms
//   match all 2520 values             0.27 - 0.30 ms            0.41 - 0.57 ms
//   valid expressions rejected        2 (named groups)          0
//   results unlike a browser's        5 of 2520                 0
//   ^(.*)$ on 100 KiB / 4 MiB         crash (stack overflow     0.3 ms / 8 - 16 ms
//                                     from about 30 KB)
//   ^\/([^\/]+?)$ on 1 MiB / 4 MiB    crash                     1.5 ms / 5 - 30 ms
//
// std::regex is quicker on short values, but it recurses once per input
// character (the 8 MiB main-thread stack overflows between 20 and 40 KB of
// input; a worker thread's smaller stack sooner), and it implements
// ECMAScript 3: no lookbehind, no named groups, no \u{...} or \p{...}, no
// v-flag set operations such as [[a-z]--a] (which the conformance data uses),
// byte rather than code-point matching of UTF-8, and none of ECMAScript's
// empty-iteration rule. PCRE2 matches code points, keeps backtracking state on
// the JIT stack or the heap rather than the machine stack, and enforces match
// and heap limits, so a hostile pattern or a megabyte-long URL costs bounded
// work (a match-limit budget of one million steps plus two per input byte).
// The compile cost is paid only for components that need an
// expression: plain text and "*" compile none.
//
// Semantics kept from ECMAScript that PCRE2 lacks: "." and "$"/"^" use
// ECMAScript's line terminators, \d \s \w are ECMAScript's sets, a
// backreference to an unset group matches empty, and an iteration of a
// quantified atom past its minimum fails when it matches the empty string
// (so /(.*)?/ leaves its group undefined on "", as in a browser).
// Not kept: capture groups inside a repeated atom are not reset between
// iterations, a repeated nullable atom that contains capture groups and has a
// minimum of at least one iterates with PCRE2's rule, and lookbehind must
// have a bounded length (PCRE2 10.42); such expressions compile with those
// differences or fail to compile with an error.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.h"

namespace marlo::web::urlpattern_detail {

struct CaptureSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

class EcmaRegexp {
public:
    // Compiles ECMAScript source with the flags "v" or "vi". Fails with the
    // reason when the source is not a valid expression (or uses a construct
    // PCRE2 10.42 cannot express, such as unbounded lookbehind).
    static Result<std::shared_ptr<const EcmaRegexp>> compile(std::string_view source, bool ignoreCase);

    ~EcmaRegexp();
    EcmaRegexp(const EcmaRegexp&) = delete;
    EcmaRegexp& operator=(const EcmaRegexp&) = delete;

    // Number of capture groups in the source.
    unsigned groupCount() const { return static_cast<unsigned>(pcreGroupOf_.size()) - 1; }
    // The capture group whose "(" is at byte `offset` of the source, or 0.
    unsigned groupAtOffset(std::size_t offset) const;

    // RegExpBuiltinExec without the g and y flags: the first match in
    // `subject`. On a match fills `captures` (index 0 is the whole match,
    // nullopt for a group that did not participate) and returns true. Fails
    // when the match limits are exceeded. Safe to call from several threads.
    Result<bool> exec(std::string_view subject, std::vector<std::optional<CaptureSpan>>* captures) const;

    // The PCRE2 pattern the source was translated into (for diagnostics).
    const std::string& translated() const { return translated_; }

private:
    EcmaRegexp() = default;

    void* code_ = nullptr;  // pcre2_code_8*
    std::string translated_;
    std::vector<unsigned> pcreGroupOf_;                        // ES group -> PCRE2 group (index 0: 0)
    std::vector<std::pair<std::size_t, unsigned>> groupOffsets_;  // source offset -> ES group
};

}  // namespace marlo::web::urlpattern_detail
