/*
 * Implements the composite IDispatch behind the intrinsic objects. The names Request to
 * Application resolve to fixed DISPIDs 1 to 5 held in slots, and any other name is resolved
 * against the ordered child list and given a merged DISPID from 0x20000 up. Every IDispatch call
 * passes through com_guard and the run check before it reaches the virtual members, which derived
 * classes may replace. GetIDsOfNames fills two mirrored maps that Invoke later reads to route a
 * merged DISPID to its child and that child's DISPID; an unmapped DISPID is offered to each child
 * in turn. A DISPID_VALUE read with arguments is treated as a lookup by name.
 */
#include "objects/composite_dispatch.h"

#include <string>
#include <utility>

#include "objects/dispatch_toolkit.h"
#include "objects/type_cast.h"
#include "runtime/probe_log.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Request to Application map to 1 to 5, the range is_intrinsic_dispid tests and slots_ is indexed
// by (DISPID 1 is slots_[0]).
constexpr DispatchName kIntrinsicNames[] = {
    {"Request", CompositeDispatch::kRequest},         {"Response", CompositeDispatch::kResponse},
    {"Server", CompositeDispatch::kServer},           {"Session", CompositeDispatch::kSession},
    {"Application", CompositeDispatch::kApplication},
};

bool is_intrinsic_dispid(DISPID id) {
  // Because the range 1-5 is contiguous, slots_[id - 1] can be indexed without further checks.
  return id >= CompositeDispatch::kRequest && id <= CompositeDispatch::kApplication;
}

// Used only in probe lines, where a null DISPPARAMS counts as no arguments.
UINT count_of(const DISPPARAMS* params) { return params ? params->cArgs : 0; }

// An empty weak pointer, as opposed to one whose object has gone.
bool is_empty_token(const std::weak_ptr<int>& token) {
  std::weak_ptr<int> empty;
  // If neither pointer orders before a default-constructed one, the token never pointed at
  // anything. A token whose run has ended still has a control block, so it is not empty. This
  // keeps an expired run failing, while a never-given token checks only the thread.
  return !token.owner_before(empty) && !empty.owner_before(token);
}

}  // namespace

void RunBinding::bind(const std::weak_ptr<int>& token) noexcept {
  token_ = token;
  has_token_ = !is_empty_token(token);
  // The bound thread is whichever thread calls bind; usable() compares against it later.
  thread_ = std::this_thread::get_id();
  state_ = State::bound;
}

void RunBinding::unbind() noexcept {
  // With the token dropped and the state set to unbound, usable() answers false until the next
  // bind.
  token_.reset();
  has_token_ = false;
  state_ = State::unbound;
}

CompositeDispatch::CompositeDispatch(const std::weak_ptr<int>& run_token) {
  merged_dispids_.max_load_factor(1.0f);
  merged_by_member_.max_load_factor(1.0f);
  // The object is bound to the constructing thread; an empty token binds it to that thread alone.
  binding_.bind(run_token);
}

CompositeDispatch::CompositeDispatch(FreeOfRun) {
  merged_dispids_.max_load_factor(1.0f);
  merged_by_member_.max_load_factor(1.0f);
  // A free object answers on any thread and needs no token.
  binding_.make_free();
}

CompositeDispatch::~CompositeDispatch() {
  // Slots and children each hold one reference. spare_children_ holds only storage, so it is not
  // walked.
  for (IDispatch*& slot : slots_) {
    if (IDispatch* p = std::exchange(slot, nullptr)) p->Release();
  }
  std::vector<IDispatch*> old;
  // The list is swapped out first, so it is already empty while the children's Release calls run.
  old.swap(children_);
  for (IDispatch* child : old) child->Release();
}

HRESULT CompositeDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // QueryInterface is not run-checked, so references can still be taken and dropped after the run
  // ends.
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CompositeDispatch::AddRef() { return static_cast<ULONG>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }

ULONG CompositeDispatch::Release() {
  uint64_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
  return static_cast<ULONG>(before - 1);
}

HRESULT CompositeDispatch::GetTypeInfoCount(UINT* pctinfo) {
  // An unusable run answers E_UNEXPECTED before the overridable member is reached.
  return com_guard([&] { return FAILED(check_run()) ? E_UNEXPECTED : type_info_count(pctinfo); });
}

HRESULT CompositeDispatch::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  return com_guard([&] { return FAILED(check_run()) ? E_UNEXPECTED : type_info(iTInfo, lcid, ppTInfo); });
}

HRESULT CompositeDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                         DISPID* rgDispId) {
  return com_guard(
      [&] { return FAILED(check_run()) ? E_UNEXPECTED : ids_of_names(riid, rgszNames, cNames, lcid, rgDispId); });
}

HRESULT CompositeDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                  VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  // invoke_checked does the run check, so Invoke adds only the exception guard.
  return com_guard([&] {
    return invoke_checked(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  });
}

HRESULT CompositeDispatch::type_info_count(UINT* count) { return no_type_info_count(count); }

HRESULT CompositeDispatch::type_info(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

void CompositeDispatch::set_intrinsic(DISPID slot, IDispatch* object) {
  if (!is_intrinsic_dispid(slot)) return;
  // A DISPID outside 1-5 is ignored. The new object gains its reference before the old one loses
  // its own, so setting a slot to the object already in it does not free that object along the
  // way.
  if (object) object->AddRef();
  if (IDispatch* old = std::exchange(slots_[slot - 1], object)) old->Release();
}

IDispatch* CompositeDispatch::intrinsic(DISPID slot) const {
  // Returns a borrowed pointer with no reference added: null for a DISPID outside 1-5 or for an
  // empty slot.
  return is_intrinsic_dispid(slot) ? slots_[slot - 1] : nullptr;
}

void CompositeDispatch::clear_merged() {
  merged_dispids_.clear();
  merged_by_member_.clear();
  // The counter restarts at 0x20000, so DISPIDs handed out before this call may be handed out
  // again for other members.
  next_merged_dispid_ = kFirstMergedDispid;
}

void CompositeDispatch::reset_children(IDispatch* child) {
  clear_merged();
  // Every run empties the list and puts the page's object in again: the two
  // lists trade storage instead of one being made per run. The old children
  // are released last, once this list is whole again.
  std::vector<IDispatch*> old;
  old.swap(children_);
  if (child) {
    children_.swap(spare_children_);
    children_.clear();
    children_.reserve(1);
    child->AddRef();
    children_.push_back(child);
  }
  for (IDispatch* c : old) c->Release();
  // The spare takes the old list's buffer, cleared, whenever that buffer is larger than the
  // spare's, so the next run can reuse it.
  if (old.capacity() > spare_children_.capacity()) {
    old.clear();
    spare_children_.swap(old);
  }
}

void CompositeDispatch::append_child(IDispatch* child) {
  if (!child) return;
  // A linear scan keeps each child once. Order matters, because name lookup and invoke_merged try
  // children first to last.
  for (IDispatch* c : children_) {
    if (c == child) return;
  }
  children_.push_back(child);
  child->AddRef();
}

HRESULT CompositeDispatch::merged_id_of_name(REFIID riid, LPOLESTR name, LCID lcid, DISPID* id) {
  if (children_.empty()) return DISP_E_UNKNOWNNAME;
  HRESULT hr = DISP_E_UNKNOWNNAME;
  IDispatch* winner = nullptr;
  DISPID child_id = DISPID_UNKNOWN;
  // The first child in list order that knows the name wins. If none does, hr holds the last
  // child's failure.
  for (IDispatch* child : children_) {
    DISPID asked = DISPID_UNKNOWN;
    LPOLESTR one[1] = {name};
    hr = child->GetIDsOfNames(riid, one, 1, lcid, &asked);
    if (SUCCEEDED(hr)) {
      winner = child;
      child_id = asked;
      break;
    }
  }
  if (!winner) return hr;
  ChildMember member{winner, child_id};
  // A pair already mapped keeps its DISPID, so asking again for the same name returns the same
  // number.
  auto known = merged_by_member_.find(member);
  if (known != merged_by_member_.end()) {
    *id = known->second;
    return S_OK;
  }
  DISPID merged = next_merged_dispid_;
  // Both maps are written before the counter moves. If the second insert throws, the first is
  // undone so the maps stay mirror images, and the exception goes on to com_guard.
  merged_dispids_.emplace(merged, member);
  try {
    merged_by_member_.emplace(member, merged);
  } catch (...) {
    merged_dispids_.erase(merged);
    throw;
  }
  // For example, the first new pair gets 0x20000 and the next 0x20001.
  ++next_merged_dispid_;
  *id = merged;
  return S_OK;
}

HRESULT CompositeDispatch::ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  // Zero names or null arrays are rejected before anything is written.
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    // Intrinsic names are tried first, so a child member with the same name is never reached by
    // lookup.
    DISPID intrinsic_id = find_dispatch_name(kIntrinsicNames, names[i]);
    if (intrinsic_id != DISPID_UNKNOWN) {
      ids[i] = intrinsic_id;
      continue;
    }
    if (!names[i]) return DISP_E_UNKNOWNNAME;
    HRESULT hr = merged_id_of_name(riid, names[i], lcid, &ids[i]);
    // Lookup stops at the first name that fails; ids for earlier names are already written.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CompositeDispatch::invoke_by_name(REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                          EXCEPINFO* excep, UINT* arg_err, bool& handled) {
  handled = false;
  // Arguments are stored last-first, so the script's first argument is the last element.
  const VARIANT* first_raw = &params->rgvarg[params->cArgs - 1];
  write_context_probe_log("scriptingnamespace.dispid_value flags=0x" + format_hex(flags) +
                          " cArgs=" + std::to_string(params->cArgs) + " arg0.vt=0x" + format_hex(first_raw->vt));
  const VARIANT* first = follow_reference(first_raw);
  VARIANT text;
  VariantInit(&text);
  // The first argument is coerced to text. A failed coercion or null text leaves handled false and
  // returns S_OK, so invoke_member falls back to invoke_merged.
  HRESULT hr = first ? VariantChangeType(&text, first, 0, VT_BSTR) : DISP_E_TYPEMISMATCH;
  if (FAILED(hr)) {
    VariantClear(&text);
    write_context_probe_log("scriptingnamespace.dispid_value VariantChangeType(VT_BSTR) failed hr=" +
                            hresult_hex(hr));
    return S_OK;
  }
  if (!text.bstrVal) {
    VariantClear(&text);
    return S_OK;
  }
  // From here on this method owns the call: a name nobody knows ends in DISP_E_MEMBERNOTFOUND with
  // no fallback.
  handled = true;
  BSTR name = text.bstrVal;
  DISPID intrinsic_id = find_dispatch_name(kIntrinsicNames, name);
  if (intrinsic_id != DISPID_UNKNOWN) {
    VariantClear(&text);
    // The call goes back through Invoke as a property get, which re-checks the run and returns the
    // slot; the params passed along are not read there.
    return Invoke(intrinsic_id, riid, lcid, DISPATCH_PROPERTYGET, params, result, excep, arg_err);
  }
  // Children are asked in order. The first that knows the name is read as a property with no
  // arguments, and the name is not added to the merged maps.
  for (IDispatch* child : children_) {
    DISPID child_id = DISPID_UNKNOWN;
    LPOLESTR one[1] = {name};
    if (FAILED(child->GetIDsOfNames(IID_NULL, one, 1, lcid, &child_id))) continue;
    VariantClear(&text);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return child->Invoke(child_id, riid, lcid, DISPATCH_PROPERTYGET, &none, result, excep, arg_err);
  }
  // The name is copied to UTF-8 before VariantClear frees the BSTR it points into.
  std::string member = wide_to_utf8(name);
  VariantClear(&text);
  write_context_probe_log("scriptingnamespace.dispid_value unresolved member=" + escape_log_text(member));
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CompositeDispatch::invoke_merged(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* excep, UINT* arg_err, bool probe) {
  // A merged DISPID is forwarded with the child's own DISPID in its place.
  auto mapped = merged_dispids_.find(id);
  if (mapped != merged_dispids_.end()) {
    IDispatch* child = mapped->second.child;
    if (!child) return DISP_E_MEMBERNOTFOUND;
    HRESULT hr = child->Invoke(mapped->second.id, riid, lcid, flags, params, result, excep, arg_err);
    // Probe lines are written only for method calls and failures, which keeps plain property reads
    // out of the log.
    if (probe && ((flags & DISPATCH_METHOD) || FAILED(hr))) {
      write_context_probe_log("scriptingnamespace.mapped.invoke dispid=" + std::to_string(id) + " flags=0x" +
                              format_hex(flags) + " cArgs=" + std::to_string(count_of(params)) +
                              " hr=" + hresult_hex(hr));
    }
    return hr;
  }
  if (children_.empty()) return DISP_E_MEMBERNOTFOUND;
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  // An unmapped DISPID is passed unchanged to each child. The first success wins; otherwise the
  // last child's failure is returned.
  for (IDispatch* child : children_) {
    hr = child->Invoke(id, riid, lcid, flags, params, result, excep, arg_err);
    if (SUCCEEDED(hr)) return hr;
  }
  if (probe) {
    write_context_probe_log("scriptingnamespace.invoke dispid=" + std::to_string(id) + " flags=0x" +
                            format_hex(flags) + " cArgs=" + std::to_string(count_of(params)) +
                            " hr=" + hresult_hex(hr));
  }
  return hr;
}

HRESULT CompositeDispatch::invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  // Method and property get both count as reads; any other call on an intrinsic is refused.
  const bool read = flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  if (is_intrinsic_dispid(id)) {
    if (!read) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    IDispatch* slot = slots_[id - 1];
    // The slot keeps its own reference, and the AddRef gives the result one. An empty slot yields
    // a null dispatch with S_OK.
    if (slot) slot->AddRef();
    set_dispatch(result, slot);
    return S_OK;
  }
  // A default-member read with at least one argument is treated as a lookup by name: a text
  // argument "Response" gives the Response object.
  if (id == DISPID_VALUE && read && params && params->cArgs >= 1 && params->rgvarg) {
    bool handled = false;
    HRESULT hr = invoke_by_name(riid, lcid, flags, params, result, excep, arg_err, handled);
    // This returns only when invoke_by_name took the call; otherwise the DISPID goes on to the
    // children.
    if (handled) return hr;
  }
  return invoke_merged(id, riid, lcid, flags, params, result, excep, arg_err, true);
}

CompositeDispatch* composite_of(IDispatch* object) { return known_cast<CompositeDispatch>(object); }

}  // namespace ombrisa
