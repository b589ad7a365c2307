// The Server object of one page run: MapPath, the encoders, Execute and
// Transfer (carried out by the executor's callback), CreateObject (COM classes
// by ProgID and the two feature builders), GetLastError, ScriptTimeout and
// Metrics. The executor builds it per run, or keeps it with a pooled engine
// and rebinds it.
#pragma once

#include <functional>
#include <string>

#include "compiler/asp_error_data.h"
#include "objects/composite_dispatch.h"
#include "objects/response_error_flags.h"

namespace ombrisa {

// What one run gives the Server object. Pointers are the executor's and
// must outlive the run; the two intrinsic objects get one reference each.
struct ServerObjectBinding {
  std::string page_path;       // physical path of the page
  std::string page_directory;  // physical folder of the page
  std::string request_path;    // virtual path of the request
  std::string document_root;   // physical document root
  bool parent_paths_enabled = false;
  std::string default_error_text;  // GetLastError's description when the page has no error record
  // Runs a child page: 0, or non-zero with a message. The executor checks
  // that the page lies inside the application root.
  std::function<int(const std::string& path, bool transfer, std::string& error)> execute_transfer;
  AspErrorData* error_record = nullptr;
  ResponseErrorFlags* error_flags = nullptr;
  IDispatch* request = nullptr;
  IDispatch* response = nullptr;
  std::function<unsigned()> script_timeout_get;
  std::function<void(unsigned)> script_timeout_set;
  const uint32_t* code_page = nullptr;  // Response.CodePage: URLEncode encodes its bytes (null: UTF-8)
};

class ServerDispatch final : public CompositeDispatch {
public:
  enum Member : DISPID {
    kMapPath = 1,
    kGetLastError = 2,
    kHtmlEncode = 3,
    kUrlEncode = 4,
    kExecute = 5,
    kTransfer = 6,
    kCreateObject = 10,
    kScriptTimeout = 11,
    kMetrics = 12,
    kUrlPathEncode = 13,
  };

  // Bound to the creating thread and `run_token`.
  explicit ServerDispatch(ServerObjectBinding binding, const std::weak_ptr<int>& run_token = {});

  // The next run's paths, settings, callbacks and intrinsic objects. The
  // run binding is renewed separately (bind_run).
  void rebind(ServerObjectBinding binding);
  // The same with the binding written in place by `fill` (which finds the
  // last run's values there, and the two intrinsic objects already
  // released): its strings keep their storage from run to run.
  template <class Fill>
  void rebind_in_place(Fill&& fill) {
    release_intrinsics();
    fill(binding_);
  }
  // Replaces only the Request and Response the object holds (a reference
  // on each new one), keeping the rest of the binding.
  void set_objects(IDispatch* request, IDispatch* response);

protected:
  ~ServerDispatch() override;
  HRESULT type_info(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;
  // HTMLEncode of a text, as invoke_member's first case makes it.
  HRESULT text_member(DISPID id, BSTR text, VARIANT* result) override;
  unsigned int write_text_member(DISPID id, BSTR text, wchar_t* out, unsigned int room) override;

private:
  HRESULT map_path(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  // Fails MapPath as a disallowed parent path does.
  HRESULT refuse_path(EXCEPINFO* excep);
  HRESULT encode(DISPID id, DISPPARAMS* params, VARIANT* result);
  HRESULT execute_or_transfer(bool transfer, DISPPARAMS* params, EXCEPINFO* excep);
  HRESULT create_object(DISPPARAMS* params, VARIANT* result);
  HRESULT get_last_error(VARIANT* result);
  HRESULT script_timeout(WORD flags, DISPPARAMS* params, VARIANT* result);
  void release_intrinsics();

  ServerObjectBinding binding_;
};

}  // namespace ombrisa
