// TextTemplator: renders templates whose tags name values of the script
// objects it was given. Tags that begin with a blank, tab, CR or LF are
// comments.
#pragma once

#include <vector>

#include "components/plix/plix_interfaces.h"
#include "components/plix/script_lookup.h"
#include "components/plix/templator_concept.h"
#include "components/plix/type_info.h"

namespace plix {

class TextTemplatorImpl : public ITextTemplator, public CTemplatorConcept {
public:
  TextTemplatorImpl();
  ~TextTemplatorImpl() override;
  static const IID& own_iid() { return IID_ITextTemplator; }
  static StaticTypeInfo& type_info() { return text_templator_type_info(); }

  HRESULT putref_Script(IDispatch* script) override;
  HRESULT get_Script(IDispatch** out) override;
  HRESULT putref_Stream(IUnknown* stream) override;
  HRESULT get_Stream(IUnknown** out) override;
  HRESULT ProcessTemplateFile(BSTR path, BSTR charset) override;
  HRESULT ProcessTemplate(BSTR text) override;
  HRESULT Write(BSTR text) override;
  HRESULT Flush(BSTR* out) override;

  HRESULT DrawTag(const TemplateTag& tag) override;

private:
  HRESULT WriteValue(VARIANT& value);
  ScriptItems scripts_;
};

// Gives the stream component's whole text: position 0, then read to the end.
HRESULT flush_stream_sink(CTemplatorConcept& engine, BSTR* out);

// What both templators do alike: start with an empty stream of their own as
// output (none without the stream component), and keep the scripts added.
void use_own_stream(CTemplatorConcept& engine);
HRESULT add_script(ScriptItems& scripts, IDispatch* script);
HRESULT last_script(const ScriptItems& scripts, IDispatch** out);
// ProcessTemplateFile: the file's whole text in `charset`, rendered.
HRESULT render_text_file(CTemplatorConcept& engine, BSTR path, BSTR charset);

}  // namespace plix
