// Lazy subset-construction matching: `lazy_full_match`, the matcher's path
// for patterns whose automaton is too large to build in advance.
//
// States and transitions are built on demand while reading the input and
// kept in a cache of bounded size that belongs to the call; when the cache
// fills up it is emptied and rebuilt from the current state. Each input
// byte costs at most one step of the subset construction, so the time is
// linear in the input for a given pattern and the memory is bounded.
#pragma once

#include <cstddef>
#include <string_view>

#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {

constexpr size_t kLazyCacheBytes = 1 << 20;

bool lazy_full_match(const Program& program, const ByteClassMap& classes,
                     std::string_view input, size_t cache_bytes = kLazyCacheBytes);

}  // namespace kestrune::regex
