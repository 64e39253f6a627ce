// The reading of an analysed document into validators (private to
// py/src/jsonschema/): `SchemaReader::read`. Its schema objects, their sharing,
// references and recursive groups are read in schema_reader.cc; the keywords
// of each JSON type (`type` and the number, string, array and object
// keywords) in type_keywords.cc.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <deque>
#include <unordered_map>
#include <vector>

#include "binding/ref.h"
#include "jsonschema/reading.h"

namespace kestrune::py::json_schema {

class SchemaReader {
 public:
  // `kit`: the importer's builders (KitEntry); `analysis`: what
  // `analyse_document` found in `document`, the private copy read here.
  SchemaReader(PyObject* kit, const DocumentAnalysis& analysis, KeywordLookup& keywords)
      : kit_(kit), analysis_(analysis), keywords_(keywords) {}

  // The validator of `document`, or null with an exception set.
  Ref read(PyObject* document);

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
  // The value of a keyword of a schema object (borrowed), or null.
  PyObject* member(PyObject* node, const char* name) { return keywords_.value(node, name); }
  bool has_subschemas(PyObject* node) const;

  // Schema objects (schema_reader.cc).
  bool in_any_layer(PyObject* node) const;
  Ref schema(PyObject* node);
  Ref read_node(PyObject* node);
  Ref leaf_content(PyObject* node);
  Ref met_again(PyObject* node, Entry& entry);
  Ref draw(PyObject* node);
  Ref read_recursive(PyObject* node);
  Ref sub(PyObject* value);
  Ref keywords(PyObject* node);
  Ref constant_schema(PyObject* value);

  // The keywords of each JSON type (type_keywords.cc).
  bool read_typed(PyObject* node, Ref* typed);
  Ref integers(PyObject* node, PyObject* admitted);
  Ref bound(KitEntry marker, long long n, bool on_floats);
  Ref strings(PyObject* node);
  Ref arrays(PyObject* node);
  Ref objects(PyObject* node);
  Ref count_marker(KitEntry marker, PyObject* value);
  bool count_markers(PyObject* node, const char* least, const char* most,
                     std::vector<Ref>* markers);

  PyObject* kit_;
  const DocumentAnalysis& analysis_;
  KeywordLookup& keywords_;
  // The reading's state, as the importer keeps it.
  std::unordered_map<PyObject*, Ref> active_;
  std::vector<Group> groups_;
  std::deque<std::unordered_map<PyObject*, Entry>> built_;
  int shared_definitions_ = 0;
  Ref leaves_;
  size_t open_ = 0;
};

}  // namespace kestrune::py::json_schema
