// The JSON Schema importer's fast path: `_read_json_schema(document, kit, ...)`.
//
// The importer (python/kestrune/_jsonschema/importer.py) reads a document
// object by object in Python. This reader takes the same steps for the
// documents most schemas are (drafts 2020-12 and 2019-09, or 7 and 6, which
// read these keywords alike; no `$id` or anchors; local `$ref`s by JSON
// pointer; the keywords document_analysis.cc allows), calling the same
// builders with the same arguments in the same order, so that it builds the
// very validator the importer builds; only the walk over the document and
// the bookkeeping around the builders run here. The builders and the few
// readers kept in Python (patterns, numbers but bounded integers, constants
// but strings) come in `kit`, a tuple the importer makes once.
//
// Its parts, in the order they run:
// - document_copy.h: a private copy of the document's dicts and lists, so
//   that another thread changing the document meanwhile cannot reach the
//   reading, measured as it is taken; the reader keeps no state between
//   calls.
// - document_analysis.cc (`analyse_document`): the copy's schema objects
//   walked, references resolved, recursion found.
// - schema_reader.cc and type_keywords.cc (`SchemaReader`): the schema
//   objects and their keywords read into validators, through the builders of
//   built_validators.cc and the kit.
//
// Whatever else it meets (another keyword or draft, a malformed value, a
// bound crossed, a reference it does not resolve, any failure of a builder)
// it answers None, and the importer reads the document itself: refusals and
// their messages are the importer's alone. Subschemas nest at most
// kMaxSubschemaDepth deep here, as there; the document is measured first
// without recursion, as there (its values and nesting, while it is copied).

#include "jsonschema/fast_reader.h"

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/ref.h"
#include "binding/release.h"
#include "jsonschema/document_copy.h"
#include "jsonschema/reading.h"
#include "jsonschema/schema_reader.h"

namespace kestrune::py {
namespace {

// The validator of `document`, or null with an exception set (the
// LookupError of `not_taken` for a document left to the importer).
PyObject* read_document(PyObject* document, PyObject* kit, PyObject* dialects, bool ref_alone) {
  using namespace json_schema;
  if (document == Py_True) return Py_NewRef(PyTuple_GET_ITEM(kit, kJsonValues));
  if (document == Py_False) return Py_NewRef(PyTuple_GET_ITEM(kit, kNothing));
  if (!PyDict_CheckExact(document)) return not_taken();
  Ref copy = copy_document(document, kMaxDocumentValues, kMaxDocumentNesting);
  if (!copy) return not_taken();
  KeywordLookup keywords;
  DocumentAnalysis analysis;
  if (!analyse_document(copy.get(), dialects, ref_alone, keywords, &analysis)) {
    return not_taken();
  }
  return SchemaReader(kit, analysis, keywords).read(copy.get()).release();
}

PyObject* read_json_schema(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 4 || !PyTuple_CheckExact(args[1]) ||
      PyTuple_GET_SIZE(args[1]) != json_schema::kKitSize || !PyTuple_CheckExact(args[2]) ||
      !PyBool_Check(args[3])) {
    PyErr_SetString(PyExc_TypeError,
                    "_read_json_schema(document, kit, dialects, ref_alone) takes the importer's "
                    "kit, a tuple of `$schema` values and a bool");
    return nullptr;
  }
  drain_pending_releases();
  PyObject* result = read_document(args[0], args[1], args[2], args[3] == Py_True);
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
