// The IDispatch base of the intrinsic objects: the five intrinsic objects under
// fixed DISPIDs, and the members of an ordered list of child dispatch objects
// (the script engines' global objects) merged into one name space with DISPIDs
// of its own from 0x20000 up.
//
// An object is bound to its page run: to a run token (a weak pointer that the
// run owner drops when the run ends) and to the thread that runs the page.
// Every member but QueryInterface, AddRef and Release answers E_UNEXPECTED
// when the object is unbound, the token has expired, or the caller is another
// thread. Objects that are plain copies handed to scripts (collections, value
// lists) are made free of any run and answer everywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kel.h"

namespace ombrisa {

// Where an object may be used: on one thread, while a token lives.
class RunBinding {
public:
  // Bound to the calling thread; with an empty token, to that thread only.
  void bind(const std::weak_ptr<int>& token) noexcept;
  void unbind() noexcept;
  // Neither thread nor token is checked.
  void make_free() noexcept { state_ = State::free; }
  // Inline: every member call of an intrinsic object asks it, twice through
  // a run's forwarder.
  bool usable() const noexcept {
    switch (state_) {
      case State::free:
        return true;
      case State::unbound:
        return false;
      case State::bound:
        return thread_ == std::this_thread::get_id() && (!has_token_ || !token_.expired());
    }
    return false;
  }
  // Tied to a run (usable or not), as opposed to unbound or free.
  bool bound() const noexcept { return state_ == State::bound; }

private:
  enum class State : uint8_t { unbound, bound, free };
  std::weak_ptr<int> token_;
  std::thread::id thread_;
  bool has_token_ = false;
  State state_ = State::unbound;
};

// Its IDispatch is an ITextValue (declining by default), so that a class
// that reads its value at once answers it on the very IDispatch asked.
class CompositeDispatch : public ITextValue {
public:
  static constexpr DISPID kRequest = 1;
  static constexpr DISPID kResponse = 2;
  static constexpr DISPID kServer = 3;
  static constexpr DISPID kSession = 4;
  static constexpr DISPID kApplication = 5;
  static constexpr DISPID kFirstMergedDispid = 0x20000;

  // Tag of the constructor for objects not tied to a run.
  struct FreeOfRun {};
  static constexpr FreeOfRun free_of_run{};

  // Bound to the creating thread and the token (an empty token: that thread only).
  explicit CompositeDispatch(const std::weak_ptr<int>& run_token = {});
  explicit CompositeDispatch(FreeOfRun);

  // IUnknown: answer whatever the binding says.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch: guarded (no exception escapes) and checked against the run
  // binding, then handed to the overridable members below.
  HRESULT GetTypeInfoCount(UINT* pctinfo) final;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) final;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) final;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) final;

  virtual ~CompositeDispatch();

  // ITextValue: answered only by the classes that override QueryInterface
  // for it; this one declines.
  HRESULT ReadTextValue(VARIANT*) override { return S_FALSE; }

  // Invoke without its exception guard, for a caller that guards itself (a
  // run's forwarder, which so passes one call layer instead of two).
  HRESULT invoke_checked(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* arg_err) {
    if (FAILED(check_run())) return E_UNEXPECTED;
    return invoke_member(id, riid, lcid, flags, params, result, excep, arg_err);
  }

  // A member given one text whose call gives a text made from it alone, past
  // Invoke (ITextMember, for a run's forwarder): S_FALSE, with nothing done,
  // wherever Invoke would do anything else, the unusable run included.
  HRESULT text_member_checked(DISPID id, BSTR text, VARIANT* result) {
    if (FAILED(check_run())) return S_FALSE;
    return text_member(id, text, result);
  }
  // The characters text_member_checked's text would hold, written at `out`
  // (room for `room`): their count; 0, with nothing promised, wherever it
  // would not give S_OK or they do not fit.
  unsigned int write_text_member_checked(DISPID id, BSTR text, wchar_t* out, unsigned int room) {
    if (FAILED(check_run())) return 0;
    return write_text_member(id, text, out, room);
  }

  // Run binding. Binding takes the calling thread; neither call allocates.
  void bind_run(const std::weak_ptr<int>& run_token) noexcept { binding_.bind(run_token); }
  void unbind_run() noexcept { binding_.unbind(); }
  // S_OK when a member may run now, else E_UNEXPECTED. Members outside the
  // IDispatch slots (typed interfaces, second bases) call it themselves.
  HRESULT check_run() const noexcept { return binding_.usable() ? S_OK : E_UNEXPECTED; }
  bool run_bound() const noexcept { return binding_.bound(); }
  // An object whose run binding follows this one's (bound and unbound with
  // it by the page host), or null.
  virtual CompositeDispatch* run_companion() const { return nullptr; }
  // Whether the caller's reference is the only one: nobody else can reach
  // the object, so its owner may refill it instead of making another.
  bool sole_reference() const noexcept { return refs_.load(std::memory_order_acquire) == 1; }
  // No intrinsic slot, child or merged name: the composite state a
  // constructor leaves.
  bool composite_state_empty() const noexcept {
    for (IDispatch* slot : slots_)
      if (slot) return false;
    return children_.empty() && merged_dispids_.empty() && next_merged_dispid_ == kFirstMergedDispid;
  }

  // Executor helpers.
  // Replaces one intrinsic slot (DISPIDs 1-5), taking a reference on `object`.
  void set_intrinsic(DISPID slot, IDispatch* object);
  IDispatch* intrinsic(DISPID slot) const;
  // Empties the merged map, sets the counter back to 0x20000, releases the
  // old children and makes `child` (one reference taken) the only child.
  void reset_children(IDispatch* child);
  // Appends `child` with one reference unless it is already a child.
  void append_child(IDispatch* child);
  const std::vector<IDispatch*>& children() const { return children_; }

protected:
  // The members that derived classes replace. The defaults are the
  // composite's own: intrinsic names, then the merged children.
  virtual HRESULT type_info_count(UINT* count);
  virtual HRESULT type_info(UINT index, LCID lcid, ITypeInfo** info);
  virtual HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  virtual HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep, UINT* arg_err);
  // text_member_checked's call once the run is usable: no such member by default.
  virtual HRESULT text_member(DISPID, BSTR, VARIANT*) { return S_FALSE; }
  // write_text_member_checked's once the run is usable: none by default.
  virtual unsigned int write_text_member(DISPID, BSTR, wchar_t*, unsigned int) { return 0; }

  // Resolves one name against the children and maps the winner to a merged
  // DISPID (the same pair always gets the same DISPID).
  HRESULT merged_id_of_name(REFIID riid, LPOLESTR name, LCID lcid, DISPID* id);
  // A merged DISPID goes to its child; otherwise the DISPID is offered to
  // each child in turn. `probe` writes the composite's probe lines.
  HRESULT invoke_merged(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err, bool probe);

private:
  HRESULT invoke_by_name(REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                         UINT* arg_err, bool& handled);
  void clear_merged();

  struct ChildMember {
    IDispatch* child;  // kept alive by children_
    DISPID id;
    bool operator==(const ChildMember& o) const { return child == o.child && id == o.id; }
  };
  struct ChildMemberHash {
    size_t operator()(const ChildMember& m) const noexcept {
      return std::hash<const void*>()(m.child) ^ (std::hash<int32_t>()(m.id) * 0x9E3779B97F4A7C15ull);
    }
  };

  std::atomic<uint64_t> refs_{1};
  RunBinding binding_;
  std::vector<IDispatch*> children_;
  std::vector<IDispatch*> spare_children_;  // storage only: holds no reference
  IDispatch* slots_[5] = {};
  std::unordered_map<DISPID, ChildMember> merged_dispids_;
  // The same pairs keyed the other way, so that resolving a name does not
  // walk the whole map.
  std::unordered_map<ChildMember, DISPID, ChildMemberHash> merged_by_member_;
  DISPID next_merged_dispid_ = kFirstMergedDispid;
};

// The composite base of an intrinsic object handed around as IDispatch; null
// for any other object (a script engine's, an adapter, a component).
CompositeDispatch* composite_of(IDispatch* object);

}  // namespace ombrisa
