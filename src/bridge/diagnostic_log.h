// The bridge's diagnostics on standard error, bounded so that no page can
// flood the log or stall the event loop through it: lines are written by a
// thread of their own (a full pipe blocks that thread, never the caller), and
// repeated lines are coalesced.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace marlo::bridge {

// One line of diagnostics (no newline included).
using DiagnosticLog = std::function<void(std::string_view line)>;

// Writes each line to standard error from a writer thread. Never blocks: past
// `kMaxPendingLines` lines waiting, a line is dropped, and the next line
// written is preceded by how many were.
inline constexpr std::size_t kMaxPendingLines = 64;
DiagnosticLog standardErrorLog();

// Waits until every line given to standardErrorLog() is written, at most
// `limit` (a stuck pipe must not hold the process at its end). For the end
// of the program.
void flushStandardErrorLog(std::chrono::milliseconds limit);

// Passes the first line at once, then at most `perSecond` lines in any one
// second; lines held back are counted, and before the next line that passes
// (or when the log is destroyed) one line "bridge: … N more" says how many.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
DiagnosticLog coalescingLog(DiagnosticLog sink, std::size_t perSecond = 5,
                            Clock clock = [] { return std::chrono::steady_clock::now(); });

}  // namespace marlo::bridge
