// Eval, Execute and ExecuteGlobal: script text parsed at run time into a
// child program and run on a child processor that sees the caller's variables
// through captured links.
#include <cstring>

#include "engine/run/err_object.h"
#include "engine/front/parser.h"
#include "engine/run/processor.h"

namespace {

constexpr DISPID kEval = 1;
constexpr DISPID kExecuteGlobal = 3;

// The text argument, references followed (at most 16 levels).
const VARIANT* text_argument(DISPPARAMS* params) {
  if (!params || params->cArgs < 1 || !params->rgvarg) return nullptr;
  const VARIANT* v = &params->rgvarg[params->cArgs - 1];
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

}  // namespace

HRESULT CProcessor::run_text(DISPID which, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  if (!params || params->cArgs < 1) return DISP_E_BADPARAMCOUNT;
  const VARIANT* arg = text_argument(params);
  if (!arg || arg->vt != VT_BSTR) return E_INVALIDARG;

  CProcessor* root = m_run.m_engine.engine ? m_run.m_engine.engine : this;
  bool global = which == kExecuteGlobal;
  CProcessor* creator = global ? root : this;

  std::wstring text(arg->bstrVal ? arg->bstrVal : L"", kel::text_length(arg->bstrVal));
  ParseEntry entry = ParseEntry::Execute;
  if (which == kEval) {
    text = L"(" + text + L")";
    entry = ParseEntry::Eval;
  } else if (global) {
    entry = ParseEntry::ExecuteGlobal;
  }

  CProgram* parent = global ? root->m_run.m_p0 : m_run.m_pp;
  const wchar_t* cursor = text.c_str();
  CProgram* program = parse_program(&cursor, entry, parent);
  if (program->failed()) {
    program->Release();
    return E_INVALIDARG;
  }
  program->resolve();

  CProcessor* child = nullptr;
  try {
    child = new CProcessor(creator, program);
  } catch (...) {
    program->Release();
    throw;
  }
  program->Release();  // the child holds it now
  struct Owner {
    CProcessor* p;
    ~Owner() {
      if (p) p->Release();
    }
  } owner{child};

  child->m_run.m_parent = creator;
  child->link(program);

  // Each capture becomes a link to the creator's variable; links never chain.
  Scope& frame = global ? *root->m_run.pgdim : m_run.scope.back();
  child->m_run.cdim.resize(program->captureSources.size());
  for (std::size_t i = 0; i < program->captureSources.size(); ++i) {
    uint64_t source = program->captureSources[i];
    VARIANT* variable = nullptr;
    if (source & CProgram::kCaptureOfCapture) {
      uint64_t index = source & ~CProgram::kCaptureOfCapture;
      if (index < creator->m_run.cdim.size()) variable = &creator->m_run.cdim[index];
    } else if (source < frame.size()) {
      variable = &frame[source];
    }
    if (!variable) return E_FAIL;
    _variant_t& slot = child->m_run.cdim[i];
    slot.Clear();
    slot.vt = VT_BYREF | VT_VARIANT;
    slot.pvarVal = (variable->vt == (VT_BYREF | VT_VARIANT)) ? variable->pvarVal : variable;
    slot.wReserved1 = VTX_NONE;
  }

  // The text's top level reads and makes its names where it was called:
  // ExecuteGlobal in the page's map, Eval and Execute in the caller's
  // activation (a text's text in the scope its own text ran in). Procedures
  // the text defines keep names of their own, on the child.
  if (global) {
    child->m_run.m_textOwner = root;
    child->m_run.m_textActivation = 1;
  } else if (m_run.m_textOwner && m_run.scope.size() == 1) {
    child->m_run.m_textOwner = m_run.m_textOwner;
    child->m_run.m_textActivation = m_run.m_textActivation;
  } else {
    child->m_run.m_textOwner = this;
    child->m_run.m_textActivation = m_run.scope.size();
  }
  HRESULT hr = child->run();
  // What stays of the child (its procedures, its Dim'd variables) never runs
  // its top level again.
  child->m_run.m_textOwner = nullptr;
  if (FAILED(hr)) {
    // The caller learns what the text did wrong, its error's number
    // included: in the record of the call, or else in its Err (which the
    // child shares: the run has one).
    EXCEPINFO* to = excep ? excep : (m_run.m_err ? m_run.m_err->info() : nullptr);
    if (to && child->m_run.m_err && to != child->m_run.m_err->info()) {
      ExcepinfoClear(to);
      ExcepinfoCopy(to, child->m_run.m_err->info());
    }
    return hr;
  }

  if (which == kEval) {
    if (child->m_run.stack.empty()) return E_FAIL;
    VARIANT& top = child->m_run.stack.back();
    if (result) {
      VariantClear(result);
      if (top.vt == (VT_BYREF | VT_VARIANT)) {
        hr = top.pvarVal ? VariantCopy(result, top.pvarVal) : S_OK;
      } else {
        std::memcpy(result, &top, sizeof(VARIANT));
        top.vt = VT_EMPTY;
      }
      result->wReserved1 = VTX_NONE;
    }
    return hr;
  }

  // Execute keeps the child in the current procedure's lookup list,
  // ExecuteGlobal in the engine's global one.
  if (global) root->m_run.m_bottomLists = true;
  auto& list = global ? root->m_run.m_ctx.front() : lookups_to_fill();
  list.push_back(child);
  ++root->m_run.m_namesMade;
  owner.p = nullptr;
  return hr;
}
