// Full-match matchers for stored `Regex` texts: `compile_full_match`,
// `install_character_names`.
//
// The engine (regex/matcher.h) compiles a pattern text into a shared
// immutable `Matcher` whose `full_match(utf8)` tells whether the whole of a
// text matches; one matcher is shared by every thread that checks values with
// it. `compile_full_match(text)` builds the matcher a stored `Regex` text is
// checked with: the text anchored at both ends. Matchers of recently
// compiled texts are kept in a bounded cache and shared.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

#include "regex/matcher.h"

namespace kestrune::py {

using MatcherRef = regex::MatcherRef;

// Either a matcher or the engine's reason for refusing the text.
struct CompiledPattern {
  MatcherRef matcher;  // null when the engine refused the text
  std::string error;
};

// The matcher of `text` read in full-match mode (as "\A(?:" + text + ")\z"
// would be, without the wrapper's side effects: see regex/matcher.h), or the
// engine's reason for refusing it. Recent matchers are kept and shared.
CompiledPattern compile_full_match(std::string_view text);

// Whether the whole of `str` (a `str` object) matches. The text is read
// where the interpreter keeps it (see regex::Matcher::full_match_units); a
// UTF-8 copy is only made when the matcher cannot read code points. A lone
// surrogate never matches.
bool full_match_str(const regex::Matcher& matcher, PyObject* str);

// Lets the engine read `\N{name}` escapes through `unicodedata.lookup`, as
// Python's `re` does. Called once when the module is set up.
void install_character_names();

// Lets the engine read the pattern syntax of this interpreter's `re` where
// versions differ (regex/host_syntax.h). Called once when the module is set up.
void install_host_syntax();

}  // namespace kestrune::py
