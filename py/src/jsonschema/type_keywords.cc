// The keywords of each JSON type, read into the part of a schema object's
// validator that the type keywords make (`SchemaReader::read_typed`): `type`,
// the number keywords (bounded integers here, the rest by the importer's
// `numbers.part`), the string keywords (patterns translated by the importer),
// the array keywords (`items` as one schema) and the object keywords, with the
// markers the importer writes for each.

#include <algorithm>
#include <climits>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "jsonschema/schema_reader.h"

namespace kestrune::py::json_schema {
namespace {

// The presence of any keyword in one of these four groups makes read_typed build a refined part
// for that JSON type, not the kit's plain one.
constexpr std::string_view kNumberKeywords[] = {"minimum", "maximum", "exclusiveMinimum",
                                                "exclusiveMaximum", "multipleOf"};
constexpr std::string_view kStringKeywords[] = {"minLength", "maxLength", "pattern"};
constexpr std::string_view kArrayKeywords[] = {"items", "minItems", "maxItems"};
constexpr std::string_view kObjectKeywords[] = {"additionalProperties", "properties", "required",
                                                "minProperties", "maxProperties"};
// The order is load-bearing: read_typed indexes its `admitted` flags by position here, so 0 is
// null, 1 boolean, 2 integer, 3 number, 4 string, 5 array and 6 object.
constexpr std::string_view kTypes[] = {"null",   "boolean", "integer", "number",
                                       "string", "array",   "object"};

template <size_t N>
bool among(std::string_view word, const std::string_view (&words)[N]) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

// A length keyword's count (the importer's `length`), or -1 for what this
// reader leaves to the importer.
long long length(PyObject* value) {
  // The exact check rejects bool, a subclass of int, and rejects any other subclass or float, so
  // `1.0` or `true` as a count yields -1.
  if (!PyLong_CheckExact(value)) return -1;
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow != 0 || n < 0 || n > kNoBound) return -1;
  return n;
}

}  // namespace

// The builder receives the keyword's original JSON value, not the converted count, so the importer
// sees the int exactly as written.
Ref SchemaReader::count_marker(KitEntry marker, PyObject* value) {
  return call(kit(marker), {value});
}

// MinLen and MaxLen of the keywords `least` and `most` of `node` where
// present, in that order; false with an exception set on failure.
bool SchemaReader::count_markers(PyObject* node, const char* least, const char* most,
                   std::vector<Ref>* markers) {
  // The pair order puts MinLen before MaxLen in `markers`.
  const std::pair<const char*, KitEntry> counts[] = {{least, kMinLen}, {most, kMaxLen}};
  for (auto [keyword, marker] : counts) {
    PyObject* value = member(node, keyword);
    if (value == nullptr) continue;
    // A present keyword whose value is not a count in 0..kNoBound ends the reading through
    // refuse().
    if (length(value) < 0) return refuse();
    Ref made = count_marker(marker, value);
    if (!made) return false;
    markers->push_back(std::move(made));
  }
  return true;
}

// The union of one refined part per JSON type the schema admits; null (and
// no exception) when nothing narrows the types.
bool SchemaReader::read_typed(PyObject* node, Ref* typed) {
  // Each flag records whether any keyword of that type's group appears in the dict, whatever its
  // value.
  bool has_number = false, has_string = false, has_array = false, has_object = false;
  Py_ssize_t position = 0;
  PyObject *key, *value;
  while (PyDict_Next(node, &position, &key, &value)) {
    std::string_view keyword = text_of(key);
    has_number = has_number || among(keyword, kNumberKeywords);
    has_string = has_string || among(keyword, kStringKeywords);
    has_array = has_array || among(keyword, kArrayKeywords);
    has_object = has_object || among(keyword, kObjectKeywords);
  }
  PyObject* declared = member(node, "type");
  // With no `type` and no type-specific keyword, `*typed` is left untouched and true is returned.
  if (declared == nullptr && !has_number && !has_string && !has_array && !has_object) return true;
  bool admitted[7];
  // Without `type` all seven types are admitted; with one, only the names it lists.
  for (bool& a : admitted) a = declared == nullptr;
  Ref admitted_set = Ref::steal(PySet_New(nullptr));
  if (!admitted_set) return false;
  // Rejects a non-str or an unknown name; otherwise it sets the flag and adds the str to
  // `admitted_set`, which the importer's numbers.part receives. A repeated name only sets the same
  // flag again.
  auto admit = [&](PyObject* name) {
    if (!PyUnicode_CheckExact(name)) return false;
    for (int t = 0; t < 7; ++t) {
      if (text_of(name) == kTypes[t]) {
        admitted[t] = true;
        return PySet_Add(admitted_set.get(), name) == 0;
      }
    }
    return false;
  };
  if (declared == nullptr) {
    for (std::string_view t : kTypes) {
      Ref name = Ref::steal(PyUnicode_FromStringAndSize(t.data(), t.size()));
      if (!name || PySet_Add(admitted_set.get(), name.get()) < 0) return false;
    }
  } else if (PyUnicode_CheckExact(declared)) {
    if (!admit(declared)) return refuse();
  } else if (PyList_CheckExact(declared)) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(declared); ++i) {
      if (!admit(PyList_GET_ITEM(declared, i))) return refuse();
    }
  } else {
    return refuse();
  }
  std::vector<Ref> parts;
  // Parts are collected in a fixed order: null, booleans, numbers, strings, arrays, objects.
  if (admitted[0]) parts.push_back(Ref::borrow(kit(kNull)));
  if (admitted[1]) parts.push_back(Ref::borrow(kit(kBooleans)));
  auto take = [&](Ref part) {
    if (!part) return false;
    parts.push_back(std::move(part));
    return true;
  };
  // Without number keywords the kit's plain numbers are used, or its integral numbers when only
  // "integer" is admitted. With them, "number" goes to numbers.part and "integer" alone to
  // integers(), e.g. {"type":"integer","minimum":3}.
  if ((admitted[2] || admitted[3]) &&
      !take(!has_number   ? Ref::borrow(kit(admitted[3] ? kNumbers : kIntegralNumbers))
            : admitted[3] ? call(kit(kNumbersPart), {node, admitted_set.get()})
                          : integers(node, admitted_set.get()))) {
    return false;
  }
  if (admitted[4] && !take(has_string ? strings(node) : Ref::borrow(kit(kStrings)))) return false;
  if (admitted[5] && !take(has_array ? arrays(node) : Ref::borrow(kit(kJsonArrays)))) {
    return false;
  }
  if (admitted[6] && !take(has_object ? objects(node) : Ref::borrow(kit(kJsonObjects)))) {
    return false;
  }
  *typed = parts.empty() ? folded(true, parts) : union_of(parts);
  return static_cast<bool>(*typed);
}

// The JSON integers the numeric keywords of `node` admit, as the importer's
// `numbers.part` spells them when "number" is not admitted: here for bounds
// that are 64-bit ints and no divisor, there for the others.
Ref SchemaReader::integers(PyObject* node, PyObject* admitted) {
  // Several bounds of one side combine to the tightest: minimum 3 with exclusiveMinimum 5 gives
  // low = max(3, 6) = 6.
  bool low_set = false, high_set = false;
  long long low = 0, high = 0;
  for (const char* keyword : {"minimum", "exclusiveMinimum", "maximum", "exclusiveMaximum"}) {
    PyObject* value = member(node, keyword);
    if (value == nullptr) continue;
    int overflow = 0;
    long long n = PyLong_CheckExact(value) ? PyLong_AsLongLongAndOverflow(value, &overflow) : 0;
    // Room for the step an exclusive bound takes.
    if (!PyLong_CheckExact(value) || overflow != 0 || n <= LLONG_MIN + 1 || n >= LLONG_MAX - 1) {
      // The margin also keeps LLONG_MIN and LLONG_MAX free to serve as the open ends of the ranges
      // below.
      return call(kit(kNumbersPart), {node, admitted});
    }
    // On integers an exclusive bound is the inclusive one next to it.
    const std::string_view name = keyword;
    if (name == "exclusiveMinimum") ++n;
    if (name == "exclusiveMaximum") --n;
    const bool lower = name == "minimum" || name == "exclusiveMinimum";
    if (lower) {
      low = low_set ? std::max(low, n) : n;
      low_set = true;
    } else {
      high = high_set ? std::min(high, n) : n;
      high_set = true;
    }
  }
  // Any divisor hands the whole node to the importer, even when every bound was read here.
  if (member(node, "multipleOf") != nullptr) {
    return call(kit(kNumbersPart), {node, admitted});
  }
  std::vector<Ref> pieces;
  // The ints but the booleans' 0 and 1: those below 0 and those from 2, within
  // the bounds, and the literals 0 and 1 when the bounds admit them.
  for (auto [from, to] : {std::pair<long long, long long>{LLONG_MIN, -1}, {2, LLONG_MAX}}) {
    const bool has_from = from != LLONG_MIN || low_set, has_to = to != LLONG_MAX || high_set;
    const long long a = from == LLONG_MIN ? low : (low_set ? std::max(from, low) : from);
    const long long b = to == LLONG_MAX ? high : (high_set ? std::min(to, high) : to);
    if (has_from && has_to && a > b) continue;
    std::vector<Ref> markers;
    if (has_from) {
      Ref made = bound(kGe, a, false);
      if (!made) return made;
      markers.push_back(std::move(made));
    }
    if (has_to) {
      Ref made = bound(kLe, b, false);
      if (!made) return made;
      markers.push_back(std::move(made));
    }
    PyObject* ints = reinterpret_cast<PyObject*>(&PyLong_Type);
    Ref piece = markers.empty() ? built(ints) : annotated(ints, markers);
    if (!piece) return piece;
    pieces.push_back(std::move(piece));
  }
  for (long long n : {0LL, 1LL}) {
    // 0 and 1 are added as literals only where the bounds admit them; with minimum 3 neither is.
    if ((low_set && n < low) || (high_set && high < n)) continue;
    Ref literal = Ref::steal(PyLong_FromLongLong(n));
    if (!literal) return literal;
    Ref piece = built(literal.get());
    if (!piece) return piece;
    pieces.push_back(std::move(piece));
  }
  // `pieces` is empty when the bounds admit no int, e.g. minimum 5 with maximum 2; then no float
  // part is added either.
  Ref ints = pieces.empty() ? folded(true, pieces) : union_of(pieces);
  if (!ints || (low_set && high_set && low > high)) return ints;
  // Floats with an integral value within the same bounds are also accepted, so minimum 3 admits
  // 3.0 through IntegralFloat and Ge(3.0).
  std::vector<Ref> markers{Ref::borrow(kit(kIntegralFloat))};
  for (auto [set, value, marker] : {std::tuple{low_set, low, kGe}, {high_set, high, kLe}}) {
    if (!set) continue;
    Ref made = bound(marker, value, true);
    if (!made) return made;
    markers.push_back(std::move(made));
  }
  Ref floats = annotated(reinterpret_cast<PyObject*>(&PyFloat_Type), markers);
  if (!floats) return floats;
  return folded(true, {ints, floats});
}

// Ge(n) or Le(n); on floats, n as a float where that float is n exactly.
Ref SchemaReader::bound(KitEntry marker, long long n, bool on_floats) {
  // The range test comes first because converting an out-of-range double back to long long is
  // undefined. E.g. n = 2^53+1 rounds to 2^53, fails the round trip, and stays an int.
  const double d = static_cast<double>(n);
  const bool exact = d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                     static_cast<long long>(d) == n;
  Ref number = Ref::steal(on_floats && exact ? PyFloat_FromDouble(d) : PyLong_FromLongLong(n));
  if (!number) return number;
  return call(kit(marker), {number.get()});
}

Ref SchemaReader::strings(PyObject* node) {
  std::vector<Ref> markers;
  // Markers collect MinLen and MaxLen first, then the pattern's marker.
  if (!count_markers(node, "minLength", "maxLength", &markers)) return Ref();
  Ref searched;
  if (PyObject* pattern = member(node, "pattern")) {
    // The importer answers with a pair: the pattern's marker and a schema of the strings the
    // pattern searches for; any other shape is not taken.
    Ref pair = call(kit(kPatternSchema), {pattern});
    if (!pair) return pair;
    if (!PyTuple_CheckExact(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2) {
      return Ref::steal(not_taken());
    }
    markers.push_back(Ref::borrow(PyTuple_GET_ITEM(pair.get(), 0)));
    searched = Ref::borrow(PyTuple_GET_ITEM(pair.get(), 1));
  }
  // A pattern alone uses that searched schema directly; with a length keyword too, str is
  // annotated with every marker.
  if (searched && markers.size() == 1) return searched;
  PyObject* strs = reinterpret_cast<PyObject*>(&PyUnicode_Type);
  return markers.empty() ? built(strs) : annotated(strs, markers);
}

Ref SchemaReader::arrays(PyObject* node) {
  PyObject* items = member(node, "items");
  // `items` must be one schema (a dict or a bool); a list of schemas is not taken.
  if (items != nullptr && !PyDict_CheckExact(items) && !PyBool_Check(items)) {
    return Ref::steal(not_taken());
  }
  Ref tail;
  // `items: false` leaves no tail; absent `items` reads as the true schema.
  if (items != Py_False) {
    tail = sub(items != nullptr ? items : Py_True);
    if (!tail) return tail;
  }
  long long least = 0, most = -1;
  PyObject* min_items = member(node, "minItems");
  PyObject* max_items = member(node, "maxItems");
  if (min_items != nullptr && (least = length(min_items)) < 0) return Ref::steal(not_taken());
  if (max_items != nullptr && (most = length(max_items)) < 0) return Ref::steal(not_taken());
  std::vector<Ref> shapes;
  if (!tail) {
    // Without a tail only the empty list literal fits, and only when minItems is absent or 0;
    // otherwise no shape is collected.
    if (least <= 0) {
      Ref empty = Ref::steal(PyList_New(0));
      if (!empty) return empty;
      Ref shape = built(empty.get());
      if (!shape) return shape;
      shapes.push_back(std::move(shape));
    }
  } else {
    // An element schema equal to the kit's anything gives plain list; any other gives list[tail].
    const int any = PyObject_RichCompareBool(tail.get(), kit(kAnything), Py_EQ);
    if (any < 0) return Ref();
    Ref spec = any ? Ref::borrow(reinterpret_cast<PyObject*>(&PyList_Type))
                   : Ref::steal(Py_GenericAlias(reinterpret_cast<PyObject*>(&PyList_Type),
                                                tail.get()));
    if (!spec) return spec;
    Ref shape = built(spec.get());
    if (!shape) return shape;
    shapes.push_back(std::move(shape));
  }
  Ref shape = shapes.empty() ? folded(true, shapes) : union_of(shapes);
  if (!shape) return shape;
  std::vector<Ref> markers;
  // minItems 0 adds no marker, while maxItems adds one for any value, 0 included.
  if (least > 0) {
    Ref made = count_marker(kMinLen, min_items);
    if (!made) return made;
    markers.push_back(std::move(made));
  }
  if (max_items != nullptr) {
    Ref made = count_marker(kMaxLen, max_items);
    if (!made) return made;
    markers.push_back(std::move(made));
  }
  return markers.empty() ? shape : annotated(shape.get(), markers);
}

Ref SchemaReader::objects(PyObject* node) {
  // Held while the builders run: no object of the document goes while it is read.
  Ref properties_held = Ref::borrow(member(node, "properties"));
  PyObject* properties = properties_held.get();
  // `properties` must be a dict and `required` a list of strs; anything else is not taken.
  if (properties != nullptr && !PyDict_CheckExact(properties)) return Ref::steal(not_taken());
  Ref required_held = Ref::borrow(member(node, "required"));
  PyObject* required = required_held.get();
  if (required != nullptr) {
    if (!PyList_CheckExact(required)) return Ref::steal(not_taken());
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(required); ++i) {
      if (!PyUnicode_CheckExact(PyList_GET_ITEM(required, i))) return Ref::steal(not_taken());
    }
  }
  Ref additional;
  // additionalProperties is read once and serves both undeclared required names and the remaining
  // keys.
  if (PyObject* value = member(node, "additionalProperties")) {
    additional = sub(value);
    if (!additional) return additional;
  }
  // Without `required` this is an empty frozenset, so no property is required.
  Ref required_names = Ref::steal(PyFrozenSet_New(required));
  if (!required_names) return required_names;
  auto is_required = [&](PyObject* name) {
    return PySet_Contains(required_names.get(), name) == 1;
  };
  // (name, schema, required) in the importer's order: the properties, then
  // the required names no property declares.
  Ref spec = Ref::steal(PyDict_New());
  if (!spec) return spec;
  std::unordered_set<std::string_view> declared;
  // A required name keys the spec as itself and an optional one with a trailing `?`, e.g. optional
  // "age" becomes "age?".
  auto add = [&](PyObject* name, PyObject* schema, bool needed) {
    std::string_view text = text_of(name);
    // An empty view for a non-empty str means its text could not be read; the property is then not
    // taken.
    if (text.empty() && PyUnicode_GET_LENGTH(name) != 0) return false;
    // A required name ending in `?` is refused, because as a key it would read as the optional
    // form of the name without it.
    if (needed && !text.empty() && text.back() == '?') return false;  // the importer's HasKeys
    Ref key = needed ? Ref::borrow(name) : Ref::steal(PyUnicode_FromFormat("%U?", name));
    return key && PyDict_SetItem(spec.get(), key.get(), schema) == 0;
  };
  if (properties != nullptr) {
    Py_ssize_t position = 0;
    PyObject *name_borrowed, *value_borrowed;
    while (PyDict_Next(properties, &position, &name_borrowed, &value_borrowed)) {
      Ref name_held = Ref::borrow(name_borrowed);
      PyObject* name = name_held.get();
      if (!PyUnicode_CheckExact(name)) return Ref::steal(not_taken());
      Ref schema = sub(value_borrowed);
      if (!schema) return schema;
      if (!add(name, schema.get(), is_required(name))) return Ref::steal(not_taken());
      // The views point into strs the held `properties` dict keeps alive, and let the loop below
      // skip names a property already declares.
      declared.insert(text_of(name));
    }
  }
  if (required != nullptr) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(required); ++i) {
      Ref name = Ref::borrow(PyList_GET_ITEM(required, i));
      // Inserting also skips a name repeated in `required`.
      if (!declared.insert(text_of(name.get())).second) continue;
      PyObject* rest = additional ? additional.get() : kit(kJsonValues);
      if (!add(name.get(), rest, true)) return Ref::steal(not_taken());
    }
  }
  int closed = 0;
  if (additional) {
    // When additionalProperties equals the kit's nothing the record is closed and gets no entry
    // for other str keys; otherwise a `str` key maps to the remaining keys' schema.
    closed = PyObject_RichCompareBool(additional.get(), kit(kNothing), Py_EQ);
    if (closed < 0) return Ref();
  }
  if (!closed) {
    PyObject* rest = additional ? additional.get() : kit(kJsonValues);
    if (PyDict_SetItem(spec.get(), reinterpret_cast<PyObject*>(&PyUnicode_Type), rest) < 0) {
      return Ref();
    }
  }
  Ref record = built(spec.get());
  if (!record) return record;
  std::vector<Ref> markers;
  // Property counts are marked on the finished record, after its fields.
  if (!count_markers(node, "minProperties", "maxProperties", &markers)) return Ref();
  return markers.empty() ? record : annotated(record.get(), markers);
}

}  // namespace kestrune::py::json_schema
