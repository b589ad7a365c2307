// The program record: its construction and teardown.
#include "engine/front/program.h"

// Every dispatch entry point returns E_NOTIMPL, so QueryInterface hands out no interface and
// holders reach the unit only through AddRef and Release.
HRESULT CProgram::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
HRESULT CProgram::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CProgram::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CProgram::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CProgram::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

CProgram::CProgram(CProgram* parent_) {
  // A nested unit inherits both options from its parent, and a top-level unit keeps their false
  // defaults.
  if (parent_) {
    optionExplicit = parent_->optionExplicit;
    optionJson = parent_->optionJson;
  }
  // The five predefined constants. "true" has every value bit set, not only
  // the 16 of a VARIANT_BOOL.
  const struct {
    const wchar_t* name;
    VARTYPE vt;
    long long bits;
  } predefined[] = {{L"true", VT_BOOL, -1},
                    {L"false", VT_BOOL, 0},
                    {L"empty", VT_EMPTY, 0},
                    {L"null", VT_NULL, 0},
                    {L"nothing", VT_DISPATCH, 0}};
  for (const auto& d : predefined) {
    // Writing llVal sets all 64 value bits, so for "true" the -1 also leaves boolVal at 0xFFFF,
    // which is VARIANT_TRUE.
    VARIANT& v = constants[iwstring(d.name)];
    v.vt = d.vt;
    v.llVal = d.bits;
  }
  parent = parent_;
  // Every unit in a tree shares one root: a nested unit takes its parent's root, and a top-level
  // unit is its own.
  root = parent_ ? parent_->root : this;
  // A nested unit starts counting at the parent's current parse line and shares the parent's
  // textSerial, so its lines stay in the enclosing text.
  line = startLine = parent_ ? parent_->line : 0;
  textSerial = parent_ ? parent_->textSerial : serial;
}

CProgram::~CProgram() {
  code.clear();
  labels.clear();
  constants.clear();
  captureSources.clear();
  captureValues.clear();
  captures.clear();
  // The child units are released last, after the unit's own tables are emptied.
  release_units();
}

// Drops the single reference held for each closure, class, default member and procedure, then
// empties each container and nulls defaultMember, so a repeated call releases nothing twice.
void CProgram::release_units() noexcept {
  for (CProgram* c : closures) c->Release();
  closures.clear();
  for (auto& [n, c] : classes) c->Release();
  classes.clear();
  if (defaultMember) defaultMember->Release();
  defaultMember = nullptr;
  for (auto& [n, p] : propertyLets) p.program->Release();
  propertyLets.clear();
  for (auto& [n, p] : procedures) p.program->Release();
  procedures.clear();
}
