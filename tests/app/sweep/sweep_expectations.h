// What a run may legitimately leave behind, judged against the machine's own answers (what its
// construction says each kept device must show), never against what a run of the program dumped:
// the code each function fails with as Windows or the vendor library reports it, the WMI error
// box a fault may show, and the rules the dump keeps under one fault (which devices the failing
// call can reach, which of them may go, and the only forms a record's EDID may take).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/sweep/fault_run.h"
#include "text/bytes.h"

namespace TAV::test::sweep {

// What closing call a function is, if any.
enum class Closes {
  Nothing,
  Always,    // always given a handle that is open: its failure leaves exactly that one open
  WhenHeld,  // VariantClear: leaves open what the VARIANT held, if it held something
};

// How a function fails, and what its failure may do to a run.
struct FunctionFacts {
  bool known = false;        // false: a function these facts do not know yet
  std::int64_t failure = 0;  // the code a failing call reports (or a marker for void functions)
  std::optional<std::int64_t>
      success;  // a success code to inject as well, other than the plain one
  bool successEndsEnumeration = false;  // that success code is the end of an enumeration
  Closes closes = Closes::Nothing;
  bool changesNothing = false;  // its failure leaves the dump byte for byte as the clean run's
  bool mayDropDevices = false;  // its failure may cost devices it reaches (the device pass)
  int failsTheLoadAtCall = 0;   // loadDisplays fails when this call fails, and only then
};

FunctionFacts factsOf(const FunctionKey& function);

// The text of the WMI error box that `fault` makes the program show, or none: that of the failing
// step, but none on a window station nobody sees.
std::optional<std::u16string> expectedBox(const Fault& fault);

// One source of a device's EDID as the machine holds it, in the pieces the program reads it in.
// A fault can only cut it: leave out its last pieces, and where `piecesMaySkip` any piece whose
// content could not be read (WMI goes on to the next block), and where `piecesMayZero` any piece
// but the first that could not be read while a later one was (numbered override blocks stay zero).
struct EdidSource {
  enum class Kind { Override, Registry, Wmi, Library };
  Kind kind = Kind::Registry;
  std::vector<Bytes> pieces;
  bool piecesMaySkip = false;
  bool piecesMayZero = false;
};

// What the machine's construction says of one device a clean run keeps: never a run's output.
struct ExpectedRecord {
  std::string name;  // as the dump names it
  // What a clean run dumps: the override when one is installed, else the monitor's own EDID (WMI's
  // when WMI reports the device, else the registry's), lengthened by a graphics library's when
  // that is longer.
  Bytes edid;
  std::vector<EdidSource> sources;  // every source its EDID may come from under a fault
};

// The machine's answers: every monitor device by the name the dump would give it, in the monitor
// class's enumeration order (kept or not), and the records a clean run dumps, in that order.
struct MachineAnswers {
  std::vector<std::string> devices;
  std::vector<ExpectedRecord> records;
  // The records a clean run dumps when one library ("AMD", "NVIDIA") contributes nothing, as if it
  // were not installed: what a run whose library faults or hangs must dump.
  std::map<std::string, std::vector<ExpectedRecord>> withoutLibrary;
};

// Whether `edid` is `source` cut as above (the empty EDID is every source cut to nothing).
bool isCutOf(const Bytes& edid, const EdidSource& source);

// The devices a failing call can reach, from what the stand-in saw at the call (the device or
// registry key it concerned). A call about no single device (WMI, the display devices, the
// libraries, the loader, COM) reaches every device; a call about one device reaches that one, and
// where it enumerated or named the device as a member of the whole monitor class, every device
// after it as well (the device pass ends at a member it cannot enumerate or name).
struct Reach {
  bool everyDevice = true;
  std::vector<std::string> devices;  // when not every device
  std::string overrideOf;            // the device whose override key the call concerned, or empty
  // The call could lose the override's block 0 (it opened the override key or read value "0"),
  // without which there is no override at all.
  bool overrideMayGo = false;

  bool reaches(const std::string& device) const;
};

// The reach of a failing call of `function` that concerned `subject`.
Reach reachOf(const std::string& function, const standin::CallSubject& subject,
              const MachineAnswers& answers);

// Every way the clean run differs from the machine's answers, or from a clean run's behaviour: the
// records must be the answers' records, in their order, each with exactly its answer's EDID.
std::vector<std::string> checkCleanRun(const RunOutcome& clean, const MachineAnswers& answers);

// Every way `run`, made with `fault`, breaks what that fault allows:
// - nothing leaked, released twice or misused, and nothing left open but the one handle whose
//   close was made to fail (exactly that one where the program held it); no vendor module left
//   loaded but one whose FreeLibrary failed, and no vendor binding or reference left at all;
// - exactly the WMI error box that expectedBox() names (none on a window station nobody sees),
//   or none;
// - every library load made with Windows' own error boxes kept away (SEM_FAILCRITICALERRORS);
// - "Failed to load displays." exactly when the monitor class cannot be enumerated;
// - after a failed close or shutdown call, or a success code, the dump byte for byte the clean
//   run's (but for the success code that ends the WMI enumeration early); the clean run is judged
//   by checkCleanRun, so this is the machine's answer too;
// - otherwise the records are the answers' records in their order, with some left out only where
//   the fault hit the device pass (a device that could not be named, opened or judged present, or
//   an absent one whose override could not be read) and only among the devices the failing call
//   can reach (Reach); every device it cannot reach keeps exactly its answer's EDID.
// - Which faults may change which winner: an installed override stays the dumped EDID, whole,
//   under every fault but one on that device's own override key. A read of a later block or the
//   listing of its values may only cut it (block 0 is in by then, so the override stays); only
//   the opening of that key or the read of its block 0 may lose it to the monitor's own EDID (or,
//   for a device not present, lose the device). The monitor's own EDID of a device without an
//   override may change under a fault that reaches it: WMI's under any WMI or COM fault (the
//   registry's takes its place), the registry's under a read of that device's key, the library's
//   lengthening under any display device, loader or library fault and a driver key read of that
//   device. It then carries a cut of one of its own sources (EdidSource), never bytes of another
//   device or a mix of two sources (the machine's devices have distinct EDIDs, and a library
//   display is matched by the EDID it lengthens), and the empty EDID only for a device without an
//   override and without both a registry and a WMI EDID (a WMI reading of nothing leaves the
//   registry's in place).
//
// A vendor call that faults or hangs (Fault::misbehaves) abandons its library: the run must dump
// exactly the machine's answer without that library (for a fault or hang in its shutdown call,
// after every EDID was read, the clean run's dump), exit with 0 through TerminateProcess, leave
// that library loaded and never shut it down, leave open nothing else but its step's event
// (which the parked worker keeps), release the other library fully, and wait no longer than the
// limit.
std::vector<std::string> checkFaultRun(const RunOutcome& clean, const RunOutcome& run,
                                       const Fault& fault, const MachineAnswers& answers);

}  // namespace TAV::test::sweep
