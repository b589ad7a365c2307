// CProcessor members defined in compiled_functions.cpp: compiled functions and methods run as native code, and plain
// built-ins called in place. A part of the class body: processor.h includes it inside CProcessor.

// A call of a compiled function run natively; false (nothing changed)
// when the entries must run it.
bool run_native(CProgram* procedure, std::size_t at, std::size_t argc);
// After a native call of `procedure` gave up: remembers why (ProgramPlan::nativeSkips); false.
static bool native_refused(CProgram& procedure, const NativeRun& run) noexcept;
bool native_call(const CProgram& program, const int64_t* args, int64_t* result, NativeRun& run,
                 bool* has_result = nullptr);
// A member call of a script object's compiled method run natively (the
// member call's entries at `at`); false (nothing changed) otherwise.
bool run_native_method(CProcessor* instance, DISPID id, std::size_t at, std::size_t count);
[[gnu::noinline]] bool run_compiled_method(CProcessor* instance, const CProgram& procedure, std::size_t at,
                                           std::size_t count);
// The compiled method `procedure` of the script object `instance` run
// natively with whole-number arguments; its result (Empty for a Sub) in
// `result`. False, with nothing changed, when the member call must run as usual.
bool native_method(CProcessor* instance, const CProgram& procedure, const int64_t* args, std::size_t count,
                   VARIANT* result);
bool fused_method_call(const FusedStatement& f, VARIANT* const* slots);
// "X = F(a, b ...)" of a script function with native code, run natively;
// false (nothing changed) when the entries must run it.
bool fused_procedure_call(const FusedStatement& f, VARIANT* const* slots);
// Whether built-in call statement `f` calls a script function whose native
// code is not tried for now (ProgramPlan::nativeSkips): it is not bound then.
bool skips_native(const FusedStatement& f) const noexcept;
// A For loop at its Next (a fused Next statement) whose body is only whole-number assignments
// ("X = a op b op ..."): its rounds run here over the variables' slots until
// the loop ends or a statement would do anything else. False, with nothing
// changed, when the body does not qualify; the fused runner then takes it.
bool integer_rounds(const CodeEntry& next_entry);
