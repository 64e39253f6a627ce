// Eager subset construction: `determinize` explores the subset states of a
// program breadth-first, one transition per state and byte class, counting
// the memory it holds against the caller's budget.
#include "regex/determinize.h"

#include <string_view>
#include <unordered_map>

#include "regex/subset.h"

namespace kestrune::regex {

bool determinize(const Program& program, size_t byte_limit, RawDfa* out) {
  ByteClassMap classes = compute_byte_classes(program);
  SubsetStepper stepper(program);
  std::unordered_map<std::vector<uint32_t>, uint32_t, SubsetHash> ids;
  std::vector<const std::vector<uint32_t>*> keys;
  RawDfa dfa;
  dfa.byte_classes = classes.of_byte;
  dfa.class_count = classes.count;
  size_t used = 0;
  auto add_state = [&](std::vector<uint32_t>&& key, uint32_t* id) {
    auto it = ids.find(key);
    if (it != ids.end()) {
      *id = it->second;
      return true;
    }
    used += key.size() * 4 + 64 + classes.count * 4 + 1;
    if (used > byte_limit) return false;
    *id = static_cast<uint32_t>(keys.size());
    dfa.accept.push_back(stepper.accepting(key) ? 1 : 0);
    auto inserted = ids.emplace(std::move(key), *id).first;
    keys.push_back(&inserted->first);
    dfa.transitions.resize(dfa.transitions.size() + classes.count, 0);
    return true;
  };
  std::vector<uint32_t> key;
  stepper.start(&key);
  uint32_t id;
  if (!add_state(std::move(key), &id)) return false;
  // Per state: advance its byte-consuming threads into buckets by the
  // classes their ranges cover (classes are intervals of bytes), then take
  // the closure of each distinct bucket once.
  std::vector<std::vector<uint32_t>> buckets(classes.count);
  std::unordered_map<std::vector<uint32_t>, uint32_t, SubsetHash> bucket_ids;
  const std::vector<Inst>& insts = program.insts;
  for (uint32_t s = 0; s < keys.size(); ++s) {
    for (auto& b : buckets) b.clear();
    for (uint32_t thread : *keys[s]) {
      const Inst& inst = insts[thread >> 2];
      auto spread = [&](uint8_t lo, uint8_t hi, uint32_t target) {
        for (uint32_t c = classes.of_byte[lo]; c <= classes.of_byte[hi]; ++c) {
          uint32_t mode = SubsetStepper::advance(thread & 3, classes.representative[c]);
          if (mode != SubsetStepper::kDeadMode) buckets[c].push_back(target * 4 + mode);
        }
      };
      if (inst.op == InstOp::kRange) {
        spread(inst.lo, inst.hi, inst.out);
      } else if (inst.op == InstOp::kSwitch) {
        for (uint32_t e = 0; e < inst.edge_count; ++e) {
          const SwitchEdge& edge = program.edges[inst.out1 + e];
          spread(edge.lo, edge.hi, edge.target);
        }
      }
    }
    bucket_ids.clear();
    for (uint32_t c = 0; c < classes.count; ++c) {
      auto known = bucket_ids.find(buckets[c]);
      // Equal kernels lead to equal states unless one of them was entered
      // by "\n" (which decides look-behind assertions); "\n" has a class of
      // its own whenever that matters.
      bool newline = classes.representative[c] == '\n';
      if (known != bucket_ids.end() && !newline) {
        id = known->second;
      } else {
        std::vector<uint32_t> next;
        stepper.follow(buckets[c], classes.representative[c], &next);
        if (!add_state(std::move(next), &id)) return false;
        if (!newline) bucket_ids.emplace(buckets[c], id);
      }
      dfa.transitions[static_cast<size_t>(s) * classes.count + c] = id;
    }
  }
  *out = std::move(dfa);
  return true;
}

}  // namespace kestrune::regex
