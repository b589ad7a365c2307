// Where rendered text goes: one wrapper per kind of output object. Each holds
// at most one counted interface pointer.
#pragma once

#include "kel.h"
#include "kel/asp_interfaces.h"
#include "kel/dictionary_stream.h"

namespace plix {

// Interfaces a script's output object may offer. Only the slots called here
// are declared.
inline constexpr IID IID_ITextStreamObject = {
    0xB9B2A7A1, 0xF3E1, 0x4D2D, {0xB7, 0x66, 0x62, 0xE8, 0x16, 0x67, 0x2F, 0x11}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct ITextStreamObject : IUnknown {
  virtual HRESULT Write(BSTR text) = 0;  // 3
};

struct IStream : IUnknown {
  virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;            // 3
  virtual HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) = 0;  // 4
};

class ITextStreamWrapper {
public:
  virtual ~ITextStreamWrapper() { Detach(); }
  // Releases what is held; null holds nothing (S_OK); otherwise asks the object
  // for the wrapper's interface: E_INVALIDARG when it does not answer.
  virtual HRESULT Attach(IUnknown* object);
  // The held object as IUnknown with a reference for the caller; E_FAIL when
  // nothing is held.
  virtual HRESULT GetObject(IUnknown** out);
  virtual HRESULT Write(BSTR text) = 0;

  bool Holds() const { return held_ != nullptr; }

protected:
  explicit ITextStreamWrapper(const IID& iid) : iid_(iid) {}
  void Detach();
  IUnknown* held_ = nullptr;

private:
  const IID& iid_;
};

class CTS_ASPResponse final : public ITextStreamWrapper {
public:
  CTS_ASPResponse() : ITextStreamWrapper(IID_IResponse) {}
  HRESULT Write(BSTR text) override;
};

class CTS_ADODBStream final : public ITextStreamWrapper {
public:
  CTS_ADODBStream() : ITextStreamWrapper(IID_IStreamObject) {}
  HRESULT Write(BSTR text) override;
  IStreamObject* stream() const { return static_cast<IStreamObject*>(held_); }
};

class CTS_ScriptingTextStream final : public ITextStreamWrapper {
public:
  CTS_ScriptingTextStream() : ITextStreamWrapper(IID_ITextStreamObject) {}
  HRESULT Write(BSTR text) override;
};

class CTS_Stream final : public ITextStreamWrapper {
public:
  CTS_Stream() : ITextStreamWrapper(IID_IStream) {}
  HRESULT Write(BSTR text) override;
};

}  // namespace plix
