// Standard output or standard error as an OutputSink.
#pragma once

#include "platform/console.h"
#include "report/output_sink.h"

namespace TAV {

class ConsoleSink final : public PieceSink {
 public:
  // Error messages go out at once; the report in pieces of whole lines.
  explicit ConsoleSink(Stream stream) : PieceSink(stream == Stream::Error), stream_(stream) {}

  // Writes what is left; false when anything written to this stream did not arrive.
  bool close() {
    flush();
    if (!flushConsole(stream_)) fail();
    return !failed();
  }

 private:
  bool writePiece(std::string_view piece) override { return writeConsole(stream_, piece); }

  Stream stream_;
};

}  // namespace TAV
