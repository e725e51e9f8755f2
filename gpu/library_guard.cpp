#include "gpu/library_guard.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/kernel_handle.h"
#include "platform/win32.h"

namespace TAV {

namespace {

enum State : int { Running, Finished, Faulted, Abandoned };

// One guarded step, shared by the waiting thread and the worker: whichever lets go last frees
// it, unless it was abandoned, when it is kept for good.
struct Step {
  std::function<void()> run;
  std::exception_ptr error;  // a C++ exception the step threw, thrown again on the waiting thread
  KernelHandle done;         // manual-reset event: set once the state leaves Running
  // Running until the worker finishes or faults, or the waiting thread gives up on it; whoever
  // moves it first decides.
  std::atomic<int> state{Running};
};

// The step of the calling worker; null on any other thread. Set once, when the worker starts,
// so that the exception filter reads it without allocating.
thread_local Step* currentStep = nullptr;

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
thread_local bool handingOn = false;

// Abandoned steps: their workers may still use them, so they live as long as the process.
std::vector<std::shared_ptr<Step>>& abandonedSteps() {
  static auto* const kept = new std::vector<std::shared_ptr<Step>>;
  return *kept;
}

// The wait itself failed: watch the state instead, a little at a time, up to the limit.
constexpr std::uint32_t kPollMs = 50;

LONG TAV_STDCALL onUnhandledException(EXCEPTION_POINTERS* exception) {
  Step* step = currentStep;
  if (step == nullptr) {
    // Not ours: the filter that was there before decides, as if the guard were not there. A
    // filter that hands back to this one (installed meanwhile, it took this one as its own
    // previous) must not loop.
    if (previousFilter == nullptr || handingOn) return EXCEPTION_CONTINUE_SEARCH;
    handingOn = true;
    const LONG verdict = previousFilter(exception);
    handingOn = false;
    return verdict;
  }
  int running = Running;
  if (step->state.compare_exchange_strong(running, Faulted)) SetEvent(step->done.get());
  // Parked: the worker never returns into the library. The process ends it.
  for (;;) Sleep(INFINITE);
}

DWORD TAV_STDCALL work(LPVOID parameter) {
  // The share made for this worker, handed over through the thread's parameter.
  std::unique_ptr<std::shared_ptr<Step>> handedOver(static_cast<std::shared_ptr<Step>*>(parameter));
  const std::shared_ptr<Step> step = std::move(*handedOver);
  handedOver.reset();
  currentStep = step.get();
  try {
    step->run();
  } catch (...) {
    step->error = std::current_exception();
  }
  int running = Running;
  if (step->state.compare_exchange_strong(running, Finished)) SetEvent(step->done.get());
  currentStep = nullptr;
  return 0;
}

// Installed before every guarded step rather than once: a library may have put a filter of its
// own in its place meanwhile.
void installFilter() {
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(onUnhandledException);
  if (previous != onUnhandledException) previousFilter = previous;
}

bool startWorker(std::shared_ptr<Step> step) {
  auto handedOver = std::make_unique<std::shared_ptr<Step>>(std::move(step));
  // The thread's handle is not needed: the step's event says when it is done.
  const KernelHandle thread(CreateThread(nullptr, 0, work, handedOver.get(), 0, nullptr));
  if (thread.isEmpty()) return false;
  handedOver.release();  // the worker owns it now
  return true;
}

}  // namespace

GuardOutcome runGuarded(std::function<void()> run, std::uint32_t limitMs) {
  if (currentStep != nullptr) {
    run();
    return GuardOutcome::Finished;
  }
  auto step = std::make_shared<Step>();
  step->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (step->done.isEmpty()) {
    run();
    return GuardOutcome::Finished;
  }
  step->run = std::move(run);
  installFilter();
  if (!startWorker(step)) {
    // Nothing ran on a worker: the step is still all the caller's.
    step->run();
    return GuardOutcome::Finished;
  }

  if (WaitForSingleObject(step->done.get(), limitMs) == WAIT_FAILED) {
    for (std::uint32_t waited = 0; waited < limitMs && step->state == Running; waited += kPollMs)
      Sleep(kPollMs);
  }
  int state = Running;
  if (step->state.compare_exchange_strong(state, Abandoned)) state = Abandoned;
  if (state == Finished) {
    if (step->error) std::rethrow_exception(step->error);
    return GuardOutcome::Finished;
  }
  abandonedSteps().push_back(std::move(step));
  return state == Faulted ? GuardOutcome::Faulted : GuardOutcome::TimedOut;
}

bool guardedStepAbandoned() noexcept {
  return currentStep != nullptr && currentStep->state.load() == Abandoned;
}

}  // namespace TAV
