// Every error code a violation can carry, with when it is recorded and what
// its expected text says.
//
// This table is the reference users read: docs/error-codes.md is generated
// from it by scripts/gen_error_codes.py, and the test suite fails when a code
// recorded anywhere under check/ or in errors.cc is missing here, when a code
// here is recorded nowhere, or when the generated page is out of date. Keep
// one entry per line in the form {"code", "recorded when", "expected text"}.
#pragma once

namespace kestrune::py {

struct ErrorCode {
  const char* code;
  const char* recorded_when;
  const char* expected;
};

// clang-format off
inline constexpr ErrorCode kErrorCodes[] = {
  {"no_match", "the schema admits no value at all (`nothing`, an empty union)", "nothing"},
  {"none_type", "a value other than `None` is checked against `None`", "None"},
  {"bool_type", "a value that is not a `bool` is checked against `bool`", "bool"},
  {"int_type", "a value that is not an `int` is checked against `int` (a `bool` is an `int`)", "int"},
  {"float_type", "a value that is not a `float` is checked against `float` (an `int` is not)", "float"},
  {"string_type", "a value that is not a `str` is checked against `str`", "str"},
  {"bytes_type", "a value that is not `bytes` is checked against `bytes`", "bytes"},
  {"literal_error", "a value differs from the one constant a literal admits", "the literal CONSTANT"},
  {"instance_type", "a value is not an instance of the class (an enumeration, a protocol, any other class) the schema names, or of a container form's class (`Sequence`, `deque`, ...), or is no subclass under `type[C]`", "CLASS, FORM, type[CLASS], FORM[str], or FORM that iterating does not consume"},
  {"union_error", "no alternative of a union admits the value", "one of: ALTERNATIVE, ALTERNATIVE, ... (at most 64 listed)"},
  {"unexpected_match", "a value is a member of the schema a complement excludes", "not KIND"},
  {"list_type", "a value that is not a `list` is checked against a list schema", "list"},
  {"tuple_type", "a value that is not a `tuple` is checked against a tuple schema", "tuple"},
  {"list_length", "a list has the wrong number of elements for a list of fixed positions", "list of length N, or list of length at least N"},
  {"tuple_length", "a tuple has the wrong number of elements", "tuple of length N, or tuple of length at least N"},
  {"set_type", "a value that is not a `set` is checked against a set schema", "set"},
  {"frozen_set_type", "a value that is not a `frozenset` is checked against a frozenset schema", "frozenset"},
  {"dict_type", "a value that is not a `dict` is checked against a record or a mapping", "dict"},
  {"missing_key", "a required key of a record is absent", "required key \"KEY\""},
  {"extra_forbidden", "a dict holds a key its record does not declare and no catch-all admits", "a declared key"},
  {"missing_attribute", "a required attribute of a class-derived schema is absent", "attribute \"NAME\""},
  {"greater_than_equal", "a `Ge` bound is not met", ">= BOUND"},
  {"greater_than", "a `Gt` bound is not met", "> BOUND"},
  {"less_than_equal", "an `Le` bound is not met", "<= BOUND"},
  {"less_than", "an `Lt` bound is not met", "< BOUND"},
  {"too_short", "a `MinLen` length is not met", "length >= N"},
  {"too_long", "a `MaxLen` length is exceeded", "length <= N"},
  {"multiple_of", "a `MultipleOf` divisor does not divide the value", "a multiple of DIVISOR"},
  {"string_pattern_mismatch", "a string does not match a `Regex` pattern as a whole", "a string matching \"PATTERN\""},
  {"predicate_failed", "a `Predicate` returns a false value", "a passing predicate"},
  {"predicate_error", "a `Predicate` raises an exception", "a predicate that does not raise (raised EXCEPTION)"},
  {"recursion_loop", "a value contains itself where a recursive schema checks it", "a finite (non-cyclic) value"},
  {"recursion_limit", "a value nests deeper than 512 checks or 128 recursive expansions", "at most 512 levels of nesting, or at most 128 levels of recursion"},
  {"unresolved_recursion", "the placeholder of a `recursive` call is used after that call", "a resolved recursive value"},
  {"protocol_error", "a container read through its own protocol raises from `len()`, iteration or subscription", "a container whose own methods do not raise (raised EXCEPTION)"},
  {"mutated_during_validation", "a container changes while it is being checked", "a value that does not change while it is checked"},
  {"json_invalid", "a JSON document does not parse; the value is the parser's message", "valid JSON"},
  {"validation_error", "a value is not a member and no more specific failure was recorded", "a member of the schema's set"},
};
// clang-format on

}  // namespace kestrune::py
