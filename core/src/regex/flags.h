// Pattern flags of the regex engine: `Flags` and its `kIgnoreCase`,
// `kMultiline`, `kDotAll`, `kVerbose`, `kUnicode`, `kAscii`, `kLocale`
// bits, numbered as Python's `re` numbers them so a frontend can pass
// `re` flag values through unchanged.
#pragma once

#include <cstdint>

namespace kestrune::regex {

using Flags = uint32_t;

constexpr Flags kIgnoreCase = 2;   // re.IGNORECASE, inline "i"
constexpr Flags kLocale = 4;       // re.LOCALE: refused
constexpr Flags kMultiline = 8;    // re.MULTILINE, inline "m"
constexpr Flags kDotAll = 16;      // re.DOTALL, inline "s"
constexpr Flags kUnicode = 32;     // re.UNICODE, inline "u": always in effect
constexpr Flags kVerbose = 64;     // re.VERBOSE, inline "x"
constexpr Flags kAscii = 256;      // re.ASCII, inline "a": refused

}  // namespace kestrune::regex
