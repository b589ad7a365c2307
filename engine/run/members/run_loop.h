// CProcessor members defined in run_loop.cpp: the run loop: the plain clock mode, the end of code, the throw modes
// and the default error handler. A part of the class body: processor.h includes it inside CProcessor.

// run's two kinds, apart: only an activation ends a call from outside
// right after its last statement, and the plain run's loop keeps its
// registers for that.
template <bool kActivation>
HRESULT run_as();
// What a run that did not end plainly leaves (its Err object) and returns;
// `threw`: a step threw `thrown`, which no handler took. Out of the run
// loop's frame.
[[gnu::noinline]] HRESULT end_of_failed_run(bool activation, bool threw, HRESULT thrown);
// The plain end of a call from outside right after a statement of
// `program` (its `count` entries at `code`), when the loop's next turn
// would read the end of code: what that turn would do (true); false, with
// nothing changed, otherwise.
bool ends_after_statement(const CProgram* program, const CodeEntry* code, std::size_t count,
                          const std::atomic<int32_t>* interrupt);
// A status `hr` thrown by a step of the run: unless it is one that ends any
// run (out of memory, out of stack), Err takes it and the object throw mode
// takes over on the failing entry (true).
bool trap_thrown(HRESULT hr) noexcept;
// Clock modes: the plain one, the end of a run and the throw modes.
bool clock_(CodeEntry& e);
bool clock_exit(CodeEntry& e);
bool clock_throw_unknownname(CodeEntry& e);
bool clock_throw_object(CodeEntry& e);
bool clock_throw_nested(CodeEntry& e);
bool clock_throw_nested_full(CodeEntry& e);
bool clock_throw_nomember(CodeEntry& e);
bool clock_throw_noobject(CodeEntry& e);
bool clock_throw_(CodeEntry& e);
bool clock_throw_invalidcopy(CodeEntry& e);
bool clock_throw_toomanyarg(CodeEntry& e);
bool clock_throw_funcnotfound(CodeEntry& e);
bool clock_throw_cantgotothere(CodeEntry& e);
bool clock_throw_unexceptedend(CodeEntry& e);
// A fatal mode of its own: the run ends with the generic "Runtime error"
// (a statement that lacks its operands or its block).
bool clock_throw_runtime(CodeEntry& e);
// Fatal: the JSON reader refused a literal ("Invalid JSON").
bool clock_throw_json(CodeEntry& e);
// Raises the engine's own error `error` (a status the throw modes name: a
// type mismatch, a subscript out of range, ...) on the running entry, as
// fail does with clock_throw_: On Error traps it.
bool raise(HRESULT error) noexcept;
// The same for a word handler, as stop is to fail.
bool stop_with(HRESULT error) noexcept {
  raise(error);
  return true;
}
// The default error handler (top of `onerr`).
bool onerr_default();
// The handler on top of `onerr`.
bool run_error_handler();
// True when the activation on top was entered by a call from the host.
bool activation_is_host_call() const noexcept;
// The line a failed run names: `own` (its failing entry's), unless the
// failure came out of a script procedure run apart (a class member,
// Class_Initialize) at a line of the same text, which is kept. Marks the
// record with the text the line counts in.
DWORD line_of_failure(DWORD own, bool from_callee) noexcept;
// Notes where a hard interrupt (the script timeout, a stop) found the run:
// the entry it would have run next, once per run (m_stopLine).
void note_stop_line() noexcept;
