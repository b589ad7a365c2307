// Safe arrays of BSTR, UI1 and VARIANT elements: creation, copying,
// destruction, bounds, the single data lock and element reading.
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "com/src/bstr_layout.h"
#include "com/src/run_memory.h"
#include "kel.h"

namespace {

// Arrays nested in arrays that one copy follows; a deeper copy fails, so that
// a copy never recurses on the native stack without bound.
constexpr int kMaxCopyNesting = 64;

// Destructions of arrays nested this deep are done at once; deeper ones are
// queued and done in a loop by the outermost destruction.
constexpr int kDirectDestroys = 8;

// Per-thread state of copies and destructions in progress. Plain data, so
// the thread needs no destructor: the queue exists only while the outermost
// destruction drains it.
struct ArrayNesting {
  int copies;
  int destroys;
  std::vector<SAFEARRAY*>* doomed;
};

thread_local ArrayNesting t_arrays{0, 0, nullptr};

// One level of copying for the object's lifetime.
class CopyLevel {
public:
  CopyLevel() noexcept : m_refused(t_arrays.copies >= kMaxCopyNesting) {
    if (!m_refused) ++t_arrays.copies;
  }
  ~CopyLevel() {
    if (!m_refused) --t_arrays.copies;
  }
  CopyLevel(const CopyLevel&) = delete;
  CopyLevel& operator=(const CopyLevel&) = delete;
  bool refused() const noexcept { return m_refused; }

private:
  bool m_refused;
};

// Descriptor size for `dims` bound records plus the zero spare record.
size_t descriptor_size(unsigned dims) {
  return offsetof(SAFEARRAY, rgsabound) + sizeof(SAFEARRAYBOUND) * (dims + 1);
}

// Product of the bounds' element counts; false when it overflows 64 bits.
bool element_count(const SAFEARRAYBOUND* bounds, unsigned dims, uint64_t& count) {
  uint64_t n = 1;
  for (unsigned i = 0; i < dims; ++i) {
    if (__builtin_mul_overflow(n, static_cast<uint64_t>(bounds[i].cElements), &n)) return false;
  }
  count = n;
  return true;
}

// The bytes of a data block of `size` bytes: an empty array still gets a
// block of its own so that every array owns a distinct, freeable data pointer.
size_t data_block_bytes(size_t size) { return size ? size : 1; }

// An array's data block and descriptor count against the run memory
// account; both are sized from the descriptor again when they are freed.
void* alloc_data(size_t size, bool zeroed) {
  const size_t real = data_block_bytes(size);
  if (real > kel::kRunMemoryLargest || !kel::run_memory_charge(real)) return nullptr;
  void* data = zeroed ? std::calloc(real, 1) : std::malloc(real);
  if (!data) kel::run_memory_give(real);
  return data;
}

void free_data(void* data, size_t size) {
  std::free(data);
  kel::run_memory_give(data_block_bytes(size));
}

SAFEARRAY* new_descriptor(unsigned dims, uint16_t features, uint32_t element_size, void* data,
                          const SAFEARRAYBOUND* bounds) {
  const size_t bytes = descriptor_size(dims);
  if (!kel::run_memory_charge(bytes)) return nullptr;
  SAFEARRAY* sa = static_cast<SAFEARRAY*>(std::malloc(bytes));
  if (!sa) {
    kel::run_memory_give(bytes);
    return nullptr;
  }
  sa->cDims = static_cast<uint16_t>(dims);
  sa->fFeatures = features;
  sa->cbElements = element_size;
  sa->cLocks = 0;
  sa->pvData = data;
  std::memcpy(sa->rgsabound, bounds, sizeof(SAFEARRAYBOUND) * dims);
  std::memset(&sa->rgsabound[dims], 0, sizeof(SAFEARRAYBOUND));
  return sa;
}

void release_variants(VARIANT* elements, uint64_t count) {
  // Most elements own nothing (a page's Dim a(999) is a thousand Empties):
  // no call for those. An element holding an object (a page's list of
  // instances) is released here as VariantClear would, without its switch.
  for (uint64_t i = 0; i < count; ++i) {
    VARIANT& v = elements[i];
    if (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) {
      if (v.punkVal) v.punkVal->Release();
      v.vt = VT_EMPTY;
    } else {
      variant_clear_fast(&v);
    }
  }
}

void release_strings(BSTR* elements, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) kel::bstr_free(elements[i]);
}

// Copies the elements of `src` into a new block. Returns S_OK or E_OUTOFMEMORY;
// on failure nothing is left allocated.
HRESULT copy_elements(const SAFEARRAY* src, uint64_t count, void** out) {
  if (src->fFeatures & FADF_VARIANT) {
    if (count >= (uint64_t(1) << 60)) return E_OUTOFMEMORY;
    VARIANT* data = static_cast<VARIANT*>(alloc_data(count * sizeof(VARIANT), true));
    if (!data) return E_OUTOFMEMORY;
    const VARIANT* from = static_cast<const VARIANT*>(src->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      // Most elements of a fresh array own nothing (Empty, numbers): their
      // copy is the value itself, as VariantCopy would make it.
      if (variant_owns_nothing(from[i])) {
        std::memcpy(&data[i], &from[i], sizeof(VARIANT));
        continue;
      }
      if (FAILED(VariantCopy(&data[i], &from[i]))) {
        release_variants(data, i);
        free_data(data, count * sizeof(VARIANT));
        return E_OUTOFMEMORY;
      }
    }
    *out = data;
    return S_OK;
  }
  if (src->fFeatures & FADF_BSTR) {
    if (count >= (uint64_t(1) << 61)) return E_OUTOFMEMORY;
    BSTR* data = static_cast<BSTR*>(alloc_data(count * sizeof(BSTR), true));
    if (!data) return E_OUTOFMEMORY;
    BSTR const* from = static_cast<BSTR const*>(src->pvData);
    for (uint64_t i = 0; i < count; ++i) {
      if (!from[i]) continue;
      data[i] = kel::bstr_copy(from[i]);
      if (!data[i]) {
        release_strings(data, i);
        free_data(data, count * sizeof(BSTR));
        return E_OUTOFMEMORY;
      }
    }
    *out = data;
    return S_OK;
  }
  uint64_t bytes;
  if (__builtin_mul_overflow(count, static_cast<uint64_t>(src->cbElements), &bytes)) return E_OUTOFMEMORY;
  void* data = alloc_data(bytes, false);
  if (!data) return E_OUTOFMEMORY;
  if (bytes) std::memcpy(data, src->pvData, bytes);
  *out = data;
  return S_OK;
}

void release_elements(const SAFEARRAY* sa, void* data, uint64_t count) {
  if (sa->fFeatures & FADF_VARIANT) {
    release_variants(static_cast<VARIANT*>(data), count);
  } else if (sa->fFeatures & FADF_BSTR) {
    release_strings(static_cast<BSTR*>(data), count);
  }
}

// Releases the elements and, when the array owns them, its memory. The array
// is unlocked.
void destroy_now(SAFEARRAY* array) {
  uint64_t count;
  const bool counted = element_count(array->rgsabound, array->cDims, count);
  if (counted) release_elements(array, array->pvData, count);
  if (array->fFeatures & FADF_OWNED) {
    // Made by SafeArrayCreate or SafeArrayCopy, whose sizes did not overflow.
    free_data(array->pvData, counted ? static_cast<size_t>(count * array->cbElements) : 0);
    const size_t descriptor = descriptor_size(array->cDims);
    std::free(array);
    kel::run_memory_give(descriptor);
  }
}

// Destroys the queued arrays, and what their destruction queues in turn, in
// the order they were released.
void drain_doomed(ArrayNesting& t) {
  while (t.doomed && !t.doomed->empty()) {
    std::vector<SAFEARRAY*> batch;
    batch.swap(*t.doomed);
    for (SAFEARRAY* array : batch) {
      ++t.destroys;
      destroy_now(array);
      --t.destroys;
    }
  }
  delete t.doomed;
  t.doomed = nullptr;
}

HRESULT get_bound(SAFEARRAY* sa, unsigned int dim, long* out, bool upper) {
  if (!sa || !out) return E_INVALIDARG;
  if (dim < 1 || dim > sa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = sa->rgsabound[dim - 1];
  // Computed unsigned: an empty dimension lies one below its lower bound.
  *out = upper ? static_cast<long>(static_cast<uint64_t>(b.lLbound) + b.cElements - 1) : b.lLbound;
  return S_OK;
}

}  // namespace

extern "C" {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, unsigned int dims, SAFEARRAYBOUND* bounds) {
  if (dims == 0 || dims > 0xFFFF || !bounds) return nullptr;
  uint64_t count;
  if (!element_count(bounds, dims, count)) return nullptr;
  uint16_t features;
  uint32_t element_size;
  switch (vt) {
    case VT_BSTR:
      features = FADF_OWNED | FADF_BSTR;
      element_size = sizeof(BSTR);
      break;
    case VT_UI1:
      features = FADF_OWNED;
      element_size = 1;
      break;
    case VT_VARIANT:
      features = FADF_OWNED | FADF_VARIANT;
      element_size = sizeof(VARIANT);
      break;
    default:
      return nullptr;
  }
  uint64_t bytes;
  if (__builtin_mul_overflow(count, static_cast<uint64_t>(element_size), &bytes)) return nullptr;
  void* data = alloc_data(bytes, vt != VT_UI1);
  if (!data) return nullptr;
  SAFEARRAY* sa = new_descriptor(dims, features, element_size, data, bounds);
  if (!sa) free_data(data, bytes);
  return sa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, long lower_bound, unsigned long count) {
  // The bound record holds a 32-bit count; a larger one is refused rather than cut.
  if (count > 0xFFFFFFFFul) return nullptr;
  SAFEARRAYBOUND bound;
  bound.cElements = static_cast<uint32_t>(count);
  bound.lLbound = lower_bound;
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  ArrayNesting& t = t_arrays;
  if (t.destroys >= kDirectDestroys) {
    // Deep inside other destructions: the outermost one destroys it, so that
    // deeply nested arrays never recurse on the native stack without bound.
    try {
      if (!t.doomed) t.doomed = new std::vector<SAFEARRAY*>();
      t.doomed->push_back(array);
      return S_OK;
    } catch (const std::bad_alloc&) {
      // Destroyed now instead, as it would have been without the queue.
    }
  }
  ++t.destroys;
  destroy_now(array);
  --t.destroys;
  if (t.destroys == 0 && t.doomed) drain_doomed(t);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out) {
  if (!source || !out || source->cDims == 0) return E_INVALIDARG;
  uint64_t count;
  if (!element_count(source->rgsabound, source->cDims, count)) return E_INVALIDARG;
  CopyLevel level;
  if (level.refused()) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = copy_elements(source, count, &data);
  if (FAILED(hr)) return hr;
  // A copy is a new array: no walk holds it, and it may be resized whatever
  // size its source was declared with.
  const auto features = static_cast<uint16_t>(source->fFeatures & ~(FADF_WALKED | FADF_ORPHANED | FADF_FIXEDSIZE));
  SAFEARRAY* copy = new_descriptor(source->cDims, features, source->cbElements, data, source->rgsabound);
  if (!copy) {
    release_elements(source, data, count);
    free_data(data, static_cast<size_t>(count * source->cbElements));
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  *out = copy;
  return S_OK;
}

unsigned int SafeArrayGetDim(SAFEARRAY* array) { return array ? array->cDims : 0; }

HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned int dim, long* out) {
  return get_bound(array, dim, out, true);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned int dim, long* out) {
  return get_bound(array, dim, out, false);
}

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* out) {
  if (!array || !out) return E_INVALIDARG;
  if (array->fFeatures & FADF_VARIANT) {
    *out = VT_VARIANT;
  } else if (array->fFeatures & FADF_BSTR) {
    *out = VT_BSTR;
  } else if (array->cbElements == 1) {
    *out = VT_UI1;
  } else {
    *out = VT_EMPTY;
  }
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** out) {
  if (!array || !out) return E_INVALIDARG;
  if (array->cLocks != 0) return E_UNEXPECTED;
  array->cLocks = 1;
  *out = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, long* indices, void* out) {
  if (!array || !indices || !out || array->cDims != 1) return E_INVALIDARG;
  const SAFEARRAYBOUND& b = array->rgsabound[0];
  long index = indices[0];
  if (index < b.lLbound) return DISP_E_BADINDEX;
  uint64_t offset = static_cast<uint64_t>(index) - static_cast<uint64_t>(b.lLbound);
  if (offset >= b.cElements) return DISP_E_BADINDEX;
  const char* element = static_cast<const char*>(array->pvData) + offset * array->cbElements;
  if ((array->fFeatures & FADF_VARIANT) && array->cbElements == sizeof(VARIANT)) {
    VARIANT* v = static_cast<VARIANT*>(out);
    VariantInit(v);
    return VariantCopy(v, reinterpret_cast<const VARIANT*>(element));
  }
  if ((array->fFeatures & FADF_BSTR) && array->cbElements == sizeof(BSTR)) {
    BSTR s = *reinterpret_cast<BSTR const*>(element);
    BSTR copy = nullptr;
    if (s) {
      copy = kel::bstr_copy(s);
      if (!copy) return E_OUTOFMEMORY;
    }
    *static_cast<BSTR*>(out) = copy;
    return S_OK;
  }
  if ((array->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) && array->cbElements == sizeof(void*)) {
    IUnknown* p = *reinterpret_cast<IUnknown* const*>(element);
    if (p) p->AddRef();
    *static_cast<IUnknown**>(out) = p;
    return S_OK;
  }
  std::memcpy(out, element, array->cbElements);
  return S_OK;
}

}  // extern "C"
