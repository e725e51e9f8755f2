// set-output-edid: gives RandR outputs of the X server in $DISPLAY the "EDID" property that a
// monitor would report, or takes it away. Test tooling for the Wine scenarios: Wine's X11 driver
// copies this property into the monitor devices it builds. xrandr cannot do it, since it only
// changes properties that exist already.
//
//   set-output-edid OUTPUT FILE [OUTPUT FILE ...]
//
// FILE's bytes become OUTPUT's property (8-bit integers, as a monitor's EDID is published); a FILE
// of "-" deletes the property. Exits non-zero, having changed nothing, when an output is unknown or
// a file cannot be read.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Change {
  std::string output;
  RROutput id = 0;
  bool remove = false;
  std::vector<unsigned char> bytes;
};

bool readFile(const std::string& path, std::vector<unsigned char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: %s OUTPUT FILE|- [OUTPUT FILE|- ...]\n", argv[0]);
    return 2;
  }
  std::vector<Change> changes;
  for (int i = 1; i + 1 < argc; i += 2) {
    Change change;
    change.output = argv[i];
    change.remove = std::string(argv[i + 1]) == "-";
    if (!change.remove && !readFile(argv[i + 1], change.bytes)) {
      std::fprintf(stderr, "set-output-edid: cannot read %s\n", argv[i + 1]);
      return 1;
    }
    changes.push_back(std::move(change));
  }

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "set-output-edid: cannot open the display\n");
    return 1;
  }
  int status = 0;
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  if (resources == nullptr) {
    std::fprintf(stderr, "set-output-edid: no RandR screen resources\n");
    XCloseDisplay(display);
    return 1;
  }
  for (Change& change : changes) {
    for (int i = 0; i < resources->noutput && change.id == 0; ++i) {
      XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
      if (info != nullptr && change.output == info->name) change.id = resources->outputs[i];
      XRRFreeOutputInfo(info);
    }
    if (change.id == 0) {
      std::fprintf(stderr, "set-output-edid: no output %s\n", change.output.c_str());
      status = 1;
    }
  }
  if (status == 0) {
    const Atom edid = XInternAtom(display, "EDID", False);
    for (const Change& change : changes) {
      if (change.remove) {
        XRRDeleteOutputProperty(display, change.id, edid);
      } else {
        XRRChangeOutputProperty(display, change.id, edid, XA_INTEGER, 8, PropModeReplace,
                                change.bytes.data(), static_cast<int>(change.bytes.size()));
      }
    }
    // Round trip: the server has taken every change (or reported an error) before we exit.
    XSync(display, False);
  }
  XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return status;
}
