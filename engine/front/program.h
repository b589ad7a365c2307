// A parsed program unit (CProgram): the code list, names, procedures and
// classes the parser (parser.h) fills and the interpreter runs.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/front/code_entry.h"
#include "engine/plan/compiled_functions.h"
#include "engine/plan/fused_statements.h"
#include "engine/base/name_map.h"
#include "engine/front/word_table.h"
#include "kel.h"

// A parsed program unit: the top-level script, a procedure, a closure or a
// class body. Derives from IDispatch only for its reference count.
class CProgram final : public IDispatch {
public:
  struct Dim {
    uint32_t flags;  // 1 = Private
    uint64_t slot;
    uint64_t line;
  };
  struct Procedure {
    uint32_t flags;     // 1 = Private
    CProgram* program;  // one reference
  };

  // An empty unit inside `parent` (null: a top-level text) that knows the
  // predefined constants; the parser (parse_program) fills it.
  explicit CProgram(CProgram* parent);
  CProgram(const CProgram&) = delete;
  CProgram& operator=(const CProgram&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  // Inline, and the class final: every call and return counts its program.
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~CProgram();

  // True when the parser refused the text (a syntax error).
  bool failed() const noexcept { return syntaxError; }

  // Debug listing on standard output ("_PROG_"); dump_to appends the same text.
  void dump() const;
  void dump_to(std::string& out) const;

  // Post-parse resolution of "@" entries against the program tree.
  void post_parse();
  void resolve();

  // Fields, in declaration order.
  bool optionExplicit = false;
  bool optionJson = false;
  iwstring name;
  std::vector<iwstring> parameters;
  // Beside `parameters`: true for a parameter declared ByVal (it receives its own
  // copy of the caller's variable).
  std::vector<bool> byValue;
  bool by_value(std::size_t i) const noexcept { return i < byValue.size() && byValue[i]; }
  // The unit's own variables (Dim, Public, Private, parameters, and the
  // result of a function or an Eval text under the empty name), each with
  // its frame slot.
  NameMap<Dim> variables;
  // By slot: the value a frame's slot starts with (Empty, a Dim'd array, a
  // parameter's default, VT_ERROR for a parameter without one).
  std::vector<_variant_t> initialValues;
  // Functions, Subs and Property Gets; beside them the Property Let and
  // Property Set procedures, which put a value.
  NameMap<Procedure> procedures;
  NameMap<Procedure> propertyLets;
  CProgram* defaultMember = nullptr;  // one reference
  NameMap<CProgram*> classes;         // one reference each
  std::vector<CProgram*> closures;    // one reference each
  NameMap<uint64_t> captures;
  std::vector<_variant_t> captureValues;
  std::vector<uint64_t> captureSources;  // slot in the enclosing unit, or capture index | kCaptureOfCapture
  NameMap<_variant_t> constants;         // Const names and the five predefined ones
  NameMap<uint64_t> labels;              // label name -> where it stands in `code`
  std::vector<CodeEntry> code;
  // What the names asked of objects made from this program (script-class
  // instances) stand for in the program itself, found once for every object:
  // a public member variable's slot, or its public procedures. memberIndex
  // maps a name to its entry of memberNames; names the program does not know
  // are never entered (an object may find them in its global list).
  struct MemberName {
    bool variable;  // a public member variable (slot)
    uint64_t slot;
    CProgram* call;  // not counted: procedures of this program
    CProgram* put;
    const wchar_t* name;  // the key in memberIndex, as first asked
  };
  NameMap<uint32_t> memberIndex;
  std::vector<MemberName> memberNames;
  // Tells programs apart for as long as the process runs: a program made
  // later never has the number of one freed before it, even at its address.
  const uint64_t serial = next_serial();
  static uint64_t next_serial() noexcept {
    static std::atomic<uint64_t> made{0};
    return made.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  // The entry of `member` (entered now if the program knows it); npos when none.
  std::size_t member_entry(iwstring_view member);
  // Class_Initialize (false) or Class_Terminate (true), public or private;
  // null when the unit has none. Found once per set of procedures, not once
  // per object made or destroyed, and answered inline once found.
  CProgram* lifecycle_procedure(bool terminate) {
    if (lifecycleFor != procedures.size() + 1) find_lifecycle();
    return lifecycle[terminate ? 1 : 0];
  }
  void find_lifecycle();
  CProgram* lifecycle[2] = {nullptr, nullptr};
  std::size_t lifecycleFor = 0;  // procedures.size() + 1 when `lifecycle` was found
  // Where an activation starts (CProcessor::body_start), found at the first
  // call; ~0 until then.
  uint64_t bodyStart = ~uint64_t{0};
  // Its fused statement's number when its body is one computed assignment
  // of its result that a call may make without a run (getter_statement),
  // 0 when it is not; ~0 until the first call asks.
  uint32_t getterStatement = ~uint32_t{0};
  // The pieces of that statement's chain of "&" when each is a text, a
  // variable, a text member's result or FormatNumber (getter_pieces);
  // getterPiecesState: 0 until asked, 1 when they are, 2 when not.
  std::vector<GetterPiece> getterPieces;
  uint8_t getterPiecesState = 0;
  // The fused statements of `code`, found by CodeEntry::fused.
  std::vector<FusedStatement> fused;
  // Beside `code`: for each entry and each skip family, the next entry after
  // it that a skip of that family reacts to (code.size() when none), so a
  // skip goes there in one step instead of walking the entries in between.
  std::vector<std::array<uint32_t, kSkipFamilies>> skipTargets;
  // Sets every entry's EntryFact bits from the words around it; run after
  // resolution and again after the link step, which rewrites words.
  void mark_entry_facts() noexcept;
  // True when the name at entry `i` opens a call statement: it stands first
  // in its statement and what follows is nothing or an argument, not "=",
  // ":=", ".", "(" or an operator that takes it as its left operand.
  bool call_statement_at(std::size_t i) const noexcept;
  // Native code of a pure integer function, compiled after link (null when
  // the function is not one); compiledState tells whether it was tried.
  std::unique_ptr<CompiledFunction> compiled;
  uint8_t compiledState = 0;
  // Calls left that go to the entries without trying the native code, set
  // when a call's native code gave up on a value (kNativeSkips): a global
  // that holds a fraction would make every call try, give up, then run.
  uint8_t nativeSkips = 0;
  static constexpr uint8_t kNativeSkips = 64;
  // A unit one of whose procedures (a class's methods) got native code: a
  // member call of a class without any looks for none.
  bool compiledMethods = false;
  void compile_native();
  CProgram* parent = nullptr;  // not counted
  CProgram* root = nullptr;    // not counted
  // The line (0-based) where the parse of this unit stopped: its end, or
  // where the text was refused; and the line it started on.
  uint64_t line = 0;
  uint64_t startLine = 0;
  // The program whose text `line` counts in, by its serial: its own for a
  // text parsed whole (a page, an Eval or Execute text), the enclosing one's
  // for a procedure or class written inside it.
  uint64_t textSerial = 0;
  uint32_t m_ref = 1;

  // What the parse reports.
  bool syntaxError = false;        // the parser refused the text
  std::wstring syntaxErrorDetail;  // what was refused, for the error's description (empty: nothing to add)
  bool classUnit = false;          // a class body: its own code never runs

  static constexpr uint64_t kCaptureOfCapture = 1ull << 63;

private:
  void resolve_entries();
  // Finds the statements of `code` that fuse (after names are resolved).
  void compile_fused();
  // Fills `skipTargets`.
  void compile_skips();
  void release_units() noexcept;
};

// Reads a literal value the way declarations do (numbers with an optional
// fraction and exponent, &H/&B, #date#, "string"); returns the end of what it
// read, or null when the token is no literal. `positive` applies to decimal
// numbers. A number that cannot be read (an exponent without digits, a value
// beyond the double range) sets *malformed: a syntax error. A #...# that does
// not read as a date leaves VT_ERROR (see is_unread_date_literal): the caller
// refuses the text.
const wchar_t* read_declared_literal(const wchar_t* t, std::size_t n, bool positive, VARIANT* out, bool* malformed);
inline bool is_unread_date_literal(const VARIANT& v) noexcept { return v.vt == VT_ERROR; }
