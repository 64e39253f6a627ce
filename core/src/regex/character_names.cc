// The installed character-name lookup: `set_character_names`,
// `character_named`.
#include "regex/character_names.h"

#include <atomic>

namespace kestrune::regex {
namespace {

// Null until set_character_names runs; character_named then answers kNoDatabase.
std::atomic<CharacterNameLookup> installed{nullptr};

}  // namespace

void set_character_names(CharacterNameLookup lookup) { installed.store(lookup, std::memory_order_release); }

NameResult character_named(std::string_view name, uint32_t* code_point) {
  // Acquire pairs with the release store, so any thread sees a lookup installed elsewhere; the
  // result is kFound only when the lookup returns true.
  const CharacterNameLookup lookup = installed.load(std::memory_order_acquire);
  if (lookup == nullptr) return NameResult::kNoDatabase;
  return lookup(name, code_point) ? NameResult::kFound : NameResult::kUnknown;
}

}  // namespace kestrune::regex
