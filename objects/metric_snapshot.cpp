/*
 * Serves a fixed table of metric names and texts both to scripts through IDispatch and to native
 * callers through typed getters, which copy their argument and run the same invoke_member path.
 * The names are sorted once at construction so Key(n) is stable, while Item looks a name up in the
 * hash table.
 */
#include "objects/metric_snapshot.h"

#include <algorithm>

namespace ombrisa {

namespace {

constexpr DISPID kItem = 0;
constexpr DISPID kCount = 2;
constexpr DISPID kKey = 3;

constexpr DispatchName kNames[] = {{"Item", kItem}, {"Count", kCount}, {"Key", kKey}};

}  // namespace

// No member changes values_ after this, so sorted_keys_ stays in step with the table.
MetricSnapshotDispatch::MetricSnapshotDispatch(Table values) : values_(std::move(values)) {
  values_.max_load_factor(1.0f);
  sorted_keys_.reserve(values_.size());
  for (const auto& entry : values_) sorted_keys_.push_back(entry.first);
  std::sort(sorted_keys_.begin(), sorted_keys_.end());
}

MetricSnapshotDispatch* make_empty_metric_snapshot() {
  return new MetricSnapshotDispatch(MetricSnapshotDispatch::Table());
}

HRESULT MetricSnapshotDispatch::QueryInterface(REFIID riid, void** ppv) {
  return query_self(riid, ppv, &IID_IOmbrisaMetricSnapshot);
}

HRESULT MetricSnapshotDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return com_guard([&] { return ids_from_table(kNames, names, count, ids); });
}

HRESULT MetricSnapshotDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO*, UINT*) {
  return com_guard([&] { return invoke_member(id, flags, params, result); });
}

HRESULT MetricSnapshotDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  // Only reads are served, and only when there is a result to write; Count ignores any argument
  // given.
  if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) || !result) return DISP_E_MEMBERNOTFOUND;
  ScriptArgs args(params);
  if (id == kCount) {
    set_i4(result, static_cast<int64_t>(sorted_keys_.size()));
    return S_OK;
  }
  if (id != kKey && id != kItem) return DISP_E_BADPARAMCOUNT;
  if (!args.given()) return DISP_E_BADPARAMCOUNT;
  if (id == kKey) {
    int64_t index = 0;
    HRESULT hr = variant_to_int64(args.raw(0), index);
    if (FAILED(hr)) return hr;
    // Key is 1-based over the sorted names: with keys a and b, Key(2) gives "b", and Key(0) or
    // Key(3) gives an empty string rather than an error.
    bool inside = index >= 1 && static_cast<uint64_t>(index) <= sorted_keys_.size();
    return set_bstr(result, inside ? sorted_keys_[static_cast<size_t>(index - 1)] : std::string());
  }
  std::string name;
  HRESULT hr = variant_to_utf8(args.raw(0), name);
  if (FAILED(hr)) return hr;
  auto it = values_.find(name);
  // A missing name is not an error: Item returns Empty, while a found value is always handed out
  // as a string.
  if (it == values_.end()) {
    set_empty(result);
    return S_OK;
  }
  return set_bstr(result, it->second);
}

HRESULT MetricSnapshotDispatch::get_by_copy(DISPID id, const VARIANT& argument, VARIANT* result) {
  return com_guard([&]() -> HRESULT {
    // The argument is deep-copied so invoke_member gets a DISPPARAMS of its own; the _variant_t
    // frees the copy when the call returns.
    _variant_t copy;
    HRESULT hr = VariantCopy(&copy, &argument);
    if (FAILED(hr)) return hr;
    VARIANT arg = copy;  // shallow: copy keeps the data
    DISPPARAMS params{&arg, nullptr, 1, 0};
    return invoke_member(id, DISPATCH_PROPERTYGET, &params, result);
  });
}

HRESULT MetricSnapshotDispatch::get_Item(VARIANT name, VARIANT* value) { return get_by_copy(kItem, name, value); }
HRESULT MetricSnapshotDispatch::get_Key(VARIANT index, VARIANT* key) { return get_by_copy(kKey, index, key); }

HRESULT MetricSnapshotDispatch::get_Count(int32_t* count) {
  if (!count) return E_POINTER;
  *count = static_cast<int32_t>(sorted_keys_.size());
  return S_OK;
}

}  // namespace ombrisa
