// What the parts of the fast JSON Schema reader share (private to
// py/src/jsonschema/): the importer's kit and bounds, how a part says that
// the reader does not take a document, the lookup of keywords, the analysis
// of a document (document_analysis.cc) and the builders of intermediate
// validators (built_validators.cc).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "binding/ref.h"
#include "ir/finalise.h"

namespace kestrune::py::json_schema {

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

// A str's UTF-8 text; empty when it has none.
inline std::string_view text_of(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) {
    PyErr_Clear();
    return {};
  }
  return {data, static_cast<size_t>(size)};
}

// Any failure hands the document back to the importer; this one says that
// the reader does not take it.
inline std::nullptr_t not_taken() {
  if (!PyErr_Occurred()) PyErr_SetNone(PyExc_LookupError);
  return nullptr;
}

inline bool refuse() {
  not_taken();
  return false;
}

inline Ref call(PyObject* function, std::initializer_list<PyObject*> args) {
  return Ref::steal(PyObject_Vectorcall(function, const_cast<PyObject**>(args.begin()),
                                        args.size(), nullptr));
}

// The values of schema objects' keywords, looked up by str objects made once
// per reading. The reader names keywords by string literals: the str of each
// is found by the literal's address, first in a small table of slots (one
// probe), then in a map.
class KeywordLookup {
 public:
  // The value of the keyword `name` of `node` (borrowed), or null.
  PyObject* value(PyObject* node, const char* name) {
    PyObject* key = key_of(name);
    if (key == nullptr) return nullptr;
    PyObject* found = PyDict_GetItemWithError(node, key);
    if (found == nullptr) PyErr_Clear();
    return found;
  }

 private:
  struct Slot {
    const char* name = nullptr;
    PyObject* key = nullptr;  // held by `names_`
  };
  static constexpr int kSlotBits = 6;

  PyObject* key_of(const char* name) {
    const auto address = reinterpret_cast<std::uintptr_t>(name);
    Slot& slot = slots_[(address * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits)];
    if (slot.name == name) return slot.key;
    Ref& key = names_[name];
    if (!key) {
      key = Ref::steal(PyUnicode_InternFromString(name));
      if (!key) {
        PyErr_Clear();
        return nullptr;
      }
    }
    slot = Slot{name, key.get()};
    return key.get();
  }

  std::array<Slot, 1 << kSlotBits> slots_{};
  std::unordered_map<const char*, Ref> names_;
};

// What the reading needs to know of a whole document before it reads it.
struct DocumentAnalysis {
  // The schema objects of the document, held while it is read (they are the
  // keys of the maps below).
  std::vector<Ref> objects;
  // Each schema object's subschemas, in the order the importer visits them.
  std::unordered_map<PyObject*, std::vector<PyObject*>> subschemas;
  std::unordered_set<PyObject*> shared;               // the schema objects held twice
  std::unordered_map<PyObject*, PyObject*> targets;   // each `$ref`'s target
  std::unordered_map<PyObject*, int> recursive;       // recursive subschemas, with their group
};

// Walks the schema objects of `document` (a private copy of the document, an
// exact dict, measured by `copy_document`) and resolves its references and
// recursion into `analysis`; false (with an exception set or not) for a document the
// reader leaves to the importer. `dialects` and `ref_alone` as
// `_read_json_schema` takes them.
bool analyse_document(PyObject* document, PyObject* dialects, bool ref_alone,
                      KeywordLookup& keywords, DocumentAnalysis* analysis);

// `Validator(spec)`, and `union(*parts)` (join) or `intersection(*parts)`, as
// those calls build them: the reader's validators need no origin (only the
// document's own validator is pickled, as the import call). Null with an
// exception set on a failure.
Ref built(PyObject* spec);
Ref folded(bool join, const std::vector<Ref>& parts);
// The one part itself, or the union or intersection of several.
Ref union_of(const std::vector<Ref>& parts);
Ref intersection_of(const std::vector<Ref>& parts);
// `~Validator(schema)`.
Ref complement(PyObject* schema);
// `Validator(Annotated[base, *markers])`.
Ref annotated(PyObject* base, const std::vector<Ref>& markers);

}  // namespace kestrune::py::json_schema
