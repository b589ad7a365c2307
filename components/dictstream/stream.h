// The stream component: bytes with a position, a type (1 binary, 2 text) and
// a character set for text reads and writes.
#pragma once

#include <vector>

#include "components/dictstream/object_base.h"
#include "components/dictstream/text_codec.h"
#include "kel/dictionary_stream.h"

namespace dictstream {

class StreamObject final : public ComponentObject<IStreamObject> {
public:
  StreamObject() : ComponentObject(IID_IStreamObject) {}

  HRESULT get_Size(LONGLONG* size) override;
  HRESULT get_EOS(VARIANT_BOOL* eos) override;
  HRESULT get_Position(LONGLONG* position) override;
  HRESULT put_Position(LONGLONG position) override;
  HRESULT get_Type(int* type) override;
  HRESULT put_Type(int type) override;
  HRESULT get_LineSeparator(int* separator) override;
  HRESULT put_LineSeparator(int separator) override;
  HRESULT get_State(int* state) override;
  HRESULT get_Mode(int* mode) override;
  HRESULT put_Mode(int mode) override;
  HRESULT get_Charset(BSTR* charset) override;
  HRESULT put_Charset(BSTR charset) override;
  HRESULT Read(LONG count, VARIANT* bytes) override;
  HRESULT Open(VARIANT source, int mode, int options, BSTR user, BSTR password) override;
  HRESULT Close() override;
  HRESULT SkipLine() override { return E_NOTIMPL; }
  HRESULT Write(VARIANT buffer) override;
  HRESULT SetEOS() override;
  HRESULT CopyTo(IStreamObject*, LONG) override { return E_NOTIMPL; }
  HRESULT Flush() override { return S_OK; }
  HRESULT SaveToFile(BSTR path, int options) override;
  HRESULT LoadFromFile(BSTR path) override;
  HRESULT ReadText(LONG count, BSTR* text) override;
  HRESULT WriteText(BSTR text, int options) override;
  HRESULT Cancel() override { return E_NOTIMPL; }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

private:
  // Puts bytes at the position, over what stands there and beyond it.
  void Put(const uint8_t* data, size_t size);
  HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  // SaveToFile; a failure is described in `excep` when there is one.
  HRESULT save_to_file(BSTR path, int options, EXCEPINFO* excep);

  StreamBytes bytes_;
  size_t position_ = 0;
  int type_ = 2;
  int mode_ = 0;
  int line_separator_ = -1;  // CR LF; 13 CR, 10 LF
  bool open_ = false;
  Charset charset_ = Charset::Utf8;
  StreamBytes scratch_;  // encoded text before it is put
};

}  // namespace dictstream
