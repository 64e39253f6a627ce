// The analysis of a document before the fast JSON Schema reader reads it
// (`analyse_document`, reading.h), a copy measured as it was taken
// (document_copy.h): every schema object is walked once, parents first
// (which keywords it holds, its subschemas, whether it is held twice); each `$ref` is resolved as a JSON pointer into the document;
// and the recursive subschemas are found by strongly connected components
// (`components`, Tarjan's without recursion) over subschema and reference
// edges. Anything the reader does not take (another keyword, a `$schema` of
// another draft, a malformed holder, a reference it does not resolve, a
// recursion without an array or object between) makes it answer false.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jsonschema/reading.h"

namespace kestrune::py::json_schema {
namespace {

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

bool allowed(std::string_view keyword) {
  static const std::unordered_set<std::string_view> known(std::begin(kAllowed),
                                                          std::end(kAllowed));
  return known.count(keyword) != 0;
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

// The steps of `analyse_document`, each over the whole document.
class Analyser {
 public:
  Analyser(PyObject* document, PyObject* dialects, bool ref_alone, KeywordLookup& keywords,
           DocumentAnalysis* analysis)
      : document_(document),
        dialects_(dialects),
        ref_alone_(ref_alone),
        keywords_(keywords),
        analysis_(*analysis) {}

  bool run() { return walk() && analyse(); }

 private:
  PyObject* member(PyObject* node, const char* name) { return keywords_.value(node, name); }

  // Every schema object once, parents first, in document order: the objects
  // held twice, the subschemas of each, and whether each keyword is read here.
  bool walk() {
    std::vector<PyObject*> pending{document_};
    while (!pending.empty()) {
      PyObject* node = pending.back();
      pending.pop_back();
      if (!PyDict_CheckExact(node)) continue;
      if (analysis_.subschemas.count(node) != 0) {
        analysis_.shared.insert(node);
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
      analysis_.objects.push_back(Ref::borrow(node));
      std::vector<PyObject*>& children = analysis_.subschemas[node];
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
    return analysis_.subschemas.count(node) != 0 ? node : nullptr;  // a schema the walk visited
  }

  // The recursive subschemas (on a cycle of subschema and reference edges, and
  // a reference's target), each with the number of its group.
  bool analyse() {
    if (!refers_) return true;
    std::unordered_map<PyObject*, int> number;
    std::vector<PyObject*> nodes;
    for (const auto& entry : analysis_.subschemas) {
      PyObject* node = entry.first;
      number.emplace(node, static_cast<int>(nodes.size()));
      nodes.push_back(node);
    }
    std::vector<std::vector<int>> edges(nodes.size()), in_place(nodes.size());
    std::vector<char> target(nodes.size(), 0);
    for (size_t v = 0; v < nodes.size(); ++v) {
      PyObject* node = nodes[v];
      for (PyObject* child : analysis_.subschemas[node]) {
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
      analysis_.targets[node] = found;
      if (PyDict_CheckExact(found)) {
        edges[v].push_back(number[found]);
        in_place[v].push_back(number[found]);
        target[number[found]] = 1;
      }
    }
    std::vector<int> group;
    std::vector<char> cyclic = on_cycles(edges, &group);
    for (size_t v = 0; v < nodes.size(); ++v) {
      if (cyclic[v] && target[v]) analysis_.recursive[nodes[v]] = group[v];
    }
    if (analysis_.recursive.empty()) return true;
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
      if (unguarded[v] && analysis_.recursive.count(nodes[v]) != 0) return false;
    }
    return true;
  }

  PyObject* document_;
  PyObject* dialects_;
  bool ref_alone_;
  KeywordLookup& keywords_;
  DocumentAnalysis& analysis_;
  bool refers_ = false;  // whether a reference is written anywhere
};

}  // namespace

bool analyse_document(PyObject* document, PyObject* dialects, bool ref_alone,
                      KeywordLookup& keywords, DocumentAnalysis* analysis) {
  return Analyser(document, dialects, ref_alone, keywords, analysis).run();
}

}  // namespace kestrune::py::json_schema
