// The guard around a graphics vendor's library: its step (from loading it to its last EDID read,
// and each release) runs on a worker thread of its own that the calling thread waits for, at most
// for a time limit. Nobody here controls these libraries: one that raises an exception it does not
// handle itself, or never returns, must cost only its own EDIDs, not the whole dump.
//
// How it works. The worker runs the step. An exception that reaches the top of the worker (an
// access violation, an illegal instruction, a stack overflow, any other) comes to the process's
// top-level exception filter, which the guard installs and which acts for its workers only: it
// marks the step faulted, wakes the waiting thread and parks the worker for good, so that the
// worker never returns into the library, whose state is then unknown; for any other thread it
// hands the exception on to the filter that was there before. An exception that the library
// handles itself never reaches the filter and changes nothing. A step still running at the limit
// is abandoned the same way; if it ever returns, it stops at its next call into that library
// (guardedStepAbandoned) and hands nothing over. Fail-fast exits and faults on threads that the
// library starts itself end the process whatever anyone does.
//
// What a step writes stays its own until the guard says it finished: an abandoned step's data
// (and its worker's event) is kept for the rest of the process, never destroyed, since its worker
// may still hold it. When the guard cannot be set up (no event, no thread), the step runs on the
// calling thread, unguarded, as it would without the guard.
#pragma once

#include <cstdint>
#include <functional>

namespace TAV {

// The time a library's step may take, from its load to its last EDID read; a release gets as
// long again.
inline constexpr std::uint32_t kLibraryStepLimitMs = 20000;

enum class GuardOutcome {
  Finished,  // the step returned in time (or ran unguarded on the calling thread)
  Faulted,   // an exception reached the top of its worker, which is parked for good
  TimedOut,  // still running at the limit: abandoned
};

// Runs `step` guarded and returns how it ended. A step that faulted or timed out is abandoned:
// `step` (and what it holds) is never destroyed. Called on a worker of the guard (a release inside
// a step), it runs `step` there at once: the step's own guard covers it.
GuardOutcome runGuarded(std::function<void()> step, std::uint32_t limitMs = kLibraryStepLimitMs);

// True on a worker whose step was abandoned (it went on past the limit): it must call its library
// no more.
bool guardedStepAbandoned() noexcept;

}  // namespace TAV
