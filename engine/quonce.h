// Core declarations of the Corvale script engine: case-insensitive names, code
// entries, parsed programs, the word table and the interpreter class.
//
// Text inside the engine is wide (wchar_t, UTF-32). Only a line feed ends a
// script line; line numbers shown to users are the 0-based counter plus 1.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/bounded_stack.h"
#include "engine/default_value.h"
#include "engine/compiled_functions.h"
#include "engine/fast_paths.h"
#include "engine/small_vector.h"
#include "kel.h"

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

// The system runs in the "C" locale and never calls setlocale: names fold
// ASCII letters only, so lookups behave the same on every machine.
constexpr wchar_t fold_ascii(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; }

// Character traits whose comparisons ignore ASCII letter case. A name orders
// before every longer name that begins with it (std::basic_string::compare).
struct ichar_traits : std::char_traits<wchar_t> {
  static bool eq(char_type a, char_type b) noexcept { return fold_ascii(a) == fold_ascii(b); }
  static bool lt(char_type a, char_type b) noexcept { return fold_ascii(a) < fold_ascii(b); }
  static int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
      wchar_t x = fold_ascii(a[i]), y = fold_ascii(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  static const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept {
    wchar_t f = fold_ascii(c);
    for (std::size_t i = 0; i < n; ++i)
      if (fold_ascii(s[i]) == f) return s + i;
    return nullptr;
  }
};

using iwstring = std::basic_string<wchar_t, ichar_traits>;
using iwstring_view = std::basic_string_view<wchar_t, ichar_traits>;

// Every name map of the engine. Node-based on purpose: code entries and
// by-reference links keep pointers to mapped values. The transparent
// comparator lets a token (iwstring_view) be looked up without a copy.
template <class T>
using NameMap = std::map<iwstring, T, std::less<>>;

inline iwstring_view iview(const wchar_t* s, std::size_t n) noexcept { return iwstring_view(s, n); }
inline iwstring_view iview(const std::wstring& s) noexcept { return iwstring_view(s.data(), s.size()); }
inline bool iequals(iwstring_view a, iwstring_view b) noexcept { return a == b; }

// ---------------------------------------------------------------------------
// Kinds of engine values (first reserved word of a VARIANT)
// ---------------------------------------------------------------------------

enum VTX : WORD {
  VTX_NONE = 0,
  VTX_GROUND = 1,
  VTX_INST = 2,
  VTX_PROGRAM = 3,
  VTX_JSONNEW = 4,
  VTX_CLOSURE = 5,
  VTX_CLASS = 6,
  VTX_LITERAL = 7,
  VTX_SKIPTOELSE = 0x10,
  VTX_SKIPTOENDIF = 0x11,
  VTX_SKIPTOCASE = 0x12,
  VTX_SKIPTOENDSELECT = 0x13,
  VTX_SKIPTOLOOP = 0x14,
  VTX_SKIPTONEXT = 0x15,
  VTX_PCFORLOOPWHILE = 0x20,
  VTX_PCFORLOOPUNTIL = 0x21,
  VTX_POFORRETURN = 0x22,
  VTX_PCFORRETURN = 0x23,
  VTX_CALLFRAME = 0x24,
  VTX_PCFORNEXT = 0x25,
  VTX_RETURN = 0x26,
  VTX_PCFORLOOP = 0x27,
};

// ---------------------------------------------------------------------------
// Code entries and the word table
// ---------------------------------------------------------------------------

class CProcessor;
class CProgram;
class VBScript;
class Error;
struct CodeEntry;

// What a code entry runs. Word handlers and clock modes share this signature.
using Handler = bool (CProcessor::*)(CodeEntry&);

// A pending instruction on the value stack; it receives its own stack entry.
using Instruction = bool (CProcessor::*)(VARIANT* self);

// Slots of the instruction table, in table order.
enum class Inst : int {
  op_copy, op_plus1, op_plus, op_minus1, op_minus, op_hat, op_aster, op_slash, op_mod, op_amp,
  op_incR, op_incL, op_decR, op_decL, op_lthan, op_gthan, op_lethan, op_gethan, op_neq, op_equal,
  op_triequal, op_trineq, op_is, op_not, op_and, op_or, op_xor, op_step, op_parenL, op_invoke,
  op_invoke_put, op_call, op_array, op_array_put, op_getref, stmt_if, stmt_selectcase, stmt_case,
  stmt_caseelse, stmt_do, stmt_loopwhile, stmt_loopuntil, stmt_foreach, stmt_in, stmt_for, stmt_next,
  stmt_goto, stmt_return, stmt_with, stmt_new, stmt_redim, stmt_redimpreserve, op_backslash,
  Count_
};
constexpr int kInstSlots = static_cast<int>(Inst::Count_);  // 53

// The instruction table itself (constant-initialised: no guard on the hot path).
extern const Instruction kInstTable[kInstSlots];
// The slot of an instruction; identity of a pending instruction is its slot.
inline const Instruction* inst_slot(Inst i) noexcept { return &kInstTable[static_cast<int>(i)]; }
// Position of a slot in the table; kInstSlots for an address that is no slot.
inline int inst_index(const Instruction* slot) noexcept {
  if (slot < kInstTable || slot >= kInstTable + kInstSlots) return kInstSlots;
  return static_cast<int>(slot - kInstTable);
}
// Name for dumps ("INST_op_copy" ...).
const wchar_t* inst_name(const Instruction* slot) noexcept;
// Binding priority of an operator instruction (lower binds tighter); 99 otherwise.
extern const std::array<uint8_t, kInstSlots> g_inst_priorities;
inline int inst_priority(const Instruction* slot) noexcept {
  int i = inst_index(slot);
  return i < kInstSlots ? g_inst_priorities[i] : 99;
}
// Priorities that operator words reduce to by name.
constexpr int kPriorityUnary = 0;     // unary "+" and "-"
constexpr int kPriorityStep = 1;      // "++" and "--"
constexpr int kPriorityAdditive = 6;  // binary "+" and "-"
constexpr int kPriorityCompare = 10;  // "=" when it compares
constexpr int kPriorityNot = 20;
constexpr int kPriorityAll = 99;      // everything pending

struct CodeEntry {
  iwstring token;           // the word as read, or a composed / resolved word
  const Handler* handler;   // address of a word-table row's handler slot
  _variant_t value;         // operand; wReserved1 carries a VTX kind
  uint64_t line;            // 0-based source line
  // 1 + index of the fused statement that begins here (CProgram::fused), or
  // 0. Kept beside the entry: listings and handlers never look at it.
  uint32_t fused = 0;
  // A member name after a dot: the entry of a class's member directory
  // (CProgram::memberNames) it was found at last, plus 1 (0: none yet). Only a
  // hint: it is used when that entry of the object's class holds this name.
  uint32_t memberHint = 0;
};

// The entries a fused statement reads values from.
// At: a name looked up at run time ("@", in pages without Dim).
enum class NameKind : uint8_t { Literal, Dim, PDim, GDim, CDim, At, Other };

// A statement compiled after resolve into one guarded step: it runs only
// when the interpreter's state lets it give exactly what the entries give
// one by one, and declines (changing nothing) otherwise.
struct FusedStatement {
  enum Kind : uint8_t {
    Append,  // X = X & a & b ...: the operands appended to X's text in place
    Assign,  // X = integer expression of literals and variables
    Next,    // Next [X] on a For frame of whole numbers
    If,      // If <integer expression> <comparison> <integer expression> Then
    Call,    // X.Member a, b ...: a compiled method of a script object, run natively
  };
  // One step of an Assign's expression in postfix order: an operand (the
  // entry at `entry`) or an operator applied to the two values on top.
  enum Op : uint8_t {
    Operand, Add, Subtract, Multiply, IntDivide, Modulo,
    // Comparisons (If only, last step): 1 when true, else 0.
    Less, Greater, LessEqual, GreaterEqual, NotEqual, Equal
  };
  struct Step {
    Op op;
    NameKind name;  // an operand's kind: a literal or a resolved variable
    uint32_t entry;
    uint64_t slot;  // a variable's slot (the entry's value)
  };
  Kind kind;
  uint32_t end;     // the statement end entry; the step resumes after it
  uint32_t target;  // Append, Assign: the entry of the variable assigned
  NameKind targetName = NameKind::Other;  // Other: no target
  uint32_t room;    // value-stack entries the entries would need at most
  bool sets_status; // an operator runs, so the Err object's last status is set
  uint32_t member = 0;  // Call: the entry naming the member
  std::vector<Step> steps;  // Append: the operands; Assign: the postfix expression
};
constexpr std::size_t kFusedMaxSteps = 31;

// The families of block words the skip modes look for: a skip mode reacts
// only to the words of its family (and to the end of the code).
enum SkipFamily : uint8_t { SkipIf, SkipSelect, SkipLoop, SkipFor, SkipCatch, kSkipFamilies };

// The operators fused code understands: the entry's operator (comparisons
// only when `compare`), its priority as the run-time reduction ranks it, and
// its result on two whole numbers (false where the operator would fail or a
// comparison could read otherwise).
bool fused_operator_of(const CodeEntry& e, FusedStatement::Op* op, bool compare);
int fused_priority_of(FusedStatement::Op op);
// Inlined wherever fused or native code runs.
[[gnu::always_inline]] inline bool fused_apply(FusedStatement::Op op, int64_t sa, int64_t sb, int64_t* out) noexcept {
  uint64_t a = static_cast<uint64_t>(sa), b = static_cast<uint64_t>(sb);
  switch (op) {
    case FusedStatement::Add:
      *out = static_cast<int64_t>(a + b);
      return true;
    case FusedStatement::Subtract:
      *out = static_cast<int64_t>(a - b);
      return true;
    case FusedStatement::Multiply:
      *out = static_cast<int64_t>(a * b);
      return true;
    case FusedStatement::IntDivide:
      if (b == 0) return false;
      // -2^63 by -1 wraps to itself, as the operator does.
      *out = sb == -1 ? static_cast<int64_t>(0 - a) : sa / sb;
      return true;
    case FusedStatement::Modulo:
      if (b == 0) return false;
      *out = sb == -1 ? 0 : sa % sb;
      return true;
    default:
      break;
  }
  // A comparison with a number written in the program compares both sides
  // as doubles: whole numbers agree with that only up to 2^53.
  constexpr int64_t kExact = int64_t(1) << 53;
  if (sa > kExact || sa < -kExact || sb > kExact || sb < -kExact) return false;
  switch (op) {
    case FusedStatement::Less:
      *out = sa < sb;
      return true;
    case FusedStatement::Greater:
      *out = sa > sb;
      return true;
    case FusedStatement::LessEqual:
      *out = sa <= sb;
      return true;
    case FusedStatement::GreaterEqual:
      *out = sa >= sb;
      return true;
    case FusedStatement::NotEqual:
      *out = sa != sb;
      return true;
    case FusedStatement::Equal:
      *out = sa == sb;
      return true;
    default:
      return false;
  }
}

// The first "=" (or ":=") of a `Set` statement carries this value so that the
// assignment instruction puts by reference.
inline bool is_set_assignment(const CodeEntry& e) noexcept {
  return e.value.vt == VT_BOOL && e.value.boolVal == VARIANT_TRUE;
}

// The rows of the word table in insertion order. Slots of rows that share a
// handler are still distinct: identity is the slot, never the handler value.
enum class Word : int {
  If, Then, Else, ElseIf, EndIf, SelectCase, Case, CaseElse, EndSelect, Do,
  DoWhile, While, DoUntil, Loop, Wend, LoopWhile, LoopUntil, ForEach, In, For,
  To, Step, Next, GoTo, Return, ExitFunction, ExitSub, ExitDo, ExitFor, With,
  EndWith, Assign, ColonAssign, Plus, Minus, Power, Multiply, Divide, IntDivide, Mod, Concat,
  Increment, Decrement, Less, Greater, LessEqual, EqualLess, GreaterEqual, EqualGreater, NotEqual, EqualEqual,
  Identical, NotIdentical, Is, Not, And, Or, Xor, NewLine, Colon, Dot,
  NullDot, Coalesce, Comma, Open, Close, EndOfCode, GetRef, Me, Err, New,
  ReDim, ReDimPreserve, OnErrorResumeNext, OnErrorGotoCatch, OnErrorCatch, OnErrorGoto0,
  AtLiteral, AtJsonObj, AtJsonAry, AtDim,
  AtPDim, AtGDim, AtCDim, AtClosure, AtExtDisp, AtGlobalMember, AtCtxDisp, AtNoop, AtFunc, AtClass,
  AtExt, AtEnv, AtClassFactory, At, Prog, Dump,
  Count_
};
constexpr int kWordRows = static_cast<int>(Word::Count_);  // 97

// The handler slot of the row whose key equals `word` (ASCII case ignored);
// the slot of "@" when there is none. Never fails.
const Handler* lookup_handler(iwstring_view word) noexcept;
// The slot of a row by its position. Handlers compare entries against slots
// at nearly every step, so this is an array read once the table is built.
extern const Handler* g_word_slots[kWordRows];
const Handler* word_slot_building(Word row) noexcept;
inline const Handler* word_slot(Word row) noexcept {
  const Handler* slot = g_word_slots[static_cast<int>(row)];
  return slot ? slot : word_slot_building(row);
}
// The key of the first row (in key order) whose slot is `slot`; null when none.
const wchar_t* word_of_handler(const Handler* slot) noexcept;
// The whole table in key order (rows are never added or removed after load).
const NameMap<Handler>& word_table() noexcept;

// ---------------------------------------------------------------------------
// Parsed programs
// ---------------------------------------------------------------------------

// A parsed program unit: the top-level script, a procedure, a closure or a
// class body. Derives from IDispatch only for its reference count.
class CProgram : public IDispatch {
 public:
  // A parser state: gets a token (start, length in characters) and returns
  // where the driver continues.
  using ParseState = const wchar_t* (CProgram::*)(const wchar_t* token, std::size_t length);

  struct Dim {
    uint32_t flags;  // 1 = Private
    uint64_t slot;
    uint64_t line;
  };
  struct Procedure {
    uint32_t flags;  // 1 = Private
    CProgram* program;  // one reference
  };

  // The constructor is the parser: it reads from *cursor with `initial` as
  // the first state and leaves *cursor where reading stopped.
  CProgram(const wchar_t** cursor, ParseState initial, CProgram* parent);
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~CProgram();

  // True when the parse of a top-level program failed (a syntax error).
  bool failed() const noexcept { return state == nullptr; }

  // Debug listing on standard output ("_PROG_"); dump_to appends the same text.
  void dump() const;
  void dump_to(std::string& out) const;

  // Post-parse resolution of "@" entries against the program tree.
  void post_parse();
  void resolve();

  // Parser states.
  const wchar_t* parse_statement(const wchar_t* t, std::size_t n);
  const wchar_t* parse_option(const wchar_t* t, std::size_t n);
  const wchar_t* parse_on(const wchar_t* t, std::size_t n);
  const wchar_t* parse_on_error(const wchar_t* t, std::size_t n);
  const wchar_t* parse_on_error_resume(const wchar_t* t, std::size_t n);
  const wchar_t* parse_on_error_goto(const wchar_t* t, std::size_t n);
  const wchar_t* parse_dim(const wchar_t* t, std::size_t n);
  const wchar_t* parse_public(const wchar_t* t, std::size_t n);
  const wchar_t* parse_private(const wchar_t* t, std::size_t n);
  const wchar_t* parse_dim_bounds(const wchar_t* t, std::size_t n);
  const wchar_t* parse_const_name(const wchar_t* t, std::size_t n);
  const wchar_t* parse_const_value(const wchar_t* t, std::size_t n);
  const wchar_t* parse_statement_end(const wchar_t* t, std::size_t n);
  const wchar_t* parse_redim(const wchar_t* t, std::size_t n);
  const wchar_t* parse_end(const wchar_t* t, std::size_t n);
  const wchar_t* parse_do(const wchar_t* t, std::size_t n);
  const wchar_t* parse_loop(const wchar_t* t, std::size_t n);
  const wchar_t* parse_for(const wchar_t* t, std::size_t n);
  const wchar_t* parse_select(const wchar_t* t, std::size_t n);
  const wchar_t* parse_case(const wchar_t* t, std::size_t n);
  const wchar_t* parse_exit(const wchar_t* t, std::size_t n);
  const wchar_t* parse_property(const wchar_t* t, std::size_t n);
  const wchar_t* parse_procedure(const wchar_t* t, std::size_t n);
  const wchar_t* parse_class(const wchar_t* t, std::size_t n);
  const wchar_t* parse_closure_header(const wchar_t* t, std::size_t n);
  const wchar_t* parse_procedure_name(const wchar_t* t, std::size_t n);
  const wchar_t* parse_parameters(const wchar_t* t, std::size_t n);
  const wchar_t* parse_parameter_default(const wchar_t* t, std::size_t n);
  const wchar_t* parse_class_name(const wchar_t* t, std::size_t n);
  // Entry states of Eval, Execute and ExecuteGlobal (identical behaviour).
  const wchar_t* parse_eval(const wchar_t* t, std::size_t n);
  const wchar_t* parse_execute(const wchar_t* t, std::size_t n);
  const wchar_t* parse_executeglobal(const wchar_t* t, std::size_t n);

  // Fields, in declaration order.
  ParseState state = nullptr;
  iwstring pendingName;
  std::vector<SAFEARRAYBOUND> pendingBounds;
  iwstring pendingConstName;
  bool constSign = true;
  bool paramSign = true;
  bool nextParamByValue = false;  // "ByVal" was read before the next parameter name
  bool optionExplicit = false;
  bool optionJson = false;
  iwstring name;
  std::vector<iwstring> params;
  // Beside `params`: true for a parameter declared ByVal (it receives its own
  // copy of the caller's variable).
  std::vector<bool> byValue;
  bool by_value(std::size_t i) const noexcept { return i < byValue.size() && byValue[i]; }
  NameMap<Dim> dnms;
  std::vector<_variant_t> ddfs;
  NameMap<Procedure> funcs;
  NameMap<Procedure> plets;
  CProgram* defaultMember = nullptr;  // one reference
  NameMap<CProgram*> classes;         // one reference each
  std::vector<CProgram*> closures;    // one reference each
  NameMap<uint64_t> captures;
  std::vector<_variant_t> captureValues;
  std::vector<uint64_t> captureSources;  // slot in the enclosing unit, or capture index | kCaptureOfCapture
  NameMap<_variant_t> cnst;
  NameMap<uint64_t> labels;
  std::vector<CodeEntry> code;
  // What the names asked of objects made from this program (script-class
  // instances) stand for in the program itself, found once for every object:
  // a public member variable's slot, or its public procedures. memberIndex
  // maps a name to its entry of memberNames; names the program does not know
  // are never entered (an object may find them in its global list).
  struct MemberName {
    bool variable;    // a public member variable (slot)
    uint64_t slot;
    CProgram* call;   // not counted: procedures of this program
    CProgram* put;
    const wchar_t* name;  // the key in memberIndex, as first asked
  };
  NameMap<uint32_t> memberIndex;
  std::vector<MemberName> memberNames;
  // The entry of `name` (entered now if the program knows it); npos when none.
  std::size_t member_entry(iwstring_view name);
  // The fused statements of `code`, found by CodeEntry::fused.
  std::vector<FusedStatement> fused;
  // Beside `code`: for each entry and each skip family, the next entry after
  // it that a skip of that family reacts to (code.size() when none), so a
  // skip goes there in one step instead of walking the entries in between.
  std::vector<std::array<uint32_t, kSkipFamilies>> skipTargets;
  // Native code of a pure integer function, compiled after link (null when
  // the function is not one); compiledState tells whether it was tried.
  std::unique_ptr<CompiledFunction> compiled;
  uint8_t compiledState = 0;
  void compile_native();
  CProgram* parent = nullptr;  // not counted
  CProgram* root = nullptr;    // not counted
  uint64_t line = 0;
  uint64_t startLine = 0;
  uint32_t m_ref = 1;

  // Parser bookkeeping beyond the published fields.
  bool syntaxError = false;     // a state rejected the text (as opposed to the end of a nested body)
  bool thenPending = false;     // the last word was "then": the next token decides block or single-line If
  uint32_t openLineIfs = 0;     // single-line Ifs to close at the end of the line
  bool setPending = false;      // inside a Set statement before its "="
  bool dimIsPrivate = false;    // the Dim-like state came from Private
  bool bodyUnit = false;        // a procedure, closure or class body: its End statement ends it
  bool classUnit = false;       // a class body: its own code never runs
  ParseState afterBounds = nullptr;  // the declaration state to return to after array bounds

  static constexpr uint64_t kCaptureOfCapture = 1ull << 63;

 private:
  void run_parser(const wchar_t** cursor);
  const wchar_t* redispatch(const wchar_t* t, std::size_t n);
  void emit(const wchar_t* t, std::size_t n);
  void emit_word(iwstring_view word, const Handler* handler);
  void compose(const wchar_t* t, std::size_t n);
  void compose_as(const wchar_t* t, std::size_t n, const Handler* handler);
  void drop_last();
  bool last_is_separator() const noexcept;
  // True when the statement being parsed begins with the word of row `w`.
  bool statement_starts_with(Word w) const noexcept;
  bool last_is(iwstring_view word) const noexcept;
  void close_single_line_ifs();
  void count_line_feed();
  void declare(const wchar_t* t, std::size_t n, uint32_t flags);
  const wchar_t* declare_list(const wchar_t* t, std::size_t n, uint32_t flags, bool arrays);
  const wchar_t* fail(const wchar_t* t, std::size_t n);
  const wchar_t* start_nested(const wchar_t* t, ParseState initial, CProgram** out);
  void resolve_entries();
  // Finds the statements of `code` that fuse (after names are resolved).
  void compile_fused();
  // Fills `skipTargets`.
  void compile_skips();
  void line_feed_consumed();
  const wchar_t* parse_keyword(const wchar_t* t, std::size_t n, bool* handled);
  const wchar_t* parse_literal(const wchar_t* t, std::size_t n, bool* handled);
  const wchar_t* parse_declaration(const wchar_t* t, std::size_t n, uint32_t flags, bool isPublic);
  void fill_bounds();
  void emit_refused_redim();
  void take_nested(CProgram* nested);
  void release_units() noexcept;
};

// Reads a literal value the way declarations do (numbers with an optional
// fraction, &H/&B, #date#, "string"); returns the end of what it read, or
// null when the token is no literal. `positive` applies to decimal numbers.
const wchar_t* read_declared_literal(const wchar_t* t, std::size_t n, bool positive, VARIANT* out);

// ---------------------------------------------------------------------------
// Interpreter
// ---------------------------------------------------------------------------

// A member handed out by a processor's GetIDsOfNames (DISPID 4 + index).
struct ScriptMember {
  VARIANT* variable = nullptr;
  CProgram* call = nullptr;
  CProgram* put = nullptr;
  IDispatch* object = nullptr;
  DISPID objectDispid = 0;
};

class CProcessor : public IDispatch {
 public:
  using ErrorHandler = bool (CProcessor::*)();
  using Scope = std::vector<_variant_t>;
  using AtDim = NameMap<_variant_t>;
  using WithList = std::vector<_variant_t>;

  explicit CProcessor(std::size_t capacity);
  CProcessor(CProcessor* creator, CProgram* program);  // script-class instances and Eval/Execute children

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~CProcessor();

  void attach(CProgram* program, VBScript* library, NameMap<_variant_t>* items);
  void link(CProgram* program);
  void reset();
  // The end of a run (reset, attach, close): releases what the page's values
  // hold while its variables are still whole, so terminators that read or
  // write them see a complete scope; then the engine's script objects still
  // alive are retired and their members released without running script, so
  // objects that refer to each other are freed too.
  void release_run_values() noexcept;
  // Moves each value of this processor that may run script when released
  // (an object, an array, a reference) out of its place and releases it, one
  // at a time; true when there was one.
  bool release_held_values() noexcept;
  // The engine's own processor lists the script objects made from it.
  void enlist_object(CProcessor* object) noexcept;
  void delist_object(CProcessor* object) noexcept;
  void release_script_objects() noexcept;
  // Makes a script object (an instance, a closure, the object of GetRef) of
  // `program` for `creator`: a shell an earlier object of the same engine left
  // behind is filled when there is one, so an object costs no allocation once
  // the page has made as many before.
  static CProcessor* make_script_object(CProcessor* creator, CProgram* program);
  // The last release of a processor: destroys it, or (a script object dying
  // on its engine's thread) runs what its destruction runs and leaves the
  // emptied shell with the engine.
  static void finish(void* object) noexcept;
  bool keep_as_spare() noexcept;
  HRESULT run();
  void dump();
  // The same listing appended to `out` (UTF-8).
  void dump_to(std::string& out);

  // Runs a script procedure called from outside the script (the host, a
  // component, a member call on an instance): a frame marked as a host call,
  // arguments bound by reference, the run loop until the procedure returns.
  // The result is left on top of `stack`. A failure unwinds every frame and
  // the mode to what they were before the call.
  HRESULT run_procedure(CProgram* procedure, VARIANT* args, UINT count);
  // Runs a procedure for a caller outside the script (Invoke): the result
  // goes to `result`, a failure's number and texts to `excep`.
  HRESULT call_from_outside(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result, EXCEPINFO* excep);
  // Runs Class_Initialize or Class_Terminate (public or private) when the
  // class has it; S_FALSE when it has not.
  HRESULT call_lifecycle(const wchar_t* name, EXCEPINFO* excep);
  // Eval (1), Execute (2), ExecuteGlobal (3) of the processor's IDispatch.
  HRESULT run_text(DISPID which, DISPPARAMS* params, VARIANT* result);
  // A script object may be used only on its engine's thread, while the engine
  // is neither closed nor reset since the object was made.
  bool usable_here() const noexcept;
  // The object as a script object of this engine (an instance of a script
  // class), or null: exact type check, no walk of the class hierarchy.
  static CProcessor* script_object(IDispatch* object) noexcept;
  // GetIDsOfNames for a member name written in the script, answered from the
  // call site's hint when the hint's directory entry holds that name; the
  // hint is refreshed when the object finds the name elsewhere in its class.
  HRESULT member_id(iwstring_view name, const wchar_t* cname, uint32_t* hint, DISPID* id);
  // The id this object hands out for entry `entry` of its class's member
  // directory, handed out now when it never was (ids go in asking order).
  DISPID id_of_entry(std::size_t entry, const CProgram::MemberName& known, Scope& bottom);
  // Clock modes.
  bool clock_(CodeEntry& e);
  bool clock_dispatch(CodeEntry& e);
  bool clock_shortcircuit(CodeEntry& e);
  bool clock_skiptoelse(CodeEntry& e);
  bool clock_skiptoendif(CodeEntry& e);
  bool clock_skiptocase(CodeEntry& e);
  bool clock_skiptoendselect(CodeEntry& e);
  bool clock_skiptoloop(CodeEntry& e);
  bool clock_skiptonext(CodeEntry& e);
  bool clock_skiptocatch(CodeEntry& e);
  bool clock_skiptogoto0(CodeEntry& e);
  bool clock_exit(CodeEntry& e);
  bool clock_throw_unknownname(CodeEntry& e);
  bool clock_throw_object(CodeEntry& e);
  bool clock_throw_nomember(CodeEntry& e);
  bool clock_throw_noobject(CodeEntry& e);
  bool clock_throw_(CodeEntry& e);
  bool clock_throw_invalidcopy(CodeEntry& e);
  bool clock_throw_toomanyarg(CodeEntry& e);
  bool clock_throw_funcnotfound(CodeEntry& e);
  bool clock_throw_cantgotothere(CodeEntry& e);
  bool clock_throw_invalidindex(CodeEntry& e);
  bool clock_throw_unexceptedend(CodeEntry& e);

  // Error handlers (top of `onerr`).
  bool onerr_default();
  bool onerr_resumenext();
  bool onerr_gotocatch();
  // Resume Next after a failed loop condition: leaves the loop.
  bool leave_failed_loop(std::size_t ground);

  // Handlers bound by the word table, in row order.
  bool word_if(CodeEntry& e);
  bool word_statement_end(CodeEntry& e);  // "then", line feed, ":"
  bool word_else(CodeEntry& e);
  bool word_elseif(CodeEntry& e);
  bool word_end_if(CodeEntry& e);
  bool word_select_case(CodeEntry& e);
  bool word_case(CodeEntry& e);
  bool word_case_else(CodeEntry& e);
  bool word_end_select(CodeEntry& e);
  bool word_do(CodeEntry& e);
  bool word_do_while(CodeEntry& e);  // also "while"
  bool word_do_until(CodeEntry& e);
  bool word_loop(CodeEntry& e);  // also "wend"
  bool word_loop_while(CodeEntry& e);
  bool word_loop_until(CodeEntry& e);
  bool word_for_each(CodeEntry& e);
  bool word_in(CodeEntry& e);
  bool word_for(CodeEntry& e);
  bool word_to(CodeEntry& e);
  bool word_step(CodeEntry& e);
  bool word_next(CodeEntry& e);
  bool word_goto(CodeEntry& e);
  bool word_return(CodeEntry& e);
  bool word_exit_function(CodeEntry& e);  // also "exit sub" and "exit property"
  bool word_exit_do(CodeEntry& e);
  bool word_exit_for(CodeEntry& e);
  bool word_with(CodeEntry& e);
  bool word_end_with(CodeEntry& e);
  bool word_assign(CodeEntry& e);        // "=": assignment or equality by position
  bool word_colon_assign(CodeEntry& e);  // ":="
  bool word_plus(CodeEntry& e);
  bool word_minus(CodeEntry& e);
  bool word_power(CodeEntry& e);
  bool word_multiply(CodeEntry& e);
  bool word_divide(CodeEntry& e);
  bool word_int_divide(CodeEntry& e);
  bool word_mod(CodeEntry& e);
  bool word_concat(CodeEntry& e);
  bool word_increment(CodeEntry& e);
  bool word_decrement(CodeEntry& e);
  bool word_less(CodeEntry& e);
  bool word_greater(CodeEntry& e);
  bool word_less_equal(CodeEntry& e);     // also "=<"
  bool word_greater_equal(CodeEntry& e);  // also "=>"
  bool word_not_equal(CodeEntry& e);
  bool word_equal_equal(CodeEntry& e);
  bool word_identical(CodeEntry& e);
  bool word_not_identical(CodeEntry& e);
  bool word_is(CodeEntry& e);
  bool word_not(CodeEntry& e);
  bool word_and(CodeEntry& e);
  bool word_or(CodeEntry& e);
  bool word_xor(CodeEntry& e);
  bool word_dot(CodeEntry& e);
  bool word_null_dot(CodeEntry& e);
  bool word_coalesce(CodeEntry& e);
  bool word_comma(CodeEntry& e);
  bool word_open(CodeEntry& e);
  bool word_close(CodeEntry& e);
  bool word_end_of_code(CodeEntry& e);
  bool word_getref(CodeEntry& e);
  bool word_me(CodeEntry& e);
  bool word_err(CodeEntry& e);
  bool word_new(CodeEntry& e);
  bool word_redim(CodeEntry& e);
  bool word_redim_preserve(CodeEntry& e);
  bool word_on_error_resume_next(CodeEntry& e);
  bool word_on_error_goto_catch(CodeEntry& e);
  bool word_on_error_catch(CodeEntry& e);
  bool word_on_error_goto_0(CodeEntry& e);
  bool name_literal(CodeEntry& e);
  bool name_json_obj(CodeEntry& e);
  bool name_json_ary(CodeEntry& e);
  bool name_dim(CodeEntry& e);
  bool name_pdim(CodeEntry& e);
  bool name_gdim(CodeEntry& e);
  bool name_cdim(CodeEntry& e);
  bool name_closure(CodeEntry& e);
  bool name_extdisp(CodeEntry& e);
  bool name_globalmember(CodeEntry& e);
  bool name_ctxdisp(CodeEntry& e);
  bool name_noop(CodeEntry& e);
  bool name_func(CodeEntry& e);
  bool name_class(CodeEntry& e);
  bool name_ext(CodeEntry& e);
  bool name_env(CodeEntry& e);
  bool name_classfactory(CodeEntry& e);
  bool name_lookup(CodeEntry& e);  // "@": run-time name lookup
  bool debug_prog(CodeEntry& e);   // "_PROG_"
  bool debug_dump(CodeEntry& e);   // "_DUMP_"

  // Runs the fused statement that begins at the entry just read (m_pc is past
  // it): true when it ran whole, false when it declined and nothing changed.
  bool run_fused(const CodeEntry& e);
  // A call of a compiled function run natively; false (nothing changed)
  // when the entries must run it.
  struct NativeRun;
  bool run_native(CProgram* procedure, std::size_t at, std::size_t argc);
  bool native_call(const CProgram& program, const int64_t* args, int64_t* result, NativeRun& run,
                   bool* has_result = nullptr);
  // A member call of a script object's compiled method run natively (the
  // member call's entries at `at`); false (nothing changed) otherwise.
  bool run_native_method(IDispatch* object, DISPID id, std::size_t at, std::size_t count);
  // The compiled method `id` of `object` run natively with whole-number
  // arguments; its result (Empty for a Sub) in `result`. False, with nothing
  // changed, when the member call must run as usual.
  bool native_method(IDispatch* object, DISPID id, const int64_t* args, std::size_t count, VARIANT* result);
  bool fused_method_call(const FusedStatement& f, VARIANT* const* slots);
  // The procedure a method call of `id` runs on this object, or null.
  CProgram* method_of(DISPID id) const noexcept;
  // The variable slot a resolved name (dim, pdim, gdim, cdim) stands for in
  // the running frame; null for a slot out of range.
  VARIANT* variable_slot(NameKind kind, uint64_t slot) noexcept;
  bool push_variable(NameKind kind, const CodeEntry& e);

  // A fatal mode of its own: the run ends with the generic "Runtime error"
  // (a statement that lacks its operands or its block).
  bool clock_throw_runtime(CodeEntry& e);
  // Fatal: the JSON reader refused a literal ("Invalid JSON").
  bool clock_throw_json(CodeEntry& e);
  // True when the activation on top was entered by a call from the host.
  bool activation_is_host_call() const noexcept;

  // Instructions, in table order (slots of the instruction table).
  bool INST_op_copy(VARIANT* e);
  bool INST_op_plus1(VARIANT* e);
  bool INST_op_plus(VARIANT* e);
  bool INST_op_minus1(VARIANT* e);
  bool INST_op_minus(VARIANT* e);
  bool INST_op_hat(VARIANT* e);
  bool INST_op_aster(VARIANT* e);
  bool INST_op_slash(VARIANT* e);
  bool INST_op_backslash(VARIANT* e);
  bool INST_op_mod(VARIANT* e);
  bool INST_op_amp(VARIANT* e);
  // The text the "&" at `at` may append its right operand to in place: a
  // text the expression made, or the variable a statement "V = V & ..."
  // assigns right after this operator. Null when the result must be new.
  VARIANT* append_target(std::size_t at) noexcept;
  bool INST_op_incR(VARIANT* e);
  bool INST_op_incL(VARIANT* e);
  bool INST_op_decR(VARIANT* e);
  bool INST_op_decL(VARIANT* e);
  bool INST_op_lthan(VARIANT* e);
  bool INST_op_gthan(VARIANT* e);
  bool INST_op_lethan(VARIANT* e);
  bool INST_op_gethan(VARIANT* e);
  bool INST_op_neq(VARIANT* e);
  bool INST_op_equal(VARIANT* e);
  bool INST_op_triequal(VARIANT* e);
  bool INST_op_trineq(VARIANT* e);
  bool INST_op_is(VARIANT* e);
  bool INST_op_not(VARIANT* e);
  bool INST_op_and(VARIANT* e);
  bool INST_op_or(VARIANT* e);
  bool INST_op_xor(VARIANT* e);
  bool INST_op_step(VARIANT* e);
  bool INST_op_parenL(VARIANT* e);
  bool INST_op_invoke(VARIANT* e);
  bool INST_op_invoke_put(VARIANT* e);
  bool INST_op_call(VARIANT* e);
  bool INST_op_array(VARIANT* e);
  bool INST_op_array_put(VARIANT* e);
  bool INST_op_getref(VARIANT* e);
  bool INST_stmt_if(VARIANT* e);
  bool INST_stmt_selectcase(VARIANT* e);
  bool INST_stmt_case(VARIANT* e);
  bool INST_stmt_caseelse(VARIANT* e);
  bool INST_stmt_do(VARIANT* e);
  bool INST_stmt_loopwhile(VARIANT* e);
  bool INST_stmt_loopuntil(VARIANT* e);
  bool INST_stmt_foreach(VARIANT* e);
  bool INST_stmt_in(VARIANT* e);
  bool INST_stmt_for(VARIANT* e);
  bool INST_stmt_next(VARIANT* e);
  bool INST_stmt_goto(VARIANT* e);
  bool INST_stmt_return(VARIANT* e);
  bool INST_stmt_with(VARIANT* e);
  bool INST_stmt_new(VARIANT* e);
  bool INST_stmt_redim(VARIANT* e);
  bool INST_stmt_redimpreserve(VARIANT* e);

  // Value-stack helpers shared by the handlers.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static WORD kind_of(const VARIANT& v) noexcept { return v.wReserved1; }
  // One VT_BYREF|VT_VARIANT level followed (a null link stays as it is).
  static VARIANT* follow(VARIANT* v) noexcept {
    return (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) ? v->pvarVal : v;
  }
  // A VT_UNKNOWN used as an object stands for its IDispatch: the stack slot
  // (the value or the variable it refers to, which is left alone) becomes
  // that dispatch, or Empty when the object has none.
  static void unknown_as_object(VARIANT& slot) noexcept;
  // The slot of a pending instruction entry; null for any other entry.
  static const Instruction* inst_of(const VARIANT& v) noexcept {
    return v.wReserved1 == VTX_INST ? static_cast<const Instruction*>(v.byref) : nullptr;
  }
  static bool is_inst(const VARIANT& v, Inst i) noexcept { return inst_of(v) == inst_slot(i); }
  // The argument list of a pending member access, call or array read, in the
  // third reserved word of its entry: none (named without parentheses), opened
  // by a "(", or closed by its ")" right before an "=" that assigns to it.
  enum ArgumentList : WORD { kNoArgumentList = 0, kArgumentListOpen = 1, kArgumentListBeforeAssign = 2 };
  static void set_argument_list(VARIANT& v, ArgumentList state) noexcept { v.wReserved3 = state; }
  static bool argument_list_is(const VARIANT& v, ArgumentList state) noexcept { return v.wReserved3 == state; }
  std::size_t index_of(const VARIANT* e) const noexcept {
    return static_cast<std::size_t>(static_cast<const _variant_t*>(e) - stack.data());
  }
  void push_value(VARIANT& v);        // moves v onto the stack (v left empty)
  void push_copy(const VARIANT& v);   // VariantCopy onto the stack, kind VTX_NONE
  void push_marker(WORD kind, uint64_t value);
  void push_inst(Inst i);
  // The shared step of Case and Case Else.
  bool case_clause(Inst test);
  // Moves the top values of the stack into Invoke arguments (reversed).
  void take_arguments(VARIANT* args, std::size_t count);
  void push_ref(VARIANT* slot);       // reference to a slot, or a copy of a slot holding a reference
  void pop_to(std::size_t size);      // clears and removes entries above `size`
  // Index of the nearest VTX_GROUND at or below `from` (npos when none).
  std::size_t ground_at_or_below(std::size_t from) const noexcept;
  std::size_t nearest_ground() const noexcept;
  // Index of the nearest pending instruction above the nearest ground (npos when none).
  std::size_t nearest_pending() const noexcept;
  int pending_count() const noexcept;
  bool run_inst(std::size_t index);
  // Applies pending instructions binding at least as tightly as `priority`;
  // false when one of them failed (it has set an error mode).
  bool reduce(int priority);
  // True when the running word directly follows "(" or ",": it begins an
  // argument, so nothing pending may run for it.
  bool starts_argument() const noexcept;
  // Runs a pending member access that sits on top of the stack; false when
  // it failed (it has set an error mode on the running entry).
  bool complete_member_access();
  // True when the pending call at `at` is the callee of a call statement.
  bool is_call_statement_callee(std::size_t at) const noexcept;
  // The words "+" and "-".
  bool sign_word(bool minus);
  // A procedure named without parentheses inside an expression is called
  // before the operator word applies: the word runs again when it returns.
  bool call_pending_procedure();
  // The word of the entry before the running one, and of the next one.
  const CodeEntry* previous_entry() const noexcept;
  const CodeEntry* next_entry() const noexcept;
  bool previous_is(Word w) const noexcept;
  bool next_is(Word w) const noexcept;
  // Sets an error mode, steps back onto the running entry and returns false
  // (for instructions: the statement end stops and the mode runs next).
  bool fail(Handler mode) noexcept;
  // The same for word handlers: returns true so that the mode runs at once on
  // the same entry (and the run reports that entry's line).
  bool stop(Handler mode) noexcept {
    fail(mode);
    return true;
  }
  // True for the ground of a run or of a procedure activation (never a block's).
  bool is_frame_ground(std::size_t i) const noexcept {
    return i == 0 || stack[i - 1].wReserved1 == VTX_PCFORRETURN;
  }
  // Pops the activation on top of every frame stack (errors climbing to a handler).
  void pop_activation();
  // The frames of a new activation of `procedure` (slots, names, With list,
  // error handler, objects); its slot frame, with room for the return slot and
  // every parameter. pop_frames takes the top activation's frames away.
  Scope& push_frames(CProgram* procedure);
  void pop_frames();
  // The current With object (Empty when none).
  VARIANT& with_object();
  // Calls a member of an object the way every script call does; the status
  // lands in the Err object. Swaps the library's current processor around
  // calls into the library.
  HRESULT call_member(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  // A failed call's status and the callee's description of it become the
  // Err record's (the description is taken over and `described` emptied).
  void record_failure(HRESULT hr, EXCEPINFO& described) noexcept;
  // An operand that is an object stands for its default value: the stack
  // entry `i` (a value, or a reference whose variable is left alone) becomes
  // that value, once. An object without a default value stays as it is.
  // False, with the object's error in Err and the error mode set, when the
  // default-value call failed.
  bool operand_value(std::size_t i) {
    return !may_have_default_value(*follow(&stack[i])) || resolve_object_operand(i);
  }
  bool resolve_object_operand(std::size_t i);
  // Finds a variable created by name, creating it when asked. The engine's
  // global map comes first, so class methods see page variables made
  // without Dim.
  VARIANT* named_variable(iwstring_view name, bool create);
  // Sets the capacity of every bounded stack to n (8n values) and seeds the
  // bottom elements; used by every constructor. The engine's own processor
  // takes the storage at once; script objects take it when they first run.
  void reserve_stacks(std::size_t n, bool now);
  // Binds a new or reused script object to its engine and program (what the
  // object constructor does after the stacks are reserved).
  void bind_object(CProcessor* creator, CProgram* program);
  // A script object takes the storage of its stacks before it runs, and once
  // they are back at their bottom gives it back to its engine until it runs
  // again (both on the engine's thread).
  void activate_stacks();
  void rest_stacks() noexcept;
  // True when the run must stop because the engine was interrupted.
  bool interrupted() const noexcept { return m_interrupt && m_interrupt->load(std::memory_order_relaxed) != 0; }
  // A skip mode of `family` that stays in its mode goes on to the next entry
  // it reacts to (with the fast paths on; one entry at a time otherwise).
  void skip_ahead(SkipFamily family) noexcept;
  // The variable a fused statement's name entry stands for in the running
  // frame; null when the entries might do anything else with it.
  VARIANT* fused_variable(NameKind kind, const CodeEntry& e);
  // Finds a fused statement's storage: slots[0] the target (or null), slots[1 + k]
  // the value step k reads (a literal's own value); false when one is missing.
  bool fused_bind(const FusedStatement& f, VARIANT** slots);
  // Runs an Append, Assign or If whose storage is found.
  bool run_bound(const FusedStatement& f, VARIANT* const* slots);
  bool fused_append(const FusedStatement& f, VARIANT* const* slots);
  bool fused_assign(const FusedStatement& f, VARIANT* const* slots);
  bool fused_if(const FusedStatement& f, VARIANT* const* slots);
  // The value of a fused expression; false when it cannot be computed here.
  bool fused_evaluate(const FusedStatement& f, VARIANT* const* slots, int64_t* value, const VARIANT** single);
  // What Next reads of its For frame, and where the body begins.
  struct ForFrame {
    VARIANT* variable;
    const VARIANT* limit;
    const VARIANT* step;
    uint64_t body;
  };
  bool fused_next(const FusedStatement& f);
  bool fused_count(const ForFrame& frame);
  bool fused_loop(const CodeEntry& next_entry);
  bool fused_plain_body(uint64_t next_at);

  // Fields, in declaration order.
  // Script objects (instances, closures, Eval/Execute children) hold one
  // reference to the engine's processor, so the engine outlives them. Declared
  // first so that it is released last, after everything else of the object.
  struct EngineHold {
    CProcessor* engine = nullptr;  // null in the engine's own processor
    ~EngineHold() {
      if (engine) engine->Release();
    }
  } m_engine;
  // In the engine's own processor: moved on by every reset and close of the
  // engine, and the thread that drives it. A script object compares them with
  // what they were when it was made (usable_here).
  std::atomic<uint64_t> m_engineGeneration{0};
  std::atomic<std::thread::id> m_engineThread{std::this_thread::get_id()};
  uint64_t m_generation = 0;
  CProcessor* m_parent = nullptr;
  NameMap<_variant_t>* m_items = nullptr;
  std::vector<std::wstring> m_gmitems;
  VBScript* m_lib = nullptr;
  CProgram* m_p0 = nullptr;
  CProgram* m_pp = nullptr;
  uint64_t m_pc = 0;
  // The bounded stacks. The frame stacks keep their bottom element inside the
  // processor while it is at rest; the value stack has none.
  // Popped frames and With lists stay built as spares (their vectors keep
  // their capacity), so a call takes no heap memory once its depth was reached.
  struct EmptyVector {
    template <class V>
    static void empty(V& v) noexcept {
      v.clear();
    }
  };
  using ScopeStack = BoundedStack<Scope, true, EmptyVector>;
  using AtDimStack = BoundedStack<AtDim, true>;
  using WithStack = BoundedStack<WithList, true, EmptyVector>;
  using HandlerStack = BoundedStack<ErrorHandler, true>;
  using ValueStack = BoundedStack<_variant_t, false>;
  ScopeStack scope;
  AtDimStack atdim;
  WithStack with;
  HandlerStack onerr;
  std::vector<std::vector<IDispatch*>> m_ctx;
  ValueStack stack;
  std::vector<_variant_t> cdim;
  Scope* pgdim = nullptr;
  AtDim* pgadim = nullptr;
  Handler m_mode = &CProcessor::clock_;
  int32_t m_isclass = 0;
  Error* m_err = nullptr;
  std::atomic<int32_t> m_ref{1};
  struct DispidTable {
    SmallVector<ScriptMember, 4> members;
    // Names answered by objects of the global list (and, in the engine's own
    // processor, every name).
    NameMap<DISPID> ids;
    // In a script object: the id handed out for each entry of its program's
    // member directory (CProgram::memberNames), 0 while none was.
    SmallVector<DISPID, 4> byEntry;
    // The name asked last, as first written (a key of `ids` or of the
    // directory, which never move), and its id: a call site that calls the
    // same member again is answered without a lookup.
    const wchar_t* lastName = nullptr;
    DISPID lastId = 0;
    void clear() noexcept {
      members.clear();
      ids.clear();
      byEntry.clear();
      lastName = nullptr;
    }
  } m_dispids;

  // The engine's interrupt flag: every processor of one engine points at the
  // flag of the engine's own processor; set from another thread, read at each step.
  std::atomic<int32_t> m_interruptFlag{0};
  std::atomic<int32_t>* m_interrupt = &m_interruptFlag;
  // Fused statements may run (the switch as it was when this processor was made).
  bool m_fastPaths = fast_paths::enabled();
  // Script objects: listed with the engine (below). Held next to the flag
  // above, where they take no room of their own.
  bool m_listed = false;
  // Made by make_script_object: its shell may be kept for the next object.
  bool m_reusable = false;
  std::atomic_flag m_objectsLock;
  // Fused steps run so far (tests check that a fast path was taken).
  uint64_t m_nativeCalls = 0;  // calls run as native code (tests read it)
  uint64_t m_fusedSteps = 0;
  uint64_t m_inPlaceAppends = 0;  // "&" steps that appended in place
  uint64_t m_reusedObjects = 0;   // script objects made in a kept shell
  // Skip-mode steps that jumped over entries (the same, for the skip tables).
  uint64_t m_skipJumps = 0;
  // The capacity the stacks were reserved with (instances reserve the same).
  std::size_t m_capacity = 0;
  // In the engine's own processor: the blocks of script objects at rest,
  // kept for the next one that runs.
  struct StackBlocks {
    ScopeStack::Block scope;
    AtDimStack::Block atdim;
    WithStack::Block with;
    HandlerStack::Block onerr;
    ValueStack::Block values;
  };
  std::vector<StackBlocks> m_restingBlocks;
  // In the engine's own processor: emptied shells of script objects, filled
  // again by make_script_object (they hold no reference to anything).
  std::vector<CProcessor*> m_spareObjects;
  static void free_blocks(const StackBlocks& blocks) noexcept;
  // In the engine's own processor: the script objects made from it that are
  // still alive, linked through their m_prevObject/m_nextObject, under
  // m_objectsLock, because the last release of an object may come on another
  // thread.
  CProcessor* m_objects = nullptr;
  // In a script object: its neighbours in that list while m_listed.
  CProcessor* m_prevObject = nullptr;
  CProcessor* m_nextObject = nullptr;
};

// The value-stack helpers below run at nearly every step: inline, and with
// no VariantInit/VariantClear call for what owns nothing.

inline void CProcessor::push_value(VARIANT& v) {
  // A full stack throws here before anything moves.
  VARIANT& top = stack.emplace_back();
  std::memcpy(&top, &v, sizeof(VARIANT));
  v.vt = VT_EMPTY;
}

inline void CProcessor::push_marker(WORD kind, uint64_t value) {
  VARIANT& v = stack.emplace_back();
  v.wReserved1 = kind;
  v.ullVal = value;
}

inline void CProcessor::push_inst(Inst i) {
  VARIANT& v = stack.emplace_back();
  v.wReserved1 = VTX_INST;
  v.byref = const_cast<Instruction*>(inst_slot(i));
}

inline void CProcessor::push_ref(VARIANT* slot) {
  VARIANT& v = stack.emplace_back();
  if (slot->vt & VT_BYREF) {
    std::memcpy(&v, slot, sizeof(VARIANT));
  } else {
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = slot;
  }
  v.wReserved1 = VTX_NONE;
}

inline void CProcessor::pop_to(std::size_t size) {
  while (stack.size() > size) stack.pop_back();
}

inline std::size_t CProcessor::nearest_pending() const noexcept {
  for (std::size_t i = stack.size(); i-- > 0;) {
    WORD k = stack[i].wReserved1;
    if (k == VTX_GROUND) return npos;
    if (k == VTX_INST) return i;
  }
  return npos;
}

inline bool CProcessor::run_inst(std::size_t index) {
  VARIANT& entry = stack[index];
  return (this->*(*inst_of(entry)))(&entry);
}

inline const CodeEntry* CProcessor::previous_entry() const noexcept {
  if (!m_pp || m_pc < 2 || m_pc - 2 >= m_pp->code.size()) return nullptr;
  return &m_pp->code[m_pc - 2];
}

inline const CodeEntry* CProcessor::next_entry() const noexcept {
  if (!m_pp || m_pc >= m_pp->code.size()) return nullptr;
  return &m_pp->code[m_pc];
}

inline bool CProcessor::previous_is(Word w) const noexcept {
  const CodeEntry* e = previous_entry();
  return e && e->handler == word_slot(w);
}

inline bool CProcessor::next_is(Word w) const noexcept {
  const CodeEntry* e = next_entry();
  return e && e->handler == word_slot(w);
}

// True for a value that owns nothing and refers to nothing (no text, object,
// array, record or reference): a copy of it is a copy of its bytes.
// Values whose release runs no script (no object, no array of objects).
inline bool releases_plainly(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// Types whose text "&" makes without running anything that can fail.
inline bool joins_plainly(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_BSTR:
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_R8:
    case VT_DATE:
      return true;
    default:
      return false;
  }
}

inline bool owns_nothing(const VARIANT& v) noexcept { return variant_owns_nothing(v) && !(v.vt & VT_BYREF); }

inline VARIANT* CProcessor::variable_slot(NameKind kind, uint64_t slot) noexcept {
  switch (kind) {
    case NameKind::Dim: {
      Scope& frame = scope.back();
      return slot < frame.size() ? &frame[slot] : nullptr;
    }
    case NameKind::PDim: {
      // A page-level procedure reaches the page's variables through the engine's
      // global scope, whichever processor runs it (a class method, an Eval child):
      // the first scope of that processor holds its own members.
      bool page_level = m_pp && m_pp->parent && m_pp->parent == m_pp->root;
      Scope* frame = (page_level || scope.front().empty()) ? pgdim : &scope.front();
      return frame && slot < frame->size() ? &(*frame)[slot] : nullptr;
    }
    case NameKind::GDim:
      // Globals are reached through the engine's global scope.
      return pgdim && slot < pgdim->size() ? &(*pgdim)[slot] : nullptr;
    case NameKind::CDim:
      return slot < cdim.size() ? &cdim[slot] : nullptr;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// The Err object
// ---------------------------------------------------------------------------

// An EXCEPINFO record with an IDispatch face. The interpreter passes the
// EXCEPINFO base to callees and pushes the IDispatch base onto the stack.
class Error : public EXCEPINFO, public IDispatch {
 public:
  Error();
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~Error();

  EXCEPINFO* info() noexcept { return this; }
  IDispatch* dispatch() noexcept { return this; }
  // Sets number, source "Quonce" and text unless a number is already set.
  void describe(WORD number, const wchar_t* text);
  // Replaces source and description (the previous strings freed).
  void set_texts(const wchar_t* source, const wchar_t* description);
  // Back to the state of a new Err object.
  void clear_all() noexcept;

  int32_t m_ref = 1;
  HRESULT m_hr = E_FAIL;  // status of the interpreter's last member call or arithmetic
  UINT m_argErr = 0;
};

// ---------------------------------------------------------------------------
// The built-in library
// ---------------------------------------------------------------------------

// A built-in function: called with every argument of VBScript::Invoke. The
// script's arguments stand in params->rgvarg in reverse order.
using Builtin = HRESULT (*)(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excep, UINT* argErr);

constexpr int kBuiltinIds = 137;          // the empty name, 48 constants, 88 functions
constexpr int kFirstBuiltinFunction = 49;  // ids 1..48 are constants
constexpr DISPID kDispidCurrentProcessor = -100;

// The name table: built-in name -> id (the empty name is id 0).
const NameMap<DISPID>& builtin_ids() noexcept;
// The constant of an id (VT_ERROR for id 0 and the functions).
const VARIANT& builtin_constant(DISPID id);
// The function of an id; null for a constant and for a function not written
// yet (which answers E_NOTIMPL). Table in builtin_table.cpp.
Builtin builtin_function(DISPID id) noexcept;
// Eval, Execute and ExecuteGlobal (ids 134 to 136): the text goes back to the
// processor the library works for.
HRESULT builtin_eval(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                     VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT builtin_execute(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT builtin_executeglobal(VBScript& lib, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO* excep, UINT* argErr);

class VBScript : public IDispatch {
 public:
  VBScript();
  VBScript(const VBScript&) = delete;
  VBScript& operator=(const VBScript&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~VBScript();

  // Next number of the generator in [0, 1) (53 bits).
  double draw();

  int32_t m_ref = 1;
  std::mt19937_64 m_random;
  double m_lastRandom = 0;
  IDispatch* m_engine = nullptr;  // not counted: the processor the built-ins address
};

// ---------------------------------------------------------------------------
// Support objects
// ---------------------------------------------------------------------------

// Forwards every IDispatch call to a target it does not hold.
class WeakDispatch : public IDispatch {
 public:
  explicit WeakDispatch(IDispatch* target) noexcept : m_target(target) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~WeakDispatch() = default;

  int32_t m_ref = 1;
  IDispatch* m_target;
};

// The static object that "?." puts in place of a missing object: every name
// is DISPID 0 and every call answers Empty.
IDispatch* null_object() noexcept;

// For Each over a variant array: holds the array's data lock while it lives.
class SafeArrayEnum : public IEnumVARIANT {
 public:
  explicit SafeArrayEnum(SAFEARRAY* array) noexcept;
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** ppEnum) override;
  virtual ~SafeArrayEnum();

  int32_t m_ref = 1;
  SAFEARRAY* m_array;
  uint32_t m_pos = 0;
  void* m_data = nullptr;
  bool m_owned = false;  // a temporary array (For Each x In Array(...)): destroyed with the walker
};

// A VT_BOOL is true only when it is -1; other types are converted to VT_BOOL
// first (a failed conversion throws _com_error with its HRESULT).
bool condition_is_true(const VARIANT& v);

// The comparison that "=", "<" and their kin make, and Case too: a number
// written in the program makes both sides doubles, a text written in the
// program makes both texts; otherwise the values compare as they are (one
// further reference followed). `answer` is VarCmp's; `converted` tells that
// conversions were made, `conversion` the first that failed (S_OK when none).
struct WrittenComparison {
  bool converted = false;
  HRESULT conversion = S_OK;
  HRESULT answer = E_FAIL;
};
WrittenComparison compare_as_written(VARIANT* left, VARIANT* right);
