// The command and template cycle of a page controller and the way it finds
// and calls the script functions that handle its events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/plix/script_lookup.h"
#include "kel.h"

namespace plix {

// A script member found by name. Clearing releases the script.
struct ScriptMemberRef {
  IDispatch* script = nullptr;
  DISPID id = -1;
  VARIANT result;

  ScriptMemberRef() { VariantInit(&result); }
  ~ScriptMemberRef() { clear(); }
  ScriptMemberRef(const ScriptMemberRef&) = delete;
  ScriptMemberRef& operator=(const ScriptMemberRef&) = delete;
  void clear();
};

// The scripts given to AddScript, in the order added, one reference each.
class ScriptList {
public:
  ScriptList() = default;
  ~ScriptList() { clear(); }
  ScriptList(const ScriptList&) = delete;
  ScriptList& operator=(const ScriptList&) = delete;
  void add(IDispatch* script);
  void clear();
  bool empty() const { return items_.empty(); }
  IDispatch* last() const { return items_.empty() ? nullptr : items_.back(); }
  const ScriptItems& items() const { return items_; }

private:
  ScriptItems items_;
};

// Asks the scripts from the last added to the first; the first that knows
// the name wins. When none does, the failure of the first added decides
// (DISP_E_UNKNOWNNAME when there are no scripts).
HRESULT FindScriptMember(const ScriptList& scripts, const wchar_t* name, ScriptMemberRef& ref);

// Assigns the value to the member as a script variable.
HRESULT AssignScriptMember(ScriptMemberRef& ref, VARIANT* value);

// Calls a member as a method with two arguments in script order: the owner
// (no reference added) and the second value.
HRESULT call_script_method(IDispatch* script, DISPID id, IDispatch* owner, VARIANT* second, VARIANT* result);

// Only a Boolean other than True refuses; any other answer, none included, agrees.
inline bool answer_is_yes(const VARIANT& result) { return result.vt != VT_BOOL || result.boolVal == -1; }

// The cycle. The steps share one flag: for the fixed events it says that the
// cycle goes on, for RunCommand and RunDraw that the step was handled.
class CPlixConcept {
public:
  CPlixConcept() = default;
  virtual ~CPlixConcept() = default;
  CPlixConcept(const CPlixConcept&) = delete;
  CPlixConcept& operator=(const CPlixConcept&) = delete;

  HRESULT RunProcessCycle();

  virtual HRESULT StartProcess(uint8_t* flag);
  virtual HRESULT EndProcess(uint8_t* flag);
  virtual HRESULT StartCommand(uint8_t* flag);
  virtual HRESULT RunCommand(uint8_t* flag);
  virtual HRESULT EndCommand(uint8_t* flag);
  virtual HRESULT StartDraw(uint8_t* flag);
  virtual HRESULT RunDraw(uint8_t* flag);
  virtual HRESULT EndDraw(uint8_t* flag);

  // Fixed events: no handler means go on. Named events: no handler means
  // not handled.
  HRESULT FireFixedEvent(const std::wstring& name, uint8_t* flag);
  HRESULT FireNamedEvent(const std::wstring& name, uint8_t* flag);

  // Finds the handler and calls it with the owner and an empty value;
  // `found` tells whether one exists, `yes` its answer.
  HRESULT FireEventHandler(const std::wstring& name, bool& found, bool& yes);

protected:
  ScriptList scripts;
  IDispatch* owner = nullptr;  // the containing controller, not counted
  std::wstring Command;
  std::wstring Template;
  std::wstring command_prefix = L"OnCommand_";
  std::wstring template_prefix = L"OnTemplate_";
};

}  // namespace plix
