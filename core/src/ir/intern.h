// Interning of shared arrays and the per-thread scratch buffers.
//
// `intern_*` are the only way shared node, field and clause arrays are made.
// Each thread owns four direct-mapped caches of 1024 slots holding weak
// references; a hit on shallow-equal content returns the existing allocation,
// so equal subtrees built on one thread are usually one allocation and
// equality short-cuts on identity. The empty node array and the open clause
// array (Anything: Anything) are process-wide statics.
#pragma once

#include <vector>

#include "ir/node.h"

namespace kestrune::ir {

NodeRef intern_node(Node node);
NodeList intern_nodes(std::vector<Node>& buffer);            // consumes (clears) the buffer
FieldList intern_fields(std::vector<Field>& buffer);         // consumes (clears) the buffer
ClauseList intern_clauses(std::vector<CatchAllClause>& buffer);  // consumes (clears) the buffer
ConstraintList make_constraints(std::vector<Constraint>& buffer);  // consumes (clears) the buffer

// Per-thread stacks of emptied buffers, to avoid a temporary per rewrite.
std::vector<Node> take_node_buffer();
void give_back_node_buffer(std::vector<Node> buffer);
std::vector<Field> take_field_buffer();
void give_back_field_buffer(std::vector<Field> buffer);

// RAII holder: takes a node buffer on construction, gives it back on exit.
class NodeBuffer {
 public:
  NodeBuffer() : buffer_(take_node_buffer()) {}
  ~NodeBuffer() {
    buffer_.clear();
    give_back_node_buffer(std::move(buffer_));
  }
  NodeBuffer(const NodeBuffer&) = delete;
  NodeBuffer& operator=(const NodeBuffer&) = delete;
  std::vector<Node>& operator*() { return buffer_; }
  std::vector<Node>* operator->() { return &buffer_; }

 private:
  std::vector<Node> buffer_;
};

}  // namespace kestrune::ir
