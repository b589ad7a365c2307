// The script objects over parsed multipart form data: the collection of names,
// the list of parts that share a name, one part, and a byte stream over a
// part's content. They hold copies of the records (the content bytes shared),
// so they stay usable after the request that made them.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kel.h"
#include "objects/dispatch_toolkit.h"
#include "objects/multipart_form_data.h"

namespace ombrisa {

// What the four classes share: IUnknown over a 64-bit count, no type
// information, and names from the class's fixed table `Derived::kNames`.
template <class Derived, class Interface, const GUID& OwnIid>
class FormDataObject : public Interface {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != OwnIid) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override {
    const uint64_t left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return no_type_info_count(count); }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return no_type_info(index, info); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return com_guard([&] { return ids_from_table(Derived::kNames, names, count, ids); });
  }
  virtual ~FormDataObject() = default;

private:
  std::atomic<uint64_t> refs_{1};
};

class MultipartFormDataStreamDispatch final
    : public FormDataObject<MultipartFormDataStreamDispatch, IOmbrisaFormDataStream, IID_IOmbrisaFormDataStream> {
public:
  static constexpr DispatchName kNames[] = {{"Read", 1}, {"Position", 2}, {"Length", 3}, {"EOS", 4}, {"Close", 5}};

  explicit MultipartFormDataStreamDispatch(SharedBytes data) : data_(std::move(data)) {}

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT Read(long count, VARIANT* bytes) override;
  HRESULT get_Position(long* position) override;
  HRESULT put_Position(long position) override;
  HRESULT get_Length(long* length) override;
  HRESULT get_EOS(VARIANT_BOOL* eos) override;
  HRESULT Close() override;

private:
  HRESULT invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  HRESULT read(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  int64_t size() const { return data_ ? static_cast<int64_t>(data_->size()) : 0; }

  SharedBytes data_;
  int64_t position_ = 0;
  bool closed_ = false;
};

class MultipartFormDataPartDispatch final
    : public FormDataObject<MultipartFormDataPartDispatch, IOmbrisaFormDataPart, IID_IOmbrisaFormDataPart> {
public:
  static constexpr DispatchName kNames[] = {{"Name", 1},        {"IsFile", 2}, {"Value", 3},     {"FileName", 4},
                                            {"ContentType", 5}, {"Length", 6}, {"OpenStream", 7}};

  explicit MultipartFormDataPartDispatch(MultipartFormDataPart part) : part_(std::move(part)) {}

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_IsFile(VARIANT_BOOL* is_file) override;
  HRESULT get_Value(VARIANT* value) override;
  HRESULT get_FileName(BSTR* file_name) override;
  HRESULT get_ContentType(BSTR* content_type) override;
  HRESULT get_Length(long* length) override;
  HRESULT OpenStream(IOmbrisaFormDataStream** stream) override;

private:
  HRESULT value(VARIANT* result) const;

  MultipartFormDataPart part_;
};

class MultipartFormDataPartListDispatch final
    : public FormDataObject<MultipartFormDataPartListDispatch, IOmbrisaFormDataPartList,
                            IID_IOmbrisaFormDataPartList> {
public:
  static constexpr DispatchName kNames[] = {{"Item", 0}, {"Count", 2}};

  explicit MultipartFormDataPartListDispatch(std::vector<MultipartFormDataPart> parts) : parts_(std::move(parts)) {}

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT get_Item(VARIANT index, IOmbrisaFormDataPart** part) override;
  HRESULT get_Count(int32_t* count) override;

private:
  HRESULT invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

  std::vector<MultipartFormDataPart> parts_;
};

class MultipartFormDataCollectionDispatch final
    : public FormDataObject<MultipartFormDataCollectionDispatch, IOmbrisaFormDataCollection,
                            IID_IOmbrisaFormDataCollection> {
public:
  static constexpr DispatchName kNames[] = {{"Item", 0}, {"Count", 2}, {"Key", 3}};

  explicit MultipartFormDataCollectionDispatch(MultipartFormData data) : data_(std::move(data)) {}

  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  HRESULT get_Item(VARIANT key, IOmbrisaFormDataPartList** parts) override;
  HRESULT get_Count(int32_t* count) override;
  HRESULT get_Key(VARIANT index, VARIANT* name) override;

private:
  HRESULT invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

  MultipartFormData data_;
};

// The key an Item argument selects: a text argument is a name; anything that
// converts to a number is a 1-based index into `names` (out of range: the
// empty key, which names nothing); anything else is a name by its text.
HRESULT form_data_key(const VARIANT* argument, const std::vector<std::string>& names, std::string& key);

// A new part list holding copies of the parts `argument` selects.
HRESULT form_data_parts_for_key(const MultipartFormData& data, const VARIANT* argument, VARIANT* result);

// The Request object's FormData member: parses the body on the first access;
// without an argument a new collection over a copy of the parsed data, with
// one the part list of that key. A failed parse raises its text (source
// "Ombrisa.Request") at this and every later access.
HRESULT request_form_data(MultipartRequestState& state, std::string_view method, std::string_view content_type,
                          std::string_view body, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);

}  // namespace ombrisa
