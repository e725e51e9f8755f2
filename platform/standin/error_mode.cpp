/*
 * Both functions count their calls in machine().errorMode; setting keeps
 * SEM_NOALIGNMENTFAULTEXCEPT once any earlier mode held it.
 */
#include "platform/standin/error_mode.h"

#include "platform/standin/machine.h"

UINT SetErrorMode(UINT uMode) {
  standin::ErrorMode& state = standin::machine().errorMode;
  ++state.sets;
  const UINT previous = state.mode;
  state.mode = uMode | (previous & SEM_NOALIGNMENTFAULTEXCEPT);
  return previous;
}

UINT GetErrorMode() {
  standin::ErrorMode& state = standin::machine().errorMode;
  ++state.gets;
  return state.mode;
}
