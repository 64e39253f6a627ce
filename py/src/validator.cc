// The Validator type: construction, membership methods, equality, hashing,
// copying and pickling.
//
// Entry points: `validator_type`, `new_validator`, `finish_validator`,
// `seed_builder`, `precompute_of`.

#include "validator.h"

#include <structmember.h>

#include <new>
#include <variant>

#include "binding/args.h"
#include "binding/boundary.h"
#include "binding/internal.h"
#include "binding/ref.h"
#include "binding/release.h"
#include "build_error.h"
#include "check/json_report.h"
#include "check/json_walk.h"
#include "check/walk.h"
#include "derived.h"
#include "exception.h"
#include "ir/compare.h"
#include "ir/finalise.h"
#include "ir/lattice.h"
#include "json/status.h"
#include "json/tree.h"
#include "load/json_document.h"
#include "origin.h"
#include "read/read_spec.h"
#include "relations.h"
#include "render/renderer.h"

namespace kestrune::py {
namespace {

OnceCell<PyObject*> type_cell;

// Holds the heap type that validator_type builds on its first call; each later call reads the same
// object back from this cell.
ValidatorObject* allocate(PyTypeObject* type) {
  // tp_alloc only zeroes the memory, so the C++ members below must be constructed in place before
  // anything reads them or the destructors in validator_dealloc run on them.
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) return nullptr;
  auto* self = reinterpret_cast<ValidatorObject*>(object);
  // The schema starts empty and the precompute cell starts unfilled; callers move a finished
  // schema in afterwards, and precompute_of fills the cell on first use.
  new (&self->schema) ir::Schema();
  new (&self->precompute) OnceCell<Precompute>();
  self->weakrefs = nullptr;
  // A null origin is what method_reduce refuses to pickle, so a validator keeps this value until a
  // caller attaches the call that made it.
  self->origin = nullptr;
  return self;
}

// Teardown runs in a set order. The object is untracked first, so a collection cannot traverse it
// half destroyed. Then the destructors matching allocate's placement news run, weak references are
// cleared, the origin is dropped and the memory is freed.
void validator_dealloc(PyObject* object) {
  auto* self = as_validator(object);
  // The type is read before tp_free, because the object's memory is gone afterwards. Each instance
  // holds a reference to its heap type, released last.
  PyTypeObject* type = Py_TYPE(object);
  PyObject_GC_UnTrack(object);
  self->schema.~Schema();
  self->precompute.~OnceCell<Precompute>();
  if (self->weakrefs != nullptr) PyObject_ClearWeakRefs(object);
  Py_CLEAR(self->origin);
  type->tp_free(object);
  Py_DECREF(type);
}

// Reports every Python object this validator owns to the collector: its heap type, each host
// object in the schema's pool, the origin, and the precompute's own objects.
int validator_traverse(PyObject* object, visitproc visit, void* arg) {
  auto* self = as_validator(object);
  Py_VISIT(Py_TYPE(object));
  for (ir::HostRef entry : self->schema.pool.entries()) Py_VISIT(static_cast<PyObject*>(entry));
  Py_VISIT(self->origin);
  // peek, not get_or_init, so traversal never builds the precompute; an unfilled cell owns nothing
  // to visit.
  if (const Precompute* precompute = self->precompute.peek()) {
    return precompute->traverse(visit, arg);
  }
  return 0;
}

PyObject* validator_new(PyTypeObject*, PyObject* args, PyObject* kwargs);

// Parses the single `schema` argument, which may be positional or keyword, then reads and
// finalises it. Allocation happens only after that, so a bad spec raises before any object exists.
PyObject* validator_vectorcall(PyObject* type, PyObject* const* args, size_t nargsf,
                               PyObject* kwnames) {
  drain_pending_releases();
  static const char* const names[] = {"schema"};
  static const ArgSpec spec{"Validator.__new__()", names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, PyVectorcall_NARGS(nargsf), kwnames, parsed)) return nullptr;
  ir::SchemaBuilder builder;
  // An empty optional means read_spec failed; the exception it left set is passed on unchanged.
  std::optional<ir::Node> root = read_spec(parsed[0], builder);
  if (!root) return nullptr;
  // finalise consumes both the builder and the root. A BuildError becomes a Python exception
  // through raise_build_error.
  std::variant<ir::Schema, ir::BuildError> result = ir::finalise(std::move(builder), std::move(*root));
  if (auto* error = std::get_if<ir::BuildError>(&result)) {
    raise_build_error(*error);
    return nullptr;
  }
  ValidatorObject* self = allocate(reinterpret_cast<PyTypeObject*>(type));
  if (self == nullptr) return nullptr;
  // Replaces the empty Schema that allocate constructed.
  self->schema = std::move(std::get<ir::Schema>(result));
  // PyTuple_Pack returns a new reference, which Ref takes over. A null here means the pack failed
  // with an exception set.
  Ref origin_args = Ref::steal(PyTuple_Pack(1, parsed[0]));
  if (!origin_args) {
    // Dropping the only reference runs validator_dealloc, which destroys the schema just moved in.
    Py_DECREF(self);
    return nullptr;
  }
  // The new object, the type and the one-element tuple (schema,) go to with_origin, so
  // method_reduce can later hand back the constructing call.
  return with_origin(reinterpret_cast<PyObject*>(self), type, origin_args.get());
}

// Flattens positional items and keyword values into one array, with a kwnames tuple in matching
// order: the vectorcall layout. For example, Validator(schema=s) gives flat = [s], kwnames =
// ("schema",) and nargs 0.
PyObject* validator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The tuple-and-dict form, for callers that do not use vectorcall.
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  // Reads the tuple's item array in place. The pointers are borrowed and stay valid while args
  // lives, which spans this call.
  PyObject** items = reinterpret_cast<PyTupleObject*>(args)->ob_item;
  std::vector<PyObject*> flat(items, items + nargs);
  Ref kwnames;
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    kwnames = Ref::steal(PyTuple_New(PyDict_GET_SIZE(kwargs)));
    if (!kwnames) return nullptr;
    Py_ssize_t position = 0, i = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // PyTuple_SET_ITEM steals a reference, so the key is increfed first to leave the dict's own
      // reference intact. Values are pushed borrowed.
      Py_INCREF(key);
      PyTuple_SET_ITEM(kwnames.get(), i++, key);
      flat.push_back(value);
    }
  }
  // nargs counts only the positional entries of flat; the keyword values follow them, one per name
  // in kwnames.
  return validator_vectorcall(reinterpret_cast<PyObject*>(type), flat.data(),
                              static_cast<size_t>(nargs), kwnames.get());
}

// ----- membership -----

constexpr const char* kReportOptions[] = {"fail_fast", "max_errors"};

// Reads `max_errors`: None (no bound) or a positive int, stored as 0 or the
// bound. False with TypeError or ValueError set.
bool read_max_errors(PyObject* value, size_t* out) {
  // None means no bound, recorded as 0.
  if (value == Py_None) {
    *out = 0;
    return true;
  }
  // bool is refused because it is an int subclass; without this check, True would pass as a bound
  // of 1.
  if (!PyLong_Check(value) || PyBool_Check(value)) {
    PyErr_Format(PyExc_TypeError, "max_errors must be an int or None, not %.200s",
                 Py_TYPE(value)->tp_name);
    return false;
  }
  int overflow = 0;
  // overflow becomes +1 when the int is too large for long long and -1 when it is too small. In
  // both cases bound holds -1 with no error set.
  const long long bound = PyLong_AsLongLongAndOverflow(value, &overflow);
  // A -1 that comes with an error is a real failure. A plain -1 is an ordinary value, which the
  // next check rejects as below 1.
  if (bound == -1 && PyErr_Occurred()) return false;
  // For example, 0 or -5 gives ValueError, and -(10**30) gives ValueError through overflow < 0.
  // 10**30 passes with overflow > 0 and is stored as SIZE_MAX.
  if (overflow < 0 || (overflow == 0 && bound < 1)) {
    PyErr_SetString(PyExc_ValueError, "max_errors must be at least 1");
    return false;
  }
  // A bound past any list's length is no bound.
  *out = overflow > 0 ? SIZE_MAX : static_cast<size_t>(bound);
  return true;
}

// Parses (value, /, *, fail_fast=False, max_errors=None) for a method whose
// positional parameter is called `name`.
bool parse_value_report(const char* display, const char* name, PyObject* const* args,
                        Py_ssize_t nargs, PyObject* kwnames, PyObject** value, Report* report) {
  const char* const names[] = {name};
  // The two keyword options from kReportOptions follow the positional one, so parsed holds the
  // value, fail_fast and max_errors in that order. Options not given stay nullptr.
  ArgSpec spec{display, names, 1, 1, 1, kReportOptions, 2};
  PyObject* parsed[3];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return false;
  *value = parsed[0];
  if (parsed[1] != nullptr) {
    // read_bool_argument gives a negative result on error and 1 for true.
    int flag = read_bool_argument(parsed[1], "fail_fast");
    if (flag < 0) return false;
    report->fail_fast = flag == 1;
  }
  // An absent max_errors leaves the Report's default in place.
  return parsed[2] == nullptr || read_max_errors(parsed[2], &report->max_errors);
}

// Runs the recording walk; returns false with ValidationError (or a fatal
// host exception) set for a non-member.
bool validate_value(ValidatorObject* self, PyObject* obj, Report& report) {
  // The first check on a validator builds its precompute. A nullptr means that build failed with
  // an exception set.
  const Precompute* precompute = precompute_of(self);
  if (precompute == nullptr) return false;
  // collect_violations gives 1 for a member and 0 for a non-member, with the violations left in
  // report. Any other result means an exception is already set and is passed on as it stands.
  int result = collect_violations(self->schema, precompute, obj, &report);
  if (result == 1) return true;
  // The violations are moved out, so the report must not be read again after this.
  if (result == 0) raise_validation_error(std::move(report.violations), report.omitted);
  return false;
}

// Returns None for a member. The Report carries fail_fast and max_errors into the recording walk.
PyObject* method_validate(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  drain_pending_releases();
  PyObject* obj;
  Report report;
  if (!parse_value_report("Validator.validate()", "obj", args, nargs, kwnames, &obj, &report)) {
    return nullptr;
  }
  if (!validate_value(as_validator(object), obj, report)) return nullptr;
  Py_RETURN_NONE;
}

// Returns the parsed argument as a borrowed reference, or nullptr with the parser's error set.
PyObject* parse_single(const char* display, const char* name, PyObject* const* args,
                       Py_ssize_t nargs, PyObject* kwnames) {
  const char* const names[] = {name};
  ArgSpec spec{display, names, 1, 1, 1};
  PyObject* parsed[1];
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  return parsed[0];
}

// Membership in BooleanOnly mode: 1, 0, or -1 with a fatal exception set.
int membership(ValidatorObject* self, PyObject* obj) {
  const Precompute* precompute = precompute_of(self);
  if (precompute == nullptr) return -1;
  // is_member returns only a bool, so a fatal exception raised during the walk is detected
  // afterwards through PyErr_Occurred.
  bool member = is_member(self->schema, precompute, obj);
  if (PyErr_Occurred()) return -1;
  return member ? 1 : 0;
}

PyObject* method_is_valid(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  // Only exactly one positional and no keywords skips the parser. Every other shape goes through
  // parse_single, which raises the proper argument errors.
  if (kwnames == nullptr && nargs == 1) {
    // The common call: skip the parser.
    int result = membership(as_validator(object), args[0]);
    if (result < 0) return nullptr;
    return PyBool_FromLong(result);
  }
  PyObject* obj = parse_single("Validator.is_valid()", "obj", args, nargs, kwnames);
  if (obj == nullptr) return nullptr;
  int result = membership(as_validator(object), obj);
  if (result < 0) return nullptr;
  return PyBool_FromLong(result);
}

// Uses a default Report, with no fail_fast and no bound. On success it returns a new reference to
// the very object it was given.
PyObject* method_ensure(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  drain_pending_releases();
  PyObject* obj = parse_single("Validator.ensure()", "obj", args, nargs, kwnames);
  if (obj == nullptr) return nullptr;
  Report report;
  if (!validate_value(as_validator(object), obj, report)) return nullptr;
  return Py_NewRef(obj);
}

// sq_contains expects 1, 0 or -1 with an exception, which is exactly what membership returns, so
// `obj in validator` needs no conversion.
int validator_contains(PyObject* object, PyObject* value) {
  return membership(as_validator(object), value);
}

// Raises the one "json_invalid" violation of a document that is not JSON.
PyObject* raise_json_invalid(std::string message) {
  std::vector<Violation> violations;
  violations.push_back(json_invalid(std::move(message)));
  return raise_validation_error(std::move(violations), 0);
}

// Raises the errors of a document known not to be a member: its first
// syntax error, or the violations of its value tree.
PyObject* report_document(ValidatorObject* self, const Precompute* precompute, std::string_view text,
                          const json::Options& options, Report& report) {
  json::Document document;
  // The whole text is parsed into a json::Document. A syntax error becomes the single json_invalid
  // violation, its message built from the text and the status.
  const json::Status status = json::Document::parse(text, options, &document);
  if (!status.ok()) return raise_json_invalid(json::describe(text, status));
  // A negative result means an exception is already set. A 0 falls through to raise the collected
  // violations.
  const int result = collect_document_violations(self->schema, precompute, document, &report);
  if (result < 0) return nullptr;
  // The reporting walk decides membership as the boolean walk that found the
  // document not a member does; a member would find no violation to raise.
  if (result == 1) Py_RETURN_NONE;
  return raise_validation_error(std::move(report.violations), report.omitted);
}

// validate_json and load: parse into host objects, then validate them.
// validate_json builds no host objects when the checks run no user code: the
// document is read once, checked and reported as it is read, and only the
// values that fail are parsed, alone, to be reported from their value trees
// (as they would be from the objects they load as).
PyObject* load_document(PyObject* object, const char* display, bool return_value,
                        PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  drain_pending_releases();
  PyObject* data;
  Report report;
  if (!parse_value_report(display, "data", args, nargs, kwnames, &data, &report)) return nullptr;
  std::string_view text;
  // A wrong input type raises TypeError. A str holding a lone surrogate becomes a json_invalid
  // violation rather than a TypeError. Only Text yields a usable view.
  switch (read_json_input(data, &text)) {
    case JsonInput::WrongType:
      PyErr_SetString(PyExc_TypeError, "JSON input must be a str or bytes object");
      return nullptr;
    case JsonInput::LoneSurrogate:
      return raise_json_invalid("input string is not valid UTF-8 (contains a lone surrogate)");
    case JsonInput::Text:
      break;
  }
  json::Options options;
  // json_options can fail with an exception set, which is passed on.
  if (!json_options(text, &options)) return nullptr;
  // trusted_utf8 is set from the input's kind: true for str, false for bytes.
  options.trusted_utf8 = PyUnicode_Check(data);
  ValidatorObject* self = as_validator(object);
  const Precompute* precompute = precompute_of(self);
  if (precompute == nullptr) return nullptr;
  // load always needs the host objects, so only validate_json can take the streaming path.
  if (!return_value && !precompute->json_checks_call_user_code()) {
    // Not when the checks may call user code, which would then see the
    // document twice, or see copies of its values.
    const int answer = check_and_report_document(self->schema, precompute, text, options, &report);
    if (answer < 0) return nullptr;
    if (answer == 1) Py_RETURN_NONE;
    if (answer == 0) return raise_validation_error(std::move(report.violations), report.omitted);
    return report_document(self, precompute, text, options, report);
  }
  Violation invalid;
  // parse_json_to_host receives the precompute. On failure it either sets a Python exception or
  // fills `invalid` with the document's json_invalid violation; the check below tells the two
  // apart.
  Ref document = Ref::steal(parse_json_to_host(text, options, &invalid, precompute));
  if (!document) {
    if (PyErr_Occurred()) return nullptr;
    std::vector<Violation> violations;
    violations.push_back(std::move(invalid));
    return raise_validation_error(std::move(violations), 0);
  }
  if (!validate_value(self, document.get(), report)) return nullptr;
  // release hands the caller the reference Ref held, so the parsed object is returned without an
  // extra incref.
  if (return_value) return document.release();
  Py_RETURN_NONE;
}

PyObject* method_validate_json(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return load_document(object, "Validator.validate_json()", false, args, nargs, kwnames);
}

PyObject* method_load(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames) {
  return load_document(object, "Validator.load()", true, args, nargs, kwnames);
}

// Never raises for bad input: a wrong type or a lone surrogate both give False. Parsing and
// checking happen together in is_json_text_member, which returns -1 with an exception set.
PyObject* method_is_valid_json(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  PyObject* data = parse_single("Validator.is_valid_json()", "data", args, nargs, kwnames);
  if (data == nullptr) return nullptr;
  std::string_view text;
  if (read_json_input(data, &text) != JsonInput::Text) Py_RETURN_FALSE;
  json::Options options;
  if (!json_options(text, &options)) return nullptr;
  options.trusted_utf8 = PyUnicode_Check(data);
  ValidatorObject* self = as_validator(object);
  const Precompute* precompute = precompute_of(self);
  if (precompute == nullptr) return nullptr;
  const int member = is_json_text_member(self->schema, precompute, text, options);
  if (member < 0) return nullptr;
  return PyBool_FromLong(member);
}

// Under METH_NOARGS the second argument is always null; the whole answer comes from
// query_is_empty.
PyObject* method_is_empty(PyObject* object, PyObject*) {
  return query_is_empty(as_validator(object));
}

// Shared by is_subtype_of, relation_to and is_equivalent. They differ only in the RelationQuestion
// passed through, and `other` is passed on borrowed.
PyObject* relation_method(PyObject* object, const char* display, RelationQuestion question,
                          PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* other = parse_single(display, "other", args, nargs, kwnames);
  if (other == nullptr) return nullptr;
  return query_relation(as_validator(object), other, question);
}

PyObject* method_is_subtype_of(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return relation_method(object, "Validator.is_subtype_of()", RelationQuestion::SubtypeOf, args,
                         nargs, kwnames);
}

PyObject* method_relation_to(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return relation_method(object, "Validator.relation_to()", RelationQuestion::RelationTo, args,
                         nargs, kwnames);
}

PyObject* method_counterexample(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  // Parses the same single `other` parameter as the relation methods, but asks
  // query_counterexample instead.
  PyObject* other = parse_single("Validator.counterexample()", "other", args, nargs, kwnames);
  if (other == nullptr) return nullptr;
  return query_counterexample(as_validator(object), other);
}

PyObject* method_is_equivalent(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return relation_method(object, "Validator.is_equivalent()", RelationQuestion::EquivalentTo,
                         args, nargs, kwnames);
}

// ----- copying, pickling -----

PyObject* copy_validator(PyObject* object) {
  // The schema is copied through Schema::copy into a freshly allocated object of the same type.
  // The precompute is left unbuilt, so the copy builds its own on first use.
  ValidatorObject* self = as_validator(object);
  ValidatorObject* copy = allocate(Py_TYPE(object));
  if (copy == nullptr) return nullptr;
  copy->schema = self->schema.copy();
  // Py_XNewRef because the origin may be null. The copy shares the origin tuple, so it pickles as
  // the same constructing call.
  copy->origin = Py_XNewRef(self->origin);
  return reinterpret_cast<PyObject*>(copy);
}

// Pickles as the call that made the validator; the receiving process compiles
// the schema again.
PyObject* method_reduce(PyObject* object, PyObject*) {
  PyObject* origin = as_validator(object)->origin;
  // A null origin means no constructing call was recorded, so there is nothing for pickle to
  // replay.
  if (origin == nullptr) {
    PyErr_SetString(PyExc_TypeError,
                    "the placeholder a recursive(...) builder receives cannot be pickled; pickle "
                    "the validator recursive(...) returns");
    return nullptr;
  }
  // The stored origin is already the full reduce value, returned as a new reference.
  return Py_NewRef(origin);
}

PyObject* method_copy(PyObject* object, PyObject*) { return copy_validator(object); }

PyObject* method_deepcopy(PyObject* object, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  static const char* const names[] = {"_memo"};
  static const ArgSpec spec{"Validator.__deepcopy__()", names, 1, 0, 1};
  PyObject* parsed[1];
  // The memo is parsed only so the call signature is checked; copy_validator ignores it.
  if (!parse_args(spec, args, nargs, kwnames, parsed)) return nullptr;
  return copy_validator(object);
}

// ----- slots -----

PyObject* validator_repr(PyObject* object) {
  // The repr is the text render_schema produces for the schema, copied into a new str of the same
  // length.
  std::string text = render_schema(as_validator(object)->schema);
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

Py_hash_t validator_hash(PyObject* object) {
  // Equal validators must hash equal, so schema_hash and the schemas_equal test used in
  // validator_richcompare have to agree on every schema.
  return static_cast<Py_hash_t>(ir::schema_hash(as_validator(object)->schema));
}

PyObject* validator_richcompare(PyObject* a, PyObject* b, int op) {
  // != is computed by negating a full == comparison, which also dispatches to a non-validator's
  // own __eq__; an error raised there is passed on.
  if (op == Py_NE) {
    int equal = PyObject_RichCompareBool(a, b, Py_EQ);
    if (equal < 0) return nullptr;
    return PyBool_FromLong(!equal);
  }
  // Ordering operators and mixed types return NotImplemented. Python then tries the reflected
  // operation, and for == falls back to identity.
  if (op != Py_EQ || !is_validator(a) || !is_validator(b)) Py_RETURN_NOTIMPLEMENTED;
  return PyBool_FromLong(ir::schemas_equal(as_validator(a)->schema, as_validator(b)->schema));
}

// The builder is seeded from the validator's schema, and the other operand is read into that same
// builder, so both roots refer to one builder. The join and the pickled origin both keep the order
// of the `|` expression. For example, v | int gives operands [v.root, int] and origin
// operator.or_(v, int); int | v reverses both.
PyObject* union_with(ValidatorObject* validator, PyObject* other, bool validator_first) {
  ir::SchemaBuilder builder = seed_builder(validator);
  std::optional<ir::Node> other_root = read_spec(other, builder);
  if (!other_root) return nullptr;
  std::vector<ir::Node> operands;
  if (validator_first) {
    operands = {validator->schema.root, std::move(*other_root)};
  } else {
    operands = {std::move(*other_root), validator->schema.root};
  }
  ir::Node root = ir::join(std::move(operands), builder.definitions());
  // Borrowed: the Ref exists only to give PyTuple_Pack a pointer and takes no ownership.
  Ref self = Ref::borrow(reinterpret_cast<PyObject*>(validator));
  Ref origin_args = Ref::steal(validator_first ? PyTuple_Pack(2, self.get(), other)
                                               : PyTuple_Pack(2, other, self.get()));
  Ref operators = Ref::steal(PyImport_ImportModule("operator"));
  // Each Ref releases whatever was created, whichever of the two steps failed.
  if (!origin_args || !operators) return nullptr;
  return with_origin_named(finish_validator(std::move(builder), std::move(root)), operators.get(),
                           "or_", origin_args.get());
}

// nb_or is tried with either operand as the validator. When both are validators, the left one
// seeds the builder.
PyObject* validator_or(PyObject* a, PyObject* b) {
  drain_pending_releases();
  if (is_validator(a)) return union_with(as_validator(a), b, true);
  if (is_validator(b)) return union_with(as_validator(b), a, false);
  Py_RETURN_NOTIMPLEMENTED;
}

// as_method adapts the fastcall signatures to the table's function type. Each docstring opens with
// "name(...)\n--\n\n", the text signature CPython exposes as __text_signature__.
PyMethodDef methods[] = {
    {"validate", as_method(at_boundary<method_validate>), METH_FASTCALL | METH_KEYWORDS,
     "validate($self, obj, /, *, fail_fast=False, max_errors=None)\n--\n\n"
     "Raise ValidationError when obj is not a member of the schema's set; return None when it "
     "is.\n\nThe check only inspects obj: it never copies, converts or coerces it. By default "
     "every independent failure is reported; fail_fast=True stops at the first one. The error's "
     "`errors` lists each failure with its code and path. max_errors=N (a positive int) keeps "
     "only the first N failures, in the usual order; the error's `omitted` counts the failures "
     "found past them, and its message says how many were not shown."},
    {"is_valid", as_method(at_boundary<method_is_valid>), METH_FASTCALL | METH_KEYWORDS,
     "is_valid($self, obj, /)\n--\n\n"
     "Return whether obj is a member of the schema's set.\n\nBuilds no error and returns as "
     "soon as membership is decided. An ordinary exception raised by a comparison during the "
     "test makes obj a non-member; only a fatal interpreter signal such as KeyboardInterrupt "
     "propagates."},
    {"ensure", as_method(at_boundary<method_ensure>), METH_FASTCALL | METH_KEYWORDS,
     "ensure($self, obj, /)\n--\n\n"
     "Validate obj and return it unchanged; raise ValidationError when it is not a member.\n\n"
     "The value-returning twin of validate, distinct from the boolean is_valid."},
    {"validate_json", as_method(at_boundary<method_validate_json>), METH_FASTCALL | METH_KEYWORDS,
     "validate_json($self, data, /, *, fail_fast=False, max_errors=None)\n--\n\n"
     "Validate a JSON document given as str or bytes.\n\nThe document is parsed natively and "
     "reaches the same decision and errors as validate on the parsed object (fail_fast and "
     "max_errors as in validate). Malformed or undecodable JSON raises ValidationError with "
     "code \"json_invalid\"; data that is neither str nor bytes raises TypeError. With "
     "fail_fast=True an array checked as a list is read only up to its first failing element "
     "(and so on into nested lists), so malformed JSON after that element goes unnoticed."},
    {"load", as_method(at_boundary<method_load>), METH_FASTCALL | METH_KEYWORDS,
     "load($self, data, /, *, fail_fast=False, max_errors=None)\n--\n\n"
     "Like validate_json, but return the parsed Python object once it is confirmed a member.\n\n"
     "Raises ValidationError when the document is not a member (code \"json_invalid\" when it "
     "is malformed or undecodable; fail_fast and max_errors as in validate) and TypeError when "
     "data is neither str nor bytes."},
    {"is_valid_json", as_method(at_boundary<method_is_valid_json>), METH_FASTCALL | METH_KEYWORDS,
     "is_valid_json($self, data, /)\n--\n\n"
     "Return whether the JSON document parses and is a member.\n\nMalformed or undecodable "
     "JSON, or data that is neither str nor bytes, gives False. The document is checked in "
     "place, without building intermediate Python objects."},
    {"is_empty", at_boundary<method_is_empty>, METH_NOARGS,
     "is_empty($self)\n--\n\n"
     "Return whether the schema's set is provably empty.\n\nSound: True only with a proof. "
     "The search is bounded by a fixed work budget, so False can also mean that no proof was "
     "found within the bound; relation_to(nothing) gives the three-valued answer. Deciding "
     "refinement bounds runs the operands' rich comparison and may call back into Python."},
    {"is_subtype_of", as_method(at_boundary<method_is_subtype_of>), METH_FASTCALL | METH_KEYWORDS,
     "is_subtype_of($self, other, /)\n--\n\n"
     "Return whether this schema's set is included in other's.\n\nother is any spec or "
     "validator. Sound and bounded by a work budget: False for forms it cannot decide. A "
     "predicate may be called while deciding whether a literal belongs to a refinement; an "
     "ordinary exception raised by user code while deciding leaves that question open, while "
     "KeyboardInterrupt, SystemExit, MemoryError, RecursionError and other exceptions that "
     "are not Exceptions end the query and propagate."},
    {"relation_to", as_method(at_boundary<method_relation_to>), METH_FASTCALL | METH_KEYWORDS,
     "relation_to($self, other, /)\n--\n\n"
     "Decide inclusion in three answers: \"subset\", \"not_subset\" or \"undecided\".\n\nA "
     "refutation where a class is the subject assumes the class has an instance. When the "
     "decision stays open, a value this schema admits and other refuses (as counterexample "
     "finds it, both memberships tested) also answers \"not_subset\"."},
    {"is_equivalent", as_method(at_boundary<method_is_equivalent>), METH_FASTCALL | METH_KEYWORDS,
     "is_equivalent($self, other, /)\n--\n\n"
     "Return whether the two schemas denote the same set (mutual inclusion); sound and bounded "
     "like is_subtype_of."},
    {"counterexample", as_method(at_boundary<method_counterexample>),
     METH_FASTCALL | METH_KEYWORDS,
     "counterexample($self, other, /)\n--\n\n"
     "Return (value,), a one-element tuple holding a value this schema admits and other "
     "refuses, or None when none was found.\n\nother is any spec or validator. Every value "
     "returned has passed both membership tests (so the tuple can hold None itself). The "
     "search builds candidates from the two schemas (a plainest member, a field left out, a "
     "length past a bound, a number or string outside the other's set) within a fixed bound, "
     "so None does not prove inclusion; is_subtype_of does. Membership tests may call "
     "predicates; KeyboardInterrupt and other fatal exceptions propagate."},
    {"__reduce__", at_boundary<method_reduce>, METH_NOARGS,
     "__reduce__($self)\n--\n\n"
     "Pickle as the call that made this validator: Validator(schema), a combinator with its "
     "operands, from_json_schema with its document, or open/close on the validator they came "
     "from.\n\nThe schema's classes and functions travel by reference, as pickle sends them, "
     "and fail with pickle's own error when they cannot (a lambda predicate needs cloudpickle). "
     "The receiving process compiles the schema again, into a validator equal to this one."},
    {"__copy__", at_boundary<method_copy>, METH_NOARGS,
     "__copy__($self)\n--\n\n"
     "Return an equivalent validator sharing the pooled constants, classes and predicates."},
    {"__deepcopy__", as_method(at_boundary<method_deepcopy>), METH_FASTCALL | METH_KEYWORDS,
     "__deepcopy__($self, _memo)\n--\n\n"
     "The same as __copy__; the memo argument is ignored."},
    {"open", at_boundary<validator_open>, METH_NOARGS,
     "open($self)\n--\n\n"
     "Return a new validator in which every record, including those inside recursive "
     "definitions, admits undeclared keys.\n\nThis reads the schema rather than the set, so two "
     "spellings of one set can open into different sets. Raises ValueError when the added "
     "catch-all clauses cross the size bound."},
    {"close", at_boundary<validator_close>, METH_NOARGS,
     "close($self)\n--\n\n"
     "Return a new validator in which every record, including those inside recursive "
     "definitions, admits only its declared keys.\n\nThis reads the schema rather than the set, "
     "so two spellings of one set can close into different sets. Closing a mapping such as "
     "dict[str, int] leaves it as it was."},
    // Validator[list[int]] in an annotation, as type checkers read it (the
    // stubs make Validator generic in the type its schema denotes).
    {"__class_getitem__", Py_GenericAlias, METH_O | METH_CLASS,
     "__class_getitem__($cls, item, /)\n--\n\n"
     "Return Validator[item], a generic alias for annotations."},
    {"simplify", at_boundary<validator_simplify>, METH_NOARGS,
     "simplify($self)\n--\n\n"
     "Deprecated. Return an equivalent validator in negation normal form; raises ValueError if "
     "that form crosses the size bound."},
    {nullptr, nullptr, 0, nullptr},
};

// The Python-visible class docstring, installed through the Py_tp_doc slot below.
constexpr const char* kValidatorDoc =
    "Validator(schema, /)\n--\n\n"
    "A compiled, immutable schema validator.\n\n"
    "Build one with Validator(schema) or a combinator (union, intersection, recursive). Check "
    "values with validate, is_valid and ensure, and JSON documents with validate_json and "
    "is_valid_json. Validation is a membership test: it never copies or coerces the value. A "
    "validator never changes and is safe to share between threads; its repr is the annotation "
    "that produces it, and it can be copied with copy.copy and copy.deepcopy, and pickled (it "
    "travels as the call that made it and compiles again on arrival). The class names "
    "the public package. It cannot be subclassed, because every method reads a schema this type "
    "built.";

// For types made with PyType_FromSpec, declaring __weaklistoffset__ as a member is how weak
// reference support is switched on. It points at the weakrefs field that allocate clears and
// validator_dealloc checks.
PyMemberDef members[] = {
    {"__weaklistoffset__", T_PYSSIZET, offsetof(ValidatorObject, weakrefs), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The Python-facing slots are wrapped in at_boundary; dealloc and traverse are registered
// directly.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(kValidatorDoc)},
    {Py_tp_new, reinterpret_cast<void*>(at_boundary<validator_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(validator_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(validator_traverse)},
    {Py_tp_repr, reinterpret_cast<void*>(at_boundary<validator_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(at_boundary<validator_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(at_boundary<validator_richcompare>)},
    {Py_sq_contains, reinterpret_cast<void*>(at_boundary<validator_contains>)},
    {Py_nb_or, reinterpret_cast<void*>(at_boundary<validator_or>)},
    {Py_tp_methods, methods},
    {Py_tp_members, members},
    {0, nullptr},
};

// The flags leave out Py_TPFLAGS_BASETYPE, which is what prevents subclassing. Py_TPFLAGS_HAVE_GC
// is why a traverse slot is required.
PyType_Spec type_spec = {
    "kestrune.Validator",
    sizeof(ValidatorObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    slots,
};

}  // namespace

PyTypeObject* validator_type() {
  // The lambda runs only to fill the cell; returning false leaves the cell empty, so get_or_init
  // yields null with PyType_FromSpec's exception set.
  PyObject** cell = type_cell.get_or_init([](PyObject*& out) {
    out = PyType_FromSpec(&type_spec);
    if (out == nullptr) return false;
    // Construction goes through vectorcall, skipping the tuple and dict.
    reinterpret_cast<PyTypeObject*>(out)->tp_vectorcall = at_boundary<validator_vectorcall>;
    return true;
  });
  return cell ? reinterpret_cast<PyTypeObject*>(*cell) : nullptr;
}

// No origin is attached here, so the result cannot be pickled until a caller such as union_with
// attaches one.
PyObject* new_validator(ir::Schema&& schema) {
  PyTypeObject* type = validator_type();
  if (type == nullptr) return nullptr;
  ValidatorObject* self = allocate(type);
  if (self == nullptr) return nullptr;
  self->schema = std::move(schema);
  return reinterpret_cast<PyObject*>(self);
}

// The same finalise-then-raise step as in validator_vectorcall, for schemas built by combinators.
// A build error becomes a Python exception and returns nullptr.
PyObject* finish_validator(ir::SchemaBuilder&& builder, ir::Node root) {
  std::variant<ir::Schema, ir::BuildError> result = ir::finalise(std::move(builder), std::move(root));
  if (auto* error = std::get_if<ir::BuildError>(&result)) {
    raise_build_error(*error);
    return nullptr;
  }
  return new_validator(std::move(std::get<ir::Schema>(result)));
}

// Seeding from an existing schema lets a new spec be read into the same builder as the validator's
// own root, as union_with does.
ir::SchemaBuilder seed_builder(const ValidatorObject* validator) {
  return ir::SchemaBuilder::seeded(validator->schema);
}

const Precompute* precompute_of(ValidatorObject* validator) {
  // peek keeps the common case cheap once the cell is filled; only the first call reaches
  // get_or_init.
  if (const Precompute* built = validator->precompute.peek()) return built;
  // The build's result is the lambda's success flag. On failure the cell stays unfilled, nullptr
  // is returned, and a later call tries the build again.
  return validator->precompute.get_or_init(
      [validator](Precompute& precompute) { return precompute.build(validator->schema); });
}

}  // namespace kestrune::py
