// The page controller `Plix`: its properties and members, the overrides of
// the cycle's steps, and the tag handlers of its templates.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/plix/framework.h"
#include "components/plix/plix_concept.h"
#include "components/plix/plix_interfaces.h"
#include "components/plix/plix_session.h"
#include "components/plix/templator_concept.h"
#include "components/plix/type_info.h"
#include "components/plix/utility.h"
#include "kel/asp_interfaces.h"
#include "kel/dictionary_stream.h"

namespace plix {

// The page's intrinsic objects as an in-context object keeps them, each asked
// for its own interface.
struct Intrinsics {
  IServer* server = nullptr;
  IApplicationObject* application = nullptr;
  IRequest* request = nullptr;
  IResponse* response = nullptr;
  ISessionObject* session = nullptr;  // null on a page without session state
  void clear();
};

// Reads "Server", "Application", "Request", "Response" and "Session" from the
// object context.
HRESULT read_intrinsics(IGetContextProperties* context, Intrinsics& out);

// The Input event families: their View keys and counters.
enum class InputFamily : uint8_t { Bag = 0, View = 1, Script = 2 };

class GIPlixImpl : public GIUtilityImpl<IPlix>, public CPlixConcept, public CTemplatorConcept {
public:
  GIPlixImpl();
  ~GIPlixImpl() override;
  static const IID& own_iid() { return IID_IPlix; }
  static StaticTypeInfo& type_info() { return plix_type_info(); }
  static HRESULT InjectIntrinsics(IUnknown* object, IGetContextProperties* context);

  HRESULT putref_Script(IDispatch* script) override;
  HRESULT get_Script(IDispatch** out) override;
  HRESULT put_Command(BSTR text) override;
  HRESULT get_Command(BSTR* out) override;
  HRESULT put_Template(BSTR text) override;
  HRESULT get_Template(BSTR* out) override;
  HRESULT put_TemplateFolder(BSTR text) override;
  HRESULT get_TemplateFolder(BSTR* out) override;
  HRESULT put_TemplateExt(BSTR text) override;
  HRESULT get_TemplateExt(BSTR* out) override;
  HRESULT put_TemplateCharset(BSTR text) override;
  HRESULT get_TemplateCharset(BSTR* out) override;
  HRESULT put_DefaultTemplate(BSTR text) override;
  HRESULT get_DefaultTemplate(BSTR* out) override;
  HRESULT put_TemplatePermissionPath(BSTR text) override;
  HRESULT get_TemplatePermissionPath(BSTR* out) override;
  HRESULT put_CommandName(BSTR text) override;
  HRESULT get_CommandName(BSTR* out) override;
  HRESULT putref_Output(IUnknown* output) override;
  HRESULT get_Output(IUnknown** out) override;
  HRESULT get_View(IDispatch** out) override;
  HRESULT get_Bag(IDispatch** out) override;
  HRESULT get_Include(IDispatch** out) override;
  HRESULT get_Request(IDispatch** out) override;
  HRESULT put_Name(BSTR text) override;
  HRESULT get_Name(BSTR* out) override;
  HRESULT put_Backable(VARIANT_BOOL value) override;
  HRESULT get_Backable(VARIANT_BOOL* out) override;
  HRESULT put_NullIsEmpty(VARIANT_BOOL value) override;
  HRESULT get_NullIsEmpty(VARIANT_BOOL* out) override;
  HRESULT put_SubmitDecodeOnPutInto(VARIANT_BOOL value) override;
  HRESULT get_SubmitDecodeOnPutInto(VARIANT_BOOL* out) override;
  HRESULT put_CacheTemplate(VARIANT_BOOL value) override;
  HRESULT get_CacheTemplate(VARIANT_BOOL* out) override;
  HRESULT put_SelfEncode(VARIANT_BOOL value) override;
  HRESULT get_SelfEncode(VARIANT_BOOL* out) override;
  HRESULT AddScript(IDispatch* script) override;
  HRESULT PutIntoBag(BSTR name, VARIANT_BOOL as_array) override;
  HRESULT PutIntoView(BSTR name, VARIANT_BOOL as_array) override;
  HRESULT PutIntoProp(BSTR name, VARIANT_BOOL as_array) override;
  HRESULT Write(BSTR text, VARIANT_BOOL encode) override;
  HRESULT Abandon() override;
  HRESULT AddLog(BSTR category, BSTR message) override;
  HRESULT FireEvent(BSTR name, VARIANT* argument, VARIANT* result, VARIANT_BOOL* found) override;
  HRESULT AddMessage(VARIANT* message, BSTR key) override;
  HRESULT MessageExists(VARIANT* key, VARIANT_BOOL* out) override;
  HRESULT ProcessTemplate(BSTR text) override;
  HRESULT Process() override;
  HRESULT ToArray(IDispatch* list, SAFEARRAY** out) override;
  HRESULT ToCommand(BSTR command, BSTR* out) override;
  HRESULT ToParameter(BSTR name, BSTR value, BSTR* out) override;
  HRESULT Redirect(BSTR url) override;
  HRESULT DrawTemplate(BSTR name) override;
  HRESULT NewADOCommand(VARIANT* connection, BSTR text, LONG type, IDispatch** out) override;
  HRESULT NewTemplator(BSTR prefix, IDispatch** out) override;
  // Mail is not part of this library.
  HRESULT NewMail(BSTR, LONG) override { return E_NOTIMPL; }

  // The cycle's steps as the page controller runs them.
  virtual HRESULT FireFirstAccess(uint8_t* flag);
  virtual HRESULT FireLastAccess(uint8_t* flag);
  HRESULT StartProcess(uint8_t* flag) override;
  HRESULT EndProcess(uint8_t* flag) override;
  HRESULT StartDraw(uint8_t* flag) override;
  HRESULT StartCommand(uint8_t* flag) override;
  HRESULT EndCommand(uint8_t* flag) override;
  HRESULT RunCommand(uint8_t* flag) override;
  HRESULT RunDraw(uint8_t* flag) override;
  HRESULT DrawTag(const TemplateTag& tag) override;
  // Copies request values into the target dictionary, or into script
  // variables when there is none.
  virtual HRESULT PutInto(IDictionaryObject* target, BSTR name, bool as_array);

  // Template files: draws the named template through the file cache.
  HRESULT DrawTemplateFile(BSTR name);
  // Builds the upload form when the request is a multipart upload.
  HRESULT ParseMultipartUpload();
  // Counts RunDraw restarts of one Process run (also for the template-not-found
  // event of template files).
  HRESULT count_draw_restart();

  const Intrinsics& intrinsics() const { return intrinsics_; }
  IDictionaryObject* view() const { return View_; }
  // The per-user state; the null state before Process.
  IPlixSession* plix_session() const;
  // The Bag of the per-user state; the null state's failure when there is
  // none or it holds no dictionary.
  HRESULT get_bag(IDictionaryObject** out) const;
  // The request collection of the Request property.
  HRESULT request_collection(IRequestDictionary** out);
  // CommandName while Backable is on, else the per-user command name.
  HRESULT command_parameter_name(std::wstring& out) const;
  // Renders a text as template text through this controller's tags.
  HRESULT render(const std::wstring& text);
  HRESULT write_text(const std::wstring& text, bool encode);

private:
  HRESULT draw_data_tag(const TemplateTag& tag);
  HRESULT draw_request_tag(const TemplateTag& tag);
  HRESULT draw_script_tag(const TemplateTag& tag);
  HRESULT draw_command_tag(const TemplateTag& tag);
  HRESULT draw_include_tag(const TemplateTag& tag);
  HRESULT draw_event_tag(const TemplateTag& tag);
  HRESULT run_builtin_event(const std::wstring& event, const TemplateTag& tag);
  HRESULT input_default_event(InputFamily family, const std::wstring& event, const TemplateTag& tag);
  HRESULT input_event(InputFamily family, const std::wstring& event, const TemplateTag& tag);
  HRESULT input_selected_event(InputFamily family, const std::wstring& event, const TemplateTag& tag);
  HRESULT message_event(const TemplateTag& tag);
  HRESULT message_text_event(const TemplateTag& tag);
  HRESULT read_family_value(InputFamily family, const std::wstring& key, VARIANT* out);
  HRESULT request_item(const std::wstring& name, VARIANT* out);

  std::wstring draw_prefix_ = L"OnDraw_";
  IDictionaryObject* View_ = nullptr;
  IDictionaryObject* Include_ = nullptr;
  std::wstring CommandName_ = L"c";
  std::wstring Name_;
  bool Backable_ = true;
  std::wstring DefaultTemplate_;
  std::wstring TemplatePermissionPath_;
  IRequestDictionary* upload_form_ = nullptr;
  IPlixSession* plix_session_ = nullptr;
  bool NullIsEmpty_ = false;
  bool SubmitDecodeOnPutInto_ = false;
  bool CacheTemplate_ = true;
  bool SelfEncode_ = false;
  Intrinsics intrinsics_;
  std::wstring TemplateFolder_;
  std::wstring TemplateExt_;
  std::wstring TemplateCharset_ = L"UTF-8";
  std::wstring current_template_path_;
  std::map<std::wstring, int32_t> InputCounters_[3];
  std::map<std::wstring, std::vector<_variant_t>> Messages_;
  kel::RunCharge messages_charge_;  // what Messages_ holds, charged to the runs that added it
  // An owned copy of the message being drawn: a handler may add messages
  // while the list is drawn.
  _variant_t* CurrentMessage_ = nullptr;
  int draw_restarts_ = 0;
};

using PlixObject = GDualImplForPool<GIPlixImpl, IPlix>;

}  // namespace plix
