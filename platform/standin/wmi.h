// The stand-in machine's WMI monitor instances with their raw EDID blocks, and the log of message boxes.
#pragma once

namespace standin {

struct Wmi {};

}  // namespace standin
