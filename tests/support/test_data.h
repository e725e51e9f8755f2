// Access to the test data under tests/data: real EDIDs and their independent hex renderings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/bytes.h"

namespace TAV::test {

// The bytes of tests/data/edids/<name>.bin, e.g. realEdid("0256-a1dd6637ff89").
Bytes realEdid(const std::string& name);

// The contents of tests/data/hex/<name>.hex: the EDID as od renders it, LF line ends.
std::string independentHex(const std::string& name);

// `lf` with every LF made CR LF, as edid-dump ends its lines.
std::string crlf(const std::string& lf);

// Every real EDID's name (without .bin), in name order.
const std::vector<std::string>& realEdidNames();

// An EDID of tests/data/edid-corpus.tsv: its name (first column), the file of the collection it
// was taken from, and its bytes.
struct CorpusEdid {
  std::string name;
  std::string source;
  Bytes bytes;
};

// Every EDID of the corpus, in file order (read once).
const std::vector<CorpusEdid>& edidCorpus();

// The corpus EDID named `name`; throws when there is none.
const CorpusEdid& corpusEdid(const std::string& name);

// The first n bytes of `bytes` (n no more than its size).
inline Bytes prefix(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// The `length` bytes of `bytes` from `from` (both within its size).
inline Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(from);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(length));
}

// `a` followed by `b`.
inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace TAV::test
