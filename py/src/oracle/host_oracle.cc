// The operations of the host oracle, in the order of the oracle interface.
#include "oracle/host_oracle.h"

#include <algorithm>
#include <limits>

#include "oracle/class_tests.h"
#include "oracle/fatal_sink.h"
#include "oracle/host_helpers.h"
#include "oracle/member.h"

namespace kestrune::py {

using ir::Tri;

namespace {

// Enumerations with more members than this, or with none at all, get Unknown from
// enumeration_included instead of a member-by-member test.
constexpr size_t kMaxEnumerationMembers = 512;

// Truth of a comparison result: 1, 0, or -1 when it (or the comparison) failed.
int truth_of(PyObject* result) {
  // The result's reference is consumed here. A null result means the comparison raised, and the
  // exception is left pending for the caller to drop.
  if (result == nullptr) return -1;
  int truth = PyObject_IsTrue(result);
  Py_DECREF(result);
  return truth;
}

Tri tri_of(int answer) {
  if (answer < 0) {
    drop_host_error();
    return Tri::Unknown;
  }
  return answer ? Tri::Yes : Tri::No;
}

// A method call `object.name(argument)`; null with the exception cleared on
// failure, and null too when the method answers NotImplemented.
Ref call_method(PyObject* object, const char* name, PyObject* argument) {
  Ref result = Ref::steal(PyObject_CallMethod(object, name, "O", argument));
  if (!result) {
    drop_host_error();
    return {};
  }
  // NotImplemented counts as no answer, so a binary method that refuses its operand gives Unknown
  // rather than a wrong value.
  if (result.get() == Py_NotImplemented) return {};
  return result;
}

Ref call_one(PyObject* callable, PyObject* argument) {
  Ref result = Ref::steal(PyObject_CallOneArg(callable, argument));
  if (!result) drop_host_error();
  return result;
}

}  // namespace

// An index past the end of the pool also declines, so callers treat a null entry as Unknown or
// Declined.
PyObject* HostOracle::entry(uint64_t index) const {
  // After a fatal exception every question is declined, so no more user
  // code runs before the query ends.
  if (index >= schema_.pool.size() || host_query_aborted()) return nullptr;
  return static_cast<PyObject*>(schema_.pool[index]);
}

PyObject* HostOracle::class_entry(uint64_t index) const {
  PyObject* object = entry(index);
  return object != nullptr && PyType_Check(object) ? object : nullptr;
}

ir::ClassId HostOracle::identity(PyObject* cls) {
  auto found = identities_.find(cls);
  if (found != identities_.end()) return found->second;
  size_t count = identities_.size();
  // Ids are handed out as 0, 1, 2 in first-seen order. Once the count reaches 0xFFFFFFFF, every
  // new class shares the id 0xFFFFFFFF.
  ir::ClassId id = count >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ir::ClassId>(count);
  identities_.emplace(cls, id);
  // A reference is kept for each numbered class, so its pointer, which is the map key, cannot be
  // freed and reused by another class while this oracle holds it.
  kept_.push_back(Ref::borrow(cls));
  return id;
}

// 0, 1
ir::LeafValue HostOracle::constant_value(uint64_t index) { return literal_value(index); }

// Anything not handled below, such as a list or an instance of an int subclass, comes back as a
// default-constructed value.
ir::LeafValue HostOracle::literal_value(uint64_t index) {
  ir::LeafValue out;
  PyObject* x = entry(index);
  if (x == nullptr) return out;
  if (x == Py_None) {
    out.tag = ir::LeafValue::NoneValue;
    return out;
  }
  if (PyType_Check(x)) {
    bool declined = false;
    // The tag is set to Class only when class_info accepted the class; a declined class leaves the
    // value untagged.
    out.cls = class_info(index, &declined);
    if (!declined) out.tag = ir::LeafValue::Class;
    return out;
  }
  PyTypeObject* type = Py_TYPE(x);
  if (type == &PyBool_Type) {
    out.tag = ir::LeafValue::Bool;
    out.boolean = x == Py_True;
  } else if (type == &PyLong_Type) {
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(x, &overflow);
    // An int beyond long long, such as 2**63, overflows and comes back undescribed. The overflow
    // flag itself sets no exception, and any other error is dropped.
    if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
      drop_host_error();
      return out;
    }
    out.tag = ir::LeafValue::Int;
    out.integer = value;
  } else if (type == &PyFloat_Type) {
    out.tag = ir::LeafValue::Float;
    out.floating = PyFloat_AS_DOUBLE(x);
  } else if (type == &PyUnicode_Type) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(x, &size);
    if (text == nullptr) {
      drop_host_error();
      return out;
    }
    out.tag = ir::LeafValue::String;
    out.bytes.assign(text, static_cast<size_t>(size));
    // Kind codes 4 and 5 are the codes of str and bytes in builtin_type_of; str text is stored as
    // UTF-8.
    out.string_kind = 4;
  } else if (type == &PyBytes_Type) {
    out.tag = ir::LeafValue::String;
    out.bytes.assign(PyBytes_AS_STRING(x), static_cast<size_t>(PyBytes_GET_SIZE(x)));
    out.string_kind = 5;
  }
  return out;
}

// 2
ir::ClassInfo HostOracle::class_info(uint64_t index, bool* declined) {
  *declined = true;
  ir::ClassInfo info;
  PyObject* cls = class_entry(index);
  if (cls == nullptr || plain_checks(cls) != Tri::Yes) return info;
  Ref mro = Ref::steal(PyObject_GetAttrString(cls, "__mro__"));
  Ref iterator = mro ? Ref::steal(PyObject_GetIter(mro.get())) : Ref();
  if (!iterator) {
    drop_host_error();
    return info;
  }
  std::vector<PyObject*> ancestors;  // kept alive by `kept_` once numbered
  std::vector<Ref> held;
  // Any non-class in __mro__ declines the whole class. held keeps every item alive until identity
  // below takes its own references.
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!PyType_Check(item.get())) return info;
    if (item.get() != cls) ancestors.push_back(item.get());
    held.push_back(std::move(item));
  }
  // PyIter_Next gives null both at the end and on error, so the pending exception tells the two
  // apart.
  if (PyErr_Occurred()) {
    drop_host_error();
    return info;
  }
  // Ancestors are numbered in __mro__ order before the class itself. For a fresh class C(B) on an
  // oracle that has numbered nothing yet, B gets 0, object gets 1 and C gets 2, and info.mro lists
  // 0 and 1.
  for (PyObject* ancestor : ancestors) {
    ir::ClassId id = identity(ancestor);
    if (std::find(info.mro.begin(), info.mro.end(), id) == info.mro.end()) info.mro.push_back(id);
  }
  info.id = identity(cls);
  info.kind = derived_kind(cls);
  info.enumeration = is_enumeration(cls);
  *declined = false;
  return info;
}

// Instances of `enum.EnumMeta`; an error counts as one, which only makes the
// decisions more careful.
bool HostOracle::is_enumeration(PyObject* cls) {
  const EnumHelpers* helpers = enum_helpers();
  if (helpers == nullptr) return true;
  int is_enum = PyObject_IsInstance(cls, helpers->enum_meta);
  if (is_enum < 0) drop_host_error();
  return is_enum != 0;
}

// 3
Tri HostOracle::leaf_included(const ir::Node& leaf, const ir::Node& schema) {
  if (leaf.is(ir::NodeKind::Literal)) {
    PyObject* constant = entry(leaf.pool_index());
    if (constant == nullptr) return Tri::Unknown;
    // A literal leaf is answered by testing the pool object itself for membership in the schema.
    return oracle_is_member(schema_, schema, constant);
  }
  if (!leaf.is(ir::NodeKind::Instance)) return Tri::Unknown;
  PyObject* cls = class_entry(leaf.pool_index());
  if (cls == nullptr) return Tri::Unknown;
  // Class against class is a subclass question, asked only when both classes keep the built-in
  // checks.
  if (schema.is(ir::NodeKind::Instance)) {
    PyObject* base = class_entry(schema.pool_index());
    if (base == nullptr || plain_checks(cls) != Tri::Yes || plain_checks(base) != Tri::Yes) {
      return Tri::Unknown;
    }
    return tri_of(PyObject_IsSubclass(cls, base));
  }
  // Any other pair is answered only for enumeration classes, member by member.
  return enumeration_included(cls, schema);
}

// Every member of an enumeration class (not a flag; members equal only to
// themselves, or with the equality of the built-in type they derive from, as
// IntEnum and StrEnum) belongs to the schema. Each member is tested by
// membership, so the answer is exact member by member.
Tri HostOracle::enumeration_included(PyObject* cls, const ir::Node& schema) {
  const EnumHelpers* helpers = enum_helpers();
  if (helpers == nullptr) return Tri::Unknown;
  int is_enum = PyObject_IsInstance(cls, helpers->enum_meta);
  // Only a definite yes goes on; an error is dropped and, like a no, gives Unknown.
  if (is_enum != 1) {
    if (is_enum < 0) drop_host_error();
    return Tri::Unknown;
  }
  int is_flag = PyObject_IsSubclass(cls, helpers->flag);
  if (is_flag != 0) {
    if (is_flag < 0) drop_host_error();
    return Tri::Unknown;
  }
  // Classes that neither use object's equality nor derive from a built-in kind are declined.
  if (!identity_equality(cls) && derived_kind(cls) == ir::kNoKind) return Tri::Unknown;
  Ref members = Ref::steal(PySequence_List(cls));
  if (!members) {
    drop_host_error();
    return Tri::Unknown;
  }
  Py_ssize_t count = PyList_GET_SIZE(members.get());
  // An empty enumeration gets Unknown rather than a vacuous Yes.
  if (count == 0 || static_cast<size_t>(count) > kMaxEnumerationMembers) return Tri::Unknown;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.get()); ++i) {
    Ref member = Ref::borrow(PyList_GET_ITEM(members.get(), i));
    Tri answer = oracle_is_member(schema_, schema, member.get());
    // The first member whose answer is not Yes decides: No if that member is outside the schema,
    // Unknown if it cannot be judged.
    if (answer != Tri::Yes) return answer;
  }
  return Tri::Yes;
}

// 4
ir::Ordering HostOracle::compare(uint64_t a, uint64_t b) {
  PyObject* x = entry(a);
  PyObject* y = entry(b);
  if (x == nullptr || y == nullptr) return ir::Ordering::Declined;
  // Equality is tried first, then less, then greater, and the first true test wins. When all three
  // are false, as for float('nan') against 1.0, the answer is Declined.
  static constexpr std::pair<int, ir::Ordering> tests[] = {
      {Py_EQ, ir::Ordering::Equal}, {Py_LT, ir::Ordering::Less}, {Py_GT, ir::Ordering::Greater}};
  for (const auto& [op, order] : tests) {
    int truth = truth_of(PyObject_RichCompare(x, y, op));
    if (truth < 0) {
      drop_host_error();
      return ir::Ordering::Declined;
    }
    if (truth == 1) return order;
  }
  return ir::Ordering::Declined;
}

// 5
Tri HostOracle::literals_disjoint(std::span<const uint64_t> a, std::span<const uint64_t> b) {
  for (std::span<const uint64_t> side : {a, b}) {
    for (uint64_t index : side) {
      PyObject* x = entry(index);
      if (x == nullptr) return Tri::Unknown;
      // Before any hashing, every literal on both sides must have an exact kind from exact_kind or
      // a type that uses object's equality; otherwise the answer is Unknown.
      if (exact_kind(x) == ir::kNoKind &&
          !identity_equality(reinterpret_cast<PyObject*>(Py_TYPE(x)))) {
        return Tri::Unknown;
      }
    }
  }
  // Keys are (type, value) tuples, so 1 and True, or 1 and 1.0, never match even though they
  // compare equal. The shorter side fills the set and the longer side probes it.
  std::span<const uint64_t> shorter = a.size() <= b.size() ? a : b;
  std::span<const uint64_t> longer = a.size() <= b.size() ? b : a;
  auto pair_of = [this](uint64_t index) {
    PyObject* x = entry(index);
    return Ref::steal(PyTuple_Pack(2, reinterpret_cast<PyObject*>(Py_TYPE(x)), x));
  };
  Ref keys = Ref::steal(PySet_New(nullptr));
  if (!keys) {
    drop_host_error();
    return Tri::Unknown;
  }
  for (uint64_t index : shorter) {
    Ref key = pair_of(index);
    if (!key || PySet_Add(keys.get(), key.get()) < 0) {
      drop_host_error();
      return Tri::Unknown;
    }
  }
  for (uint64_t index : longer) {
    Ref key = pair_of(index);
    int found = key ? PySet_Contains(keys.get(), key.get()) : -1;
    if (found < 0) {
      drop_host_error();
      return Tri::Unknown;
    }
    // One shared pair means the two literal sets overlap, so they are not disjoint.
    if (found == 1) return Tri::No;
  }
  return Tri::Yes;
}

// 6
Tri HostOracle::integer_range_empty(uint64_t lower, bool lower_exclusive, uint64_t upper,
                                    bool upper_exclusive) {
  const RoundingHelpers* rounding = rounding_helpers();
  if (rounding == nullptr) return Tri::Unknown;
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!one) {
    drop_host_error();
    return Tri::Unknown;
  }
  Ref least;
  // This is the least admitted integer: ceil for an inclusive bound, floor plus one for an
  // exclusive one. So 2.5 gives 3 either way, while an exclusive 3 gives 4.
  if (lower != ir::kAbsentBound) {
    PyObject* lo = entry(lower);
    if (lo == nullptr) return Tri::Unknown;
    if (lower_exclusive) {
      Ref floor = call_one(rounding->floor, lo);
      if (floor) least = call_method(floor.get(), "__add__", one.get());
    } else {
      least = call_one(rounding->ceil, lo);
    }
    if (!least) return Tri::Unknown;
  }
  Ref greatest;
  // This is the greatest admitted integer: floor for an inclusive bound, ceil minus one for an
  // exclusive one. An exclusive 3 gives 2, so with an exclusive lower bound of 2.5 the range is
  // empty, since 3 > 2.
  if (upper != ir::kAbsentBound) {
    PyObject* hi = entry(upper);
    if (hi == nullptr) return Tri::Unknown;
    if (upper_exclusive) {
      Ref ceil = call_one(rounding->ceil, hi);
      if (ceil) greatest = call_method(ceil.get(), "__sub__", one.get());
    } else {
      greatest = call_one(rounding->floor, hi);
    }
    if (!greatest) return Tri::Unknown;
  }
  if (!least || !greatest) return Tri::No;  // a side without a bound
  // As `compare`: greater is empty; equal or less is not.
  static constexpr int order[] = {Py_EQ, Py_LT, Py_GT};
  for (int op : order) {
    int truth = truth_of(PyObject_RichCompare(least.get(), greatest.get(), op));
    if (truth < 0) {
      drop_host_error();
      return Tri::Unknown;
    }
    if (truth == 1) return op == Py_GT ? Tri::Yes : Tri::No;
  }
  return Tri::Unknown;
}

// 7
Tri HostOracle::is_multiple(uint64_t divisor, uint64_t value) {
  PyObject* d = entry(divisor);
  PyObject* v = entry(value);
  if (d == nullptr || v == nullptr) return Tri::Unknown;
  // The remainder uses value.__mod__ directly, without the reflected method. For the int 6 with
  // divisor 1.5 the call answers NotImplemented and the result is Unknown, while 7.5 with 2.5
  // gives 0.0, which equals 0, so the answer is Yes.
  Ref remainder = call_method(v, "__mod__", d);
  if (!remainder) return Tri::Unknown;
  Ref zero = Ref::steal(PyLong_FromLong(0));
  if (!zero) {
    drop_host_error();
    return Tri::Unknown;
  }
  Ref equal = call_method(remainder.get(), "__eq__", zero.get());
  if (!equal) return Tri::Unknown;
  return tri_of(PyObject_IsTrue(equal.get()));
}

// 8
Tri HostOracle::plain_class(const ir::Node& node) {
  if (!node.is(ir::NodeKind::Instance)) return Tri::Unknown;
  PyObject* cls = class_entry(node.pool_index());
  if (cls == nullptr) return Tri::Unknown;
  return plain_checks(cls);
}

// 9
ir::KindCode HostOracle::constant_kind(uint64_t index) {
  PyObject* x = entry(index);
  return x == nullptr ? ir::kNoKind : exact_kind(x);
}

// 10, 11
namespace {

// The kind the class derives from, when it is a class with plain checks.
bool plain_class_kind(PyObject* cls, ir::KindCode* kind) {
  // This succeeds for any class with plain checks, including one with no built-in kind, which then
  // reports kNoKind.
  if (cls == nullptr || plain_checks(cls) != Tri::Yes) return false;
  *kind = derived_kind(cls);
  return true;
}

}  // namespace

Tri HostOracle::class_may_be_kind(uint64_t class_index, ir::KindCode kind) {
  ir::KindCode derived;
  if (!plain_class_kind(class_entry(class_index), &derived)) return Tri::Unknown;
  if (derived == ir::kNoKind) return Tri::Unknown;
  // A class derived from int counts as possibly bool as well. With no built-in kind the answer
  // stays Unknown here, where class_derives_kind answers No.
  if (derived == kind || (derived == 2 && kind == 1)) return Tri::Yes;
  return Tri::No;
}

Tri HostOracle::class_derives_kind(uint64_t class_index, ir::KindCode kind) {
  ir::KindCode derived;
  if (!plain_class_kind(class_entry(class_index), &derived)) return Tri::Unknown;
  if (derived == ir::kNoKind) return Tri::No;
  if (derived == kind || (derived == 2 && kind == 1)) return Tri::Yes;
  return Tri::No;
}

// 12
Tri HostOracle::kind_is_subclass(ir::KindCode kind, uint64_t class_index) {
  PyObject* cls = class_entry(class_index);
  PyObject* builtin = builtin_type_of(kind);
  if (cls == nullptr || builtin == nullptr || plain_checks(cls) != Tri::Yes) return Tri::Unknown;
  // This asks whether the built-in type is a subclass of the class: kind 1 against int gives Yes.
  // A kind code with no built-in type, such as 0, gives Unknown.
  return tri_of(PyObject_IsSubclass(builtin, cls));
}

// 13
Tri HostOracle::constants_differ(uint64_t a, uint64_t b) {
  PyObject* x = entry(a);
  PyObject* y = entry(b);
  if (x == nullptr || y == nullptr) return Tri::Unknown;
  // Values of different exact types count as different even when they compare equal, so 1 and 1.0
  // give Yes.
  if (Py_TYPE(x) != Py_TYPE(y)) return Tri::Yes;
  // Same-type values need either an exact built-in kind or identity equality before == is trusted.
  if (exact_kind(x) == ir::kNoKind && !identity_equality(reinterpret_cast<PyObject*>(Py_TYPE(x)))) {
    return Tri::Unknown;
  }
  int equal = truth_of(PyObject_RichCompare(x, y, Py_EQ));
  if (equal < 0) {
    drop_host_error();
    return Tri::Unknown;
  }
  return equal ? Tri::No : Tri::Yes;
}

}  // namespace kestrune::py
