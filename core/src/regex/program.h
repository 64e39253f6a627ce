// Program: the byte-level NFA a pattern compiles to (Thompson form), and
// the entry point `compile_program` that builds it from an `Ast`.
//
// Instructions consume one byte in a range (`kRange`) or in one of several
// disjoint ranges, each with its own successor (`kSwitch`, the nodes of a
// code-point set's UTF-8 trie), branch without consuming (`kSplit`, `kNop`),
// test a zero-width assertion (`kAssert`), accept (`kMatch`) or never match
// (`kFail`). The whole pattern is read in
// full-match mode: a run succeeds when it reaches `kMatch` exactly at the
// end of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regex/ast.h"

namespace kestrune::regex {

enum class InstOp : uint8_t { kFail, kNop, kRange, kSwitch, kSplit, kAssert, kMatch };

constexpr uint32_t kNoTarget = UINT32_MAX;

struct Inst {
  InstOp op = InstOp::kFail;
  AssertKind assertion = AssertKind::kAtStart;  // kAssert
  uint8_t lo = 0;                               // kRange
  uint8_t hi = 0;                               // kRange
  uint16_t edge_count = 0;                      // kSwitch
  uint32_t out = kNoTarget;                     // kNop, kRange, kSplit, kAssert
  uint32_t out1 = kNoTarget;                    // kSplit; kSwitch: first edge
};

// One way out of a kSwitch: bytes lo..hi lead to `target`. The edges of a
// switch are sorted and disjoint.
struct SwitchEdge {
  uint8_t lo;
  uint8_t hi;
  uint32_t target;
};

// The engine refuses, at construction, a program larger than this.
constexpr size_t kMaxProgramBytes = 8388608;
constexpr size_t kMaxProgramInsts = kMaxProgramBytes / sizeof(Inst);
constexpr size_t kMaxProgramEdges = kMaxProgramBytes / sizeof(SwitchEdge);

struct Program {
  std::vector<Inst> insts;
  std::vector<SwitchEdge> edges;
  uint32_t start = 0;
  // Some assertion looks at "\n" (`^`/`$` in multiline mode, or `$`), so
  // that byte needs a byte class of its own.
  bool uses_newline = false;
};

// Returns false with `error` set when the program would exceed
// kMaxProgramInsts instructions.
bool compile_program(const Ast& ast, Program* out, std::string* error);

}  // namespace kestrune::regex
