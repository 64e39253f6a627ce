// Equality of two whole schemas: `schemas_equal`.
//
// Each side resolves pool indices in its own pool. Two pool entries are equal
// when they are the same object or the host says they are equal. Lists whose
// order is canonical within a schema (union and intersection operands, record
// clauses, refinement constraints) are compared as multisets, since two
// schemas may number the same constants differently: each left item takes the
// first not-yet-matched equal item on the right.
#include <algorithm>
#include <string_view>
#include <vector>

#include "ir/compare.h"

namespace kestrune::ir {

namespace {

class CrossEqual {
 public:
  CrossEqual(const ConstPool& a, const ConstPool& b) : a_(a), b_(b) {
    // With the very same entries on both sides, one allocation denotes one
    // set on both sides, so identity short-cuts stay sound.
    same_entries_ = a.entries() == b.entries();
  }

  bool nodes(const Node& x, const Node& y) {
    if (x.kind() != y.kind()) return false;
    switch (x.kind()) {
      case NodeKind::BackEdge:
      case NodeKind::Placeholder:
        return x.number() == y.number();
      case NodeKind::Literal:
      case NodeKind::Instance:
        return entries(x.pool_index(), y.pool_index());
      case NodeKind::Sequence:
        return x.flag() == y.flag() && node_lists(x.prefix(), y.prefix()) &&
               refs(x.tail(), y.tail());
      case NodeKind::Set:
        return x.flag() == y.flag() && refs(x.element(), y.element());
      case NodeKind::Container:
        return x.flag() == y.flag() && node_lists(x.items(), y.items());
      case NodeKind::Complement:
        return refs(x.operand(), y.operand());
      case NodeKind::Record:
        return fields(x.fields(), y.fields()) && clauses(x.clauses(), y.clauses());
      case NodeKind::Object:
        return fields(x.fields(), y.fields());
      case NodeKind::Union:
      case NodeKind::Intersection:
        return node_multisets(x.operands(), y.operands());
      case NodeKind::Refinement:
        return refs(x.base(), y.base()) && constraints(x.constraints(), y.constraints());
      default:
        return true;
    }
  }

 private:
  bool entries(uint64_t i, uint64_t j) {
    if (!a_.contains(i) || !b_.contains(j)) return false;
    HostRef p = a_[i];
    HostRef q = b_[j];
    if (p == q) return true;
    const HostHooks& hooks = host_hooks();
    return hooks.equal != nullptr && hooks.equal(p, q);
  }

  bool shared(const void* x, const void* y) const { return same_entries_ && x == y; }

  bool refs(const NodeRef& x, const NodeRef& y) {
    if (shared(x.identity(), y.identity())) return true;
    if (!x || !y) return !x && !y;
    return nodes(x.get(), y.get());
  }

  bool node_lists(const NodeList& x, const NodeList& y) {
    if (shared(x.identity(), y.identity())) return true;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!nodes(x[i], y[i])) return false;
    }
    return true;
  }

  bool fields(const FieldList& x, const FieldList& y) {
    if (shared(x.identity(), y.identity())) return true;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      const Field& f = x[i];
      const Field& g = y[i];
      if (f.required != g.required) return false;
      std::string_view fn = f.name ? std::string_view(*f.name) : std::string_view();
      std::string_view gn = g.name ? std::string_view(*g.name) : std::string_view();
      if (fn != gn || !nodes(f.node, g.node)) return false;
    }
    return true;
  }

  bool constraint(const Constraint& c, const Constraint& d) {
    if (c.kind != d.kind) return false;
    if (constraint_uses_pool(c.kind)) return entries(c.number, d.number);
    return constraints_equal(c, d);
  }

  // Greedy first-fit matching of two equally long lists.
  template <class T, class Equal>
  bool multiset(const Shared<T>& x, const Shared<T>& y, Equal&& equal) {
    if (shared(x.identity(), y.identity())) return true;
    size_t n = x.size();
    if (n != y.size()) return false;
    std::vector<bool> taken(n, false);
    size_t first_free = 0;
    for (size_t i = 0; i < n; ++i) {
      while (first_free < n && taken[first_free]) ++first_free;
      bool found = false;
      for (size_t j = first_free; j < n; ++j) {
        if (!taken[j] && equal(x[i], y[j])) {
          taken[j] = true;
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }

  bool node_multisets(const NodeList& x, const NodeList& y) {
    return multiset(x, y, [this](const Node& p, const Node& q) { return nodes(p, q); });
  }

  bool clauses(const ClauseList& x, const ClauseList& y) {
    return multiset(x, y, [this](const CatchAllClause& p, const CatchAllClause& q) {
      return nodes(p.key, q.key) && nodes(p.value, q.value);
    });
  }

  bool constraints(const ConstraintList& x, const ConstraintList& y) {
    return multiset(x, y,
                    [this](const Constraint& p, const Constraint& q) { return constraint(p, q); });
  }

  const ConstPool& a_;
  const ConstPool& b_;
  bool same_entries_ = false;
};

}  // namespace

bool schemas_equal(const Schema& a, const Schema& b) {
  if (&a == &b) return true;
  if (a.definitions.size() != b.definitions.size()) return false;
  CrossEqual equal(a.pool, b.pool);
  if (!equal.nodes(a.root, b.root)) return false;
  for (size_t i = 0; i < a.definitions.size(); ++i) {
    if (!equal.nodes(a.definitions[i], b.definitions[i])) return false;
  }
  return true;
}

}  // namespace kestrune::ir
