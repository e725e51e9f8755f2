// The stand-in machine's the libraries that LoadLibraryW can load, with their exports.
#pragma once

namespace standin {

struct Modules {};

}  // namespace standin
