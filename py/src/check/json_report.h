// The answer and the report of a JSON document from one reading of its text:
// `check_and_report_document`.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

#include "check/precompute.h"
#include "check/walk.h"
#include "ir/schema.h"
#include "json/parser.h"

namespace kestrune::py {

// What `check_and_report_document` answers besides 1 (member), 0 (the
// report filled) and -1 (an exception set): the document must be parsed
// whole to be reported (a grammar error, or a failure the reading could not
// place); the report is then left empty.
constexpr int kReportWhole = 2;

// Reads the document once, checking it and reporting it as it goes: lists
// of one element schema and records whose undeclared members are refused or
// all admitted are read member by member, each member checked where it
// stands; any other value is checked in place and, only when it fails,
// parsed alone and reported at its path. The reports of a record's members
// wait for its end (of duplicate keys the last decides) and are then given
// in field order; a list's are given in element order. With `fail_fast` a
// list read from the document's root down (through lists only) stops at its
// first failing element, so what follows it, a grammar error included, is
// never read; anything else is read to the document's end.
int check_and_report_document(const ir::Schema& schema, const Precompute* precompute,
                              std::string_view text, const json::Options& options, Report* report);

}  // namespace kestrune::py
