#include "objects/response_headers.h"

#include <algorithm>

#include "objects/response_cookies.h"
#include "objects/url_encoding.h"

namespace ombrisa {
namespace {

ResponseHeader* find_header(ResponseHeaderList* list, const std::string& name) {
    for (ResponseHeader& h : *list)
        if (ascii_iequals(h.name, name)) return &h;
    return nullptr;
}

}  // namespace

void header_list_value(const ResponseHeaderList* list, const std::string& name, std::string& value) {
    if (!list) return;
    if (const ResponseHeader* h = find_header(const_cast<ResponseHeaderList*>(list), name)) value = h->value;
}

void set_header(ResponseHeaderList* list, const std::string& name, const std::string& value) {
    if (!list) return;
    if (ResponseHeader* h = find_header(list, name)) h->value = value;
    else list->push_back({name, value});
}

void append_header(ResponseHeaderList* list, const std::string& name, const std::string& value) {
    if (list) list->push_back({name, value});
}

void remove_headers(ResponseHeaderList* list, const std::string& name) {
    if (!list) return;
    list->erase(std::remove_if(list->begin(), list->end(),
                               [&](const ResponseHeader& h) { return ascii_iequals(h.name, name); }),
                list->end());
}

std::string append_set_cookie_headers(const ResponseHeaderList* list, const ResponseCookieStore* store) {
    std::string block;
    if (list) {
        for (const ResponseHeader& h : *list) {
            if (h.name.empty()) continue;
            block += h.name;
            block += ": ";
            block += h.value;
            block += '\n';
        }
    }
    if (!store) return block;
    for (const std::string& name : store->order) {
        auto it = store->cookies.find(name);
        if (it == store->cookies.end()) continue;
        const ResponseCookie& c = it->second;
        block += "Set-Cookie: ";
        block += name;
        block += '=';
        if (c.keyed.empty()) append_url_encoded(block, c.value);
        for (size_t i = 0; i < c.keyed.size(); ++i) {
            if (i > 0) block += '&';
            append_url_encoded(block, c.keyed[i].first);
            block += '=';
            append_url_encoded(block, c.keyed[i].second);
        }
        if (!c.path.empty()) block += "; Path=" + c.path;
        if (!c.expires.empty()) block += "; Expires=" + c.expires;
        if (!c.domain.empty()) block += "; Domain=" + c.domain;
        if (c.secure) block += "; Secure";
        if (c.http_only) block += "; HttpOnly";
        block += '\n';
    }
    return block;
}

}  // namespace ombrisa
