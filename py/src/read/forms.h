// The readers the driver hands typing forms, metadata and record-like
// classes to.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/ref.h"
#include "read/type_parameters.h"
#include "ir/container.h"
#include "ir/schema.h"

namespace kestrune::py {

// A generic alias or typing form with its origin and arguments.
std::optional<ir::Node> read_generic(PyObject* spec, PyObject* origin, PyObject* args,
                                     ir::SchemaBuilder& builder);
// One argument of a generic form (not of Literal): a string or a forward
// reference is refused, anything else is read with `read_spec`.
std::optional<ir::Node> read_argument(PyObject* arg, ir::SchemaBuilder& builder);
// The tuple forms, from the arguments `typing.get_args` gave.
std::optional<ir::Node> read_tuple_form(PyObject* args, ir::SchemaBuilder& builder);
// The one-argument rule: true when `args` holds exactly one argument, else
// false with the refusal naming `spec` and the form's `hint` set.
bool check_one_argument(PyObject* spec, PyObject* args, const char* hint);
// `Annotated[origin, *metadata]`.
std::optional<ir::Node> read_annotated(PyObject* origin, PyObject* metadata,
                                       ir::SchemaBuilder& builder);
// The two readers of record-like classes.
enum class RecordClass { TypedDict, FieldList };
// A record-like class, or a generic one specialised by `arguments` (null for
// the class as written); a class that names itself, directly or through other
// classes, becomes a recursive definition.
std::optional<ir::Node> read_record_class(PyObject* cls, PyObject* arguments, RecordClass kind,
                                          ir::SchemaBuilder& builder);
// Whether `cls` is a record-like class, and which: 1 with `kind` set, 0 for
// any other class, -1 with an exception set.
int record_class_kind(PyObject* cls, RecordClass* kind);
// A TypedDict class, its hints read with the type variables `bound` binds
// replaced.
std::optional<ir::Node> read_typed_dict(PyObject* cls, ir::SchemaBuilder& builder,
                                        const BoundClass& bound);
// `typing.get_type_hints(cls, include_extras=True)`, which must be a dict;
// empty with an exception set on failure.
Ref type_hints(PyObject* cls);
// A dataclass or named tuple, its hints read with the type variables `bound`
// binds replaced.
std::optional<ir::Node> read_field_class(PyObject* cls, ir::SchemaBuilder& builder,
                                         const BoundClass& bound);
// A container named by its class (`Sequence[T]`, `deque[T]`, `type[C]`, ...),
// of the form `container_form_of_origin` told.
std::optional<ir::Node> read_container_form(PyObject* spec, ir::ContainerForm form,
                                            PyObject* args, ir::SchemaBuilder& builder);
// The container form whose class is `origin`, -1 for none, -2 with an
// exception set.
int container_form_of_origin(PyObject* origin);
// Sets the refusal of a typing form whose origin is not supported.
void refuse_unsupported_origin(PyObject* origin);
// A `TypeAliasType` instance.
std::optional<ir::Node> read_type_alias(PyObject* alias, ir::SchemaBuilder& builder);

// The refused-map-key rule shared by dict literals and dict[K, V]: true when
// the key schema narrows its keys with a constraint.
bool key_schema_is_refined(const ir::Node& key);
// Sets the refusal for a refined map key.
void refuse_refined_key(PyObject* key_spec);

}  // namespace kestrune::py
