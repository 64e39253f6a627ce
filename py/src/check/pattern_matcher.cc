// Anchored compilation of pattern texts, with a cache of recent matchers:
// `compile_full_match`.

#include "check/pattern_matcher.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

namespace kestrune::py {
namespace {

// Recently compiled matchers by text, least recently used first out. Reading
// a schema compiles each pattern to check it and checking values needs the
// same matcher again; schemas often share patterns too. Matchers are
// immutable and thread-safe, so one may serve any number of validators. The
// cache is bounded by the memory its matchers hold and by their number.
class MatcherCache {
 public:
  MatcherRef find(std::string_view text) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = index_.find(text);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->matcher;
  }

  void add(std::string_view text, const MatcherRef& matcher) {
    const size_t bytes = matcher->memory_bytes() + text.size();
    if (bytes > kCacheBytes / 4) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (index_.count(text) != 0) return;
    entries_.push_front(Entry{std::string(text), matcher, bytes});
    index_.emplace(entries_.front().text, entries_.begin());
    bytes_ += bytes;
    while (bytes_ > kCacheBytes || entries_.size() > kCacheEntries) {
      const Entry& last = entries_.back();
      bytes_ -= last.bytes;
      index_.erase(last.text);
      entries_.pop_back();
    }
  }

 private:
  static constexpr size_t kCacheBytes = 32 << 20;
  static constexpr size_t kCacheEntries = 512;

  struct Entry {
    std::string text;
    MatcherRef matcher;
    size_t bytes;
  };
  std::mutex lock_;
  std::list<Entry> entries_;
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys view entries_
  size_t bytes_ = 0;
};

MatcherCache& cache() {
  static MatcherCache* const instance = new MatcherCache;  // outlives every validator
  return *instance;
}

}  // namespace

// The engine decides full matches by construction, so the stored text is
// compiled as it is. Wrapping it as "\A(?:" + text + ")\z" would let an
// unbalanced text such as "a)|(b" parse as two anchored halves; the engine
// refuses it instead, and its error positions count in the user's text.
CompiledPattern compile_full_match(std::string_view text) {
  if (MatcherRef cached = cache().find(text)) return {std::move(cached), {}};
  regex::CompileResult result = regex::compile_full_match(text);
  if (auto* error = std::get_if<regex::CompileError>(&result)) return {nullptr, error->message};
  MatcherRef matcher = std::get<regex::MatcherRef>(std::move(result));
  cache().add(text, matcher);
  return {std::move(matcher), {}};
}

}  // namespace kestrune::py
