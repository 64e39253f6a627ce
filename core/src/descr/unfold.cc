// One-step unfolding with polarity (see unfold.h).
#include "descr/unfold.h"

namespace kestrune::descr {

// Every pointer returned is either into `node`, into `definitions`, or to one of the two static
// bounds, so callers must keep `definitions` alive while they use the result.
const ir::Node* resolve_reference(const ir::Node& node,
                                  const std::vector<ir::Definition>& definitions,
                                  Polarity polarity, UnfoldPath& path, bool& approximate) {
  static const ir::Node everything = ir::Node::anything();
  static const ir::Node none = ir::Node::nothing();
  const ir::Node* at = &node;
  // A definition's body may itself be a reference.
  while (at->is(ir::NodeKind::BackEdge) || at->is(ir::NodeKind::Placeholder)) {
    // With an empty definition list even a Placeholder fails the translation rather than reading
    // as a bound.
    if (definitions.empty()) return nullptr;
    // Spending the allowance before continuing means a body that is itself a back edge falls to
    // the bound on the next turn. For example, BackEdge(0) whose body is BackEdge(1) reads as
    // Anything in positive polarity.
    if (at->is(ir::NodeKind::BackEdge) && !path.spent && at->definition() < definitions.size()) {
      path.spent = true;
      at = &definitions[at->definition()];
      continue;
    }
    approximate = true;
    return polarity == Polarity::Positive ? &everything : &none;
  }
  return at;
}

}  // namespace kestrune::descr
