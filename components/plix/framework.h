// The library's framework: the module counter, per-class object pools, the
// dual IUnknown/IDispatch glue, class factories and ReportError.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "components/plix/type_info.h"
#include "kel.h"
#include "kel/com_guard.h"
#include "kel/run_memory.h"

namespace plix {

// References that keep the library loaded, apart from pooled objects:
// references held on the factories and objects outside the pools.
extern std::atomic<int64_t> g_nRefCount;

// Pooled objects are counted per thread with plain stores, so creating and
// releasing one takes no locked instruction; the library sums the threads.
struct ThreadObjectCount {
  std::atomic<int64_t> live{0};
  ThreadObjectCount();
  ~ThreadObjectCount();  // folds the count into the total of ended threads
  void add(int64_t delta) { live.store(live.load(std::memory_order_relaxed) + delta, std::memory_order_release); }
};
inline ThreadObjectCount& thread_object_count() {
  thread_local ThreadObjectCount count;
  return count;
}

// Everything that keeps the library loaded: g_nRefCount and the live pooled
// objects of every thread.
int64_t module_reference_count();

// Reports a failure with a text through the COM layer's error objects. The
// COM layer publishes none, so the text is also kept per thread for tests.
HRESULT ReportError(HRESULT hr, const wchar_t* source, const wchar_t* description);
struct ReportedError {
  std::wstring source, description;
};
ReportedError& last_reported_error();

// Recycles the memory of one class's objects: the block given back last is
// reused first; construction and destruction run outside the lock. Each
// thread keeps its last few blocks to itself, so a page that creates and
// releases objects in a loop takes no lock; the shared list behind it holds
// the rest, its mutex held only for one push or pop. A live object counts
// against the budget of the run that made it, as any object does; the
// blocks kept for reuse count against none.
template <class T>
class ObjectPool {
public:
  ~ObjectPool() {
    for (void* block : free_) ::operator delete(block);
  }
  // Null when the run's budget or the heap refuses it.
  T* Take() {
    if (!RunMemoryCharge(kCharged)) return nullptr;
    void* block = local().pop();
    if (!block) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        block = free_.back();
        free_.pop_back();
      }
    }
    if (!block) block = ::operator new(sizeof(T), std::nothrow);
    if (!block) {
      kel::run_give(kCharged);
      return nullptr;
    }
    std::memset(block, 0, sizeof(T));
    T* object = nullptr;
    try {
      object = new (block) T();
    } catch (...) {
      keep_block(block);
      kel::run_give(kCharged);
      throw;
    }
    thread_object_count().add(1);
    return object;
  }
  void GiveBack(T* object) {
    object->~T();
    thread_object_count().add(-1);
    kel::run_give(kCharged);
    keep_block(object);
  }

private:
  static constexpr size_t kCharged = sizeof(T) + kel::kRunBlockOverhead;

  void keep_block(void* block) {
    if (local().push(block, this)) return;
    give_back_shared(block);
  }

  void give_back_shared(void* block) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(block);
  }

  // The calling thread's own blocks; handed to the shared list when the
  // thread ends.
  struct LocalBlocks {
    static constexpr int kCapacity = 8;
    void* blocks[kCapacity];
    int count = 0;
    ObjectPool* owner = nullptr;
    ~LocalBlocks() {
      for (int i = 0; i < count; ++i) owner->give_back_shared(blocks[i]);
    }
    void* pop() { return count ? blocks[--count] : nullptr; }
    bool push(void* block, ObjectPool* pool) {
      if (count == kCapacity) return false;
      owner = pool;
      blocks[count++] = block;
      return true;
    }
  };
  static LocalBlocks& local() {
    thread_local LocalBlocks blocks;
    return blocks;
  }

  std::mutex mutex_;
  std::vector<void*> free_;
};

// The IUnknown and IDispatch half of every object; `Impl` implements the
// interface's own members. At a count of zero the object goes back to its pool.
template <class Impl, class Iface>
class GDualImplForPool final : public Impl {
public:
  static ObjectPool<GDualImplForPool>& pool() {
    static ObjectPool<GDualImplForPool> instance;
    return instance;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != Impl::own_iid()) return E_NOINTERFACE;
    *ppv = static_cast<Iface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  // An object may hold others (AddScript takes any object): the last
  // release of a chain of them is not one native frame per link.
  ULONG Release() override {
    if (--refs_ > 0) return static_cast<ULONG>(refs_);
    DestroyReleased(this, [](void* object) { pool().GiveBack(static_cast<GDualImplForPool*>(object)); });
    return 0;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = &Impl::type_info();
    return S_OK;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return Impl::type_info().GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* arg_error) override {
    return Impl::type_info().Invoke(static_cast<Iface*>(this), id, flags, params, result, excep, arg_error);
  }

private:
  int64_t refs_ = 1;
};

// Gives a class's factory the creation step it needs; in-context classes read
// the page's intrinsic objects from the thread's object context.
HRESULT create_in_context(IUnknown* object, HRESULT (*inject)(IUnknown*, IGetContextProperties*));

template <class T, class Iface, bool InContext>
class GClassFactory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(g_nRefCount.fetch_add(1) + 1); }
  ULONG Release() override { return static_cast<ULONG>(g_nRefCount.fetch_sub(1) - 1); }
  HRESULT LockServer(BOOL) override { return S_OK; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return com_guard([&]() -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      if (!ppv) return E_POINTER;
      T* object = T::pool().Take();
      if (!object) return E_OUTOFMEMORY;
      HRESULT hr = object->QueryInterface(riid, ppv);
      object->Release();
      if (FAILED(hr)) return hr;
      if constexpr (InContext) {
        auto* created = static_cast<IUnknown*>(*ppv);
        hr = create_in_context(created, &T::InjectIntrinsics);
        if (FAILED(hr)) {
          created->Release();
          *ppv = nullptr;
        }
      }
      return hr;
    });
  }
};

}  // namespace plix
