// Calls libltdl as the ODBC driver manager does, from a library the tests open
// locally: its lt_dlsym and lt_dlclose bind to the test program's exported
// definitions, the rest to libltdl.
extern "C" {
int lt_dlinit();
void* lt_dlopen(const char* filename);
void* lt_dlsym(void* handle, const char* name);
int lt_dlclose(void* handle);
const char* lt_dlerror();

__attribute__((visibility("default"))) void* caller_open(const char* path) {
  if (lt_dlinit() != 0) return nullptr;
  return lt_dlopen(path);
}
__attribute__((visibility("default"))) void* caller_symbol(void* handle, const char* name) {
  return lt_dlsym(handle, name);
}
__attribute__((visibility("default"))) int caller_close(void* handle) { return lt_dlclose(handle); }
__attribute__((visibility("default"))) const char* caller_error() { return lt_dlerror(); }
}
