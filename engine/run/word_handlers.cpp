// What each word does when it runs: the handler the run loop calls for an
// entry, by its word. Rows that run the same way share a handler.
#include "engine/run/word_handlers.h"

#include "engine/run/processor.h"

namespace {

// Builds the table at compile time, one slot per Word row, indexed by the enum's value. `t{}`
// starts every slot null, so a row that no line below assigns stays null and fails the check
// further down. The order of assignments does not matter, but a second assignment to the same row
// silently replaces the first.
constexpr std::array<Handler, kWordRows> handlers() {
  std::array<Handler, kWordRows> t{};
  t[static_cast<std::size_t>(Word::If)] = &CProcessor::word_if;
  // Then runs the same handler as NewLine and Colon below, so reaching the end of an If condition
  // is handled exactly as reaching the end of a statement.
  t[static_cast<std::size_t>(Word::Then)] = &CProcessor::word_statement_end;
  t[static_cast<std::size_t>(Word::Else)] = &CProcessor::word_else;
  t[static_cast<std::size_t>(Word::ElseIf)] = &CProcessor::word_elseif;
  t[static_cast<std::size_t>(Word::EndIf)] = &CProcessor::word_end_if;
  t[static_cast<std::size_t>(Word::SelectCase)] = &CProcessor::word_select_case;
  t[static_cast<std::size_t>(Word::Case)] = &CProcessor::word_case;
  t[static_cast<std::size_t>(Word::CaseElse)] = &CProcessor::word_case_else;
  t[static_cast<std::size_t>(Word::EndSelect)] = &CProcessor::word_end_select;
  t[static_cast<std::size_t>(Word::Do)] = &CProcessor::word_do;
  t[static_cast<std::size_t>(Word::DoWhile)] = &CProcessor::word_do_while;
  // While runs as Do While and, two lines down, Wend runs as Loop, so a While...Wend block takes
  // the Do While...Loop path.
  t[static_cast<std::size_t>(Word::While)] = &CProcessor::word_do_while;
  t[static_cast<std::size_t>(Word::DoUntil)] = &CProcessor::word_do_until;
  t[static_cast<std::size_t>(Word::Loop)] = &CProcessor::word_loop;
  t[static_cast<std::size_t>(Word::Wend)] = &CProcessor::word_loop;
  t[static_cast<std::size_t>(Word::LoopWhile)] = &CProcessor::word_loop_while;
  t[static_cast<std::size_t>(Word::LoopUntil)] = &CProcessor::word_loop_until;
  t[static_cast<std::size_t>(Word::ForEach)] = &CProcessor::word_for_each;
  t[static_cast<std::size_t>(Word::In)] = &CProcessor::word_in;
  t[static_cast<std::size_t>(Word::For)] = &CProcessor::word_for;
  t[static_cast<std::size_t>(Word::To)] = &CProcessor::word_to;
  t[static_cast<std::size_t>(Word::Step)] = &CProcessor::word_step;
  t[static_cast<std::size_t>(Word::Next)] = &CProcessor::word_next;
  t[static_cast<std::size_t>(Word::GoTo)] = &CProcessor::word_goto;
  t[static_cast<std::size_t>(Word::Return)] = &CProcessor::word_return;
  t[static_cast<std::size_t>(Word::ExitFunction)] = &CProcessor::word_exit_function;
  // Exit Sub and Exit Function share one handler, so the two leave a procedure in the same way.
  t[static_cast<std::size_t>(Word::ExitSub)] = &CProcessor::word_exit_function;
  t[static_cast<std::size_t>(Word::ExitDo)] = &CProcessor::word_exit_do;
  t[static_cast<std::size_t>(Word::ExitFor)] = &CProcessor::word_exit_for;
  t[static_cast<std::size_t>(Word::With)] = &CProcessor::word_with;
  t[static_cast<std::size_t>(Word::EndWith)] = &CProcessor::word_end_with;
  // "=" and ":=" stay on separate handlers, unlike the paired rows around them, so each can treat
  // its statement differently.
  t[static_cast<std::size_t>(Word::Assign)] = &CProcessor::word_assign;
  t[static_cast<std::size_t>(Word::ColonAssign)] = &CProcessor::word_colon_assign;
  t[static_cast<std::size_t>(Word::Plus)] = &CProcessor::word_plus;
  t[static_cast<std::size_t>(Word::Minus)] = &CProcessor::word_minus;
  t[static_cast<std::size_t>(Word::Power)] = &CProcessor::word_power;
  t[static_cast<std::size_t>(Word::Multiply)] = &CProcessor::word_multiply;
  t[static_cast<std::size_t>(Word::Divide)] = &CProcessor::word_divide;
  t[static_cast<std::size_t>(Word::IntDivide)] = &CProcessor::word_int_divide;
  t[static_cast<std::size_t>(Word::Mod)] = &CProcessor::word_mod;
  t[static_cast<std::size_t>(Word::Concat)] = &CProcessor::word_concat;
  t[static_cast<std::size_t>(Word::Increment)] = &CProcessor::word_increment;
  t[static_cast<std::size_t>(Word::Decrement)] = &CProcessor::word_decrement;
  t[static_cast<std::size_t>(Word::Less)] = &CProcessor::word_less;
  t[static_cast<std::size_t>(Word::Greater)] = &CProcessor::word_greater;
  t[static_cast<std::size_t>(Word::LessEqual)] = &CProcessor::word_less_equal;
  // The reversed spellings (EqualLess, EqualGreater) share the handler of their usual form, so
  // "=<" compares exactly like "<=", and "=>" like ">=".
  t[static_cast<std::size_t>(Word::EqualLess)] = &CProcessor::word_less_equal;
  t[static_cast<std::size_t>(Word::GreaterEqual)] = &CProcessor::word_greater_equal;
  t[static_cast<std::size_t>(Word::EqualGreater)] = &CProcessor::word_greater_equal;
  t[static_cast<std::size_t>(Word::NotEqual)] = &CProcessor::word_not_equal;
  t[static_cast<std::size_t>(Word::EqualEqual)] = &CProcessor::word_equal_equal;
  t[static_cast<std::size_t>(Word::Identical)] = &CProcessor::word_identical;
  t[static_cast<std::size_t>(Word::NotIdentical)] = &CProcessor::word_not_identical;
  t[static_cast<std::size_t>(Word::Is)] = &CProcessor::word_is;
  t[static_cast<std::size_t>(Word::Not)] = &CProcessor::word_not;
  t[static_cast<std::size_t>(Word::And)] = &CProcessor::word_and;
  t[static_cast<std::size_t>(Word::Or)] = &CProcessor::word_or;
  t[static_cast<std::size_t>(Word::Xor)] = &CProcessor::word_xor;
  t[static_cast<std::size_t>(Word::Eqv)] = &CProcessor::word_eqv;
  t[static_cast<std::size_t>(Word::Imp)] = &CProcessor::word_imp;
  // NewLine and Colon both end a statement, so "a = 1 : b = 2" runs as two lines would.
  t[static_cast<std::size_t>(Word::NewLine)] = &CProcessor::word_statement_end;
  t[static_cast<std::size_t>(Word::Colon)] = &CProcessor::word_statement_end;
  t[static_cast<std::size_t>(Word::Dot)] = &CProcessor::word_dot;
  t[static_cast<std::size_t>(Word::NullDot)] = &CProcessor::word_null_dot;
  t[static_cast<std::size_t>(Word::Coalesce)] = &CProcessor::word_coalesce;
  t[static_cast<std::size_t>(Word::Comma)] = &CProcessor::word_comma;
  t[static_cast<std::size_t>(Word::Open)] = &CProcessor::word_open;
  t[static_cast<std::size_t>(Word::Close)] = &CProcessor::word_close;
  t[static_cast<std::size_t>(Word::EndOfCode)] = &CProcessor::word_end_of_code;
  t[static_cast<std::size_t>(Word::GetRef)] = &CProcessor::word_getref;
  t[static_cast<std::size_t>(Word::Me)] = &CProcessor::word_me;
  t[static_cast<std::size_t>(Word::Err)] = &CProcessor::word_err;
  t[static_cast<std::size_t>(Word::New)] = &CProcessor::word_new;
  t[static_cast<std::size_t>(Word::ReDim)] = &CProcessor::word_redim;
  t[static_cast<std::size_t>(Word::ReDimPreserve)] = &CProcessor::word_redim_preserve;
  t[static_cast<std::size_t>(Word::OnErrorResumeNext)] = &CProcessor::word_on_error_resume_next;
  t[static_cast<std::size_t>(Word::OnErrorGotoCatch)] = &CProcessor::word_on_error_goto_catch;
  t[static_cast<std::size_t>(Word::OnErrorCatch)] = &CProcessor::word_on_error_catch;
  t[static_cast<std::size_t>(Word::OnErrorGoto0)] = &CProcessor::word_on_error_goto_0;
  // From here to AtOwnMember the rows are resolved-name tags rather than written words; each runs
  // a name_ member of the interpreter instead of a word_ one.
  t[static_cast<std::size_t>(Word::AtLiteral)] = &CProcessor::name_literal;
  t[static_cast<std::size_t>(Word::AtJsonObj)] = &CProcessor::name_json_obj;
  t[static_cast<std::size_t>(Word::AtJsonAry)] = &CProcessor::name_json_ary;
  t[static_cast<std::size_t>(Word::AtDim)] = &CProcessor::name_dim;
  t[static_cast<std::size_t>(Word::AtPDim)] = &CProcessor::name_pdim;
  t[static_cast<std::size_t>(Word::AtGDim)] = &CProcessor::name_gdim;
  t[static_cast<std::size_t>(Word::AtCDim)] = &CProcessor::name_cdim;
  t[static_cast<std::size_t>(Word::AtClosure)] = &CProcessor::name_closure;
  t[static_cast<std::size_t>(Word::AtExtDisp)] = &CProcessor::name_extdisp;
  t[static_cast<std::size_t>(Word::AtGlobalMember)] = &CProcessor::name_globalmember;
  t[static_cast<std::size_t>(Word::AtCtxDisp)] = &CProcessor::name_ctxdisp;
  // AtNoop and Stop (below) share name_noop.
  t[static_cast<std::size_t>(Word::AtNoop)] = &CProcessor::name_noop;
  t[static_cast<std::size_t>(Word::AtFunc)] = &CProcessor::name_func;
  t[static_cast<std::size_t>(Word::AtClass)] = &CProcessor::name_class;
  t[static_cast<std::size_t>(Word::AtExt)] = &CProcessor::name_ext;
  t[static_cast<std::size_t>(Word::AtEnv)] = &CProcessor::name_env;
  t[static_cast<std::size_t>(Word::AtClassFactory)] = &CProcessor::name_classfactory;
  t[static_cast<std::size_t>(Word::AtOwnMember)] = &CProcessor::name_own_member;
  // The bare At row runs name_lookup.
  t[static_cast<std::size_t>(Word::At)] = &CProcessor::name_lookup;
  // Prog and Dump run the interpreter's debug members.
  t[static_cast<std::size_t>(Word::Prog)] = &CProcessor::debug_prog;
  t[static_cast<std::size_t>(Word::Dump)] = &CProcessor::debug_dump;
  // A statement that does nothing: pages written for a debugger keep running.
  t[static_cast<std::size_t>(Word::Stop)] = &CProcessor::name_noop;
  // Returned by value, so each call to handlers() yields a fresh copy of the table. That lets the
  // check below call it again during constant evaluation.
  return t;
}

// Walks every one of the kWordRows slots during compilation. If a Word row is added without a
// matching assignment above, its slot is still null and this returns false.
constexpr bool every_word_has_a_handler() {
  for (Handler h : handlers())
    if (h == nullptr) return false;
  // Reached only when no slot is null.
  return true;
}
// Turns a missing handler into a build failure rather than a null member-pointer call at run time.
static_assert(every_word_has_a_handler());

}  // namespace

// The initialiser is a constant expression, so this global is constant-initialised. handler_of is
// therefore usable even from other files' static initialisers, whatever order those run in.
const std::array<Handler, kWordRows> g_word_handlers = handlers();
