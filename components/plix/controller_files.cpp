// The page controller's template files, upload form and templators: its
// members that hand over to the template-file, upload and templator code.
#include "components/plix/multipart_upload.h"
#include "components/plix/page_controller.h"
#include "components/plix/plixed_templator.h"
#include "components/plix/template_files.h"

namespace plix {

namespace {

// Template files drawn inside each other on this thread, whichever
// controller draws them: a template that draws itself stops at the bound.
thread_local int t_template_nesting = 0;

}  // namespace

HRESULT GIPlixImpl::DrawTemplateFile(BSTR name) {
  TemplateFileDraw draw{*this,
                        static_cast<IPlix*>(this),
                        scripts.items(),
                        TemplateFolder_,
                        TemplateExt_,
                        TemplateCharset_,
                        TemplatePermissionPath_,
                        CacheTemplate_,
                        current_template_path_,
                        t_template_nesting,
                        [this]() -> HRESULT {
                          // The not-found handler chose another template: draw again.
                          HRESULT hr = count_draw_restart();
                          if (FAILED(hr)) return hr;
                          uint8_t flag = 0;
                          return RunDraw(&flag);
                        }};
  return plix::DrawTemplateFile(draw, std::wstring(name ? name : L"", SysStringLen(name)));
}

HRESULT GIPlixImpl::ParseMultipartUpload() {
  if (!intrinsics_.request) return S_OK;
  return plix::ParseMultipartUpload(intrinsics_.request, &upload_form_);
}

HRESULT GIPlixImpl::NewTemplator(BSTR prefix, IDispatch** out) {
  if (!out) return E_POINTER;
  IDictionaryObject* bag = nullptr;
  if (FAILED(get_bag(&bag))) bag = nullptr;  // no Bag: its tags fail, the templator works
  HRESULT hr = NewPlixedTemplator(this, prefix, view(), bag, out);
  if (bag) bag->Release();
  return hr;
}

}  // namespace plix
