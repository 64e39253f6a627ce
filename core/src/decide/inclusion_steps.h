// The steps of structural inclusion that live in files of their own, and the
// outcome they report to the driver (inclusion.cc).
//
// A step does not confirm its refutations: `Refute` means "s has a member
// outside t provided s has a member at all", and the driver confirms it (or
// turns it into a proof when s is empty). `Refuted` is a refutation that
// already rests on a member, found by a nested inclusion.
#pragma once

#include "decide/inclusion.h"

namespace kestrune::decide {

enum class Outcome : uint8_t { Proved, Refuted, Refute, Undecided };

inline Outcome outcome_of(Verdict v) {
  switch (v) {
    case Verdict::Proved: return Outcome::Proved;
    case Verdict::Refuted: return Outcome::Refuted;
    default: return Outcome::Undecided;
  }
}

// A nested comparison whose refutation, found for a component of s, needs s
// itself to have a member: Refuted becomes Refute.
inline Outcome component_outcome(Verdict v) {
  return v == Verdict::Refuted ? Outcome::Refute : outcome_of(v);
}

// All of a list of component comparisons must prove: a refutation wins, then
// an undecided one.
class AllOf {
 public:
  void add(Outcome o) {
    if (o == Outcome::Refute || o == Outcome::Refuted) {
      if (refutation_ != Outcome::Refuted) refutation_ = o;
    } else if (o == Outcome::Undecided) {
      undecided_ = true;
    }
  }
  bool refuted() const { return refutation_ != Outcome::Proved; }
  Outcome result() const {
    if (refuted()) return refutation_;
    return undecided_ ? Outcome::Undecided : Outcome::Proved;
  }

 private:
  Outcome refutation_ = Outcome::Proved;  // Proved: none yet
  bool undecided_ = false;
};

struct InclusionCall {
  DecisionContext& context;
  AssumptionStack& assumptions;

  Verdict operator()(const ir::Node& s, const ir::Node& t) const {
    return structural_inclusion(s, t, context, assumptions);
  }
};

// s in a union t.
Outcome union_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Two sequences of the same kind (list or tuple).
Outcome sequence_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Two records.
Outcome record_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Either side a container named by its class.
Outcome container_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Two objects.
Outcome object_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Two refinements: proved or undecided, never refuted.
Outcome refinement_inclusion(const ir::Node& s, const ir::Node& t, const InclusionCall& include);
// Reasons for a refutation when the shapes do not settle it.
Outcome refutation_search(const ir::Node& s, const ir::Node& t, DecisionContext& context);

// A class subject asked of the oracle as a whole: within a class when it is a
// subclass (both with plain checks), or for an enumeration when every member
// is in t. A class outside t refutes: an instance of exactly that class, or a
// member of the enumeration, is not in t.
Outcome class_subject(const ir::Node& s, const ir::Node& t, ir::Oracle& oracle);

// Unfolds a back edge of s (d below the definition count) with the pair
// pushed on the assumption stack.
Verdict unfold_subject(const ir::Node& s, const ir::Node& t, const InclusionCall& include);

}  // namespace kestrune::decide
