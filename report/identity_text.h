// The identity's fields as text for people (table) and spreadsheets (CSV): one wording for both.
#pragma once

#include <optional>
#include <string>

#include "edid/edid_identity.h"
#include "text/bytes.h"

namespace TAV {

// The refresh rate as the outputs give it: rounded to 3 decimals.
double roundedRefreshHz(double hz);

// `value` with `decimals` digits after the point (always a point, whatever the locale).
std::string fixedPoint(double value, int decimals);

// The manufacturer and product code as Windows writes them in hardware IDs: "DEL4184".
std::string pnpId(const EdidIdentity& identity);

// The image's diagonal in inches, from its size in cm; none when the size is not given.
std::optional<double> diagonalInches(const EdidIdentity& identity);

// "2019 week 12", "2019", "model 2020", or empty.
std::string madeText(const EdidIdentity& identity);

// "2560x1440@59.951" (an "i" after the height when interlaced), or empty.
std::string preferredText(const EdidIdentity& identity);

// "EDID x.y".
std::string versionText(const EdidIdentity& identity);

// The bytes as upper-case hex with no separator, as a string or appended to `out`.
std::string hexString(const Bytes& bytes);
void appendHex(std::string& out, const Bytes& bytes);

}  // namespace TAV
