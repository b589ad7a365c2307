// The query of a request target, split in place into its items (still
// percent-encoded).
#include <cstring>

#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"

char CHttpQuery_no_value[1] = {0};

void CHttpQuery_reset(CHttpQuery* query) {
  if (query) query->count = 0;
}

int CHttpQuery_parse(CHttpQuery* query, char* target, CHttpQueryResult* error) {
  if (error) *error = CHttpQueryResult::Parsed;
  if (!query || !target) return -1;
  // The C library's word-wide scans find each separator: targets of a few
  // hundred bytes are common (forms sent by GET).
  char* p = strchrnul(target, '?');
  if (!*p) {
    query->count = 0;
    if (error) *error = CHttpQueryResult::NoQuery;
    return 0;
  }
  *p++ = 0;
  query->count = 0;
  while (*p) {
    if (query->count == CHTTP_QUERY_MAX) {
      query->count = 0;
      if (error) *error = CHttpQueryResult::TooManyItems;
      return -1;
    }
    char* name = p;
    char* value = CHttpQuery_no_value;
    p += std::strcspn(p, "&=");
    if (*p == '=') {
      *p++ = 0;
      value = p;
      p = strchrnul(p, '&');
    }
    if (*p == '&') *p++ = 0;
    query->names[query->count] = name;
    query->values[query->count] = value;
    ++query->count;
  }
  return query->count;
}

int CHttpQuery_parse_simple(CHttpQuery* query, char* target) {
  return CHttpQuery_parse(query, target, static_cast<CHttpQueryResult*>(nullptr));
}

const char* CHttpQuery_value(const CHttpQuery* query, const char* name) {
  if (!query || !name) return nullptr;
  for (int i = 0; i < query->count; ++i)
    if (ascii_iequals(query->names[i], name)) return query->values[i];
  return nullptr;
}

const char* CHttpQuery_name(const CHttpQuery* query, int index) {
  if (!query || index < 0 || index >= query->count) return nullptr;
  return query->names[index];
}
