#include "platform/standin/threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/standin/machine.h"

namespace standin {

// One thread of CreateThread. Records are never freed: the host thread of one that waits for
// ever (or sleeps past the end of its machine) still waits on its record when the test's later
// cases run, and at the test program's exit.
struct ThreadRecord {
  enum class State { Running, Sleeping, WaitingForEver, Finished };
  State state = State::Running;
  std::uint64_t wakeAt = 0;
  DWORD id = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  ThreadRecord* resumer = nullptr;   // the thread that let it run last, and gets the turn back
  std::condition_variable turnCame;  // notified when the turn comes to it
};

namespace {

struct EventObject {
  bool manualReset = false;
  bool signalled = false;
};

// The turn: only the thread it names runs stand-in code; null names the test's own thread. Kept
// for the whole program (never destroyed), since threads that wait for ever wait on it.
// A host thread that runs stand-in threads one after the other: when one ends, the host thread
// waits in the pool for the next CreateThread, since making a host thread costs far more than
// passing the turn (under AddressSanitizer most of all).
struct HostThread {
  std::condition_variable assigned;
  ThreadRecord* next = nullptr;
};

struct Turn {
  std::mutex mutex;
  std::condition_variable testThreadsTurn;  // the test's own thread waits on it
  ThreadRecord* running = nullptr;
  std::vector<HostThread*> idle;  // host threads whose stand-in thread ended

  // Passes the turn to `next`, waking only it: threads that wait for ever pile up over a test
  // program's life, and must not all wake at every pass.
  void passTo(ThreadRecord* next) {
    running = next;
    (next != nullptr ? next->turnCame : testThreadsTurn).notify_one();
  }
  void waitFor(std::unique_lock<std::mutex>& lock, ThreadRecord* me) {
    (me != nullptr ? me->turnCame : testThreadsTurn).wait(lock, [&] { return running == me; });
  }
};
Turn& turn() {
  static Turn* const instance = new Turn;
  return *instance;
}

thread_local ThreadRecord* self = nullptr;  // null on the test's own thread

constexpr DWORD kTestThreadId = 1;
// GetCurrentProcess's pseudo-handle, as Windows gives it: -1.
HANDLE const kCurrentProcess = INVALID_HANDLE_VALUE;

// Lets `target` run until it gives the turn back (ends, sleeps or waits for ever).
void runUntilItYields(ThreadRecord* target) {
  ThreadRecord* const me = self;
  Turn& t = turn();
  std::unique_lock lock(t.mutex);
  target->resumer = me;
  t.passTo(target);
  t.waitFor(lock, me);
}

// Gives the turn back to the thread that let the calling one run; with `again`, waits until it
// gets the turn once more (for a thread that waits for ever: never).
void giveBack(bool again) {
  ThreadRecord* const me = self;
  Turn& t = turn();
  std::unique_lock lock(t.mutex);
  t.passTo(me->resumer);
  if (again) t.waitFor(lock, me);
}

void body(HostThread* host, ThreadRecord* record) {
  Turn& t = turn();
  for (;;) {
    self = record;
    {
      std::unique_lock lock(t.mutex);
      t.waitFor(lock, record);
    }
    record->start(record->parameter);
    std::unique_lock lock(t.mutex);
    record->state = ThreadRecord::State::Finished;
    self = nullptr;
    t.idle.push_back(host);
    t.passTo(record->resumer);
    host->assigned.wait(lock, [&] { return host->next != nullptr; });
    record = std::exchange(host->next, nullptr);
  }
}

// Runs `record` on an idle host thread, or on a new one.
void startOnHost(ThreadRecord* record) {
  Turn& t = turn();
  {
    std::unique_lock lock(t.mutex);
    if (!t.idle.empty()) {
      HostThread* host = t.idle.back();
      t.idle.pop_back();
      host->next = record;
      host->assigned.notify_one();
      return;
    }
  }
  // Never freed: a host thread lives as long as the program.
  std::thread(body, new HostThread, record).detach();
}

[[noreturn]] void waitForEver() {
  self->state = ThreadRecord::State::WaitingForEver;
  for (;;) giveBack(true);
}

// Lets every sleeping thread whose waking time comes before `deadline` (and before `done` holds)
// run, in waking order, moving the clock on to each waking time; then the clock reads
// `deadline` when `done` still does not hold. False when `done` never held.
template <class Done>
bool runUntil(std::uint64_t deadline, Done done) {
  Threads& threads = machine().threads;
  for (;;) {
    if (done()) return true;
    ThreadRecord* next = nullptr;
    for (ThreadRecord* record : threads.threads) {
      if (record->state == ThreadRecord::State::Sleeping && record->wakeAt <= deadline &&
          (next == nullptr || record->wakeAt < next->wakeAt))
        next = record;
    }
    if (next == nullptr) {
      if (deadline != std::numeric_limits<std::uint64_t>::max())
        threads.clock = std::max(threads.clock, deadline);
      return false;
    }
    threads.clock = std::max(threads.clock, next->wakeAt);
    next->state = ThreadRecord::State::Running;
    runUntilItYields(next);
  }
}

std::uint64_t deadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::numeric_limits<std::uint64_t>::max();
  return machine().threads.clock + milliseconds;
}

ThreadRecord* threadOf(HANDLE handle) {
  for (ThreadRecord* record : machine().threads.threads) {
    if (record == handle) return record;
  }
  return nullptr;
}

// Every thread record and event of the program's life, so that none is ever freed or lost.
std::vector<ThreadRecord*>& records() {
  static auto* const all = new std::vector<ThreadRecord*>;
  return *all;
}

std::vector<EventObject*>& events() {
  static auto* const all = new std::vector<EventObject*>;
  return *all;
}

EventObject* eventOf(HANDLE handle) {
  for (EventObject* event : events()) {
    if (event == handle) return event;
  }
  return nullptr;
}

bool open(HANDLE handle) { return machine().ledger.isOpen(Resource::KernelObject, handle); }

}  // namespace

int Threads::created() const { return static_cast<int>(threads.size()); }

int Threads::finished() const {
  return static_cast<int>(std::count_if(threads.begin(), threads.end(), [](ThreadRecord* r) {
    return r->state == ThreadRecord::State::Finished;
  }));
}

int Threads::waitingForEver() const {
  return static_cast<int>(std::count_if(threads.begin(), threads.end(), [](ThreadRecord* r) {
    return r->state == ThreadRecord::State::WaitingForEver;
  }));
}

void takeTime(DWORD milliseconds) { Sleep(milliseconds); }

}  // namespace standin

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("CreateThread")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  if (lpStartAddress == nullptr || dwCreationFlags != 0) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  auto* record = new standin::ThreadRecord;
  record->id = standin::kTestThreadId + 1 + static_cast<DWORD>(m.threads.threads.size());
  record->start = lpStartAddress;
  record->parameter = lpParameter;
  m.threads.threads.push_back(record);
  standin::records().push_back(record);
  m.ledger.acquire(standin::Resource::KernelObject, record, "thread");
  if (lpThreadId != nullptr) *lpThreadId = record->id;
  standin::startOnHost(record);
  standin::runUntilItYields(record);
  return record;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("CreateEventW")) {
    m.lastError = static_cast<DWORD>(*code);
    return nullptr;
  }
  if (lpName != nullptr) {
    m.lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  auto* event = new standin::EventObject{bManualReset != FALSE, bInitialState != FALSE};
  standin::events().push_back(event);
  m.ledger.acquire(standin::Resource::KernelObject, event, "event");
  return event;
}

BOOL SetEvent(HANDLE hEvent) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("SetEvent")) {
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  standin::EventObject* event = standin::eventOf(hEvent);
  if (event == nullptr || !standin::open(hEvent)) {
    m.threads.misuse.push_back("SetEvent on a handle that is no open event");
    m.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  event->signalled = true;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("WaitForSingleObject")) {
    m.lastError = static_cast<DWORD>(*code);
    return WAIT_FAILED;
  }
  standin::EventObject* event = standin::eventOf(hHandle);
  standin::ThreadRecord* thread = standin::threadOf(hHandle);
  if ((event == nullptr && thread == nullptr) || !standin::open(hHandle)) {
    m.threads.misuse.push_back("WaitForSingleObject on a handle that is no open event or thread");
    m.lastError = ERROR_INVALID_HANDLE;
    return WAIT_FAILED;
  }
  const auto signalled = [&] {
    return event != nullptr ? event->signalled
                            : thread->state == standin::ThreadRecord::State::Finished;
  };
  if (!standin::runUntil(standin::deadlineAfter(dwMilliseconds), signalled)) {
    if (dwMilliseconds == INFINITE) {
      // Nothing that runs could ever signal it: on Windows the caller would hang here.
      m.threads.misuse.push_back("WaitForSingleObject(INFINITE) that could never end");
      m.lastError = ERROR_INVALID_PARAMETER;
      return WAIT_FAILED;
    }
    return WAIT_TIMEOUT;
  }
  if (event != nullptr && !event->manualReset) event->signalled = false;
  return WAIT_OBJECT_0;
}

BOOL CloseHandle(HANDLE hObject) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("CloseHandle")) {
    m.ledger.refuse(standin::Resource::KernelObject, hObject);
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  if (!m.ledger.release(standin::Resource::KernelObject, hObject)) {
    m.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) {
  if (standin::self != nullptr) {
    if (dwMilliseconds == INFINITE) standin::waitForEver();
    standin::self->state = standin::ThreadRecord::State::Sleeping;
    standin::self->wakeAt = standin::deadlineAfter(dwMilliseconds);
    standin::giveBack(true);
    return;
  }
  if (dwMilliseconds == INFINITE) {
    std::fprintf(stderr, "stand-in: Sleep(INFINITE) on the test's own thread never returns\n");
    std::abort();
  }
  standin::runUntil(standin::deadlineAfter(dwMilliseconds), [] { return false; });
}

DWORD GetCurrentThreadId() {
  return standin::self != nullptr ? standin::self->id : standin::kTestThreadId;
}

HANDLE GetCurrentProcess() { return standin::kCurrentProcess; }

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  standin::Machine& m = standin::machine();
  if (auto code = m.failures.enter("TerminateProcess")) {
    m.lastError = static_cast<DWORD>(*code);
    return FALSE;
  }
  if (hProcess != standin::kCurrentProcess) {
    m.lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  m.threads.terminatedWith = uExitCode;
  return TRUE;
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  standin::Threads& threads = standin::machine().threads;
  const LPTOP_LEVEL_EXCEPTION_FILTER previous = threads.filter;
  threads.filter = lpTopLevelExceptionFilter;
  return previous;
}

void RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                    const ULONG_PTR* lpArguments) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = dwExceptionCode;
  record.ExceptionFlags = dwExceptionFlags;
  record.NumberParameters = std::min(nNumberOfArguments, EXCEPTION_MAXIMUM_PARAMETERS);
  for (DWORD i = 0; i < record.NumberParameters && lpArguments != nullptr; ++i)
    record.ExceptionInformation[i] = lpArguments[i];
  EXCEPTION_POINTERS pointers{&record, nullptr};
  // The filter runs on the raising thread, with its stack as it is: nothing is unwound.
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = standin::machine().threads.filter;
  if (filter != nullptr && filter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return;
  standin::machine().threads.crashes.push_back(dwExceptionCode);
  if (standin::self != nullptr) standin::waitForEver();
  std::fprintf(stderr, "stand-in: exception 0x%08X ended the process on the test's own thread\n",
               static_cast<unsigned>(dwExceptionCode));
  std::abort();
}
