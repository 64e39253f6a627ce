// Lazy subset-construction matching: `LazyDfa` and `lazy_full_match`, the
// matcher's path for patterns whose automaton is too large to build in
// advance.
//
// States and transitions are built on demand while reading the input and
// kept in a cache of bounded size; when the cache fills up it is emptied
// and rebuilt from the current state. Each input byte costs at most one
// step of the subset construction, so the time is linear in the input for a
// given pattern and the memory is bounded. A LazyDfa may serve many calls
// in turn (its cache stays warm) but only one call at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "regex/program.h"
#include "regex/subset.h"

namespace kestrune::regex {

constexpr size_t kLazyCacheBytes = 1 << 20;

class LazyDfa {
 public:
  LazyDfa(const Program& program, const ByteClassMap& classes, size_t cache_bytes = kLazyCacheBytes);
  ~LazyDfa();
  LazyDfa(const LazyDfa&) = delete;
  LazyDfa& operator=(const LazyDfa&) = delete;

  bool full_match(std::string_view input);

 private:
  class Cache;
  Cache* cache_;
};

// One call on a fresh cache.
bool lazy_full_match(const Program& program, const ByteClassMap& classes,
                     std::string_view input, size_t cache_bytes = kLazyCacheBytes);

}  // namespace kestrune::regex
