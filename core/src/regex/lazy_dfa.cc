// Lazy DFA: `lazy_full_match` (see lazy_dfa.h).
#include "regex/lazy_dfa.h"

#include <unordered_map>
#include <vector>

namespace kestrune::regex {
namespace {

// Marks a transition not yet computed and a start not yet interned; every new row of transitions_
// is filled with it.
constexpr uint32_t kUnknown = UINT32_MAX;


}  // namespace

// Numbers the subsets the stepper produces: ids_ owns each subset and maps it to its id, keys_
// finds it again by id, and transitions_ holds one row of classes_.count entries per id. Ids last
// only until clear().
class LazyDfa::Cache {
 public:
  Cache(const Program& program, const ByteClassMap& classes, size_t budget)
      : classes_(classes), stepper_(program), budget_(budget) {}

  uint32_t start() {
    std::vector<uint32_t> key;
    stepper_.start(&key);
    return intern(std::move(key));
  }

  // The state after `byte`; may empty the cache (then `state` is re-added
  // first, so the returned id is valid in the new cache).
  uint32_t next(uint32_t state, uint8_t byte) {
    uint32_t cls = classes_.of_byte[byte];
    uint32_t known = transitions_[static_cast<size_t>(state) * classes_.count + cls];
    if (known != kUnknown) return known;
    std::vector<uint32_t> key;
    stepper_.step(*keys_[state], byte, &key);
    // The subset of `state` is copied first because clear() destroys the map that owns it.
    // Re-interning it gives it a new id, so the row written below belongs to the new cache.
    if (used_ + cost(key) > budget_) {
      std::vector<uint32_t> current = *keys_[state];
      clear();
      state = intern(std::move(current));
    }
    uint32_t id = intern(std::move(key));
    transitions_[static_cast<size_t>(state) * classes_.count + cls] = id;
    return id;
  }

  bool accepting(uint32_t state) const { return accept_[state] != 0; }
  bool dead(uint32_t state) const { return keys_[state]->empty(); }

 private:
  size_t cost(const std::vector<uint32_t>& key) const {
    // Charges the subset's 4-byte entries, a fixed 64, a row of 4-byte transitions and one accept
    // byte. A 10-entry subset with 8 classes costs 40 + 64 + 32 + 1 = 137.
    return key.size() * 4 + 64 + classes_.count * 4 + 1;
  }
  uint32_t intern(std::vector<uint32_t>&& key) {
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    used_ += cost(key);
    uint32_t id = static_cast<uint32_t>(keys_.size());
    accept_.push_back(stepper_.accepting(key) ? 1 : 0);
    auto inserted = ids_.emplace(std::move(key), id).first;
    // Points at the key inside the map's node, whose address unordered_map keeps across rehashing.
    keys_.push_back(&inserted->first);
    transitions_.resize(transitions_.size() + classes_.count, kUnknown);
    return id;
  }
  void clear() {
    start_ = kUnknown;
    ids_.clear();
    keys_.clear();
    accept_.clear();
    transitions_.clear();
    used_ = 0;
  }

  const ByteClassMap& classes_;
  SubsetStepper stepper_;
  size_t budget_;
  size_t used_ = 0;
  std::unordered_map<std::vector<uint32_t>, uint32_t, SubsetHash> ids_;
  std::vector<const std::vector<uint32_t>*> keys_;
  std::vector<uint8_t> accept_;
  std::vector<uint32_t> transitions_;
  uint32_t start_ = kUnknown;

 public:
  uint32_t cached_start() {
    if (start_ == kUnknown || start_ >= keys_.size()) start_ = start();
    return start_;
  }
};

LazyDfa::LazyDfa(const Program& program, const ByteClassMap& classes, size_t cache_bytes)
    : cache_(new Cache(program, classes, cache_bytes)) {}

LazyDfa::~LazyDfa() { delete cache_; }

bool LazyDfa::full_match(std::string_view input) {
  uint32_t state = cache_->cached_start();
  for (char c : input) {
    state = cache_->next(state, static_cast<uint8_t>(c));
    // An empty subset has no thread left, so no later byte can lead to a match.
    if (cache_->dead(state)) return false;
  }
  return cache_->accepting(state);
}

bool lazy_full_match(const Program& program, const ByteClassMap& classes,
                     std::string_view input, size_t cache_bytes) {
  LazyDfa dfa(program, classes, cache_bytes);
  return dfa.full_match(input);
}

}  // namespace kestrune::regex
