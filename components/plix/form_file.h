// One uploaded file of a multipart form: the client's file name, its content
// type and its content in a binary stream component.
#pragma once

#include <string>

#include "components/plix/framework.h"
#include "components/plix/plix_interfaces.h"
#include "kel/dictionary_stream.h"

namespace plix {

// Makes the empty open stream an uploaded file's content goes to.
using StreamMaker = HRESULT (*)(IStreamObject** out);

class GIFormFileImpl : public IFormFile {
public:
  ~GIFormFileImpl();
  static const IID& own_iid() { return IID_IFormFile; }
  static StaticTypeInfo& type_info() { return form_file_type_info(); }

  HRESULT get_FileName(BSTR* out) override;
  HRESULT get_FileName2(BSTR* out) override;
  HRESULT get_ContentType(BSTR* out) override;
  HRESULT get_Stream(IDispatch** out) override;

  // Set up by the upload parser: names, then the content (one stream write
  // per byte), after which the stream stands at its start.
  void SetNames(std::wstring file_name, std::wstring content_type);
  HRESULT MakeStream(StreamMaker make_stream);
  HRESULT StoreContent(const uint8_t* data, size_t size);

private:
  std::wstring file_name_;
  std::wstring content_type_;
  IStreamObject* stream_ = nullptr;
  HRESULT stream_error_ = S_OK;  // why there is no stream
};

using FormFileObject = GDualImplForPool<GIFormFileImpl, IFormFile>;

// A new file object from its pool, through its factory.
HRESULT new_form_file(FormFileObject** out);

}  // namespace plix
