// Value types of the COM and Automation world as this system lays them out.
// wchar_t is 32 bits (one code point per character); LONG/long is the
// platform's 64-bit long; DISPID, SCODE, HRESULT and LCID are 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

// Marks a symbol to be exported from the shared library. run_memory.h and wait_cancel.h define it
// with the same text, so a file that includes more than one of them sees an identical
// redefinition, which the preprocessor accepts.
#define KEL_API __attribute__((visibility("default")))

using BYTE = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int;
using LONG = long;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using FLOAT = float;
using DOUBLE = double;
using DATE = double;
using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using MEMBERID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = wchar_t;
using LPOLESTR = wchar_t*;
using LPCOLESTR = const wchar_t*;
using BSTR = wchar_t*;
using HREFTYPE = DWORD;
using PVOID = void*;
using HMODULE = void*;
using FARPROC = void*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// True is all sixteen bits set, not 1, so a bitwise complement of VARIANT_TRUE gives VARIANT_FALSE
// and the reverse.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Only the sign bit decides the outcome, so S_FALSE (1) succeeds just as S_OK does.
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// HRESULT values of the whole system.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// Each unsigned literal has its top bit set, and the cast turns that bit into the sign, so every
// E_, CO_E_, CLASS_E_, REGDB_E_ and DISP_E_ value here is negative and FAILED holds for it.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000Cu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000Fu);
constexpr HRESULT DISP_E_NOTACOLLECTION = static_cast<HRESULT>(0x80020011u);
constexpr HRESULT DISP_E_DIVBYZERO = static_cast<HRESULT>(0x80020012u);
// An arithmetic overflow (a power whose result is not finite).
constexpr HRESULT HRESULT_ARITHMETIC_OVERFLOW = static_cast<HRESULT>(0x800A0006u);

// VARTYPE codes in use.
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  // VT_ARRAY and VT_BYREF are flags OR'ed onto a base type, and VT_TYPEMASK recovers that base.
  // For example, VT_ARRAY | VT_VARIANT is 0x200C, and masking it with 0x0FFF gives 12
  // (VT_VARIANT).
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Dispatch flags and well-known member identifiers.
constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;
// The named-argument identifier that marks the value being assigned in a property put.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

// Comparison results of VarCmp.
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;

// Class contexts (accepted and not interpreted).
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// Four, two, two and eight bytes make sixteen with no padding, as asserted below. The equality
// operators rely on this when they compare the raw bytes.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

// memcmp over sizeof(GUID) is exact only because the struct has no padding bytes whose contents
// could differ.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

// A currency amount: 64-bit signed value times 10000.
union CY {
  struct {
    uint32_t Lo;
    int32_t Hi;
  } s;
  int64_t int64;
};

// DECIMAL overlays a whole VARIANT: wReserved lies where vt lies.
struct DECIMAL {
  uint16_t wReserved;
  uint8_t scale;
  uint8_t sign;
  uint32_t Hi32;
  union {
    struct {
      uint32_t Lo32;
      uint32_t Mid32;
    } s;
    uint64_t Lo64;
  };
};
constexpr uint8_t DECIMAL_NEG = 0x80;

// lLbound is the 64-bit long, so four bytes of padding follow cElements and the struct is 16
// bytes.
struct SAFEARRAYBOUND {
  uint32_t cElements;
  long lLbound;
};

// The struct declares a single bound. A descriptor with cDims above 1 needs room for cDims entries
// past the declared one.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// FADF_BSTR, FADF_UNKNOWN, FADF_DISPATCH and FADF_VARIANT record what kind of element the data
// block holds.
constexpr uint16_t FADF_AUTO = 0x0001;
constexpr uint16_t FADF_STATIC = 0x0002;
constexpr uint16_t FADF_EMBEDDED = 0x0004;
constexpr uint16_t FADF_FIXEDSIZE = 0x0010;
constexpr uint16_t FADF_BSTR = 0x0100;
constexpr uint16_t FADF_UNKNOWN = 0x0200;
constexpr uint16_t FADF_DISPATCH = 0x0400;
constexpr uint16_t FADF_VARIANT = 0x0800;
// The array owns its data block and descriptor.
constexpr uint16_t FADF_OWNED = FADF_AUTO;
// Locked by a script's For Each walkers for the length of their walks; while
// it is set, cLocks counts the walks (one lock each), not 0 or 1.
constexpr uint16_t FADF_WALKED = 0x2000;
// A walked array that VariantClear let go of (the variable that held it took
// another value): no variant holds it, so the walker destroys it at its end.
constexpr uint16_t FADF_ORPHANED = 0x1000;

struct IUnknown;
struct IDispatch;
struct tagVARIANT;
using VARIANT = tagVARIANT;
using VARIANTARG = tagVARIANT;

// An 8-byte header (vt and three reserved words) followed by an 8-byte payload, whose member is
// chosen by vt. With VT_BYREF set, the payload is a pointer to a value of the base type.
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        long lVal;  // VT_I4: all eight bytes
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        char* pszVal;  // VT_LPSTR: malloc'ed UTF-8
        CHAR cVal;
        USHORT uiVal;
        uint32_t ulVal;
        ULONGLONG ullVal;
        int64_t intVal;
        uint32_t uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        long* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        void* byref;
        CHAR* pcVal;
        USHORT* puiVal;
        uint32_t* pulVal;
        ULONGLONG* pullVal;
        int64_t* pintVal;    // VT_BYREF|VT_INT: a 64-bit integer
        uint32_t* puintVal;  // VT_BYREF|VT_UINT: a 32-bit integer
        DECIMAL* pdecVal;
      };
    };
    // decVal spans all sixteen bytes, header included, so its wReserved shares its bytes with vt.
    DECIMAL decVal;
  };
};

// Accessors in the published style.
#define V_VT(v) ((v)->vt)
// These macros take a VARIANT pointer and read the named member whatever vt holds. The caller must
// check the type first.
#define V_BSTR(v) ((v)->bstrVal)
#define V_I8(v) ((v)->llVal)
#define V_I4(v) ((v)->lVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_ARRAY(v) ((v)->parray)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_DATE(v) ((v)->date)

// rgdispidNamedArgs holds cNamedArgs identifiers, and cArgs counts all the arguments in rgvarg,
// named ones included.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// With pointers eight bytes wide, scode lands at 56 and the struct at 64, as asserted below.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Layouts other code (and other builds of the libraries) depend on.
static_assert(sizeof(wchar_t) == 4, "OLE text is UTF-32");
// These asserts fix the layouts against shared libraries built separately, so a change to any
// field must keep them true.
static_assert(sizeof(long) == 8, "LONG is the 64-bit long");
static_assert(sizeof(GUID) == 16);
static_assert(sizeof(VARIANT) == 16);
// The payload begins after vt and its three reserved words: four WORDs, eight bytes.
static_assert(offsetof(VARIANT, llVal) == 8);
static_assert(sizeof(DECIMAL) == 16);
static_assert(offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8);
// wCode and wReserved take 4 bytes, with padding to 8. The three BSTRs take 8 to 32 and
// dwHelpContext 32 to 36, with padding to 40. pvReserved sits at 40, the function pointer at 48
// and scode at 56. The 60 bytes used are padded to 64.
static_assert(sizeof(EXCEPINFO) == 64);
static_assert(offsetof(EXCEPINFO, scode) == 56);
// Two pointers (16 bytes) and two UINTs (8 bytes).
static_assert(sizeof(DISPPARAMS) == 24);
static_assert(sizeof(SAFEARRAYBOUND) == 16);
// cDims, fFeatures, cbElements and cLocks take 12 bytes, padded to 16 for the pointer. The bounds
// then start at 24.
static_assert(offsetof(SAFEARRAY, pvData) == 16);
static_assert(offsetof(SAFEARRAY, rgsabound) == 24);
// Eight WORDs, with no padding.
static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(CY) == 8);
