// Threads, events, waits, time and structured exceptions (kernel32), as far as the guard around
// the graphics libraries uses them. Written from the public documentation on learn.microsoft.com:
// "CreateThread", "ThreadProc", "CreateEventW", "SetEvent", "WaitForSingleObject", "CloseHandle",
// "Sleep", "GetCurrentThreadId", "GetCurrentProcess", "TerminateProcess", "RaiseException",
// "SetUnhandledExceptionFilter", "UnhandledExceptionFilter", "EXCEPTION_RECORD",
// "EXCEPTION_POINTERS" and "Exception Handling Functions".
//
// The model. Each thread of CreateThread runs on a real host thread (one whose last stand-in
// thread ended is used again), but only one stand-in thread runs at a time, and time is the
// machine's own clock, never the host's: a test of a 20-second limit takes no 20 seconds.
// - CreateThread runs the new thread at once, until it ends, sleeps (Sleep with a time) or waits
//   for ever (Sleep(INFINITE)); then the creator goes on. A thread that sleeps goes on when some
//   thread waits (WaitForSingleObject, Sleep) past its waking time, in waking order; the clock
//   then reads its waking time. A thread that waits for ever never runs again, and keeps its
//   stack as it was: nothing on it is destroyed (as a hung or parked thread keeps it on Windows).
// - RaiseException models an exception that no frame of the thread handles: Windows then calls
//   the process's top-level filter (SetUnhandledExceptionFilter) on the thread that raised it.
//   A filter that returns EXCEPTION_CONTINUE_EXECUTION lets the thread go on; anything else ends
//   the process: the stand-in notes the crash (Threads::crashes), and the thread waits for ever
//   (on the test's own thread it aborts the test program, which has nothing else to do).
// - CreateThread, CreateEventW, SetEvent, WaitForSingleObject, CloseHandle and TerminateProcess
//   count their calls in machine().failures and fail where it says, with the last error set to
//   the planned code (CloseHandle then leaves the handle open, noted in the ledger as refused).
//   Sleep, GetCurrentThreadId, GetCurrentProcess, SetUnhandledExceptionFilter and RaiseException
//   cannot fail and count no call. Thread and event handles are kernel objects in the ledger.
// - TerminateProcess of the current process is noted (Threads::terminatedWith) and returns TRUE:
//   the test's thread must go on to look at the run, which on Windows it would not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/win32_types.h"

using SIZE_T = std::size_t;
struct SECURITY_ATTRIBUTES;  // never used: the program passes no security attributes
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// ThreadProc
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;

// Exception codes (the NTSTATUS values Windows raises).
constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;
struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
struct CONTEXT;  // the processor's registers: the stand-in has none to give (null)
struct EXCEPTION_POINTERS {
  EXCEPTION_RECORD* ExceptionRecord;
  CONTEXT* ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

// What a filter returns.
constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;
constexpr LONG EXCEPTION_CONTINUE_EXECUTION = -1;
using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* ExceptionInfo);

namespace standin {

struct ThreadRecord;

struct Threads {
  std::uint64_t clock = 0;  // milliseconds since the machine was built
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  std::optional<UINT> terminatedWith;  // TerminateProcess's exit code, once called
  std::vector<DWORD> crashes;          // exceptions that ended the process
  std::vector<std::string> misuse;     // waits that could never end, handles of no object
  std::vector<ThreadRecord*> threads;  // every thread CreateThread made on this machine

  int created() const;
  int finished() const;        // returned from their thread function
  int waitingForEver() const;  // Sleep(INFINITE), or parked by a crash
};

// Makes the calling stand-in thread take `milliseconds` of the machine's clock (Sleep), for a
// vendor stand-in's call that returns late.
void takeTime(DWORD milliseconds);

}  // namespace standin

HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId);
// Unnamed events only (lpName null).
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCWSTR lpName);
BOOL SetEvent(HANDLE hEvent);
// An event or a thread (signalled once it has ended).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);
void Sleep(DWORD dwMilliseconds);
DWORD GetCurrentThreadId();
// The pseudo-handle of the current process: never closed.
HANDLE GetCurrentProcess();
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(
    LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);
void RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                    const ULONG_PTR* lpArguments);
