// The fault sweep's machine: one stand-in Windows with a little of everything the program reads.
// Monitor devices present, absent and dropped (no interface, a hardware key that does not open);
// registry EDIDs whole and of odd sizes; overrides of both gatherings with stray value names;
// driver keys with and without their terminating zero; display adapters and monitors, some
// matching no device; WMI instances, one of an odd size and one of no device; and both vendor
// libraries, each installed under both of its file names, with displays that lengthen a
// registry EDID, one read by output id, and some that match nothing.
#pragma once

#include "tests/app/sweep/sweep_expectations.h"

namespace TAV::test::sweep {

// Builds the machine and the vendor libraries' scenario on a fresh machine, and installs the
// libraries.
void buildRichMachine();

// What the machine's construction says of its devices: which a clean run keeps, in order, the EDID
// each must show and the sources each may show a cut of under a fault.
MachineAnswers richMachineAnswers();

}  // namespace TAV::test::sweep
