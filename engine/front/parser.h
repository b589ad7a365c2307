// The parser: turns script text into a program unit. A parser object lives
// only while its unit is read; what it keeps between tokens (the current
// state, pending names and bounds, open single-line Ifs...) never stays on
// the program that runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/front/program.h"

// How a text starts: a page script, or the text of Eval, Execute or
// ExecuteGlobal (a unit with a result variable, run without Option Explicit).
enum class ParseEntry : uint8_t { Script, Eval, Execute, ExecuteGlobal };

// Parses the text at *cursor as a unit inside `parent` (null: a top-level
// script, resolved at once; otherwise the caller resolves it) and leaves
// *cursor where reading stopped. Returns a new program holding one
// reference; failed() tells whether the text was refused, `line` and
// `syntaxErrorDetail` say where and why.
CProgram* parse_program(const wchar_t** cursor, ParseEntry entry = ParseEntry::Script, CProgram* parent = nullptr);

// Reads one unit. Procedures, closures and classes met inside it are read by
// parser objects of their own, from the same cursor.
class CParser {
public:
  // A parser state: gets a token (start, length in characters) and returns
  // where the driver continues.
  using State = const wchar_t* (CParser::*)(const wchar_t* token, std::size_t length);

  // Reads into `unit` from *cursor, with `initial` as the first state,
  // counting lines from `line`.
  static void read(CProgram& unit, const wchar_t** cursor, State initial, uint64_t line);

private:
  friend CProgram* parse_program(const wchar_t** cursor, ParseEntry entry, CProgram* parent);
  CParser(CProgram& unit, State initial, uint64_t line);
  void run(const wchar_t** cursor);
  void finish();

  // States.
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
  // Entry state of Eval, Execute and ExecuteGlobal.
  const wchar_t* parse_eval(const wchar_t* t, std::size_t n);

  // Steps the states share.
  const wchar_t* redispatch(const wchar_t* t, std::size_t n);
  void emit(const wchar_t* t, std::size_t n);
  void emit_word(iwstring_view word, Word row);
  void compose(const wchar_t* t, std::size_t n);
  void compose_as(const wchar_t* t, std::size_t n, Word row);
  void drop_last();
  bool last_is_separator() const noexcept;
  // True when the statement being parsed begins with the word of row `w`.
  bool statement_starts_with(Word w) const noexcept;
  bool last_is(iwstring_view word) const noexcept;
  void close_single_line_ifs();
  // Whether the open Case list ends before this token (a statement follows
  // it on the same line without a colon); keeps the list's nesting count.
  bool case_list_ends_before(const wchar_t* t, std::size_t n) noexcept;
  void count_line_feed();
  void line_feed_consumed();
  void declare(const wchar_t* t, std::size_t n, uint32_t flags);
  const wchar_t* fail(const wchar_t* t, std::size_t n);
  // fail() for a #...# literal that is no date, naming it.
  const wchar_t* fail_date_literal(const wchar_t* t, std::size_t n);
  // Reads a procedure, closure or class from `t` into a new unit (*out, one
  // reference); returns where the outer parse goes on.
  const wchar_t* start_nested(const wchar_t* t, State initial, CProgram** out);
  void take_nested(const CProgram* nested);
  const wchar_t* parse_keyword(const wchar_t* t, std::size_t n, bool* handled);
  const wchar_t* parse_literal(const wchar_t* t, std::size_t n, bool* handled);
  const wchar_t* parse_declaration(const wchar_t* t, std::size_t n, uint32_t flags, bool isPublic);
  void fill_bounds();
  void emit_redim(const SAFEARRAYBOUND* bounds, std::size_t count);
  // Call statements without Call whose one argument is in parentheses
  // (`AddOne (v)`): the argument is wrapped in a group of its own, which
  // passes it by value (parser_arguments.cpp).
  void group_lone_arguments();

  CProgram& unit;                // the unit being read
  std::vector<CodeEntry>& code;  // unit.code, which nearly every step touches
  State state = nullptr;         // null once the unit ends or the text is refused
  uint64_t line = 0;             // 0-based line of the token being read
  iwstring pendingName;          // the name a declaration last declared
  std::vector<SAFEARRAYBOUND> pendingBounds;
  iwstring pendingConstName;
  bool constSign = true;          // sign read before a Const value
  bool paramSign = true;          // sign read before a parameter default
  bool nextParamByValue = false;  // "ByVal" was read before the next parameter name
  bool thenPending = false;       // the last word was "then": the next token decides block or single-line If
  uint32_t openLineIfs = 0;       // single-line Ifs to close at the end of the line
  bool setPending = false;        // inside a Set statement before its "="
  bool bodyUnit = false;          // a procedure, closure or class body: its End statement ends it
  State afterBounds = nullptr;    // the declaration state to return to after array bounds
  bool caseListOpen = false;      // inside the value list of a Case (not Case Else), before its statement
  uint32_t caseListParens = 0;    // parentheses open inside that list
  // Where statements that began with the word Call (which is dropped) start in `code`.
  std::vector<std::size_t> callStatements;
};
