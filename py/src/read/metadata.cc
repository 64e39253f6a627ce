// Annotated metadata: `read_annotated`, `read_metadata_item`.
//
// Metadata items are recognised by the attribute protocol of the
// annotated-types convention (`gt`, `ge`, `lt`, `le`, `min_length`,
// `max_length`, `multiple_of`, `pattern`, `flags`, `func`, and groups that
// iterate into other items), so any library's markers that follow it work.
// Which of those names an item's type can answer is computed once per type
// and cached, so an absent name costs a bit test or a dictionary lookup
// instead of a raised and discarded AttributeError.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "binding/attributes.h"
#include "binding/once.h"
#include "binding/ref.h"
#include "read/applicability.h"
#include "read/metadata.h"
#include "read/patterns.h"
#include "read/read_spec.h"
#include "errors.h"
#include "ir/compare.h"
#include "ir/intern.h"

namespace kestrune::py {

using ir::Constraint;
using ir::ConstraintKind;
using ir::Node;

namespace {

// Bit numbers of the capability mask: a constraint kind's attribute at the
// kind's number, then `flags` (read beside `pattern`).
using Probe = unsigned;
// A constraint kind's probe bit is its enumerator value, so the mask and the
// `ir::kConstraintKinds` table are indexed alike; `probe_name` relies on row `kind` standing at
// index `kind`.
constexpr Probe probe_of(ConstraintKind kind) { return static_cast<Probe>(kind); }
constexpr Probe kPattern = probe_of(ConstraintKind::Regex);
constexpr Probe kFunc = probe_of(ConstraintKind::Predicate);
// `flags` takes the first bit past the constraint kinds because it has no kind of its own and is
// read only beside a `pattern`.
constexpr Probe kFlags = ir::kConstraintKindCount;
constexpr Probe kProbeCount = kFlags + 1;

constexpr const char* probe_name(Probe bit) {
  return bit < kFlags ? ir::kConstraintKinds[bit].attribute : "flags";
}

// Type-wide facts kept in the same mask as the probe bits: a type with `__getattr__` may answer
// any name, so every probe falls back to a real lookup.
constexpr uint32_t kAnswersAnyName = 1u << 14;  // the type has __getattr__
constexpr uint32_t kHasDict = 1u << 15;         // instances carry a __dict__ dict
// Past this many distinct types the masks are still computed but no longer stored, so the
// dictionary cannot grow without bound while reading unusual markers.
constexpr Py_ssize_t kMaxCachedTypes = 256;
// Counts group levels from the top-level item at depth 0, so a group may nest groups down to depth
// 7 before the next one is refused.
constexpr int kMaxGroupDepth = 8;

// Maps a type object to its mask as a Python int; created on first use and kept for the process.
OnceCell<PyObject*> capability_cache;

// The capability mask of `type(item)`, computed or fetched from the cache.
// -1 with an exception pending on failure.
int64_t capability_mask(PyObject* item) {
  PyObject** cache = capability_cache.get_or_init([](PyObject*& out) {
    out = PyDict_New();
    return out != nullptr;
  });
  if (cache == nullptr) return -1;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(item));
  PyObject* cached = PyDict_GetItemWithError(*cache, type);
  // A cached mask is stored from a `uint32_t`, so it is never negative here and -1 can only mean a
  // conversion failure.
  if (cached != nullptr) return PyLong_AsLongLong(cached);
  if (PyErr_Occurred()) return -1;

  uint32_t mask = 0;
  // Each probe name is looked up on the type, not the item, so the answer holds for every instance
  // of that type and can be cached.
  for (unsigned bit = 0; bit < kProbeCount; ++bit) {
    int found = optional_attribute(type, probe_name(bit));
    if (found < 0) return -1;
    if (found == 1) mask |= 1u << bit;
  }
  int found = optional_attribute(type, "__getattr__");
  if (found < 0) return -1;
  if (found == 1) mask |= kAnswersAnyName;
  Ref dict;
  // `__dict__` is probed on this item, and the result is recorded for its whole type; `ItemReader`
  // re-checks the dict itself before using it.
  found = optional_attribute(item, "__dict__", &dict);
  if (found < 0) return -1;
  if (found == 1 && PyDict_Check(dict.get())) mask |= kHasDict;

  if (PyDict_GET_SIZE(*cache) < kMaxCachedTypes) {
    Ref value = Ref::steal(PyLong_FromUnsignedLong(mask));
    // A failed insert leaves the exception set and returns -1 rather than handing back an uncached
    // mask.
    if (!value || PyDict_SetItem(*cache, type, value.get()) < 0) return -1;
  }
  return mask;
}

// Reads the protocol attributes of one item through its capability mask.
class ItemReader {
 public:
  // `item` is borrowed and must outlive the reader; `mask` comes from `capability_mask`.
  ItemReader(PyObject* item, uint32_t mask) : item_(item), mask_(mask) {}

  // 1 with `*out` set when the attribute is present (a None value counts as
  // absent, except for `pattern`), 0 when absent, -1 with an exception.
  int read(Probe bit, Ref* out) {
    const char* name = probe_name(bit);
    int found = 0;
    // A name the type answers, or any name when the type has `__getattr__`, gets a full attribute
    // lookup; otherwise only the instance dict is consulted, which skips raising AttributeError
    // for the many absent names.
    if ((mask_ & (1u << bit)) != 0 || (mask_ & kAnswersAnyName) != 0) {
      found = optional_attribute(item_, name, out);
    } else if ((mask_ & kHasDict) != 0) {
      // The instance dict is fetched at most once per reader, however many probes follow; a
      // non-dict `__dict__` is dropped so later probes find nothing.
      if (!dict_fetched_) {
        dict_fetched_ = true;
        if (optional_attribute(item_, "__dict__", &dict_) < 0) return -1;
        if (dict_ && !PyDict_Check(dict_.get())) dict_.reset();
      }
      if (dict_) {
        // Instance-dict values are borrowed into `out`; the reader's `dict_` keeps them alive for
        // the reader's lifetime.
        Ref key = Ref::steal(PyUnicode_FromString(name));
        if (!key) return -1;
        PyObject* value = PyDict_GetItemWithError(dict_.get(), key.get());
        if (value == nullptr && PyErr_Occurred()) return -1;
        if (value != nullptr) {
          *out = Ref::borrow(value);
          found = 1;
        }
      }
    }
    // `Gt(None)` reads as no `gt` at all, but `pattern=None` is passed on so `read_pattern`
    // refuses it as a non-str rather than silently ignoring it.
    if (found == 1 && bit != kPattern && out->get() == Py_None) {
      out->reset();
      return 0;
    }
    return found;
  }

 private:
  PyObject* item_;
  uint32_t mask_;
  bool dict_fetched_ = false;
  Ref dict_;
};

// Always returns false, so a caller can `return refuse(...)` to fail with the exception set.
bool refuse(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  return false;
}

// Anything that is not convertible to a float, such as a str bound, counts as not nan; the
// conversion error is cleared so the bound is still read as a constant.
bool is_nan_float(PyObject* value) {
  double d = PyFloat_AsDouble(value);
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return std::isnan(d);
}

// Bytes get their own message; any other non-str, None included, is refused with its display.
// `flags` is only consulted once the pattern is known to be a str.
bool read_pattern(ItemReader& reader, PyObject* pattern, std::vector<Constraint>& list) {
  if (PyBytes_Check(pattern)) {
    return refuse(PyExc_NotImplementedError,
                  "a bytes pattern cannot constrain a schema: a pattern is matched against text, "
                  "so write the pattern as a str");
  }
  if (!PyUnicode_Check(pattern)) {
    return refuse(PyExc_NotImplementedError,
                  "the pattern " + constant_display(pattern) +
                      " cannot constrain a schema: a pattern is matched against text, so write "
                      "the pattern as a str");
  }
  Ref flags;
  if (reader.read(kFlags, &flags) < 0) return false;
  std::optional<std::string> prepared = prepare_pattern(pattern, flags.get());
  if (!prepared) return false;
  // A regex stores its prepared text, with the flags folded in as an inline group, and no numeric
  // payload.
  list.push_back(Constraint{ConstraintKind::Regex, 0, ir::make_text(*prepared)});
  return true;
}

bool read_bounds(ItemReader& reader, std::vector<Constraint>& list, ir::SchemaBuilder& builder) {
  // Every order-bound kind in the table is probed, so an item carrying both `ge` and `lt` yields
  // two constraints, in table order.
  for (const ir::ConstraintKindRow& row : ir::kConstraintKinds) {
    if (!ir::is_order_bound(row.kind)) continue;
    Ref value;
    int found = reader.read(probe_of(row.kind), &value);
    if (found < 0) return false;
    if (found == 0) continue;
    // Only float nan is caught here; a bound that is not a number is kept and left to the
    // applicability check against the base schema.
    if (is_nan_float(value.get())) {
      return refuse(PyExc_ValueError,
                    std::string(row.attribute) +
                        " cannot be nan: every comparison with nan is false, so the bound admits "
                        "no value at all. Write the bound you mean, or `nothing` for the empty "
                        "set");
    }
    list.push_back(Constraint{row.kind, add_constant(builder, value.get()), nullptr});
  }
  return true;
}

bool read_lengths(ItemReader& reader, std::vector<Constraint>& list) {
  for (const ir::ConstraintKindRow& row : ir::kConstraintKinds) {
    if (row.payload != ir::ConstraintPayload::Length) continue;
    Ref value;
    int found = reader.read(probe_of(row.kind), &value);
    if (found < 0) return false;
    if (found == 0) continue;
    unsigned long long n = 0;
    bool ok = false;
    // `__index__` admits ints and int-like objects but not floats: `MinLen(2.5)` fails here. A
    // negative length, such as -1, fails the unsigned conversion with OverflowError; either error
    // is cleared and replaced by one ValueError.
    Ref index = Ref::steal(PyNumber_Index(value.get()));
    if (index) {
      n = PyLong_AsUnsignedLongLong(index.get());
      ok = !(n == static_cast<unsigned long long>(-1) && PyErr_Occurred());
    }
    if (!ok) {
      PyErr_Clear();
      return refuse(PyExc_ValueError, std::string(row.attribute) +
                                          " must be a length a value can have, and " +
                                          constant_display(value.get()) + " is not");
    }
    list.push_back(Constraint{row.kind, n, nullptr});
  }
  return true;
}

bool read_divisor(ItemReader& reader, std::vector<Constraint>& list, ir::SchemaBuilder& builder) {
  Ref divisor;
  int found = reader.read(probe_of(ConstraintKind::MultipleOf), &divisor);
  // Absent yields true with nothing added, a lookup error yields false; only a present divisor
  // continues.
  if (found <= 0) return found == 0;
  PyObject* d = divisor.get();
  if (is_nan_float(d)) {
    return refuse(PyExc_ValueError,
                  "MultipleOf(nan) is not a valid constraint: no value is a multiple of nan, "
                  "because every comparison with nan is false. Write the step you mean");
  }
  Ref zero = Ref::steal(PyLong_FromLong(0));
  if (!zero) return false;
  // Zero is detected by `== 0` against an int, so `0`, `0.0` and `False` are all refused. A
  // comparison that raises is cleared and treated as nonzero, leaving the number test below to
  // decide.
  Ref equal = Ref::steal(PyObject_RichCompare(d, zero.get(), Py_EQ));
  int is_zero = equal ? PyObject_IsTrue(equal.get()) : -1;
  if (is_zero < 0) PyErr_Clear();
  if (is_zero == 1) {
    return refuse(PyExc_ValueError,
                  "MultipleOf(0) is not a valid constraint: no value is a multiple of zero. Use a "
                  "nonzero divisor.");
  }
  // Reached only after nan and zero are excluded, so the value stored is a nonzero, non-nan
  // number.
  if (!is_number(d)) {
    return refuse(PyExc_ValueError,
                  "MultipleOf(" + constant_display(d) +
                      ") is not a valid constraint: a multiple is `value % n == 0`, and the "
                      "remainder of a value that is not a number equals no zero, so no value "
                      "would belong. Write the step as a number");
  }
  list.push_back(Constraint{ConstraintKind::MultipleOf, add_constant(builder, d), nullptr});
  return true;
}

// Whether the type of `item` is an annotated_types marker other than DocInfo.
bool is_unchecked_marker(PyObject* item) {
  // The module and name are read from the item's type; a type whose `__module__` cannot be read is
  // not treated as a marker.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(item));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  if (!PyUnicode_Check(module.get()) ||
      PyUnicode_CompareWithASCIIString(module.get(), "annotated_types") != 0) {
    return false;
  }
  Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
  if (!name) {
    PyErr_Clear();
    // An annotated_types type without a readable name is still counted as a marker, since only
    // DocInfo is exempt by name.
    return true;
  }
  return !(PyUnicode_Check(name.get()) &&
           PyUnicode_CompareWithASCIIString(name.get(), "DocInfo") == 0);
}

bool read_metadata_item(PyObject* item, std::vector<Constraint>& list,
                        ir::SchemaBuilder& builder, int depth);

bool read_group(PyObject* item, std::vector<Constraint>& list, ir::SchemaBuilder& builder,
                int depth) {
  // `depth` is the level of `item` itself, so the refusal fires before iterating the group that
  // would reach the limit.
  if (depth >= kMaxGroupDepth) {
    return refuse(PyExc_ValueError,
                  constant_display(item) +
                      " groups markers nested too deeply: a marker stands for the constraints it "
                      "yields, and following this one does not bottom out");
  }
  Ref iterator = Ref::steal(PyObject_GetIter(item));
  if (!iterator) return false;
  // The loop ends when `PyIter_Next` returns null, which covers both exhaustion and a raised
  // error; the check after the loop tells them apart.
  while (Ref member = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!read_metadata_item(member.get(), list, builder, depth + 1)) return false;
  }
  return !PyErr_Occurred();
}

bool read_metadata_item(PyObject* item, std::vector<Constraint>& list,
                        ir::SchemaBuilder& builder, int depth) {
  // A class given as metadata is neither a marker nor a value, and is passed over without adding a
  // constraint.
  if (PyType_Check(item)) return true;
  const int64_t mask = capability_mask(item);
  if (mask < 0) return false;
  ItemReader reader(item, static_cast<uint32_t>(mask));

  Ref pattern;
  int found = reader.read(kPattern, &pattern);
  if (found < 0) return false;
  // An item with a `pattern` is read only as a regex: its bounds, lengths, divisor and `func` are
  // not looked at.
  if (found == 1) return read_pattern(reader, pattern.get(), list);

  // Remembered so that, below, an item that contributed nothing can be tried as a group or an
  // unchecked marker.
  const size_t before = list.size();
  if (!read_bounds(reader, list, builder) || !read_lengths(reader, list) ||
      !read_divisor(reader, list, builder)) {
    return false;
  }
  // A callable item is itself the predicate, and its `func` attribute, if any, is not read; bounds
  // it also carries have already been added.
  if (PyCallable_Check(item)) {
    list.push_back(Constraint{ConstraintKind::Predicate, add_constant(builder, item), nullptr});
    return true;
  }
  Ref func;
  found = reader.read(kFunc, &func);
  if (found < 0) return false;
  // A `func` that is not callable is skipped without an error.
  if (found == 1 && PyCallable_Check(func.get())) {
    list.push_back(
        Constraint{ConstraintKind::Predicate, add_constant(builder, func.get()), nullptr});
  }
  // An item that yielded any constraint is finished; it is not also iterated as a group.
  if (list.size() != before) return true;

  Ref grouped;
  found = optional_attribute(item, "__is_annotated_types_grouped_metadata__", &grouped);
  if (found < 0) return false;
  // Only a true value of the group flag makes the item iterable metadata; a false one falls
  // through to the marker test.
  if (found == 1) {
    int truth = PyObject_IsTrue(grouped.get());
    if (truth < 0) return false;
    if (truth == 1) return read_group(item, list, builder, depth);
  }
  // What reaches here produced no constraint. An annotated_types marker is refused so its
  // constraint is never dropped silently; any other object, such as a doc string, is ignored.
  if (is_unchecked_marker(item)) {
    return refuse(PyExc_NotImplementedError,
                  constant_display(item) +
                      " is a constraint this frontend does not check; a schema carrying it would "
                      "admit the values it excludes, so it is refused rather than ignored");
  }
  return true;
}

// Strict weak ordering for `std::stable_sort`, built on `ir::constraint_order`.
bool constraint_less(const Constraint& a, const Constraint& b) {
  return ir::constraint_order(a, b) == ir::Order::Less;
}

}  // namespace

std::optional<Node> read_annotated(PyObject* origin, PyObject* metadata,
                                   ir::SchemaBuilder& builder) {
  // The origin is read first; a failure there stops before any metadata is examined.
  std::optional<Node> base = read_spec(origin, builder);
  if (!base) return std::nullopt;
  return refine(std::move(base), metadata, builder);
}

// `base` must hold a node and `metadata` must be a tuple; neither is checked here.
std::optional<Node> refine(std::optional<Node> base, PyObject* metadata,
                           ir::SchemaBuilder& builder) {
  std::vector<Constraint> constraints;
  const Py_ssize_t count = PyTuple_GET_SIZE(metadata);
  // Items are read left to right into one list, so `Annotated[int, Gt(0), Gt(0)]` collects two
  // equal `gt` constraints before deduplication.
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!read_metadata_item(PyTuple_GET_ITEM(metadata, i), constraints, builder, 0)) {
      return std::nullopt;
    }
  }
  // Every constraint is checked against the base before any sorting, so a refusal names a
  // constraint the way the user wrote it.
  for (const Constraint& constraint : constraints) {
    if (!check_applicability(constraint, *base, builder)) return std::nullopt;
  }
  // Sorting first brings equal constraints together, since `std::unique` only removes adjacent
  // duplicates: the two `Gt(0)` above become one.
  std::stable_sort(constraints.begin(), constraints.end(), constraint_less);
  constraints.erase(std::unique(constraints.begin(), constraints.end(), ir::constraints_equal),
                    constraints.end());
  // Metadata that yielded nothing, such as only doc strings or classes, returns the base node
  // unwrapped rather than an empty refinement.
  if (constraints.empty()) return base;
  return Node::refinement(ir::intern_node(std::move(*base)), ir::make_constraints(constraints));
}

}  // namespace kestrune::py
