// Program: the byte-level NFA a pattern compiles to (Thompson form), and
// the entry point `compile_program` that builds it from an `Ast`.
//
// Instructions consume one byte in a range (`kRange`), branch without
// consuming (`kSplit`, `kNop`), test a zero-width assertion (`kAssert`),
// accept (`kMatch`) or never match (`kFail`). The whole pattern is read in
// full-match mode: a run succeeds when it reaches `kMatch` exactly at the
// end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regex/ast.h"

namespace kestrune::regex {

enum class InstOp : uint8_t { kFail, kNop, kRange, kSplit, kAssert, kMatch };

constexpr uint32_t kNoTarget = UINT32_MAX;

struct Inst {
  InstOp op = InstOp::kFail;
  AssertKind assertion = AssertKind::kAtStart;  // kAssert
  uint8_t lo = 0;                               // kRange
  uint8_t hi = 0;                               // kRange
  uint32_t out = kNoTarget;                     // kNop, kRange, kSplit, kAssert
  uint32_t out1 = kNoTarget;                    // kSplit
};

// The engine refuses, at construction, a program larger than this.
constexpr size_t kMaxProgramBytes = 8388608;
constexpr size_t kMaxProgramInsts = kMaxProgramBytes / sizeof(Inst);

struct Program {
  std::vector<Inst> insts;
  uint32_t start = 0;
  // Some assertion looks at "\n" (`^`/`$` in multiline mode, or `$`), so
  // that byte needs a byte class of its own.
  bool uses_newline = false;
};

// Returns false with `error` set when the program would exceed
// kMaxProgramInsts instructions.
bool compile_program(const Ast& ast, Program* out, std::string* error);

}  // namespace kestrune::regex
