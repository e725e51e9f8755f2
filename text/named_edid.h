// NamedEdid: a display known by a name and an EDID, as a source reports it. For a WMI report the
// name is the upper-cased monitor instance name; for a graphics-library display it is the GDI
// name of the output that drives it.
#pragma once

#include "text/bytes.h"
#include "text/text.h"

namespace TAV {

struct NamedEdid {
  Text name;
  Bytes edid;

  friend bool operator==(const NamedEdid&, const NamedEdid&) = default;
};

}  // namespace TAV
