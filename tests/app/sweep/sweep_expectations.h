// What a run with one injected fault may legitimately leave behind, judged against the clean run:
// the code each function fails with as Windows or the vendor library reports it, the WMI error
// box a fault may show, and the rules the dump keeps (which devices may go, and the only forms a
// record's EDID may take when one of its sources was cut off).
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
  bool mayDropDevices = false;  // its failure may cost devices (the device pass)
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

// Each kept device's sources, by the name the dump gives it.
using EdidSources = std::map<std::string, std::vector<EdidSource>>;

// Whether `edid` is `source` cut as above (the empty EDID is every source cut to nothing).
bool isCutOf(const Bytes& edid, const EdidSource& source);

// Every way the clean run breaks what a clean run must be.
std::vector<std::string> checkCleanRun(const RunOutcome& clean, const EdidSources& sources);

// Every way `run`, made with `fault`, breaks what that fault allows, compared with `clean`:
// - nothing leaked, released twice or misused, and nothing left open but the one handle whose
//   close was made to fail (exactly that one where the program held it); no vendor module left
//   loaded but one whose FreeLibrary failed, and no vendor binding or reference left at all;
// - exactly the WMI error box that expectedBox() names (none on a window station nobody sees),
//   or none;
// - every library load made with Windows' own error boxes kept away (SEM_FAILCRITICALERRORS);
// - "Failed to load displays." exactly when the monitor class cannot be enumerated;
// - after a failed close or shutdown call, or a success code, the dump byte for byte the clean
//   run's (but for the success code that ends the WMI enumeration early);
// - otherwise records that are a subset of the clean run's: the run's names are the clean run's
//   in the same order, with some left out only where the fault hit the device pass (a device that
//   could not be named, opened or judged present, or an absent one whose override could not be
//   read); and each record carries its clean EDID or a cut of one of its own device's sources
//   (EdidSource), never bytes of another device or a mix of two sources (the machine's devices
//   have distinct EDIDs, and a library display is matched by the EDID it lengthens), and the
//   empty EDID only for a device without an override and without both a registry and a WMI
//   EDID.
std::vector<std::string> checkFaultRun(const RunOutcome& clean, const RunOutcome& run,
                                       const Fault& fault, const EdidSources& sources);

}  // namespace TAV::test::sweep
