// ProgID lookup in the file registry: one "<PROGID>.clsid" file per ProgID.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "com/src/registry_path.h"
#include "kel.h"

namespace kel {

std::string registry_folder() {
  const char* value = std::getenv("REGISTRY");
  return value ? std::string(value) : std::string();
}

std::string join_registry_path(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  path += name;
  return path;
}

}  // namespace kel

namespace {

bool is_control(wchar_t c) {
  uint32_t u = static_cast<uint32_t>(c);
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// A ProgID names a file inside the registry folder; anything that could make
// it name a file elsewhere (or a name no registration can have) is refused.
bool progid_is_safe(const wchar_t* progid) {
  for (const wchar_t* p = progid; *p; ++p) {
    if (*p == L'/' || *p == L'\\' || is_control(*p)) return false;
    if (p[0] == L'.' && p[1] == L'.') return false;
  }
  return true;
}

HRESULT read_registration(const wchar_t* progid, CLSID* out) {
  if (!progid_is_safe(progid)) return CO_E_CLASSSTRING;
  _str_t utf8(progid);
  std::string name = utf8.c_str();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string folder = kel::registry_folder();
  if (folder.empty()) return CO_E_CLASSSTRING;
  std::string path = kel::join_registry_path(folder, name + ".clsid");
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return CO_E_CLASSSTRING;
  int read = std::fscanf(file, "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &out->Data1, &out->Data2,
                         &out->Data3, &out->Data4[0], &out->Data4[1], &out->Data4[2], &out->Data4[3], &out->Data4[4],
                         &out->Data4[5], &out->Data4[6], &out->Data4[7]);
  std::fclose(file);
  return read == 11 ? S_OK : E_FAIL;
}

}  // namespace

extern "C" {

HRESULT CLSIDFromProgID(const wchar_t* progid, CLSID* out) {
  if (!progid || !out) return E_INVALIDARG;
  try {
    return read_registration(progid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // extern "C"
