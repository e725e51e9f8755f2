/*
 * A function-local static owns the one Machine; resetMachine replaces it, destroying the old
 * machine and everything it held.
 */
#include "platform/standin/machine.h"

namespace standin {

namespace {

std::unique_ptr<Machine>& current() {
  static std::unique_ptr<Machine> instance = std::make_unique<Machine>();
  return instance;
}

}  // namespace

Machine& machine() { return *current(); }

void resetMachine() { current() = std::make_unique<Machine>(); }

}  // namespace standin
