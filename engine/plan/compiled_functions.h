// Native code for pure integer functions: a function whose body only tests
// and assigns whole numbers (its parameters, its locals and its result, a
// class method's member variables, page variables, the operators + - * \ Mod, comparisons
// with a number written in the program, and calls of functions of the same
// kind) is compiled once after link and run as plain C++ from the call
// instruction or, for a method, from the member call. Nothing it does is visible to
// the script until it returns, so it can give up at any point (a value of
// another type, an operator that would fail, recursion that could come near
// the stack limits, an interrupt) and the call then runs entry by entry as if
// the native code had never started.
#pragma once

#include <cstdint>
#include <vector>

#include "kel.h"

class CProgram;
struct FusedStatement;

struct CompiledFunction {
  enum Op : uint8_t {
    Literal,  // push `value`
    Slot,     // push frame slot `slot` (fails when nothing was assigned to it)
    Call,     // call `callee` with the `slot` values on top
    Member,   // push member `slot` of the object whose method runs
    // Operators, as the fused statements name them (FusedStatement::Op + kFirstOperator).
    FirstOperator,
    // The same operators with the right side in the node, not on the stack:
    // a number written in the program (`value`) or frame slot `slot`. One
    // node instead of two for the commonest shapes (`n - 1`, `n < 2`).
    FirstLiteralOperator = FirstOperator + 16,
    FirstSlotOperator = FirstLiteralOperator + 16,
    // Once compiled, the statements are nodes of the same stream:
    SetSlot = FirstSlotOperator + 16,  // frame slot `slot` = the value computed
    SetMember,                         // member `slot` = the value computed
    Branch,                            // to node `value` unless the value computed holds
    Goto,                              // to node `value`
    Return,
    Global,     // push page variable `slot` (a page procedure's or a method's global)
    SetGlobal,  // page variable `slot` = the value computed
  };
  struct Node {
    uint8_t op;
    uint32_t slot;
    int64_t value;
    CProgram* callee;  // held by the entries of the program the node comes from
  };
  enum StatementKind : uint8_t {
    Assign,      // slot = the expression
    JumpUnless,  // to `target` unless the expression (a comparison) holds
    Jump,        // to `target`
  };
  struct Statement {
    StatementKind kind;
    bool member;  // Assign: `slot` is a member of the object, not a frame slot
    uint32_t slot;
    uint32_t first, end;  // the expression's nodes
    uint32_t target;
    bool global = false;  // Assign: `slot` is a page variable
  };
  std::vector<Node> nodes;
  std::vector<Statement> statements;  // the compiler's; laid into `nodes` once compiled
  uint32_t params = 0;
  uint32_t slots = 0;  // the frame: result, parameters, locals
  uint32_t depth = 0;  // evaluation stack the expressions need at most
  uint32_t room = 0;   // value-stack entries one activation of the entries needs at most
  // What the function or the functions it calls may assign beyond their own
  // frames: an argument that refers to such a variable is not read as a copy.
  bool writesMembers = false;
  bool writesGlobals = false;
};

// At most this many slots and evaluation values per native frame, and this
// many native calls deep: the native stack stays small on any thread.
constexpr uint32_t kCompiledMaxSlots = 16;
constexpr uint32_t kCompiledMaxDepth = 16;
constexpr uint32_t kCompiledMaxCalls = 100;  // nested native calls
// Member assignments are kept aside until the whole call has succeeded.
constexpr uint32_t kCompiledMaxWrites = 16;

// Whole numbers are all the native code holds: every value it reads must be
// a VT_I8 whose reserved words an operator result would also have.
inline bool plain_integer(const VARIANT& v) noexcept {
  return v.vt == VT_I8 && v.wReserved2 == 0 && v.wReserved3 == 0;
}

// Compiles the native code of a function of a linked tree (its callees
// first), once: the plan keeps the code, or that the function has none.
void compile_native(CProgram& program);
// Whether the method call statement `f` ("X.Member a, b") of `program` could
// ever run natively: a literal argument that is not a whole number rules it
// out for good.
bool native_call_possible(const CProgram& program, const FusedStatement& f) noexcept;
