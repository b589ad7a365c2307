// Output objects for the template tests: each answers only the interfaces it
// is given and records what it was handed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "components/plix/output_sinks.h"

namespace plix_test {

// Counts references; frees itself at zero.
template <class... Ifaces>
class Counted : public Ifaces... {
 public:
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override {
    int left = --refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  virtual ~Counted() = default;
  std::atomic<int> refs{1};
};

// A text-stream object: collects the texts and counts the writes.
class TextSink final : public Counted<plix::ITextStreamObject> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != plix::IID_ITextStreamObject) return E_NOINTERFACE;
    *ppv = static_cast<plix::ITextStreamObject*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Write(BSTR t) override {
    ++writes;
    text.append(t ? t : L"", SysStringLen(t));
    return S_OK;
  }
  std::wstring text;
  size_t writes = 0;
};

// Answers the published IStream, and the stream component's identifier too
// when `also_stream_component` is set (then only its WriteText is real).
class ByteSink final : public Counted<plix::IStream, IStreamObject> {
 public:
  explicit ByteSink(bool also_stream_component = false) : stream_component(also_stream_component) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == plix::IID_IStream)
      *ppv = static_cast<plix::IStream*>(this);
    else if (stream_component && riid == IID_IStreamObject)
      *ppv = static_cast<IStreamObject*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) override {
    const auto* b = static_cast<const unsigned char*>(buffer);
    bytes.insert(bytes.end(), b, b + size);
    if (written) *written = size;
    return S_OK;
  }
  HRESULT WriteText(BSTR t, int options) override {
    text_writes.emplace_back(t ? t : L"", SysStringLen(t));
    return options == 0 ? S_OK : E_INVALIDARG;
  }
  // The rest of the stream component is not called by an output sink.
  HRESULT get_Size(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT get_EOS(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Position(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT put_Position(LONGLONG) override { return E_NOTIMPL; }
  HRESULT get_Type(int*) override { return E_NOTIMPL; }
  HRESULT put_Type(int) override { return E_NOTIMPL; }
  HRESULT get_LineSeparator(int*) override { return E_NOTIMPL; }
  HRESULT put_LineSeparator(int) override { return E_NOTIMPL; }
  HRESULT get_State(int*) override { return E_NOTIMPL; }
  HRESULT get_Mode(int*) override { return E_NOTIMPL; }
  HRESULT put_Mode(int) override { return E_NOTIMPL; }
  HRESULT get_Charset(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Charset(BSTR) override { return E_NOTIMPL; }
  HRESULT Read(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Open(VARIANT, int, int, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT SkipLine() override { return E_NOTIMPL; }
  HRESULT Write(VARIANT) override { return E_NOTIMPL; }
  HRESULT SetEOS() override { return E_NOTIMPL; }
  HRESULT CopyTo(IStreamObject*, LONG) override { return E_NOTIMPL; }
  HRESULT Flush() override { return E_NOTIMPL; }
  HRESULT SaveToFile(BSTR, int) override { return E_NOTIMPL; }
  HRESULT LoadFromFile(BSTR) override { return E_NOTIMPL; }
  HRESULT ReadText(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT Cancel() override { return E_NOTIMPL; }

  bool stream_component;
  std::vector<unsigned char> bytes;
  std::vector<std::wstring> text_writes;
};

// The page's Response through its own interface: only Write is real.
class ResponseSink final : public Counted<IResponse> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IResponse) return E_NOINTERFACE;
    *ppv = static_cast<IResponse*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Write(VARIANT value) override {
    if (value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    body.append(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
    return fail_writes;
  }
  std::wstring body;
  HRESULT fail_writes = S_OK;

#define NOT_CALLED(signature) \
  HRESULT signature override { return E_NOTIMPL; }
  NOT_CALLED(GetTypeInfoCount(UINT*))
  NOT_CALLED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  NOT_CALLED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  NOT_CALLED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  NOT_CALLED(get_Buffer(VARIANT_BOOL*))
  NOT_CALLED(put_Buffer(VARIANT_BOOL))
  NOT_CALLED(get_ContentType(BSTR*))
  NOT_CALLED(put_ContentType(BSTR))
  NOT_CALLED(get_Expires(VARIANT*))
  NOT_CALLED(put_Expires(long))
  NOT_CALLED(get_ExpiresAbsolute(VARIANT*))
  NOT_CALLED(put_ExpiresAbsolute(DATE))
  NOT_CALLED(get_Cookies(IRequestDictionary**))
  NOT_CALLED(get_Status(BSTR*))
  NOT_CALLED(put_Status(BSTR))
  NOT_CALLED(Add(BSTR, BSTR))
  NOT_CALLED(AddHeader(BSTR, BSTR))
  NOT_CALLED(AppendToLog(BSTR))
  NOT_CALLED(BinaryWrite(VARIANT))
  NOT_CALLED(Clear())
  NOT_CALLED(End())
  NOT_CALLED(Flush())
  NOT_CALLED(Redirect(BSTR))
  NOT_CALLED(WriteBlock(short))
  NOT_CALLED(IsClientConnected(VARIANT_BOOL*))
  NOT_CALLED(get_CharSet(BSTR*))
  NOT_CALLED(put_CharSet(BSTR))
  NOT_CALLED(Pics(BSTR))
  NOT_CALLED(get_CacheControl(BSTR*))
  NOT_CALLED(put_CacheControl(BSTR))
  NOT_CALLED(get_CodePage(long*))
  NOT_CALLED(put_CodePage(long))
  NOT_CALLED(get_LCID(long*))
  NOT_CALLED(put_LCID(long))
  NOT_CALLED(WriteJSON(VARIANT))
  NOT_CALLED(get_Committed(VARIANT_BOOL*))
  NOT_CALLED(get_Headers(IOmbrisaResponseHeaders**))
  NOT_CALLED(RedirectExternal(BSTR))
#undef NOT_CALLED
};

// Answers no output interface at all.
class NoSink final : public Counted<IUnknown> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace plix_test
