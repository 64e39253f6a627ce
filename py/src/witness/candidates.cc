#include "witness/candidates.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "descr/component_algebra.h"
#include "descr/operation_budget.h"
#include "descr/scalar_member.h"
#include "descr/translate.h"
#include "ir/compare.h"
#include "oracle/fatal_sink.h"
#include "oracle/host_helpers.h"
#include "oracle/member.h"

namespace kestrune::py {

using ir::ConstraintKind;
using ir::Node;
using ir::NodeKind;

namespace {

// The longest str, bytes or list a candidate is built with.
constexpr uint64_t kMaxBuiltLength = 1u << 20;
// The candidates taken from the search inside one field or position, so
// that one part cannot use up the cap for the others.
constexpr size_t kPerPart = 3;

bool take_step(WitnessSearch& search, uint32_t depth) {
  if (depth > WitnessSearch::kDepth || search.steps == 0) return false;
  --search.steps;
  return true;
}

const Node& definition_body(const Node& node, WitnessSearch& search) {
  return search.schema.definitions[node.definition()];
}

bool resolvable(const Node& node, WitnessSearch& search) {
  return node.is(NodeKind::BackEdge) && node.definition() < search.schema.definitions.size();
}

Ref scalar_value(const descr::ScalarMember& m) {
  namespace component = descr::component;
  switch (m.component) {
    case component::kNone: return Ref::borrow(Py_None);
    case component::kBool: return Ref::borrow(m.boolean ? Py_True : Py_False);
    case component::kInt: {
      std::string digits = descr::decimal_text(m.integer);
      return Ref::steal(PyLong_FromString(digits.c_str(), nullptr, 10));
    }
    case component::kFloat: return Ref::steal(PyFloat_FromDouble(m.floating));
    case component::kStr:
      return Ref::steal(PyUnicode_DecodeUTF8(
          m.bytes.data(), static_cast<Py_ssize_t>(m.bytes.size()), "surrogatepass"));
    case component::kBytes:
      return Ref::steal(
          PyBytes_FromStringAndSize(m.bytes.data(), static_cast<Py_ssize_t>(m.bytes.size())));
    default: return Ref();
  }
}

// The scalar members of a descriptor, one per scalar component that has one.
void scalar_members(const descr::Descriptor& d, std::vector<Ref>& out) {
  for (size_t c = descr::component::kNone; c <= descr::component::kBytes; ++c) {
    std::optional<descr::ScalarMember> m = descr::scalar_member(d, c);
    if (!m) continue;
    Ref value = scalar_value(*m);
    if (!value) return;
    out.push_back(std::move(value));
  }
}

// A descriptor near the node's set: a union's operands that do not
// translate are left out. Only guesses are read from it, so it need not
// hold or be held by the set.
std::optional<descr::Descriptor> rough_descriptor(const Node& node, WitnessSearch& search,
                                                  descr::Polarity polarity) {
  if (!node.is(NodeKind::Union)) {
    return descr::translate(node, search.oracle, search.schema.definitions, polarity).descriptor;
  }
  std::optional<descr::Descriptor> out;
  for (const Node& operand : node.operands()) {
    std::optional<descr::Descriptor> part =
        descr::translate(operand, search.oracle, search.schema.definitions, polarity).descriptor;
    if (!part) continue;
    out = out ? descr::unite(*out, *part) : std::move(part);
    if (!out) return out;
  }
  return out;
}

// Scalar members of s, and of s outside t when `t` is given, read from the
// terms' descriptors.
void descriptor_members(const Node& s, const Node* t, WitnessSearch& search,
                        std::vector<Ref>& out) {
  try {
    descr::OperationBudgetScope operations;
    std::optional<descr::Descriptor> ds = rough_descriptor(s, search, descr::Polarity::Positive);
    if (!ds) return;
    if (t == nullptr) {
      scalar_members(*ds, out);
      return;
    }
    // t read as a set that holds it (a literal as every value of its
    // kind's that equals it) leaves values surely outside t; read as a set
    // it holds (a literal as nothing), values that may be outside it.
    for (descr::Polarity polarity : {descr::Polarity::Positive, descr::Polarity::Negative}) {
      std::optional<descr::Descriptor> dt = rough_descriptor(*t, search, polarity);
      if (!dt) continue;
      std::optional<descr::Descriptor> outside = descr::intersect(*ds, descr::complement(*dt));
      if (outside) scalar_members(*outside, out);
    }
  } catch (const std::exception&) {  // an allocation refused: no candidate
  }
}

// The refinements of a term and of its union's operands.
std::vector<const Node*> refinements_in(const Node& node) {
  std::vector<const Node*> out;
  if (node.is(NodeKind::Refinement)) out.push_back(&node);
  if (node.is(NodeKind::Union)) {
    for (const Node& operand : node.operands()) {
      if (operand.is(NodeKind::Refinement)) out.push_back(&operand);
    }
  }
  return out;
}

Ref number_op(binaryfunc op, PyObject* a, PyObject* b) { return Ref::steal(op(a, b)); }

// Numbers at and next to the bounds and divisors of both terms, read from
// the constants themselves (so bounds of any size): for a bound v of
// either, v - 1, v, v + 1 (v - 0.5 and v + 0.5 for a float); for a divisor
// d, d and d / 2.
void numbers_near_bounds(const Node& s, const Node& t, WitnessSearch& search,
                         std::vector<Ref>& out) {
  std::vector<const Node*> refinements = refinements_in(s);
  for (const Node* r : refinements_in(t)) refinements.push_back(r);
  Ref one = Ref::steal(PyLong_FromLong(1));
  Ref half = Ref::steal(PyFloat_FromDouble(0.5));
  Ref two = Ref::steal(PyLong_FromLong(2));
  if (!one || !half || !two) return;
  for (const Node* r : refinements) {
    for (const ir::Constraint& c : r->constraints()) {
      if (c.kind > ConstraintKind::Lt && c.kind != ConstraintKind::MultipleOf) continue;
      if (!search.schema.pool.contains(c.number)) continue;
      auto* v = static_cast<PyObject*>(search.schema.pool[c.number]);
      if (!PyLong_CheckExact(v) && !PyFloat_CheckExact(v)) continue;
      out.push_back(Ref::borrow(v));
      if (c.kind == ConstraintKind::MultipleOf) {
        out.push_back(number_op(PyNumber_TrueDivide, v, two.get()));
        continue;
      }
      PyObject* step = PyLong_CheckExact(v) ? one.get() : half.get();
      out.push_back(number_op(PyNumber_Subtract, v, step));
      out.push_back(number_op(PyNumber_Add, v, step));
    }
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const Ref& r) { return !r; }), out.end());
  drop_host_error();
}

struct Lengths {
  uint64_t least = 0;
  std::optional<uint64_t> most;
};

// The length bounds of a refinement (none for any other term).
Lengths lengths_of(const Node& node) {
  Lengths out;
  if (!node.is(NodeKind::Refinement)) return out;
  for (const ir::Constraint& c : node.constraints()) {
    if (c.kind == ConstraintKind::MinLen) out.least = std::max(out.least, c.number);
    if (c.kind == ConstraintKind::MaxLen) {
      out.most = std::min(out.most.value_or(c.number), c.number);
    }
  }
  return out;
}

// At most kPerPart of the candidates for a part (a field, a position, an
// item): those the part's own membership tests place in s and outside t
// first, so that guesses that already failed there do not crowd them out.
std::vector<Ref> best_for_part(std::vector<Ref> values, const Node& s, const Node& t,
                               WitnessSearch& search) {
  std::stable_partition(values.begin(), values.end(), [&](const Ref& v) {
    return oracle_is_member(search.schema, s, v.get()) == ir::Tri::Yes &&
           oracle_is_member(search.schema, t, v.get()) == ir::Tri::No;
  });
  if (values.size() > kPerPart) values.resize(kPerPart);
  return values;
}

// Terms whose members are all None, bools, numbers, strs or bytes: those
// whose descriptors give candidates.
bool scalar_like(const Node& node) {
  if (node.is(NodeKind::Anything)) return false;
  if (ir::is_scalar_kind(node.kind()) || node.is(NodeKind::Literal)) return true;
  switch (node.kind()) {
    case NodeKind::Refinement:
      return scalar_like(node.base().get());
    case NodeKind::Union:
      return std::all_of(node.operands().begin(), node.operands().end(), scalar_like);
    default:
      return false;
  }
}

bool has_pattern(const Node& node) {
  for (const Node* r : refinements_in(node)) {
    for (const ir::Constraint& c : r->constraints()) {
      if (c.kind == ConstraintKind::Regex) return true;
    }
  }
  return false;
}

const Node& unrefined(const Node& node) {
  return node.is(NodeKind::Refinement) ? node.base().get() : node;
}

// A str, bytes or list of `length` items, each `item` (for a list).
Ref value_of_length(const Node& base, uint64_t length, PyObject* item) {
  if (length > kMaxBuiltLength) return Ref();
  Py_ssize_t n = static_cast<Py_ssize_t>(length);
  switch (base.kind()) {
    case NodeKind::Str: {
      std::string text(length, 'a');
      return Ref::steal(PyUnicode_FromStringAndSize(text.data(), n));
    }
    case NodeKind::Bytes: {
      std::string text(length, 'a');
      return Ref::steal(PyBytes_FromStringAndSize(text.data(), n));
    }
    case NodeKind::Sequence: {
      if (item == nullptr && length > 0) return Ref();
      Ref list = Ref::steal(base.is_tuple() ? PyTuple_New(n) : PyList_New(n));
      if (!list) return list;
      for (Py_ssize_t i = 0; i < n; ++i) {
        if (base.is_tuple()) {
          PyTuple_SET_ITEM(list.get(), i, Py_NewRef(item));
        } else {
          PyList_SET_ITEM(list.get(), i, Py_NewRef(item));
        }
      }
      return list;
    }
    default: return Ref();
  }
}

bool is_homogeneous(const Node& base) {
  return base.is(NodeKind::Sequence) && base.prefix().empty() && base.tail();
}

bool measured(const Node& base) {
  return base.is(NodeKind::Str) || base.is(NodeKind::Bytes) || is_homogeneous(base);
}

Ref sequence_of(const Node& sequence, std::vector<Ref>& items) {
  Py_ssize_t n = static_cast<Py_ssize_t>(items.size());
  Ref out = Ref::steal(sequence.is_tuple() ? PyTuple_New(n) : PyList_New(n));
  if (!out) return out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = items[static_cast<size_t>(i)].release();
    if (sequence.is_tuple()) {
      PyTuple_SET_ITEM(out.get(), i, item);
    } else {
      PyList_SET_ITEM(out.get(), i, item);
    }
  }
  return out;
}

Ref copy_with(const Ref& dict, const ir::Text& name, PyObject* value) {
  Ref out = Ref::steal(PyDict_Copy(dict.get()));
  Ref key = Ref::steal(
      PyUnicode_FromStringAndSize(name->data(), static_cast<Py_ssize_t>(name->size())));
  if (!out || !key || PyDict_SetItem(out.get(), key.get(), value) < 0) return Ref();
  return out;
}

// The record's required fields, each with some member.
Ref required_fields(const Node& record, WitnessSearch& search, uint32_t depth) {
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return dict;
  for (const ir::Field& f : record.fields()) {
    if (!f.required) continue;
    Ref value = some_member(f.node, search, depth + 1);
    if (!value) return Ref();
    dict = copy_with(dict, f.name, value.get());
    if (!dict) return dict;
  }
  return dict;
}

Ref refinement_member(const Node& node, WitnessSearch& search, uint32_t depth) {
  const Node& base = node.base().get();
  Lengths lengths = lengths_of(node);
  if (is_homogeneous(base)) {
    Ref item = some_member(base.tail().get(), search, depth + 1);
    return value_of_length(base, lengths.least, item.get());
  }
  if (measured(base) && !has_pattern(node)) return value_of_length(base, lengths.least, nullptr);
  std::vector<Ref> scalars;
  descriptor_members(node, nullptr, search, scalars);
  if (!scalars.empty()) return std::move(scalars.front());
  if (measured(base)) return value_of_length(base, lengths.least, nullptr);
  return some_member(base, search, depth + 1);
}

const Node* field_named(const Node& record, const ir::Text& name) {
  for (const ir::Field& f : record.fields()) {
    if (*f.name == *name) return &f.node;
  }
  return nullptr;
}

// The plainest member of each operand (of a union, through a reference):
// for a clause that admits any value, one value of each kind.
std::vector<Ref> plain_members(const Node& node, WitnessSearch& search, uint32_t depth) {
  const Node& body = resolvable(node, search) ? definition_body(node, search) : node;
  std::vector<Ref> out;
  if (!body.is(NodeKind::Union)) {
    if (Ref m = some_member(body, search, depth)) out.push_back(std::move(m));
    return out;
  }
  for (const Node& operand : body.operands()) {
    if (Ref m = some_member(operand, search, depth)) out.push_back(std::move(m));
  }
  return out;
}

// Records: the required fields alone, each optional field added, each
// field given a value outside t's field, and a key t does not declare.
void records_outside(const Node& s, const Node& t, WitnessSearch& search, uint32_t depth,
                     std::vector<Ref>& out) {
  Ref base = required_fields(s, search, depth);
  if (!base) return;
  std::vector<Ref> plainer{base};  // after the candidates aimed at a change
  for (const ir::Field& f : s.fields()) {
    const Node* other = field_named(t, f.name);
    if (other != nullptr) {
      std::vector<Ref> values = best_for_part(
          candidates_outside(f.node, *other, search, depth + 1), f.node, *other, search);
      for (Ref& value : values) {
        if (Ref c = copy_with(base, f.name, value.get())) out.push_back(std::move(c));
      }
    }
    if (!f.required) {
      Ref value = some_member(f.node, search, depth + 1);
      if (value) {
        if (Ref c = copy_with(base, f.name, value.get())) plainer.push_back(std::move(c));
      }
    }
  }
  for (Ref& c : plainer) out.push_back(std::move(c));
  for (const ir::CatchAllClause& clause : s.clauses()) {
    if (!clause.key.is(NodeKind::Str) && !clause.key.is(NodeKind::Anything)) continue;
    // A field t declares and s leaves to this clause, given a value t's
    // field refuses.
    for (const ir::Field& f : t.fields()) {
      if (field_named(s, f.name) != nullptr) continue;
      std::vector<Ref> values = best_for_part(plain_members(clause.value, search, depth + 1),
                                              clause.value, f.node, search);
      for (Ref& value : values) {
        if (Ref c = copy_with(base, f.name, value.get())) out.push_back(std::move(c));
      }
    }
    ir::Text name = ir::make_text("x");
    while (field_named(s, name) != nullptr || field_named(t, name) != nullptr) {
      name = ir::make_text(*name + "x");
    }
    Ref value = some_member(clause.value, search, depth + 1);
    if (value) {
      if (Ref c = copy_with(base, name, value.get())) out.push_back(std::move(c));
    }
  }
}

// The item t admits at position i.
const Node* position_of(const Node& t, size_t i) {
  if (i < t.prefix().size()) return &t.prefix()[i];
  return t.tail() ? &t.tail().get() : nullptr;
}

// Sequences of the same shape: s's plainest member, one item longer, and
// each position given an item outside t's item there.
void sequences_outside(const Node& s, const Node& t, WitnessSearch& search, uint32_t depth,
                       std::vector<Ref>& out) {
  std::vector<Ref> items;
  for (const Node& item : s.prefix()) {
    items.push_back(some_member(item, search, depth + 1));
    if (!items.back()) return;
  }
  size_t n = items.size();
  auto with_item_at = [&](size_t i, const Ref& value) {
    std::vector<Ref> copy = items;
    if (i < n) copy[i] = value; else copy.push_back(value);
    if (Ref c = sequence_of(s, copy)) out.push_back(std::move(c));
  };
  std::vector<Ref> plain = items;
  if (Ref c = sequence_of(s, plain)) out.push_back(std::move(c));
  size_t positions = s.tail() ? n + 1 : n;
  for (size_t i = 0; i < positions; ++i) {
    const Node& item = i < n ? s.prefix()[i] : s.tail().get();
    const Node* other = position_of(t, i);
    if (other == nullptr) {
      if (Ref value = some_member(item, search, depth + 1)) with_item_at(i, value);
      continue;
    }
    std::vector<Ref> values =
        best_for_part(candidates_outside(item, *other, search, depth + 1), item, *other, search);
    for (Ref& value : values) with_item_at(i, value);
  }
}

// Lengths of s past t's bounds, and s's least length, for str, bytes and
// homogeneous lists or tuples.
void lengths_outside(const Node& s, const Node& t, WitnessSearch& search, uint32_t depth,
                     std::vector<Ref>& out) {
  const Node& base = unrefined(s);
  Lengths ls = lengths_of(s);
  Lengths lt = lengths_of(t);
  std::vector<uint64_t> lengths;
  if (lt.most && *lt.most + 1 >= ls.least && (!ls.most || *lt.most + 1 <= *ls.most)) {
    lengths.push_back(*lt.most + 1);
  }
  if (lt.least > 0 && lt.least - 1 >= ls.least) lengths.push_back(lt.least - 1);
  // Two equal items, for a candidate that refuses repeated items.
  if (is_homogeneous(base) && ls.least < 2 && (!ls.most || *ls.most >= 2)) lengths.push_back(2);
  Ref item;
  if (is_homogeneous(base)) {
    item = some_member(base.tail().get(), search, depth + 1);
    if (!item) return;
  }
  for (uint64_t length : lengths) {
    if (Ref c = value_of_length(base, length, item.get())) out.push_back(std::move(c));
  }
  const Node& tbase = unrefined(t);
  if (is_homogeneous(base) && is_homogeneous(tbase) && base.is_tuple() == tbase.is_tuple()) {
    uint64_t length = std::max<uint64_t>(ls.least, 1);
    const Node& item_s = base.tail().get();
    const Node& item_t = tbase.tail().get();
    for (Ref& odd : best_for_part(candidates_outside(item_s, item_t, search, depth + 1), item_s,
                                  item_t, search)) {
      Ref c = value_of_length(base, length, item.get());
      if (!c) continue;
      if (base.is_tuple()) {
        Py_SETREF(reinterpret_cast<PyTupleObject*>(c.get())->ob_item[0], odd.release());
      } else if (PyList_SetItem(c.get(), 0, odd.release()) < 0) {
        continue;
      }
      out.push_back(std::move(c));
    }
  }
  if (Ref c = value_of_length(base, ls.least, item.get())) out.push_back(std::move(c));
}

// The members of an enumeration class (not a flag), for an Instance node:
// an enumeration's instances are its members.
std::vector<Ref> enumeration_members(const Node& node, WitnessSearch& search) {
  std::vector<Ref> out;
  if (!node.is(NodeKind::Instance) || !search.schema.pool.contains(node.pool_index())) return out;
  auto* cls = static_cast<PyObject*>(search.schema.pool[node.pool_index()]);
  const EnumHelpers* helpers = enum_helpers();
  if (helpers == nullptr || PyObject_IsInstance(cls, helpers->enum_meta) != 1 ||
      PyObject_IsSubclass(cls, helpers->flag) != 0) {
    drop_host_error();
    return out;
  }
  Ref members = Ref::steal(PySequence_List(cls));
  if (!members) {
    drop_host_error();
    return out;
  }
  Py_ssize_t count = std::min<Py_ssize_t>(PyList_GET_SIZE(members.get()),
                                          static_cast<Py_ssize_t>(WitnessSearch::kCandidates));
  for (Py_ssize_t i = 0; i < count; ++i) {
    out.push_back(Ref::borrow(PyList_GET_ITEM(members.get(), i)));
  }
  return out;
}

}  // namespace

Ref some_member(const Node& node, WitnessSearch& search, uint32_t depth) {
  if (!take_step(search, depth)) return Ref();
  switch (node.kind()) {
    case NodeKind::Anything:
    case NodeKind::None: return Ref::borrow(Py_None);
    case NodeKind::Bool: return Ref::borrow(Py_False);
    case NodeKind::Int: return Ref::steal(PyLong_FromLong(0));
    case NodeKind::Float: return Ref::steal(PyFloat_FromDouble(0.0));
    case NodeKind::Str: return Ref::steal(PyUnicode_FromStringAndSize("", 0));
    case NodeKind::Bytes: return Ref::steal(PyBytes_FromStringAndSize("", 0));
    case NodeKind::Literal:
      if (!search.schema.pool.contains(node.pool_index())) return Ref();
      return Ref::borrow(static_cast<PyObject*>(search.schema.pool[node.pool_index()]));
    case NodeKind::Sequence: {
      std::vector<Ref> items;
      for (const Node& item : node.prefix()) {
        items.push_back(some_member(item, search, depth + 1));
        if (!items.back()) return Ref();
      }
      return sequence_of(node, items);
    }
    case NodeKind::Set:
      return Ref::steal(node.is_frozen() ? PyFrozenSet_New(nullptr) : PySet_New(nullptr));
    case NodeKind::Record: return required_fields(node, search, depth);
    case NodeKind::Union:
      for (const Node& operand : node.operands()) {
        if (Ref m = some_member(operand, search, depth + 1)) return m;
        if (PyErr_Occurred()) return Ref();
      }
      return Ref();
    case NodeKind::BackEdge:
      if (!resolvable(node, search)) return Ref();
      return some_member(definition_body(node, search), search, depth + 1);
    case NodeKind::Refinement: return refinement_member(node, search, depth);
    default: {
      std::vector<Ref> scalars;
      descriptor_members(node, nullptr, search, scalars);
      if (!scalars.empty()) return std::move(scalars.front());
      std::vector<Ref> members = enumeration_members(node, search);
      if (!members.empty()) return std::move(members.front());
      if (node.is(NodeKind::Intersection)) {
        for (const Node& operand : node.operands()) {
          if (Ref m = some_member(operand, search, depth + 1)) return m;
        }
      }
      return Ref();
    }
  }
}

std::vector<Ref> candidates_outside(const Node& s, const Node& t, WitnessSearch& search,
                                    uint32_t depth) {
  std::vector<Ref> out;
  // The same term on both sides has nothing outside: parts an evolution
  // left alone cost nothing.
  if (ir::nodes_equal(s, t) || !take_step(search, depth)) return out;
  if (resolvable(s, search) || resolvable(t, search)) {
    std::pair<uint64_t, uint64_t> pair{
        resolvable(s, search) ? s.definition() : WitnessSearch::kNoDefinition,
        resolvable(t, search) ? t.definition() : WitnessSearch::kNoDefinition};
    auto& unfolding = search.unfolding;
    if (std::find(unfolding.begin(), unfolding.end(), pair) != unfolding.end()) return out;
    unfolding.push_back(pair);
    out = candidates_outside(resolvable(s, search) ? definition_body(s, search) : s,
                             resolvable(t, search) ? definition_body(t, search) : t, search,
                             depth + 1);
    unfolding.pop_back();
    return out;
  }
  auto append = [&out](std::vector<Ref> more) {
    for (Ref& c : more) {
      if (out.size() >= WitnessSearch::kCandidates) return;
      out.push_back(std::move(c));
    }
  };
  if (scalar_like(s) && !measured(unrefined(s))) {
    // Scalars: the descriptors' difference of the whole terms, unions
    // included; a value there is outside every operand of t at once. Where
    // a translation approximates (a literal) the search below still runs.
    std::vector<Ref> found;
    descriptor_members(s, &t, search, found);
    numbers_near_bounds(s, t, search, found);
    append(std::move(found));
  }
  if (s.is(NodeKind::Union)) {
    for (const Node& operand : s.operands()) {
      append(candidates_outside(operand, t, search, depth + 1));
    }
    return out;
  }
  if (s.is(NodeKind::Instance)) {
    append(enumeration_members(s, search));
    return out;
  }
  if (t.is(NodeKind::Union)) {
    for (const Node& operand : t.operands()) {
      append(candidates_outside(s, operand, search, depth + 1));
    }
  } else if (s.is(NodeKind::Record) && t.is(NodeKind::Record)) {
    std::vector<Ref> found;
    records_outside(s, t, search, depth, found);
    append(std::move(found));
  } else if (s.is(NodeKind::Sequence) && t.is(NodeKind::Sequence) && s.is_tuple() == t.is_tuple()) {
    std::vector<Ref> found;
    sequences_outside(s, t, search, depth, found);
    append(std::move(found));
  } else if (measured(unrefined(s))) {
    std::vector<Ref> found;
    // Patterns need the languages; lengths alone are met below, without
    // building automata of every string up to a length.
    if (!unrefined(s).is(NodeKind::Sequence) && (has_pattern(s) || has_pattern(t))) {
      descriptor_members(s, &t, search, found);
    }
    lengths_outside(s, t, search, depth, found);
    append(std::move(found));
  } else {
    std::vector<Ref> found;
    descriptor_members(s, &t, search, found);
    numbers_near_bounds(s, t, search, found);
    append(std::move(found));
  }
  if (out.size() < WitnessSearch::kCandidates) {
    if (Ref plain = some_member(s, search, depth + 1)) out.push_back(std::move(plain));
  }
  return out;
}

}  // namespace kestrune::py
