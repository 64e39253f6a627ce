// Inclusion where either side is a container named by its class.
//
// A builtin container under a form the builtin always belongs to is a
// member exactly when it is a member of the form's view for that builtin, so
// a list against `Sequence[T]` is decided as against `list[T]`, both ways.
// Between two forms, items within items prove when the first form's class
// always derives from the second's; a builtin both forms view refutes with
// its views' refutation. Every form has members that are no builtin
// container (an empty `range`, `deque`, iterator, keys view, mapping proxy,
// or the class itself for `type[C]`), which refutes against builtin
// containers and scalars; a dict subclass form is judged by its dict view.
#include <optional>

#include "decide/inclusion_steps.h"
#include "ir/container.h"

namespace kestrune::decide {

using ir::Builtin;
using ir::builtin_of;
using ir::ContainerForm;
using ir::Node;
using ir::NodeKind;

namespace {

// The forms whose members are dict subclass instances, judged by their
// dict view.
bool dict_subclass_form(ContainerForm f) {
  return f == ContainerForm::OrderedDict || f == ContainerForm::DefaultDict ||
         f == ContainerForm::Counter;
}

// Whether every member of `n` is a builtin container or a scalar.
bool only_builtin_values(const Node& n) {
  if (n.is(NodeKind::Anything)) return false;
  if (n.is(NodeKind::Union)) {
    for (const Node& operand : n.operands()) {
      if (!only_builtin_values(operand)) return false;
    }
    return true;
  }
  return ir::is_scalar_kind(n.kind()) || builtin_of(n).has_value();
}

bool holds_record(const Node& n) {
  if (n.is(NodeKind::Record)) return true;
  if (!n.is(NodeKind::Union)) return false;
  for (const Node& operand : n.operands()) {
    if (operand.is(NodeKind::Record)) return true;
  }
  return false;
}

// s a builtin container, t a Container.
Outcome builtin_in_container(const Node& s, Builtin b, const Node& t,
                             const InclusionCall& include) {
  const ContainerForm form = ir::form_of(t);
  const Node* view = ir::container_view(t, b);
  if (ir::form_admits_builtin(form, b)) return outcome_of(include(s, *view));
  // Not every instance of the builtin is of the form (a plain dict is no
  // OrderedDict), and s, with a member, has a plain one.
  return Outcome::Refute;
}

// The items of a form as an element (a mapping's key) and, for mappings, a
// value; a Counter's counts are ints.
struct Parts {
  const Node* element;
  const Node* value;  // null: not a mapping
};
Parts parts_of(const Node& n, const Node& count) {
  const ContainerForm form = ir::form_of(n);
  if (ir::container_is_mapping(form)) return {&n.items()[0], &n.items()[1]};
  if (form == ContainerForm::Counter) return {&n.items()[0], &count};
  return {&n.items()[0], nullptr};
}

Outcome container_in_container(const Node& s, const Node& t, const InclusionCall& include) {
  const ContainerForm sf = ir::form_of(s);
  const ContainerForm tf = ir::form_of(t);
  // A builtin s views (a member of s of that builtin, or of a subclass of
  // it with the same items) and t admits tells a refutation by the views.
  for (uint8_t b = 0; b <= static_cast<uint8_t>(Builtin::Dict); ++b) {
    const Builtin builtin = static_cast<Builtin>(b);
    const Node* s_view = ir::container_view(s, builtin);
    if (s_view == nullptr || !ir::form_admits_builtin(tf, builtin)) continue;
    const Verdict v = include(*s_view, *ir::container_view(t, builtin));
    if (v == Verdict::Refuted) return Outcome::Refuted;
  }
  // An empty member of the first form's class that is not of the second's.
  // A class may itself be a collection (an enumeration is): type[C] is
  // refuted by other forms only through the hierarchy of Type.
  if (!ir::container_form_within(sf, tf)) {
    const bool class_as_collection = sf == ContainerForm::Type && tf != ContainerForm::Pattern &&
                                     tf != ContainerForm::Match;
    return class_as_collection ? Outcome::Undecided : Outcome::Refute;
  }
  // Iterators pass Iterable[T] with their items unchecked.
  if (!ir::container_items_checked(tf) || !ir::container_items_checked(sf)) {
    return Outcome::Proved;
  }
  const Node count = Node::scalar(NodeKind::Int);
  const Parts sp = parts_of(s, count);
  const Parts tp = parts_of(t, count);
  AllOf all;
  all.add(component_outcome(include(*sp.element, *tp.element)));
  if (tp.value != nullptr && sp.value != nullptr) {
    all.add(component_outcome(include(*sp.value, *tp.value)));
  }
  // Items of another shape (Type, Pattern, Match only meet their own form)
  // are covered by the hierarchy test above.
  Outcome o = all.result();
  if (o == Outcome::Proved) return o;
  // An item outside is a witness where a member holds any item: the class
  // of type[C], the text of a pattern, an element of a deque. Elsewhere (a
  // set needs hashable items) stay undecided.
  const bool holds_any = sf == ContainerForm::Type || sf == ContainerForm::Pattern ||
                         sf == ContainerForm::Match || sf == ContainerForm::Deque;
  return o == Outcome::Refute && holds_any ? o : Outcome::Undecided;
}

}  // namespace

Outcome container_inclusion(const Node& s, const Node& t, const InclusionCall& include) {
  if (t.is(NodeKind::Container)) {
    if (std::optional<Builtin> b = builtin_of(s)) return builtin_in_container(s, *b, t, include);
    if (s.is(NodeKind::Container)) return container_in_container(s, t, include);
    return Outcome::Undecided;
  }
  if (!s.is(NodeKind::Container)) return Outcome::Undecided;
  const ContainerForm sf = ir::form_of(s);
  if (t.is(NodeKind::Record) && dict_subclass_form(sf)) {
    // Records read a dict subclass by its items alone.
    const Node* view = ir::container_view(s, Builtin::Dict);
    Verdict v = include(*view, t);
    return v == Verdict::Refuted ? Outcome::Refute : outcome_of(v);
  }
  // A dict subclass instance may be a member of a record among t's
  // operands; the union's own step compares it with each.
  if (dict_subclass_form(sf) && holds_record(t)) return Outcome::Undecided;
  if (only_builtin_values(t)) return Outcome::Refute;
  return Outcome::Undecided;
}

}  // namespace kestrune::decide
