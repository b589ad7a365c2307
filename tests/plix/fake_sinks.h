// Output objects for the template tests: each answers only the interfaces it
// is given and records what it was handed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "components/plix/output_sinks.h"
#include "plix/asp_stubs.h"

namespace plix_test {

// Counts references; frees itself at zero.
template <class... Ifaces>
class Counted : public Ifaces... {
public:
  // The count is atomic, so references taken and dropped on different threads still add up.
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Decides on the value the decrement itself returned, not on a fresh read of refs, so only one
  // caller can see zero and delete. Once a Release returns 0 the object is gone and must not be
  // touched.
  ULONG Release() override {
    int left = --refs;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // Virtual, so the base's `delete this` runs the derived destructor and frees the sink's strings
  // and vectors.
  virtual ~Counted() = default;
  // Starts at one: the creator holds the first reference, so `new` followed by a single Release
  // frees the object.
  std::atomic<int> refs{1};
};

// A text-stream object: collects the texts and counts the writes.
class TextSink final : public Counted<plix::ITextStreamObject> {
public:
  // Only IUnknown and the text-stream interface are answered; a request for IDispatch fails, so
  // the code under test must reach this sink through the text-stream interface itself.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != plix::IID_ITextStreamObject) return E_NOINTERFACE;
    *ppv = static_cast<plix::ITextStreamObject*>(this);
    AddRef();
    return S_OK;
  }
  // A null BSTR is appended as nothing, since SysStringLen gives 0 for it. The length comes from
  // the BSTR, so embedded NULs are kept.
  HRESULT Write(BSTR t) override {
    ++writes;
    text.append(t ? t : L"", SysStringLen(t));
    return S_OK;
  }
  std::wstring text;
  // Counts every call, empty texts included, so a test can check how many writes an output made.
  size_t writes = 0;
};

// Answers the published IStream, and the stream component's identifier too
// when `also_stream_component` is set (then only its WriteText is real).
class ByteSink final : public Counted<plix::IStream, IStreamObject> {
public:
  explicit ByteSink(bool also_stream_component = false) : stream_component(also_stream_component) {}
  // IUnknown and IStream both answer the IStream pointer; the stream component's interface is
  // given out only when the constructor flag was set.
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
  // Appends the raw bytes and always reports the whole size as written.
  HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) override {
    const auto* b = static_cast<const unsigned char*>(buffer);
    bytes.insert(bytes.end(), b, b + size);
    if (written) *written = size;
    return S_OK;
  }
  // The text is recorded before the options are checked, so a refused call with nonzero options
  // still shows up in text_writes.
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
class ResponseSink final : public Counted<asp_stubs::StubResponse> {
public:
  // IUnknown, IDispatch and IResponse all answer the same IResponse pointer.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != IID_IResponse) return E_NOINTERFACE;
    *ppv = static_cast<IResponse*>(this);
    AddRef();
    return S_OK;
  }
  // Only text variants are taken. The text is appended before fail_writes is returned, so a write
  // made to fail still leaves its text in body.
  HRESULT Write(VARIANT value) override {
    if (value.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    body.append(value.bstrVal ? value.bstrVal : L"", SysStringLen(value.bstrVal));
    return fail_writes;
  }
  std::wstring body;
  HRESULT fail_writes = S_OK;

  // The dispatch members are not implemented, so output can reach this sink only through the
  // IResponse methods.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Answers no output interface at all.
class NoSink final : public Counted<IUnknown> {
public:
  // Answers IUnknown alone, so every output interface a caller asks for fails.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace plix_test
