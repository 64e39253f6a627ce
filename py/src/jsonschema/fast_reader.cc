// The JSON Schema importer's fast path: `_read_json_schema(document, kit, ...)`.
//
// The importer (python/kestrune/_jsonschema/importer.py) reads a document
// object by object in Python. This reader takes the same steps for the
// documents most schemas are (drafts 2020-12 and 2019-09, or 7 and 6, which
// read these keywords alike; no `$id` or anchors; local `$ref`s by JSON
// pointer; the keywords of `kAllowed`), calling the same builders with the
// same arguments in the same order, so that it builds the very validator the
// importer builds; only the walk over the document and the bookkeeping around
// the builders run here. The builders and the few readers kept in Python
// (patterns, numbers but bounded integers, constants but strings) come in
// `kit`, a tuple the importer makes once.
//
// It reads a private copy of the document's dicts and lists
// (document_copy.h), so that another thread changing the document meanwhile
// cannot reach the reading; the reader keeps no state between calls.
//
// Whatever else it meets (another keyword or draft, a malformed value, a
// bound crossed, a reference it does not resolve, any failure of a builder)
// it answers None, and the importer reads the document itself: refusals and
// their messages are the importer's alone. Subschemas nest at most
// kMaxSubschemaDepth deep here, as there; the document is measured first
// without recursion, as there.

#include "jsonschema/fast_reader.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "binding/release.h"
#include "ir/finalise.h"
#include "jsonschema/document_copy.h"
#include "ir/lattice.h"
#include "read/metadata.h"
#include "read/read_spec.h"
#include "validator.h"

namespace kestrune::py {
namespace {

// The kit's entries, in the order the importer lists them.
enum KitEntry : Py_ssize_t {
  kJsonValues,
  kNothing,
  kAnything,
  kNull,
  kBooleans,
  kNumbers,
  kIntegralNumbers,
  kStrings,
  kJsonArrays,
  kJsonObjects,
  kRecursive,
  kRecursiveGroup,
  kPatternSchema,
  kConstSchema,
  kMinLen,
  kMaxLen,
  kNumbersPart,
  kGe,
  kLe,
  kIntegralFloat,  // MultipleOf(1.0), which makes the integral floats
  kKitSize,
};

// The importer's bounds (limits.py, importer.py), each checked where it is there.
constexpr size_t kMaxSubschemaDepth = ir::kMaxSchemaDepth;
constexpr Py_ssize_t kMaxDocumentValues = 1'000'000;
constexpr size_t kMaxDocumentNesting = 4 * ir::kMaxSchemaDepth;
constexpr Py_ssize_t kMaxEnum = ir::kMaxSchemaNodes / 10;
constexpr int kSharedDefinitions = ir::kMaxDefinitions / 2;
constexpr long long kNoBound = 0x7fffffffffffffffLL;

// The keywords this reader reads (the annotations among them are ignored).
constexpr std::string_view kAllowed[] = {
    "type",        "properties",       "required",         "additionalProperties",
    "items",       "minItems",         "maxItems",         "enum",
    "const",       "minimum",          "maximum",          "exclusiveMinimum",
    "exclusiveMaximum", "multipleOf",  "minLength",        "maxLength",
    "pattern",     "anyOf",            "allOf",            "$ref",
    "$defs",       "definitions",      "title",            "description",
    "default",     "examples",         "$comment",         "deprecated",
    "readOnly",    "writeOnly",        "format",           "$schema",
    "not",         "minProperties",    "maxProperties",
};


// The keywords holding subschemas, in the order the importer visits them.
enum class Shape { kSchema, kList, kMap };
struct Holder {
  const char* name;
  Shape shape;
};
constexpr Holder kHolders[] = {
    {"additionalProperties", Shape::kSchema}, {"not", Shape::kSchema},
    {"allOf", Shape::kList},
    {"anyOf", Shape::kList},                  {"$defs", Shape::kMap},
    {"definitions", Shape::kMap},             {"properties", Shape::kMap},
    {"items", Shape::kSchema},
};

constexpr std::string_view kNumberKeywords[] = {"minimum", "maximum", "exclusiveMinimum",
                                                "exclusiveMaximum", "multipleOf"};
constexpr std::string_view kStringKeywords[] = {"minLength", "maxLength", "pattern"};
constexpr std::string_view kArrayKeywords[] = {"items", "minItems", "maxItems"};
constexpr std::string_view kObjectKeywords[] = {"additionalProperties", "properties", "required",
                                                "minProperties", "maxProperties"};
constexpr std::string_view kTypes[] = {"null",   "boolean", "integer", "number",
                                       "string", "array",   "object"};

bool allowed(std::string_view keyword) {
  static const std::unordered_set<std::string_view> known(std::begin(kAllowed),
                                                          std::end(kAllowed));
  return known.count(keyword) != 0;
}

template <size_t N>
bool among(std::string_view word, const std::string_view (&words)[N]) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

std::string_view text_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return {};
  }
  return {data, static_cast<size_t>(size)};
}

// Any failure below hands the document back to the importer; this one says
// that the reader does not take it.
std::nullptr_t not_taken() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_LookupError);
  return nullptr;
}

bool refuse() {
  not_taken();
  return false;
}

Ref call(PyObject* function, std::initializer_list<PyObject*> args) {
  return Ref::steal(PyObject_Vectorcall(function, const_cast<PyObject**>(args.begin()),
                                        args.size(), nullptr));
}

Ref call_list(PyObject* function, const std::vector<Ref>& args) {
  std::vector<PyObject*> raw;
  raw.reserve(args.size());
  for (const Ref& a : args) raw.push_back(a.get());
  return Ref::steal(PyObject_Vectorcall(function, raw.data(), raw.size(), nullptr));
}

// Strongly connected components (Tarjan's, without recursion) of a graph over
// 0..n-1; the number of each node's component.
std::vector<int> components(const std::vector<std::vector<int>>& edges) {
  const int n = static_cast<int>(edges.size());
  std::vector<int> index(n, -1), low(n, 0), component(n, -1);
  std::vector<char> on_stack(n, 0);
  std::vector<int> stack;
  std::vector<std::pair<int, size_t>> work;
  int counter = 0, count = 0;
  for (int root = 0; root < n; ++root) {
    if (index[root] >= 0) continue;
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = 1;
    work.push_back({root, 0});
    while (!work.empty()) {
      auto& [node, next] = work.back();
      if (next < edges[node].size()) {
        const int successor = edges[node][next++];
        if (index[successor] < 0) {
          index[successor] = low[successor] = counter++;
          stack.push_back(successor);
          on_stack[successor] = 1;
          work.push_back({successor, 0});
        } else if (on_stack[successor]) {
          low[node] = std::min(low[node], index[successor]);
        }
        continue;
      }
      const int done = node;
      work.pop_back();
      if (!work.empty()) low[work.back().first] = std::min(low[work.back().first], low[done]);
      if (low[done] == index[done]) {
        int member;
        do {
          member = stack.back();
          stack.pop_back();
          on_stack[member] = 0;
          component[member] = count;
        } while (member != done);
        ++count;
      }
    }
  }
  return component;
}

// Which nodes lie on a cycle.
std::vector<char> on_cycles(const std::vector<std::vector<int>>& edges,
                            std::vector<int>* component_of) {
  std::vector<int> component = components(edges);
  std::vector<int> size(edges.size(), 0);
  for (int c : component) ++size[c];
  std::vector<char> cyclic(edges.size(), 0);
  for (size_t v = 0; v < edges.size(); ++v) {
    if (size[component[v]] > 1) cyclic[v] = 1;
    for (int s : edges[v]) {
      if (s == static_cast<int>(v)) cyclic[v] = 1;
    }
  }
  if (component_of != nullptr) *component_of = std::move(component);
  return cyclic;
}

class Reader {
 public:
  // `dialects`: the `$schema` values naming the drafts that read every keyword
  // here alike with the one in force; `ref_alone`: whether those drafts let a
  // `$ref` hide the keywords beside it (such objects are left to the importer).
  Reader(PyObject* document, PyObject* kit, PyObject* dialects, bool ref_alone)
      : document_(document), kit_(kit), dialects_(dialects), ref_alone_(ref_alone) {}

  // The document's validator, or null with an exception set.
  PyObject* read() {
    if (document_ == Py_True) return Py_NewRef(kit(kJsonValues));
    if (document_ == Py_False) return Py_NewRef(kit(kNothing));
    if (!PyDict_CheckExact(document_)) return not_taken();
    copy_ = copy_document(document_, kMaxDocumentValues);
    if (!copy_) return not_taken();
    document_ = copy_.get();
    if (!measure() || !walk() || !analyse()) return not_taken();
    leaves_ = Ref::steal(PyDict_New());
    if (!leaves_) return nullptr;
    built_.emplace_back();
    return schema(document_).release();
  }

  // The bodies of a recursive group (`_recursive_group`'s builder): `node`'s
  // and those of the members drawn while reading them, into `members`.
  PyObject* bodies(PyObject* node, PyObject* drawer, std::vector<PyObject*>* members);

 private:
  struct Entry {
    Ref validator;
    bool again = false;
  };
  struct Group {
    int number;
    PyObject* draw;
    std::vector<PyObject*>* members;
  };

  PyObject* kit(KitEntry entry) const { return PyTuple_GET_ITEM(kit_, entry); }

  // The value of a keyword of a schema object (borrowed), or null. The
  // keywords' str objects are made once per reading.
  PyObject* member(PyObject* node, const char* name) {
    Ref& key = names_[name];
    if (!key) {
      key = Ref::steal(PyUnicode_InternFromString(name));
      if (!key) {
        PyErr_Clear();
        return nullptr;
      }
    }
    PyObject* found = PyDict_GetItemWithError(node, key.get());
    if (found == nullptr) PyErr_Clear();
    return found;
  }

  // Values and nesting of the whole document, each container counted once.
  bool measure() {
    Py_ssize_t count = 1;
    std::unordered_set<PyObject*> seen;
    std::vector<std::pair<PyObject*, size_t>> pending{{document_, 0}};
    while (!pending.empty()) {
      auto [value, depth] = pending.back();
      pending.pop_back();
      if (!seen.insert(value).second) continue;
      if (depth >= kMaxDocumentNesting) return false;
      count += PyDict_Check(value) ? PyDict_GET_SIZE(value) : PyList_GET_SIZE(value);
      if (count > kMaxDocumentValues) return false;
      auto visit = [&](PyObject* member) {
        if (PyDict_CheckExact(member) || PyList_CheckExact(member)) {
          pending.push_back({member, depth + 1});
        } else if (PyDict_Check(member) || PyList_Check(member)) {
          count = kMaxDocumentValues + 1;  // a subclass: the importer's to read
        }
      };
      if (PyDict_Check(value)) {
        Py_ssize_t position = 0;
        PyObject *key, *member;
        while (PyDict_Next(value, &position, &key, &member)) visit(member);
      } else {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) visit(PyList_GET_ITEM(value, i));
      }
      if (count > kMaxDocumentValues) return false;
    }
    return true;
  }

  // Every schema object once, parents first, in document order: the objects
  // held twice, the subschemas of each, and whether each keyword is read here.
  bool walk() {
    std::vector<PyObject*> pending{document_};
    while (!pending.empty()) {
      PyObject* node = pending.back();
      pending.pop_back();
      if (!PyDict_CheckExact(node)) continue;
      if (held_.count(node) != 0) {
        shared_.insert(node);
        continue;
      }
      Py_ssize_t position = 0;
      PyObject *key, *value;
      while (PyDict_Next(node, &position, &key, &value)) {
        if (!PyUnicode_CheckExact(key) || !allowed(text_of(key))) return false;
      }
      if (PyObject* dialect = member(node, "$schema")) {
        if (!PyUnicode_CheckExact(dialect) || PySequence_Contains(dialects_, dialect) != 1) {
          PyErr_Clear();
          return false;
        }
      }
      if (ref_alone_ && PyDict_GET_SIZE(node) > 1 && member(node, "$ref") != nullptr) return false;
      keep_.push_back(Ref::borrow(node));
      std::vector<PyObject*>& children = held_[node];
      for (const Holder& holder : kHolders) {
        PyObject* value = member(node, holder.name);
        if (value == nullptr) continue;
        if (holder.shape == Shape::kSchema) {
          children.push_back(value);
        } else if (holder.shape == Shape::kList && PyList_CheckExact(value)) {
          for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
            children.push_back(PyList_GET_ITEM(value, i));
          }
        } else if (holder.shape == Shape::kMap && PyDict_CheckExact(value)) {
          Py_ssize_t at = 0;
          PyObject *name, *sub;
          while (PyDict_Next(value, &at, &name, &sub)) children.push_back(sub);
        } else {
          return false;  // malformed: the importer says so
        }
      }
      for (PyObject* child : children) {
        if (!PyDict_CheckExact(child) && !PyBool_Check(child)) return false;
      }
      if (member(node, "$ref") != nullptr) refers_ = true;
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
    }
    return true;
  }

  // The target of a reference: a JSON pointer into this document.
  PyObject* resolve(PyObject* ref) {
    if (!PyUnicode_CheckExact(ref)) return nullptr;
    std::string_view text = text_of(ref);
    if (text.empty() || text[0] != '#' || text.find_first_of("%#", 1) != std::string_view::npos) {
      return nullptr;
    }
    std::string_view pointer = text.substr(1);
    PyObject* node = document_;
    if (!pointer.empty()) {
      if (pointer[0] != '/') return nullptr;
      pointer.remove_prefix(1);
      while (true) {
        const size_t end = pointer.find('/');
        std::string_view raw = pointer.substr(0, end);
        std::string token;
        for (size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
            token.push_back(raw[i + 1] == '1' ? '/' : '~');
            ++i;
          } else if (raw[i] == '~') {
            return nullptr;
          } else {
            token.push_back(raw[i]);
          }
        }
        if (!PyDict_CheckExact(node)) return nullptr;
        Ref name = Ref::steal(PyUnicode_FromStringAndSize(token.data(), token.size()));
        if (!name) {
          PyErr_Clear();
          return nullptr;
        }
        node = PyDict_GetItemWithError(node, name.get());
        if (node == nullptr) {
          PyErr_Clear();
          return nullptr;
        }
        if (end == std::string_view::npos) break;
        pointer.remove_prefix(end + 1);
      }
    }
    if (PyBool_Check(node)) return node;
    return held_.count(node) != 0 ? node : nullptr;  // a schema the walk visited
  }

  // The recursive subschemas (on a cycle of subschema and reference edges, and
  // a reference's target), each with the number of its group.
  bool analyse() {
    if (!refers_) return true;
    std::unordered_map<PyObject*, int> number;
    std::vector<PyObject*> nodes;
    for (const auto& entry : held_) {
      PyObject* node = entry.first;
      number.emplace(node, static_cast<int>(nodes.size()));
      nodes.push_back(node);
    }
    std::vector<std::vector<int>> edges(nodes.size()), in_place(nodes.size());
    std::vector<char> target(nodes.size(), 0);
    for (size_t v = 0; v < nodes.size(); ++v) {
      PyObject* node = nodes[v];
      for (PyObject* child : held_[node]) {
        if (PyDict_CheckExact(child)) edges[v].push_back(number[child]);
      }
      for (const char* keyword : {"allOf", "anyOf"}) {
        PyObject* list = member(node, keyword);
        if (list == nullptr) continue;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
          PyObject* sub = PyList_GET_ITEM(list, i);
          if (PyDict_CheckExact(sub)) in_place[v].push_back(number[sub]);
        }
      }
      PyObject* negated = member(node, "not");
      if (negated != nullptr && PyDict_CheckExact(negated)) in_place[v].push_back(number[negated]);
      PyObject* ref = member(node, "$ref");
      if (ref == nullptr) continue;
      PyObject* found = resolve(ref);
      if (found == nullptr) return false;
      targets_[node] = found;
      if (PyDict_CheckExact(found)) {
        edges[v].push_back(number[found]);
        in_place[v].push_back(number[found]);
        target[number[found]] = 1;
      }
    }
    std::vector<int> group;
    std::vector<char> cyclic = on_cycles(edges, &group);
    for (size_t v = 0; v < nodes.size(); ++v) {
      if (cyclic[v] && target[v]) recursive_[nodes[v]] = group[v];
    }
    if (recursive_.empty()) return true;
    // A recursive subschema reaching itself without an array or object between
    // admits nothing by a finite check: the importer refuses it.
    for (size_t v = 0; v < nodes.size(); ++v) {
      if (!cyclic[v]) {
        in_place[v].clear();
        continue;
      }
      std::erase_if(in_place[v], [&](int s) { return !cyclic[s]; });
    }
    std::vector<char> unguarded = on_cycles(in_place, nullptr);
    for (size_t v = 0; v < nodes.size(); ++v) {
      if (unguarded[v] && recursive_.count(nodes[v]) != 0) return false;
    }
    return true;
  }

  bool in_any_layer(PyObject* node) const {
    for (const auto& layer : built_) {
      if (layer.count(node) != 0) return true;
    }
    return false;
  }

  Ref schema(PyObject* node) {
    if (node == Py_True) return Ref::borrow(kit(kJsonValues));
    if (node == Py_False) return Ref::borrow(kit(kNothing));
    if (!PyDict_CheckExact(node)) return Ref::steal(not_taken());
    std::vector<PyObject*> links;
    while (PyDict_CheckExact(node) && PyDict_GET_SIZE(node) == 1 && targets_.count(node) != 0 &&
           recursive_.count(node) == 0 && active_.count(node) == 0 && !in_any_layer(node)) {
      links.push_back(node);
      node = targets_[node];
    }
    Ref result = read_node(node);
    if (!result) return result;
    for (PyObject* link : links) built_.back()[link] = Entry{result, true};
    return result;
  }

  Ref read_node(PyObject* node) {
    if (!PyDict_CheckExact(node)) return schema(node);
    if (auto found = active_.find(node); found != active_.end()) return found->second;
    auto recursive = recursive_.find(node);
    if (!groups_.empty() && recursive != recursive_.end() &&
        recursive->second == groups_.back().number) {
      return draw(node);
    }
    for (auto& layer : built_) {
      auto found = layer.find(node);
      if (found != layer.end()) return met_again(node, found->second);
    }
    if (open_ >= kMaxSubschemaDepth) return Ref::steal(not_taken());
    ++open_;
    Ref result;
    if (recursive != recursive_.end()) {
      result = read_recursive(node);
    } else {
      Ref content;
      if (held_[node].empty()) {
        content = leaf_content(node);
        if (!content && PyErr_Occurred()) return content;
      }
      if (content) {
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
    Entry& entry = built_.back()[node];
    entry = Entry{result, false};
    if (shared_.count(node) != 0) return met_again(node, entry);
    return result;
  }

  // A key equal for two leaf schema objects holding the same keywords with
  // values of the same types (the importer's `leaf_content`); null (and no
  // exception) when a value is more than a scalar or a list of scalars, or
  // the object refers elsewhere.
  Ref leaf_content(PyObject* node) {
    Ref key = Ref::steal(PyList_New(0));
    if (!key) return key;
    auto scalar = [](PyObject* v) {
      return v == Py_None || PyUnicode_Check(v) || PyLong_Check(v) || PyFloat_Check(v);
    };
    Py_ssize_t position = 0;
    PyObject *keyword, *value;
    while (PyDict_Next(node, &position, &keyword, &value)) {
      if (text_of(keyword) == "$ref" || text_of(keyword) == "$schema") return Ref();
      Ref held = Ref::borrow(value);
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
    return Ref::steal(PyList_AsTuple(key.get()));
  }

  // A subschema held in several places, or met again: one holding subschemas
  // becomes a definition the first time it is met again.
  Ref met_again(PyObject* node, Entry& entry) {
    if (!entry.again) {
      if (recursive_.count(node) == 0 && shared_definitions_ < kSharedDefinitions &&
          (targets_.count(node) != 0 || !held_[node].empty())) {
        Ref body = Ref::steal(PyCFunction_New(&kConstantMethod, entry.validator.get()));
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

  Ref draw(PyObject* node) {
    Ref placeholder = Ref::steal(PyObject_CallNoArgs(groups_.back().draw));
    if (!placeholder) return placeholder;
    active_[node] = placeholder;
    groups_.back().members->push_back(node);
    return placeholder;
  }

  Ref read_recursive(PyObject* node);

  Ref sub(PyObject* value) {
    if (!PyDict_CheckExact(value) && !PyBool_Check(value)) return Ref::steal(not_taken());
    return schema(value);
  }

  Ref union_of(const std::vector<Ref>& parts) {
    return parts.size() == 1 ? parts[0] : folded(true, parts);
  }
  Ref intersection_of(const std::vector<Ref>& parts) {
    return parts.size() == 1 ? parts[0] : folded(false, parts);
  }

  // `Validator(spec)`, and `union(*parts)` (join) or `intersection(*parts)`, as
  // those calls build them: the reader's validators need no origin (only the
  // document's own validator is pickled, as the import call).
  Ref built(PyObject* spec) {
    ir::SchemaBuilder builder;
    std::optional<ir::Node> root = read_spec(spec, builder);
    if (!root) return Ref();
    return Ref::steal(finish_validator(std::move(builder), std::move(*root)));
  }

  Ref folded(bool join, const std::vector<Ref>& parts) {
    ir::SchemaBuilder builder;
    std::vector<ir::Node> roots;
    roots.reserve(parts.size());
    for (const Ref& part : parts) {
      std::optional<ir::Node> root = read_spec(part.get(), builder);
      if (!root) return Ref();
      roots.push_back(std::move(*root));
    }
    ir::Node root = join ? ir::join(std::move(roots), builder.definitions())
                         : ir::meet(std::move(roots), builder.definitions());
    return Ref::steal(finish_validator(std::move(builder), std::move(root)));
  }

  Ref complement(PyObject* schema) {
    ir::SchemaBuilder builder;
    std::optional<ir::Node> root = read_spec(schema, builder);
    if (!root) return Ref();
    return Ref::steal(finish_validator(std::move(builder), ir::complement(std::move(*root))));
  }

  // `Validator(Annotated[base, *markers])`.
  Ref annotated(PyObject* base, const std::vector<Ref>& markers) {
    Ref metadata = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(markers.size())));
    if (!metadata) return metadata;
    for (size_t i = 0; i < markers.size(); ++i) {
      PyTuple_SET_ITEM(metadata.get(), static_cast<Py_ssize_t>(i), markers[i].new_ref());
    }
    ir::SchemaBuilder builder;
    std::optional<ir::Node> node = read_spec(base, builder);
    if (!node) return Ref();
    node = refine(std::move(node), metadata.get(), builder);
    if (!node) return Ref();
    return Ref::steal(finish_validator(std::move(builder), std::move(*node)));
  }

  // A length keyword's count (the importer's `length`), or -1 for what this
  // reader leaves to the importer.
  static long long length(PyObject* value) {
    if (!PyLong_CheckExact(value)) return -1;
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow != 0 || n < 0 || n > kNoBound) return -1;
    return n;
  }

  Ref count_marker(KitEntry marker, PyObject* value) {
    return call(kit(marker), {value});
  }

  // MinLen and MaxLen of the keywords `least` and `most` of `node` where
  // present, in that order; false with an exception set on failure.
  bool count_markers(PyObject* node, const char* least, const char* most,
                     std::vector<Ref>* markers) {
    const std::pair<const char*, KitEntry> counts[] = {{least, kMinLen}, {most, kMaxLen}};
    for (auto [keyword, marker] : counts) {
      PyObject* value = member(node, keyword);
      if (value == nullptr) continue;
      if (length(value) < 0) return refuse();
      Ref made = count_marker(marker, value);
      if (!made) return false;
      markers->push_back(std::move(made));
    }
    return true;
  }

  Ref keywords(PyObject* node) {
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
    if (auto found = targets_.find(node); found != targets_.end()) {
      Ref part = schema(found->second);
      if (!part) return part;
      parts.push_back(std::move(part));
    }
    if (parts.empty()) return folded(false, parts);
    return intersection_of(parts);
  }

  Ref constant_schema(PyObject* value) {
    if (value == Py_None || PyBool_Check(value) || PyUnicode_CheckExact(value)) {
      return built(value);
    }
    return call(kit(kConstSchema), {value});
  }

  // The union of one refined part per JSON type the schema admits; null (and
  // no exception) when nothing narrows the types.
  bool read_typed(PyObject* node, Ref* typed) {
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
    if (declared == nullptr && !has_number && !has_string && !has_array && !has_object) return true;
    bool admitted[7];
    for (bool& a : admitted) a = declared == nullptr;
    Ref admitted_set = Ref::steal(PySet_New(nullptr));
    if (!admitted_set) return false;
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
    if (admitted[0]) parts.push_back(Ref::borrow(kit(kNull)));
    if (admitted[1]) parts.push_back(Ref::borrow(kit(kBooleans)));
    auto take = [&](Ref part) {
      if (!part) return false;
      parts.push_back(std::move(part));
      return true;
    };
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
  Ref integers(PyObject* node, PyObject* admitted) {
    bool low_set = false, high_set = false;
    long long low = 0, high = 0;
    for (const char* keyword : {"minimum", "exclusiveMinimum", "maximum", "exclusiveMaximum"}) {
      PyObject* value = member(node, keyword);
      if (value == nullptr) continue;
      int overflow = 0;
      long long n = PyLong_CheckExact(value) ? PyLong_AsLongLongAndOverflow(value, &overflow) : 0;
      // Room for the step an exclusive bound takes.
      if (!PyLong_CheckExact(value) || overflow != 0 || n <= LLONG_MIN + 1 || n >= LLONG_MAX - 1) {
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
      if ((low_set && n < low) || (high_set && high < n)) continue;
      Ref literal = Ref::steal(PyLong_FromLongLong(n));
      if (!literal) return literal;
      Ref piece = built(literal.get());
      if (!piece) return piece;
      pieces.push_back(std::move(piece));
    }
    Ref ints = pieces.empty() ? folded(true, pieces) : union_of(pieces);
    if (!ints || (low_set && high_set && low > high)) return ints;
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
  Ref bound(KitEntry marker, long long n, bool on_floats) {
    const double d = static_cast<double>(n);
    const bool exact = d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
                       static_cast<long long>(d) == n;
    Ref number = Ref::steal(on_floats && exact ? PyFloat_FromDouble(d) : PyLong_FromLongLong(n));
    if (!number) return number;
    return call(kit(marker), {number.get()});
  }

  Ref strings(PyObject* node) {
    std::vector<Ref> markers;
    if (!count_markers(node, "minLength", "maxLength", &markers)) return Ref();
    Ref searched;
    if (PyObject* pattern = member(node, "pattern")) {
      Ref pair = call(kit(kPatternSchema), {pattern});
      if (!pair) return pair;
      if (!PyTuple_CheckExact(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2) {
        return Ref::steal(not_taken());
      }
      markers.push_back(Ref::borrow(PyTuple_GET_ITEM(pair.get(), 0)));
      searched = Ref::borrow(PyTuple_GET_ITEM(pair.get(), 1));
    }
    if (searched && markers.size() == 1) return searched;
    PyObject* strs = reinterpret_cast<PyObject*>(&PyUnicode_Type);
    return markers.empty() ? built(strs) : annotated(strs, markers);
  }

  Ref arrays(PyObject* node) {
    PyObject* items = member(node, "items");
    if (items != nullptr && !PyDict_CheckExact(items) && !PyBool_Check(items)) {
      return Ref::steal(not_taken());
    }
    Ref tail;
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
      if (least <= 0) {
        Ref empty = Ref::steal(PyList_New(0));
        if (!empty) return empty;
        Ref shape = built(empty.get());
        if (!shape) return shape;
        shapes.push_back(std::move(shape));
      }
    } else {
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

  Ref objects(PyObject* node) {
    // Held while the builders run: no object of the document goes while it is read.
    Ref properties_held = Ref::borrow(member(node, "properties"));
    PyObject* properties = properties_held.get();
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
    if (PyObject* value = member(node, "additionalProperties")) {
      additional = sub(value);
      if (!additional) return additional;
    }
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
    auto add = [&](PyObject* name, PyObject* schema, bool needed) {
      std::string_view text = text_of(name);
      if (text.empty() && PyUnicode_GET_LENGTH(name) != 0) return false;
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
        declared.insert(text_of(name));
      }
    }
    if (required != nullptr) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(required); ++i) {
        Ref name = Ref::borrow(PyList_GET_ITEM(required, i));
        if (!declared.insert(text_of(name.get())).second) continue;
        PyObject* rest = additional ? additional.get() : kit(kJsonValues);
        if (!add(name.get(), rest, true)) return Ref::steal(not_taken());
      }
    }
    int closed = 0;
    if (additional) {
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
    if (!count_markers(node, "minProperties", "maxProperties", &markers)) return Ref();
    return markers.empty() ? record : annotated(record.get(), markers);
  }

  static PyObject* constant(PyObject* self, PyObject*) { return Py_NewRef(self); }
  static inline PyMethodDef kConstantMethod = {"body", constant, METH_O, nullptr};

  PyObject* document_;  // the copy once reading begins
  Ref copy_;
  PyObject* kit_;
  PyObject* dialects_;
  bool ref_alone_;
  std::unordered_map<const char*, Ref> names_;
  // The schema objects of the document, held while it is read (they are the
  // keys of the maps below).
  std::vector<Ref> keep_;
  // From the walk: each schema object's subschemas, those held twice, and
  // whether a reference is written anywhere.
  std::unordered_map<PyObject*, std::vector<PyObject*>> held_;
  std::unordered_set<PyObject*> shared_;
  bool refers_ = false;
  std::unordered_map<PyObject*, PyObject*> targets_;  // each `$ref`'s target
  std::unordered_map<PyObject*, int> recursive_;      // recursive subschemas, with their group
  // The reading's state, as the importer keeps it.
  std::unordered_map<PyObject*, Ref> active_;
  std::vector<Group> groups_;
  std::deque<std::unordered_map<PyObject*, Entry>> built_;
  int shared_definitions_ = 0;
  Ref leaves_;
  size_t open_ = 0;
};

struct Bodies {
  Reader* reader;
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

Ref Reader::read_recursive(PyObject* node) {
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

PyObject* Reader::bodies(PyObject* node, PyObject* drawer, std::vector<PyObject*>* members) {
  groups_.push_back(Group{recursive_[node], drawer, members});
  built_.emplace_back();
  Ref read = Ref::steal(PyList_New(0));
  bool failed = !read;
  if (!failed) failed = !draw(node);
  while (!failed && static_cast<size_t>(PyList_GET_SIZE(read.get())) < members->size()) {
    PyObject* member = (*members)[PyList_GET_SIZE(read.get())];
    const bool later = PyList_GET_SIZE(read.get()) > 0;
    if (later) ++open_;
    Ref body = keywords(member);
    failed = !body || PyList_Append(read.get(), body.get()) < 0;
    if (!failed && later) --open_;
  }
  built_.pop_back();
  groups_.pop_back();
  for (PyObject* member : *members) active_.erase(member);
  return failed ? nullptr : read.release();
}

PyObject* read_json_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 4 || !PyTuple_CheckExact(args[1]) || PyTuple_GET_SIZE(args[1]) != kKitSize ||
      !PyTuple_CheckExact(args[2]) || !PyBool_Check(args[3])) {
    PyErr_SetString(PyExc_TypeError,
                    "_read_json_schema(document, kit, dialects, ref_alone) takes the importer's "
                    "kit, a tuple of `$schema` values and a bool");
    return nullptr;
  }
  drain_pending_releases();
  Reader reader(args[0], args[1], args[2], args[3] == Py_True);
  PyObject* result = reader.read();
  if (result != nullptr) return result;
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return nullptr;
  PyErr_Clear();
  Py_RETURN_NONE;
}

PyMethodDef read_json_schema_method = {
    "_read_json_schema", as_method(at_boundary<read_json_schema>), METH_FASTCALL,
    "_read_json_schema(document, kit, dialects, ref_alone, /)\n--\n\n"
    "The validator the JSON Schema importer builds for `document`, built from the importer's "
    "`kit` of builders, or None for a document this reader leaves to the importer."};

}  // namespace

PyMethodDef* read_json_schema_definition() { return &read_json_schema_method; }

}  // namespace kestrune::py
