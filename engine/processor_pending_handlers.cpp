// Interpreter handlers whose bodies are not written yet. Each one raises
// E_NOTIMPL, which the run loop reports as "Not implemented". A handler leaves
// this file when its real body is written elsewhere.
#include "engine/quonce.h"

#define PENDING(name) \
  bool CProcessor::name(CodeEntry&) { throw _com_error(E_NOTIMPL); }
#define PENDING_INST(name) \
  bool CProcessor::name(VARIANT*) { throw _com_error(E_NOTIMPL); }

PENDING(word_getref)
PENDING(word_me)
PENDING(word_new)
PENDING(word_redim)
PENDING(word_redim_preserve)
PENDING(word_on_error_resume_next)
PENDING(word_on_error_goto_catch)
PENDING(word_on_error_catch)
PENDING(word_on_error_goto_0)
PENDING(name_closure)
PENDING(name_func)
PENDING(name_class)
PENDING(name_classfactory)

PENDING_INST(INST_op_call)
PENDING_INST(INST_op_getref)
PENDING_INST(INST_stmt_new)
PENDING_INST(INST_stmt_redim)
PENDING_INST(INST_stmt_redimpreserve)

bool CProcessor::onerr_resumenext() { throw _com_error(E_NOTIMPL); }
bool CProcessor::onerr_gotocatch() { throw _com_error(E_NOTIMPL); }

// The processor's own IDispatch members.
HRESULT CProcessor::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
HRESULT CProcessor::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}
