// Character names for `\N{...}` escapes: `set_character_names` and
// `character_named`.
//
// The core carries no database of character names. The host that embeds
// the engine installs a lookup once at start-up (the Python module uses
// `unicodedata.lookup`, so names, aliases and case are read exactly as
// Python's `re` reads them); without one, patterns using `\N{...}` are
// refused. The lookup may be called from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrune::regex {

// True with the code point when `name` names exactly one character.
using CharacterNameLookup = bool (*)(std::string_view name, uint32_t* code_point);

void set_character_names(CharacterNameLookup lookup);

enum class NameResult { kFound, kUnknown, kNoDatabase };
NameResult character_named(std::string_view name, uint32_t* code_point);

}  // namespace kestrune::regex
