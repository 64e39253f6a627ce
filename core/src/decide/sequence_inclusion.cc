// Two sequences of the same kind (both lists or both tuples).
//
// s has a prefix Ps and perhaps a tail Ts, t a prefix Pt and perhaps a tail
// Tt. A value of s of some length is compared position by position with the
// schema t gives that position; a length s admits that t does not refutes.
#include "decide/emptiness.h"
#include "decide/inclusion_steps.h"
#include "ir/compare.h"

namespace kestrune::decide {

using ir::Node;

namespace {

bool lists_equal(const ir::NodeList& a, const ir::NodeList& b) {
  if (a.same_as(b)) return true;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!ir::nodes_equal(a[i], b[i])) return false;
  }
  return true;
}

bool tails_equal(const ir::NodeRef& a, const ir::NodeRef& b) {
  if (!a || !b) return !a && !b;
  return a.same_as(b) || ir::nodes_equal(a.get(), b.get());
}

// Component comparisons, skipping one identical to the one before it.
class Components {
 public:
  explicit Components(const InclusionCall& include) : include_(include) {}

  void compare(const Node& s, const Node& t) {
    if (previous_s_ != nullptr && ir::nodes_equal(*previous_s_, s) &&
        ir::nodes_equal(*previous_t_, t)) {
      return;
    }
    previous_s_ = &s;
    previous_t_ = &t;
    all_.add(component_outcome(include_(s, t)));
  }
  bool refuted() const { return all_.refuted(); }
  Outcome result() const { return all_.result(); }

 private:
  const InclusionCall& include_;
  const Node* previous_s_ = nullptr;
  const Node* previous_t_ = nullptr;
  AllOf all_;
};

}  // namespace

Outcome sequence_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  const ir::NodeList& ps = s.prefix();
  const ir::NodeList& pt = t.prefix();
  const ir::NodeRef& ts = s.tail();
  const ir::NodeRef& tt = t.tail();
  if (lists_equal(ps, pt) && tails_equal(ts, tt)) return Outcome::Proved;

  Verdict tail_empty = Verdict::Proved;  // no tail: no value longer than the prefix
  if (ts) tail_empty = emptiness_verdict(ts.get(), include.context);

  // Every value of s is at least as long as its prefix; the shortest ones
  // are too short for t.
  if (ps.size() < pt.size()) return Outcome::Refute;

  Components components(include);
  if (ts && tail_empty != Verdict::Proved) {
    // s admits values of every length from |Ps| on.
    if (!tt) return tail_empty == Verdict::Refuted ? Outcome::Refute : Outcome::Undecided;
    for (size_t i = 0; i < ps.size(); ++i) {
      components.compare(ps[i], i < pt.size() ? pt[i] : tt.get());
      if (components.refuted()) return components.result();
    }
    components.compare(ts.get(), tt.get());
    return components.result();
  }

  // Every value of s has exactly |Ps| items.
  if (ps.size() != pt.size() && !tt) return Outcome::Refute;
  if (ps.empty()) return Outcome::Proved;
  for (size_t i = 0; i < ps.size(); ++i) {
    components.compare(ps[i], i < pt.size() ? pt[i] : tt.get());
    if (components.refuted()) return components.result();
  }
  return components.result();
}

}  // namespace kestrune::decide
