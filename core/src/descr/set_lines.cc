// Set lines (see set_lines.h).
#include "descr/set_lines.h"

#include "descr/component_algebra.h"
#include "descr/emptiness.h"
#include "descr/operation_budget.h"

namespace kestrune::descr {

using decide::Verdict;

namespace {

// Components whose values can be set elements.
constexpr uint32_t kHashableComponents =
    (1u << component::kNone) | (1u << component::kBool) | (1u << component::kInt) |
    (1u << component::kFloat) | (1u << component::kStr) | (1u << component::kBytes) |
    (1u << component::kTuple) | (1u << component::kFrozenset) | (1u << component::kOther);
// Of those, the components whose every value is hashable (a tuple may hold a
// list, an object may refuse to be hashed).
constexpr uint32_t kAlwaysHashable = kHashableComponents & ~(1u << component::kTuple) &
                                     ~(1u << component::kOther);

}  // namespace

// A set in both lines has its elements in both element descriptors and meets both lists of outside
// requirements, so the lists are concatenated. Pointer checks against equal or `anything` element
// sets avoid an intersection.
std::optional<SetLine> set_meet(const SetLine& a, const SetLine& b) {
  SetLine out;
  if (a.elements == b.elements || b.elements == anything_ref()) {
    out.elements = a.elements;
  } else if (a.elements == anything_ref()) {
    out.elements = b.elements;
  } else {
    std::optional<Descriptor> both = intersect(*a.elements, *b.elements);
    if (!both) return std::nullopt;
    out.elements = share(std::move(*both));
  }
  out.outside = a.outside;
  out.outside.insert(out.outside.end(), b.outside.begin(), b.outside.end());
  return out;
}

std::vector<SetLine> set_complement(const SetLine& a) {
  std::vector<SetLine> out;
  // A set falls outside `a` when some element lies outside `a.elements`, or when every element
  // lies inside one N of `outside`.
  out.push_back(SetLine{anything_ref(), {a.elements}});
  for (const DescriptorRef& n : a.outside) out.push_back(SetLine{n, {}});
  return out;
}

Verdict set_verdict(const SetLine& a) {
  // With no outside requirement the empty set is admitted.
  if (a.outside.empty()) return Verdict::Refuted;  // the empty set
  bool all_inhabited = true;
  for (const DescriptorRef& n : a.outside) {
    OperationBudget::take_if_any();
    std::optional<Descriptor> difference = intersect(*a.elements, complement(*n));
    if (!difference) {
      all_inhabited = false;
      continue;
    }
    // If no hashable value lies in elements minus N, no set can hold the element N demands, so
    // nothing is admitted.
    Verdict hashable = components_verdict(*difference, kHashableComponents);
    if (hashable == Verdict::Proved) return Verdict::Proved;
    // Each requirement can get its own element, so the line is inhabited once every difference has
    // a surely hashable value. A failed intersection or a doubtful difference leaves the line
    // undecided.
    if (components_verdict(*difference, kAlwaysHashable) != Verdict::Refuted) all_inhabited = false;
  }
  return all_inhabited ? Verdict::Refuted : Verdict::Undecided;
}

}  // namespace kestrune::descr
