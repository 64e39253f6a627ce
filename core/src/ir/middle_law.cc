// The excluded-middle and non-contradiction test: `eligible_for_middle_law`.
//
// True when some operand is Complement(x), another operand equals x, and x is
// eligible: it holds no Predicate refinement, no Placeholder, no back edge to
// a missing definition, and no Instance that the oracle does not vouch plain.
// The walk into x follows back edges into the definitions (each once) and
// uses an explicit stack.
#include <vector>

#include "ir/compare.h"
#include "ir/middle_law.h"

namespace kestrune::ir {

namespace {

bool has_predicate(const Node& refinement) {
  for (const Constraint& c : refinement.constraints()) {
    if (c.kind == ConstraintKind::Predicate) return true;
  }
  return false;
}

bool eligible(const Node& x, Oracle& oracle, const std::vector<Definition>& definitions) {
  std::vector<const Node*> stack{&x};
  std::vector<bool> visited;
  while (!stack.empty()) {
    const Node* at = stack.back();
    stack.pop_back();
    switch (at->kind()) {
      case NodeKind::Instance:
        if (oracle.plain_class(*at) != Tri::Yes) return false;
        continue;
      case NodeKind::Refinement:
        if (has_predicate(*at)) return false;
        break;
      case NodeKind::BackEdge: {
        uint64_t d = at->definition();
        if (d >= definitions.size()) return false;
        if (visited.empty()) visited.resize(definitions.size(), false);
        if (!visited[d]) {
          visited[d] = true;
          stack.push_back(&definitions[d]);
        }
        continue;
      }
      case NodeKind::Placeholder:
        return false;
      default:
        break;
    }
    for_each_child(*at, [&stack](const Node& child) { stack.push_back(&child); });
  }
  return true;
}

}  // namespace

bool eligible_for_middle_law(std::span<const Node> operands, Oracle& oracle,
                             const std::vector<Definition>& definitions) {
  for (const Node& operand : operands) {
    if (!operand.is(NodeKind::Complement)) continue;
    const Node& x = operand.operand().get();
    bool matched = false;
    for (const Node& other : operands) {
      if (&other != &operand && nodes_equal(other, x)) {
        matched = true;
        break;
      }
    }
    // The equality test is usually an identity short-cut; the walk is not.
    if (matched && eligible(x, oracle, definitions)) return true;
  }
  return false;
}

}  // namespace kestrune::ir
