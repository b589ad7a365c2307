// The COM and Automation API the server executable exports by name. Component
// libraries resolve these against the executable when they are loaded.
#pragma once

#include <ctime>

#include "kel/interfaces.h"

extern "C" {

// Strings.
KEL_API BSTR SysAllocString(const wchar_t* text);
KEL_API BSTR SysAllocStringLen(const wchar_t* text, unsigned int count);
KEL_API BSTR SysAllocStringByteLen(const char* bytes, unsigned int count);
KEL_API void SysFreeString(BSTR text);
KEL_API unsigned int SysStringLen(BSTR text);
KEL_API unsigned int SysStringByteLen(BSTR text);
KEL_API size_t utf32_utf8(char* out, size_t out_size, const wchar_t* in);
KEL_API size_t utf8_utf32(wchar_t* out, size_t count, const char* in);
KEL_API size_t utf16_utf32(wchar_t* out, size_t count, const uint16_t* in);
KEL_API size_t utf32_utf16(uint16_t* out, size_t count, const wchar_t* in);

// Variant lifetime and conversion.
KEL_API void VariantInit(VARIANT* v);
KEL_API HRESULT VariantClear(VARIANT* v);
KEL_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
KEL_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
KEL_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt);

// Arithmetic, concatenation and comparison.
KEL_API HRESULT VarAdd(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarSub(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarMul(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarDiv(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarMod(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarPow(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarCat(VARIANT* left, VARIANT* right, VARIANT* result);
// VarCat(target, right, target) without copying the target's text each time:
// a VT_BSTR target grows in place, its block at least doubling when it must
// move, so building a text piece by piece costs linear time. The string keeps
// its layout and so does every other; on failure the target is unchanged.
KEL_API HRESULT VarCatAppend(VARIANT* target, VARIANT* right);
// VarCatAppend of each of the `count` values in turn, the target's block
// grown once for them all when every value is a text, a number, Empty,
// Null or a boolean (any other value, or a target that is no text, takes
// the calls one by one). On failure nothing is appended when the values
// were taken at once, else those before the failing one are.
KEL_API HRESULT VarCatAppendList(VARIANT* target, VARIANT* const* values, unsigned int count);
// Appends `times` copies of the `count` characters at `chars` to the text *s
// (null: the empty text), as `times` VarCatAppend calls of that text would,
// growing the block once for them all; a shared text moves the caller to a
// copy of its own. `chars` must not lie in the block of *s. S_FALSE, with
// nothing changed, when *s is a byte string (VarCatAppend makes a text of
// it); E_OUTOFMEMORY, with nothing changed, when the text would not fit.
KEL_API HRESULT SysAppendRepeated(BSTR* s, const wchar_t* chars, unsigned int count, uint64_t times);
// Appends the `count` runs of characters (run i: `lengths[i]` characters at
// `runs[i]`) to the text *s (null: the empty text), as VarCatAppend of each
// run as a text would, growing the block once for them all; a shared text
// moves the caller to a copy of its own. A run may lie in the block of *s.
// S_FALSE, with nothing changed, when *s is a byte string (VarCatAppend
// makes a text of it); E_OUTOFMEMORY, with nothing changed, when the text
// would not fit.
KEL_API HRESULT SysAppendRuns(BSTR* s, const wchar_t* const* runs, const unsigned int* lengths, unsigned int count);
// VarCat whose text result has room for `room` more characters, for the first
// join of a chain that goes on appending to it (VarCatAppend): the appends
// then need not move it. Same result and failures as VarCat.
KEL_API HRESULT VarCatReserve(VARIANT* left, VARIANT* right, VARIANT* result, unsigned int room);
// A new text of the `count` characters at `text` whose block has room for
// `room` more: a VarCatAppend onto it then writes in place. Null when out of
// memory.
KEL_API BSTR SysAllocStringLenRoom(const wchar_t* text, unsigned int count, unsigned int room);
// A new text of `count` characters for the caller to write, its terminator
// in place: a text made of pieces is written once, where it is kept,
// instead of being put together elsewhere and copied. Null when out of
// memory.
KEL_API BSTR SysAllocStringUnfilled(unsigned int count);
// Another owner of the text `s`: the string is shared until each owner has
// released it with SysFreeString, and while it is shared its characters never
// change (an append to it moves the appending owner to a copy). Returns `s`;
// null for null and for a byte string, which is not shared.
KEL_API BSTR SysHoldString(BSTR s);
// A new text of exactly the `count` texts joined in order, each read by its
// length (a null one is empty): what joining them one "&" at a time gives.
// Text i is freed once joined when bit i of `release` is set (i < 32). Null
// when out of memory; nothing is freed then.
KEL_API BSTR SysJoinStrings(BSTR* texts, unsigned int count, uint32_t release);
KEL_API HRESULT VarAnd(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarOr(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarXor(VARIANT* left, VARIANT* right, VARIANT* result);
KEL_API HRESULT VarNot(VARIANT* operand, VARIANT* result);
KEL_API HRESULT VarAbs(VARIANT* operand, VARIANT* result);
KEL_API HRESULT VarInt(VARIANT* operand, VARIANT* result);
KEL_API HRESULT VarFix(VARIANT* operand, VARIANT* result);
KEL_API HRESULT VarRound(VARIANT* operand, int decimals, VARIANT* result);
KEL_API HRESULT VarCmp(VARIANT* left, VARIANT* right, LCID lcid, ULONG flags);

// The diagnostic line printed where a conversion or an operator meets a case
// it does not handle. A caller that tries an operation ahead of the code that
// would run it anyway (and leaves the operation to that code when it fails)
// holds this thread's reports back: they are counted instead of printed, and
// a try that met one is left to the code that prints it. Holds nest; release
// gives the reports held since the outermost hold.
KEL_API void gap_reports_hold(void);
KEL_API unsigned int gap_reports_release(void);

// Run memory.
// The memory one run may hold in texts, arrays, objects and the containers
// of objects (a dictionary's entries, a JSON array's elements, a stream's
// bytes, a response's cookies). While a run's account is open on a thread,
// every text and array made there is charged to it and every one freed
// there is given back (never below zero: a free of a text some other run
// made only lowers the balance); a text or array that would take the
// balance past the budget is not made, and the call that asked for it fails
// as out of memory. Objects and containers charge and give back their own
// storage through the functions of kel/run_memory.h. RunMemoryOpen opens the thread's account with
// `budget` bytes (0: counted without a limit) and returns 1; it returns 0,
// changing nothing, when one is open already (a run nested in another counts
// in the outer run's account, which its opener closes). RunMemoryClose ends
// it; RunMemoryLive is its balance (0 when none is open).
// RunMemoryTakeRefusal tells whether the budget refused something on this
// thread since it was last asked (1), and forgets it: a failure it explains
// is the run's error 7, which a script may trap, where a failure of the
// allocator itself ends the run.
KEL_API int RunMemoryOpen(uint64_t budget);
KEL_API void RunMemoryClose(void);
KEL_API uint64_t RunMemoryLive(void);
KEL_API int RunMemoryTakeRefusal(void);

// Releases of chains of objects.
// Destroys an object whose last reference just went: at once, or, when this
// thread is already several such destructions deep, queued and done by the
// outermost one in a loop, so that releasing a chain of objects that hold
// each other (a dictionary in a dictionary, a million levels deep) takes a
// bounded depth of the native stack. `destroy` frees the object.
KEL_API void DestroyReleased(void* object, void (*destroy)(void*));

// Dates, local time and number formatting.
KEL_API double tm_double(struct tm t);
KEL_API struct tm* double_tm(struct tm* out, double date);
KEL_API int SystemTimeToVariantTime(const SYSTEMTIME* st, double* out);
KEL_API int VariantTimeToSystemTime(double date, SYSTEMTIME* out);
KEL_API void GetLocalTime(SYSTEMTIME* out);
KEL_API HRESULT VarDateFromStr(const wchar_t* text, LCID lcid, ULONG flags, double* out);
KEL_API HRESULT VarR8FromDec(const DECIMAL* dec, double* out);
KEL_API HRESULT VarFormatNumber(VARIANT* value, int decimals, int leading_digit, int parentheses, int grouping,
                                ULONG flags, BSTR* out);
// FormatNumber(value, decimals) with the other options left to the locale,
// written into `out` (room for `room` characters and the terminator) when
// its text is the short one VarFormatNumber gives for a plain number in a
// locale that writes "." and no separator: the number of characters. 0,
// with nothing written, for any other case, which VarFormatNumber takes.
KEL_API unsigned int VarFormatNumberChars(const VARIANT* value, int decimals, wchar_t* out, unsigned int room);

// Safe arrays.
KEL_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, unsigned int dims, SAFEARRAYBOUND* bounds);
KEL_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, long lower_bound, unsigned long count);
KEL_API HRESULT SafeArrayDestroy(SAFEARRAY* array);
KEL_API HRESULT SafeArrayCopy(SAFEARRAY* source, SAFEARRAY** out);
KEL_API unsigned int SafeArrayGetDim(SAFEARRAY* array);
KEL_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned int dim, long* out);
KEL_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned int dim, long* out);
KEL_API HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* out);
KEL_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** out);
KEL_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
KEL_API HRESULT SafeArrayGetElement(SAFEARRAY* array, long* indices, void* out);

// GUIDs, class registry and component loading.
KEL_API int StringFromGUID2(const GUID* guid, wchar_t* buffer, int size);
KEL_API HRESULT CLSIDFromString(const wchar_t* text, CLSID* out);
KEL_API HRESULT IIDFromString(const wchar_t* text, IID* out);
KEL_API HRESULT CoCreateGuid(GUID* out);
KEL_API HRESULT CLSIDFromProgID(const wchar_t* progid, CLSID* out);
// The class registry's folder, handed over by the host once at start (it
// reads REGISTRY with its other settings): lookups use it and no longer read
// the environment. Empty: there is no registry. Until a host calls it (or
// after a call with null), every lookup reads REGISTRY afresh, for programs
// without a host. E_OUTOFMEMORY leaves the folder as it was.
KEL_API HRESULT kel_set_registry_folder(const char* folder);
KEL_API HMODULE LoadLibraryW(const wchar_t* name);
// Loads every component library of the registry folder now (each regular
// "*.dylib" file, as LoadLibraryW would open it), so that a running host
// keeps the libraries of its start: a later lookup by name finds the one
// loaded, even once a package upgrade has put other files in their place.
// Returns how many were loaded; each one that fails is passed to `failed`
// (its file name and the loader's message) when given.
typedef void (*KelLoadFailure)(const char* file, const char* message, void* argument);
KEL_API int kel_load_registry_libraries(KelLoadFailure failed, void* argument);
KEL_API HMODULE GetModuleHandleW(const wchar_t* name);
KEL_API FARPROC GetProcAddress(HMODULE module, const char* symbol);
KEL_API HRESULT CoCreateInstance(const CLSID* clsid, IUnknown* outer, DWORD context, const IID* iid, void** out);
KEL_API HRESULT CoCreateInstanceByName(const wchar_t* name, IUnknown* outer, DWORD context, const IID* iid,
                                       void** out);
KEL_API HRESULT CoGetObject(const wchar_t* name, void* bind_options, const IID* iid, void** out);

// Files.
// Writes the `size` bytes at `data` as the whole content of the file at
// `path` (UTF-8), so that the file holds its old content or all the new
// bytes, never a part: they go to a hidden file (".halv-save-...") in the
// same folder, are flushed to the disk, and that file is renamed over the
// target (with the old file's mode; a new file gets `new_mode` less the
// umask). A symbolic link is followed to the file it names, which is
// replaced, and the link stays; with kel::kSaveOwnLink in `flags` the link
// itself is replaced by the file (for files of the server's own, where a
// planted link must not redirect the write). Without kel::kSaveReplace an
// existing file is refused (EEXIST). A folder nobody may add a file to keeps
// the old way: the target written in place. Returns 0, or the errno value of
// the failure, the hidden file removed and the target as it was.
KEL_API int SaveFileWhole(const char* path, const void* data, size_t size, int flags, unsigned int new_mode);
// Hidden files that a save cut short by a crash (kill -9, a power cut) left
// behind. Each is named after the process that wrote it, and a process notes
// every folder it saves into, before its first hidden file there, in a
// journal of its own in `folder` (made on the first save, mode 0700).
// Called once at start: for every journal there whose process no longer
// runs, removes from the folders it names the regular files of this user
// named after that process (nothing else), then the journal; afterwards
// keeps this process's journal there. *removed counts the files removed.
// Returns 0, or the errno value of a folder that cannot be used (not this
// user's own, or writable by others: no journal is then kept).
KEL_API int kel_save_journal_start(const char* folder, unsigned* removed);
// At a clean exit, once nothing saves any more: this process's journal goes.
KEL_API void kel_save_journal_stop(void);
// Fills `info` with the script's error for a save of `path` that failed with
// `error` (an errno value): 61 "Disk full", 70 "Permission denied", 58 "File
// already exists", 76 "Path not found", otherwise 75 with the system's text,
// the description naming the cause and the path; returns DISP_E_EXCEPTION.
// Without `info`, returns the HRESULT of the cause.
KEL_API HRESULT FileSaveError(EXCEPINFO* info, const wchar_t* source, int error, const char* path);

// Thread object contexts, error information and type-library stubs.
KEL_API HRESULT CoInitializeEx(void* reserved, DWORD flags);
KEL_API void CoUninitialize();
KEL_API HRESULT CoGetObjectContext(const IID* iid, void** out);
KEL_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);
KEL_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* error);
KEL_API HRESULT CreateErrorInfo(ICreateErrorInfo** out);
KEL_API HRESULT LoadTypeLib(const wchar_t* file, ITypeLib** out);
KEL_API void ExcepinfoInit(EXCEPINFO* info);
KEL_API HRESULT ExcepinfoCopy(EXCEPINFO* dest, const EXCEPINFO* src);
KEL_API HRESULT ExcepinfoClear(EXCEPINFO* info);

}  // extern "C"

namespace kel {

// The thread's run memory account open for a scope, closed at its end when
// this one opened it (a run nested in another leaves the outer run's open).
class RunMemoryScope {
public:
  explicit RunMemoryScope(uint64_t budget) noexcept : opened_(RunMemoryOpen(budget) != 0) {}
  ~RunMemoryScope() {
    if (opened_) RunMemoryClose();
  }
  RunMemoryScope(const RunMemoryScope&) = delete;
  RunMemoryScope& operator=(const RunMemoryScope&) = delete;
  bool opened() const noexcept { return opened_; }

private:
  bool opened_;
};

// The flags of SaveFileWhole.
constexpr int kSaveReplace = 1;  // an existing file is replaced
constexpr int kSaveOwnLink = 2;  // a link at the path is replaced, not followed

// The characters a reader of script text takes from a string. A text is
// measured by its length field, NULs and all. A byte string
// (SysAllocStringByteLen) carries a mark in the top bit of its 8-byte length
// field, which then counts bytes; read as characters it ends at the first
// NUL character, which its block always holds.
// The byte string's case, kept out of the callers' hot paths.
[[gnu::cold, gnu::noinline]] inline unsigned int byte_string_chars(BSTR s) {
  unsigned int n = 0;
  while (s[n] != L'\0') ++n;
  return n;
}

inline unsigned int text_length(BSTR s) {
  if (!s) return 0;
  const uint64_t field = *reinterpret_cast<const uint64_t*>(reinterpret_cast<const char*>(s) - 8);
  if (__builtin_expect(field >> 63, 0)) return byte_string_chars(s);
  return static_cast<uint32_t>(field);
}

}  // namespace kel
