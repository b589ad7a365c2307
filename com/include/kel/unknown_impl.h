// IUnknown for the objects of the component libraries, written once: the
// QueryInterface body, and a reference count that deletes the object when the
// last reference goes. The count is atomic: objects are released on other
// threads than the one that made them (a session's objects on the sweep).
// `NullOut` is what a null out pointer gives: E_POINTER, or E_INVALIDARG in a
// library that reports every null argument so.
#pragma once

#include <atomic>

#include "kel.h"

namespace kel {

// QueryInterface of an object that answers IUnknown and `Iid` with one
// pointer, Iface. AddRef and Release come from Counted below, or from the
// class itself (a factory counts its references on the library instead).
template <class Iface, const IID& Iid, HRESULT NullOut = E_POINTER>
class SingleInterface : public Iface {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return NullOut;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != Iid) return E_NOINTERFACE;
    *ppv = static_cast<Iface*>(this);
    this->AddRef();
    return S_OK;
  }

protected:
  virtual ~SingleInterface() = default;
};

// QueryInterface of a scriptable object with a custom interface of its own
// besides IDispatch: IUnknown and the custom interface's identifier are
// answered with the Custom pointer, IID_IDispatch with the IDispatch one.
// `Dispatch` is IDispatch or an interface built on it that the IDispatch
// pointer also serves.
template <class Custom, HRESULT NullOut = E_POINTER, class Dispatch = IDispatch>
class DualInterface : public Custom, public Dispatch {
public:
  IDispatch* dispatch() { return static_cast<IDispatch*>(static_cast<Dispatch*>(this)); }
  Custom* custom() { return static_cast<Custom*>(this); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return NullOut;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == own_iid_)
      *ppv = custom();
    else if (riid == IID_IDispatch)
      *ppv = dispatch();
    else
      return E_NOINTERFACE;
    custom()->AddRef();  // Counted's, which serves both bases
    return S_OK;
  }

protected:
  explicit DualInterface(const IID& own_iid) : own_iid_(own_iid) {}
  virtual ~DualInterface() = default;

private:
  const IID& own_iid_;
};

// `Base` with a reference count of its own, starting at the creator's one
// reference; the last Release deletes the object.
template <class Base>
class Counted : public Base {
public:
  using Base::Base;
  ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

protected:
  // A class that does something else than deleting itself when its last
  // reference goes overrides Release and counts here.
  std::atomic<ULONG> refs_{1};
};

// Counted, for objects that hold other objects a script may nest in them
// without bound (a dictionary's items): the last release goes through
// DestroyReleased, so that releasing a chain of a million of them takes a
// bounded depth of the native stack instead of a frame per link.
template <class Base>
class ChainCounted : public Counted<Base> {
public:
  using Counted<Base>::Counted;
  ULONG Release() override {
    ULONG left = this->refs_.fetch_sub(1) - 1;
    if (left == 0) DestroyReleased(this, [](void* object) { delete static_cast<ChainCounted*>(object); });
    return left;
  }
};

template <class Iface, const IID& Iid, HRESULT NullOut = E_POINTER>
using RefCounted = Counted<SingleInterface<Iface, Iid, NullOut>>;

template <class Custom, HRESULT NullOut = E_POINTER, class Dispatch = IDispatch>
using DualUnknown = Counted<DualInterface<Custom, NullOut, Dispatch>>;

// DualUnknown for objects that may hold chains of others (ChainCounted).
template <class Custom, HRESULT NullOut = E_POINTER, class Dispatch = IDispatch>
using ChainDualUnknown = ChainCounted<DualInterface<Custom, NullOut, Dispatch>>;

}  // namespace kel
