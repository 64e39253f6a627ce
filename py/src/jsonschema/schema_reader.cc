// The reading of a document's schema objects into validators
// (`SchemaReader::read`, schema_reader.h), step for step as the importer
// reads them: links (objects holding a `$ref` alone) followed, objects held
// twice or met again made definitions, leaves with the same content read
// once, recursive subschemas read as a group through the kit's
// `_recursive_group` (whose builder calls back into `SchemaReader::bodies`),
// and each object's keywords joined: its JSON types (type_keywords.cc),
// `const`, `enum`, `allOf`, `anyOf`, `not` and its reference's target.

#include "jsonschema/schema_reader.h"

#include "binding/args.h"
#include "binding/boundary.h"

namespace kestrune::py::json_schema {
namespace {

// Bound to a validator by PyCFunction_New in met_again, this returns its own `self` for whatever
// single argument it is called with, so it serves as the constant body handed to the kit's
// `_recursive` builder.
PyObject* constant(PyObject* self, PyObject*) { return Py_NewRef(self); }
PyMethodDef constant_method = {"body", constant, METH_O, nullptr};

}  // namespace

// `leaves_` starts empty for each reading, so leaf validators are shared only within one document.
// The first layer of `built_` has to exist before reading, because schema and read_node write into
// `built_.back()`.
Ref SchemaReader::read(PyObject* document) {
  leaves_ = Ref::steal(PyDict_New());
  if (!leaves_) return Ref();
  built_.emplace_back();
  return schema(document);
}

bool SchemaReader::has_subschemas(PyObject* node) const {
  auto found = analysis_.subschemas.find(node);
  return found != analysis_.subschemas.end() && !found->second.empty();
}

// Searches the outer layer and the layer of every open recursive group, innermost last.
bool SchemaReader::in_any_layer(PyObject* node) const {
  for (const auto& layer : built_) {
    if (layer.count(node) != 0) return true;
  }
  return false;
}

// Follows links: exact dicts of one key that have a resolved `$ref` target, are not recursive, are
// not being drawn and are not built yet. For A = {"$ref": "#/$defs/B"}, B = {"$ref": "#/$defs/C"}
// and C = {"type": "string"}, links is [A, B], C is read, and A and B are recorded with C's
// validator already marked `again`, so meeting them later returns it and makes no definition.
Ref SchemaReader::schema(PyObject* node) {
  if (node == Py_True) return Ref::borrow(kit(kJsonValues));
  if (node == Py_False) return Ref::borrow(kit(kNothing));
  if (!PyDict_CheckExact(node)) return Ref::steal(not_taken());
  std::vector<PyObject*> links;
  while (PyDict_CheckExact(node) && PyDict_GET_SIZE(node) == 1 &&
         analysis_.targets.count(node) != 0 && analysis_.recursive.count(node) == 0 &&
         active_.count(node) == 0 && !in_any_layer(node)) {
    links.push_back(node);
    node = analysis_.targets.at(node);
  }
  Ref result = read_node(node);
  if (!result) return result;
  for (PyObject* link : links) built_.back()[link] = Entry{result, true};
  return result;
}

// The checks run in this order: a placeholder being drawn, then a member of the innermost group
// (drawn as a new placeholder), then an object already built in any layer, and only then the depth
// bound and a fresh reading.
Ref SchemaReader::read_node(PyObject* node) {
  if (!PyDict_CheckExact(node)) return schema(node);
  if (auto found = active_.find(node); found != active_.end()) return found->second;
  auto recursive = analysis_.recursive.find(node);
  if (!groups_.empty() && recursive != analysis_.recursive.end() &&
      recursive->second == groups_.back().number) {
    return draw(node);
  }
  for (auto& layer : built_) {
    auto found = layer.find(node);
    if (found != layer.end()) return met_again(node, found->second);
  }
  // `open_` counts the subschemas being read; crossing the importer's depth bound hands the
  // document back.
  if (open_ >= kMaxSubschemaDepth) return Ref::steal(not_taken());
  ++open_;
  Ref result;
  if (recursive != analysis_.recursive.end()) {
    result = read_recursive(node);
  } else {
    Ref content;
    // Only objects without subschemas are keyed by content. A null content with no exception just
    // means that the object is not cached.
    if (!has_subschemas(node)) {
      content = leaf_content(node);
      if (!content && PyErr_Occurred()) return content;
    }
    if (content) {
      // Two leaves such as {"type": "string", "minLength": 1} in different places share the
      // validator of whichever was read first.
      PyObject* cached = PyDict_GetItemWithError(leaves_.get(), content.get());
      if (cached != nullptr) {
        result = Ref::borrow(cached);
      } else if (PyErr_Occurred()) {
        return Ref();
      }
    }
    if (!result) {
      result = keywords(node);
      if (result && content && PyDict_SetItem(leaves_.get(), content.get(), result.get()) < 0) {
        return Ref();
      }
    }
  }
  if (!result) return result;
  --open_;
  // Recorded in the innermost layer. An object the analysis found held twice goes through
  // met_again at once, so even its first reading returns the definition when it gets one.
  Entry& entry = built_.back()[node];
  entry = Entry{result, false};
  if (analysis_.shared.count(node) != 0) return met_again(node, entry);
  return result;
}

// A key equal for two leaf schema objects holding the same keywords with
// values of the same types (the importer's `leaf_content`); null (and no
// exception) when a value is more than a scalar or a list of scalars, or
// the object refers elsewhere.
Ref SchemaReader::leaf_content(PyObject* node) {
  Ref key = Ref::steal(PyList_New(0));
  if (!key) return key;
  // bool passes as a subclass of int; the value's type is stored in the key alongside it, so
  // {"const": 1}, {"const": true} and {"const": 1.0} give three different keys although 1 == True
  // == 1.0.
  auto scalar = [](PyObject* v) {
    return v == Py_None || PyUnicode_Check(v) || PyLong_Check(v) || PyFloat_Check(v);
  };
  Py_ssize_t position = 0;
  PyObject *keyword, *value;
  while (PyDict_Next(node, &position, &keyword, &value)) {
    if (text_of(keyword) == "$ref" || text_of(keyword) == "$schema") return Ref();
    Ref held = Ref::borrow(value);
    // A list becomes a hashable tuple headed by the list type and followed by (type, value) pairs,
    // so ["a"] differs from "a" and [1] from [true].
    if (PyList_Check(value)) {
      const Py_ssize_t n = PyList_GET_SIZE(value);
      held = Ref::steal(PyTuple_New(n + 1));
      if (!held) return held;
      PyTuple_SET_ITEM(held.get(), 0, Py_NewRef(reinterpret_cast<PyObject*>(&PyList_Type)));
      for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* v = PyList_GET_ITEM(value, i);
        if (!scalar(v)) return Ref();
        PyObject* pair = PyTuple_Pack(2, reinterpret_cast<PyObject*>(Py_TYPE(v)), v);
        if (pair == nullptr) return Ref();
        PyTuple_SET_ITEM(held.get(), i + 1, pair);
      }
    } else if (!scalar(value)) {
      return Ref();
    }
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(held.get()));
    Ref entry = Ref::steal(PyTuple_Pack(3, keyword, type, held.get()));
    if (!entry || PyList_Append(key.get(), entry.get()) < 0) return Ref();
  }
  // Triples follow the dict's insertion order, so the same keywords written in another order give
  // a different key.
  return Ref::steal(PyList_AsTuple(key.get()));
}

// A subschema held in several places, or met again: one holding subschemas
// becomes a definition the first time it is met again.
Ref SchemaReader::met_again(PyObject* node, Entry& entry) {
  if (!entry.again) {
    // Recursive objects are excluded because their group already defines them, and leaves without
    // a target stay inline; once `kSharedDefinitions` definitions exist, further shared objects
    // stay inline too.
    if (analysis_.recursive.count(node) == 0 && shared_definitions_ < kSharedDefinitions &&
        (analysis_.targets.count(node) != 0 || has_subschemas(node))) {
      Ref body = Ref::steal(PyCFunction_New(&constant_method, entry.validator.get()));
      if (!body) return body;
      Ref definition = call(kit(kRecursive), {body.get()});
      if (!definition) return definition;
      entry.validator = std::move(definition);
      ++shared_definitions_;
    }
    entry.again = true;
  }
  return entry.validator;
}

// The placeholder is recorded as active so that every later meeting within the group returns the
// same one, and the object is queued in the group's members for bodies to read.
Ref SchemaReader::draw(PyObject* node) {
  Ref placeholder = Ref::steal(PyObject_CallNoArgs(groups_.back().draw));
  if (!placeholder) return placeholder;
  active_[node] = placeholder;
  groups_.back().members->push_back(node);
  return placeholder;
}

// A subschema that is not an exact dict or a bool, such as a number inside `allOf`, hands the
// document back.
Ref SchemaReader::sub(PyObject* value) {
  if (!PyDict_CheckExact(value) && !PyBool_Check(value)) return Ref::steal(not_taken());
  return schema(value);
}

// Parts are gathered in the importer's order: JSON types, `const`, `enum`, `allOf`, `anyOf`,
// `not`, then the `$ref` target.
Ref SchemaReader::keywords(PyObject* node) {
  std::vector<Ref> parts;
  Ref typed;
  if (!read_typed(node, &typed)) return Ref();
  if (typed) parts.push_back(std::move(typed));
  if (PyObject* constant = member(node, "const")) {
    Ref part = constant_schema(constant);
    if (!part) return part;
    parts.push_back(std::move(part));
  }
  if (Ref held = Ref::borrow(member(node, "enum"))) {
    PyObject* values = held.get();
    // An empty `enum` is allowed and becomes the union of no constants.
    if (!PyList_CheckExact(values) || PyList_GET_SIZE(values) > kMaxEnum) {
      return Ref::steal(not_taken());
    }
    std::vector<Ref> constants;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values); ++i) {
      Ref value = Ref::borrow(PyList_GET_ITEM(values, i));
      Ref part = constant_schema(value.get());
      if (!part) return part;
      constants.push_back(std::move(part));
    }
    Ref part = folded(true, constants);
    if (!part) return part;
    parts.push_back(std::move(part));
  }
  for (const char* keyword : {"allOf", "anyOf"}) {
    Ref held = Ref::borrow(member(node, keyword));
    PyObject* subs = held.get();
    if (subs == nullptr) continue;
    if (!PyList_CheckExact(subs) || PyList_GET_SIZE(subs) == 0) return Ref::steal(not_taken());
    std::vector<Ref> schemas;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(subs); ++i) {
      Ref part = sub(PyList_GET_ITEM(subs, i));
      if (!part) return part;
      schemas.push_back(std::move(part));
    }
    // The second letter tells `allOf` from `anyOf`: the subschemas of `allOf` join the
    // intersection one by one, while those of `anyOf` are first folded into one union.
    if (keyword[1] == 'l') {
      for (Ref& s : schemas) parts.push_back(std::move(s));
    } else {
      Ref part = folded(true, schemas);
      if (!part) return part;
      parts.push_back(std::move(part));
    }
  }
  if (PyObject* negated = member(node, "not")) {
    Ref part = sub(negated);
    if (!part) return part;
    part = complement(part.get());
    if (!part) return part;
    parts.push_back(std::move(part));
  }
  if (auto found = analysis_.targets.find(node); found != analysis_.targets.end()) {
    Ref part = schema(found->second);
    if (!part) return part;
    parts.push_back(std::move(part));
  }
  // An object with none of these keywords becomes the intersection of no parts.
  if (parts.empty()) return folded(false, parts);
  return intersection_of(parts);
}

Ref SchemaReader::constant_schema(PyObject* value) {
  // None, bools and exact strs are built directly as validators; numbers, lists, dicts and str
  // subclasses go through the kit's constant reader.
  if (value == Py_None || PyBool_Check(value) || PyUnicode_CheckExact(value)) {
    return built(value);
  }
  return call(kit(kConstSchema), {value});
}

// The recursive group's builder: a function of the kit's `draw` calling back
// into `SchemaReader::bodies` for the group of `node`.
namespace {

// The capsule carries the address of read_recursive's local state, which lives only until that
// method returns.
struct Bodies {
  SchemaReader* reader;
  PyObject* node;
  std::vector<PyObject*>* members;
};

constexpr const char* kBodiesCapsule = "kestrune.json_schema_bodies";

PyObject* bodies_function(PyObject* capsule, PyObject* draw) {
  auto* bodies = static_cast<Bodies*>(PyCapsule_GetPointer(capsule, kBodiesCapsule));
  if (bodies == nullptr) return nullptr;
  return bodies->reader->bodies(bodies->node, draw, bodies->members);
}

PyMethodDef bodies_method = {"bodies", as_method(at_boundary<bodies_function>), METH_O, nullptr};

}  // namespace

// `members` is filled by bodies, with `node` first. The builder must answer one validator per
// member, in the same order: entry 0 is returned for `node` (read_node records it), and the rest
// are recorded in the outer layer so that later meetings outside the group reuse them.
Ref SchemaReader::read_recursive(PyObject* node) {
  std::vector<PyObject*> members;
  Bodies state{this, node, &members};
  Ref capsule = Ref::steal(PyCapsule_New(&state, kBodiesCapsule, nullptr));
  if (!capsule) return capsule;
  Ref function = Ref::steal(PyCFunction_New(&bodies_method, capsule.get()));
  if (!function) return function;
  Ref validators = call(kit(kRecursiveGroup), {function.get()});
  if (!validators) return validators;
  if (!PyTuple_CheckExact(validators.get()) ||
      static_cast<size_t>(PyTuple_GET_SIZE(validators.get())) != members.size()) {
    return Ref::steal(not_taken());
  }
  for (size_t k = 1; k < members.size(); ++k) {
    built_.back()[members[k]] =
        Entry{Ref::borrow(PyTuple_GET_ITEM(validators.get(), static_cast<Py_ssize_t>(k))), false};
  }
  return Ref::borrow(PyTuple_GET_ITEM(validators.get(), 0));
}

// A fresh layer keeps what is built inside the group apart from the outer reading. Drawing `node`
// first makes it member 0.
PyObject* SchemaReader::bodies(PyObject* node, PyObject* drawer, std::vector<PyObject*>* members) {
  groups_.push_back(Group{analysis_.recursive.at(node), drawer, members});
  built_.emplace_back();
  Ref read = Ref::steal(PyList_New(0));
  bool failed = !read;
  if (!failed) failed = !draw(node);
  // The loop runs until every drawn member has been read, and reading one member may draw more.
  // The depth of `node` was already counted by read_node, so each later member counts one level
  // only while its keywords are read.
  while (!failed && static_cast<size_t>(PyList_GET_SIZE(read.get())) < members->size()) {
    PyObject* member = (*members)[PyList_GET_SIZE(read.get())];
    const bool later = PyList_GET_SIZE(read.get()) > 0;
    if (later) ++open_;
    Ref body = keywords(member);
    failed = !body || PyList_Append(read.get(), body.get()) < 0;
    if (!failed && later) --open_;
  }
  // The group's placeholders stop being active here; from now on the outer reading finds its
  // members through the entries read_recursive records.
  built_.pop_back();
  groups_.pop_back();
  for (PyObject* member : *members) active_.erase(member);
  return failed ? nullptr : read.release();
}

}  // namespace kestrune::py::json_schema
