/*
 * Fuzzes the RegExp object through late binding only. The input is split into a flag byte, a
 * pattern, a text and a replacement; the properties are set, then Test, Execute and Replace run on
 * the same text, and their answers are checked against each other. Invoker looks up each name with
 * GetIDsOfNames before every call and reports the error number from the EXCEPINFO, which is how
 * the three calls are compared on a pattern that fails to compile. matches_lie_in walks the
 * Execute result by Count and Item. Failures are gathered in one flag, so once the RegExp is
 * created it is released on every path.
 */
#include "fuzz/fuzz_regexp.h"

#include <string_view>

#include "engine/builtins/regexp_objects.h"
#include "kel.h"

namespace halv_fuzz {

namespace {

// One late-bound call on the RegExp or what it gave, arguments in script order.
struct Invoker {
  // This is not owned: the caller keeps the object alive across calls and releases it.
  IDispatch* object;

  HRESULT call(const wchar_t* name, WORD flags, std::initializer_list<_variant_t> args, VARIANT* result,
               WORD* number = nullptr) const {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<wchar_t*>(name)};
    // Whatever GetIDsOfNames returned, an unknown name is reported as DISP_E_UNKNOWNNAME.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return DISP_E_UNKNOWNNAME;
    // The values themselves, last first; `args` keeps owning them.
    VARIANT reversed[2];
    UINT n = 0;
    for (const _variant_t& a : args) reversed[args.size() - 1 - n++] = a;
    DISPID put = DISPID_PROPERTYPUT;
    // A property put must name its single argument with DISPID_PROPERTYPUT.
    DISPPARAMS params{reversed, (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr, n,
                      (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
    EXCEPINFO excep{};
    const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &excep, nullptr);
    // wCode carries the script error number; 5017 is the one checked below for a pattern that does
    // not compile.
    if (number) *number = excep.wCode;
    // The EXCEPINFO is cleared on every call, whether or not a number was asked for.
    ExcepinfoClear(&excep);
    return hr;
  }
  HRESULT get(const wchar_t* name, std::initializer_list<_variant_t> args, VARIANT* result) const {
    return call(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, result);
  }
};

// A value that is not text reads as an empty view, so it can only match an empty text.
std::wstring_view view(const VARIANT& v) {
  return v.vt == VT_BSTR ? std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring_view();
}

// Every match of the collection inside the text, its Value the text there.
bool matches_lie_in(IDispatch* matches, std::wstring_view subject, long* count) {
  Invoker m{matches};
  _variant_t n;
  // Count must be a 4-byte integer; it also bounds the Item indexes, which run from 0 here.
  if (FAILED(m.get(L"Count", {}, &n)) || n.vt != VT_I4) return false;
  *count = n.lVal;
  for (long i = 0; i < *count; ++i) {
    _variant_t match, first, length, value;
    if (FAILED(m.get(L"Item", {_variant_t(i)}, &match)) || match.vt != VT_DISPATCH) return false;
    Invoker one{match.pdispVal};
    if (FAILED(one.get(L"FirstIndex", {}, &first)) || FAILED(one.get(L"Length", {}, &length)) ||
        FAILED(one.get(L"Value", {}, &value)))
      return false;
    // The match's span must fit the text. For "abc", FirstIndex 1 with Length 2 passes, but
    // FirstIndex 2 with Length 2 fails.
    if (first.lVal < 0 || length.lVal < 0 || size_t(first.lVal + length.lVal) > subject.size()) return false;
    if (view(value) != subject.substr(size_t(first.lVal), size_t(length.lVal))) return false;
  }
  return true;
}

}  // namespace

bool fuzz_regexp_one(const uint8_t* data, size_t size) {
  // An empty input has no flag byte and passes.
  if (size == 0) return true;
  std::wstring parts[3];
  size_t part = 0;
  // From the second byte on, the first two 0x01 bytes end the pattern and the text; any later 0x01
  // stays in the replacement. Each byte becomes one character, so bytes above 0x7F become U+0080
  // to U+00FF.
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01 && part < 2) {
      ++part;
      continue;
    }
    parts[part].push_back(static_cast<wchar_t>(data[i]));
  }
  IDispatch* re = nullptr;
  if (FAILED(regexp::create_regexp(IID_IDispatch, reinterpret_cast<void**>(&re)))) return false;
  Invoker r{re};
  _bstr_t pattern(parts[0].data(), static_cast<unsigned int>(parts[0].size()));
  _bstr_t subject(parts[1].data(), static_cast<unsigned int>(parts[1].size()));
  _bstr_t replacement(parts[2].data(), static_cast<unsigned int>(parts[2].size()));
  _bstr_t whole(L"$&");
  // The bits of the first byte pick IgnoreCase (1), Multiline (2) and Global (4); for example,
  // 0x06 turns on Multiline and Global. Every put must succeed.
  bool ok = SUCCEEDED(r.call(L"Pattern", DISPATCH_PROPERTYPUT, {_variant_t(pattern)}, nullptr)) &&
            SUCCEEDED(r.call(L"IgnoreCase", DISPATCH_PROPERTYPUT, {_variant_t((data[0] & 1) != 0)}, nullptr)) &&
            SUCCEEDED(r.call(L"Multiline", DISPATCH_PROPERTYPUT, {_variant_t((data[0] & 2) != 0)}, nullptr)) &&
            SUCCEEDED(r.call(L"Global", DISPATCH_PROPERTYPUT, {_variant_t((data[0] & 4) != 0)}, nullptr));
  _variant_t tested, executed, same, replaced;
  WORD test_number = 0, execute_number = 0, replace_number = 0;
  const HRESULT test = r.call(L"Test", DISPATCH_METHOD, {_variant_t(subject)}, &tested, &test_number);
  const HRESULT execute = r.call(L"Execute", DISPATCH_METHOD, {_variant_t(subject)}, &executed, &execute_number);
  const HRESULT identity = r.call(L"Replace", DISPATCH_METHOD, {_variant_t(subject), _variant_t(whole)}, &same,
                                  &replace_number);
  // The result of this call is not checked; it runs only to exercise the fuzzed replacement text.
  r.call(L"Replace", DISPATCH_METHOD, {_variant_t(subject), _variant_t(replacement)}, &replaced);
  // A pattern that does not compile fails all three alike.
  const bool syntax = test_number == 5017 && FAILED(test);
  if (syntax && !(FAILED(execute) && execute_number == 5017 && FAILED(identity) && replace_number == 5017))
    ok = false;
  // Replacing each match with itself must give back the text unchanged.
  if (SUCCEEDED(identity) && view(same) != std::wstring_view(subject.c_str(), subject.length())) ok = false;
  if (SUCCEEDED(execute)) {
    long count = 0;
    // Execute's result must be a match collection lying inside the text. When Test also finished,
    // its answer must be True exactly when that collection is not empty.
    if (executed.vt != VT_DISPATCH ||
        !matches_lie_in(executed.pdispVal, std::wstring_view(subject.c_str(), subject.length()), &count))
      ok = false;
    else if (SUCCEEDED(test) && (tested.boolVal != VARIANT_FALSE) != (count > 0))
      ok = false;
  }
  re->Release();
  return ok;
}

std::vector<std::string> regexp_seed_inputs() {
  const char* const seeds[][4] = {
      {"\x04", "(\\d+)-(\\d+)", "1-2 and 30-40", "$2-$1"},
      {"\x01", "^[\\w.+-]+@[\\w-]+\\.[\\w.]+$", "A.b@x.org", ""},
      {"\x04", "x*", "abc", "-"},
      {"\x06", "^b", "a\nb\r\nc", "X"},
      {"\x00", "^\\d+$", "123\n", "$&$&"},
      {"\x04", "(a)|(b)()", "ab ba", "[$1|$2|$3]$$ $` $' $99"},
      {"\x04", "\\b(\\w)\\1?", "hello boo", "$01$10"},
      {"\x00", "[\\w-.]+(?=@)", "a-b.c@x", "<$&>"},
      {"\x04", "[^]|[]", "a\nb", "."},
      {"\x00", "(a+)+$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!", ""},
      {"\x00", "(?<=a)b", "ab", ""},
      {"\x04", "\\u0041\\x42\\cJ\\v\\z", "AB\n\x0bz", "$&"},
  };
  std::vector<std::string> out;
  for (const auto& s : seeds) {
    // Each seed is the flag byte, followed by the pattern, text and replacement joined by 0x01.
    std::string input(1, s[0][0]);
    input += std::string(s[1]) + '\x01' + s[2] + '\x01' + s[3];
    out.push_back(input);
  }
  return out;
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
#include "fuzz/fuzz_bodies.h"

std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::regexp_seed_inputs(); }

// This is built only into the libFuzzer target; a broken invariant traps, so the fuzzer records
// the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!halv_fuzz::fuzz_regexp_one(data, size)) __builtin_trap();
  return 0;
}
#endif
