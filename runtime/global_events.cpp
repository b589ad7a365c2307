// Running one global.asa event outside any page.
#include <cstring>

#include "runtime/apartment.h"
#include "runtime/named_item_mask.h"
#include "runtime/runtime.h"
#include "runtime/session_store.h"
#include "runtime/text_helpers.h"

namespace ombrisa {

namespace {

constexpr size_t kSessionReadBuffer = 4096;

// The page an event runs: one code chunk holding every handler.
CompiledPage build_event_page(const GlobalHandlers& handlers, const RuntimeExecutionSettingsSnapshot& snapshot,
                              const char* event_name) {
    CompiledPage page;
    if (!handlers.source_path.empty())
        page.source_path = handlers.source_path;
    else if (handlers.language.empty())
        page.source_path = "global.asa";
    else
        page.source_path = "global.asa[" + handlers.language + "]";
    page.language = handlers.language.empty() ? snapshot.script_language : handlers.language;
    page.content_hash = handlers.content_key;
    PageChunk chunk;
    chunk.kind = ChunkKind::Code;
    chunk.text = handlers.script_text;
    chunk.file = page.source_path;
    chunk.line = 1;
    chunk.origins.push_back({page.source_path, 1});
    page.chunks.push_back(std::move(chunk));
    page.named_item_mask = std::strcmp(event_name, "Application_OnStart") == 0
                               ? uint32_t(kNamedItemServer | kNamedItemApplication)
                               : compute_named_item_mask(page);
    return page;
}

// A session text as a script reads it: through a 4,096-byte buffer, cut where
// a whole UTF-8 sequence ends.
std::string read_session_text(Runtime& runtime, const std::string& id, const std::string& key, bool& found) {
    char buffer[kSessionReadBuffer];
    uint32_t length = 0;
    found = runtime.get_session_value(id.c_str(), key.c_str(), buffer, sizeof buffer, &length) == 0;
    if (!found) return {};
    // Only a value that filled the buffer may have been cut inside a character.
    if (length == sizeof buffer - 1) length = uint32_t(utf8_complete_prefix_length(buffer, length));
    return std::string(buffer, length);
}

// Private buffers of an event run: nothing it writes reaches the request.
struct EventContext {
    Ombrisa_Context ctx;
    char body[32];
    char content_type[64];
    char headers[256];
};

}  // namespace

bool enter_apartment(ApartmentHandle& handle, std::string& error) {
    if (handle) return true;
    handle = std::make_unique<ApartmentHolder>();
    handle->hr = CoInitializeEx(nullptr, 0);
    handle->initialized = handle->hr == S_OK;
    if (FAILED(handle->hr) && handle->hr != kRpcChangedMode) {
        error = "CoInitializeEx failed hr=" + hresult_hex(handle->hr);
        return false;
    }
    return true;
}

int Runtime::execute_global_event_handler(const GlobalHandlers& handlers, const char* event_name,
                                          Ombrisa_Context* request, const std::string& session_id, bool& abandoned,
                                          std::string& error, const char* error_context,
                                          const uint8_t* error_context_flag, bool& procedure_ran,
                                          bool apartment_entered) {
    procedure_ran = false;
    if (!event_name || !*event_name || handlers.script_text.empty()) return 0;

    ApartmentHandle apartment;
    if (!apartment_entered && !enter_apartment(apartment, error)) return -1;

    RuntimeExecutionSettingsSnapshot snapshot;
    snapshot_execution_settings(snapshot, *this);
    CompiledPage page = build_event_page(handlers, snapshot, event_name);

    uint32_t default_timeout, default_code_page;
    bool session_enabled;
    {
        std::lock_guard<std::mutex> lock(mutex);
        default_timeout = clamp_session_timeout(session_timeout_minutes);
        default_code_page = session_code_page != 0 ? session_code_page : snapshot.code_page;
        session_enabled = allow_session_state;
    }

    auto abandon_flag = std::make_shared<bool>(false);
    auto token = std::make_shared<int>(0);
    Runtime* rt = this;
    const std::string id = session_id;

    CompositeDispatch* session_object = nullptr;
    CompositeDispatch* application_object = nullptr;
    if (intrinsics) {
        SessionObjectCallbacks cb;
        cb.contents_get = [rt, id](const std::string& key) {
            bool found;
            return read_session_text(*rt, id, key, found);
        };
        cb.contents_set = [rt, id, default_timeout, default_code_page](const std::string& key,
                                                                     const std::string& value) {
            rt->set_session_value(id.c_str(), key.c_str(), value.c_str(), default_timeout, default_code_page);
        };
        cb.abandon = [abandon_flag] { *abandon_flag = true; };
        cb.session_id = id;
        cb.timeout_get = [rt, id, default_timeout] { return unsigned(rt->get_session_timeout(id.c_str(), default_timeout)); };
        cb.timeout_set = [rt, id, default_code_page](unsigned minutes) {
            rt->set_session_timeout(id.c_str(), minutes, default_code_page);
        };
        cb.code_page_get = [rt, id, default_code_page] {
            return unsigned(rt->get_session_code_page(id.c_str(), default_code_page));
        };
        cb.code_page_set = [rt, id, default_code_page](unsigned code_page) {
            rt->set_session_code_page(id.c_str(), code_page, default_code_page);
        };
        cb.enabled = session_enabled;
        cb.value_get = [rt, id](const std::string& key, VARIANT* out) {
            if (!out) return false;
            VariantInit(out);
            IUnknown* object = nullptr;
            if (rt->get_session_object(id.c_str(), key.c_str(), &object)) {
                out->vt = VT_UNKNOWN;
                out->punkVal = object;
                return true;
            }
            bool found;
            std::string text = read_session_text(*rt, id, key, found);
            if (!found) return true;
            out->bstrVal = SysAllocString(utf8_to_wide(text).c_str());
            if (!out->bstrVal) return false;
            out->vt = VT_BSTR;
            return true;
        };
        cb.object_set = [rt, id, default_timeout, default_code_page](const std::string& key, IUnknown* object) {
            if (!object) return;
            rt->set_session_object(id.c_str(), key.c_str(), object, default_timeout, default_code_page);
        };
        session_object = intrinsics->create_session(std::move(cb));

        SessionContentsCallbacks contents;
        contents.token = token;
        contents.keys = [rt, id](std::vector<std::string>& keys) { return session_contents_keys(*rt, id, keys); };
        contents.remove = [rt, id](const VARIANT& key) { return session_contents_remove(*rt, id, key); };
        contents.remove_all = [rt, id] { return session_contents_remove_all(*rt, id); };
        if (session_object) intrinsics->set_contents_callbacks(session_object, std::move(contents));

        application_object = intrinsics->create_application(
            application_state, [rt](IDispatch* feature, std::string& message) {
                return rt->intrinsics ? rt->intrinsics->install_application_feature(*rt, feature, message) : -1;
            });
    }
    IntrinsicRef session_ref(intrinsics, session_object);
    IntrinsicRef application_ref(intrinsics, application_object);

    auto event = std::make_unique<EventContext>();
    Ombrisa_Context& ctx = event->ctx;
    Ombrisa_ContextInit(&ctx);
    if (request) {
        ctx.method = request->method;
        ctx.request_path = request->request_path;
        ctx.document_root = request->document_root;
        ctx.query_string = request->query_string;
        ctx.body = request->body;
        ctx.body_length = request->body_length;
        ctx.cookie_header = request->cookie_header;
        ctx.content_type = request->content_type;
        ctx.remote_addr = request->remote_addr;
        ctx.host = request->host;
        ctx.user_agent = request->user_agent;
        ctx.session_id = request->session_id;
        ctx.is_https = request->is_https;
        ctx.executed_path = request->executed_path;
        ctx.status = request->status > 0 ? request->status : 200;
        ctx.page_result = request->page_result;
        ctx.suppress_error_response = request->suppress_error_response;
        ctx.send_error_detail = request->send_error_detail;
    } else {
        ctx.method = "GET";
        ctx.request_path = "/";
        ctx.executed_path = "/";
        ctx.query_string = "";
        ctx.body = "";
        ctx.cookie_header = "";
        ctx.content_type = "";
        ctx.session_id = id.c_str();
    }
    ctx.response_body = event->body;
    ctx.response_body_capacity = sizeof event->body;
    ctx.response_content_type = event->content_type;
    ctx.response_content_type_capacity = sizeof event->content_type;
    ctx.response_headers = event->headers;
    ctx.response_headers_capacity = sizeof event->headers;

    int result;
    if (!script_host) {
        error = "script host is not available";
        result = -1;
    } else {
        std::string body;
        uint16_t status = uint16_t(ctx.status);
        bool ran = false;
        result = script_host->execute_with_active_script(
            page, &ctx, &snapshot, session_object, application_object, body, &status, error, event_name,
            error_context, error_context_flag, &ctx.page_result, nullptr, nullptr, true, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, &ran, 0, default_code_page, nullptr, nullptr);
        procedure_ran = ran;
    }
    abandoned = ctx.session_abandoned != 0 || *abandon_flag;
    return result;
}

}  // namespace ombrisa
