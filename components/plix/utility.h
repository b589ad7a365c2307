// The fifteen utility members, implemented once and offered by the Utility
// component and by the page controller alike.
#pragma once

#include "components/plix/plix_interfaces.h"

namespace plix {

namespace utility {
// Fourteen free functions back the fifteen members below. The members map onto them one to one,
// except that two members share same_text.
HRESULT make_key(LONG length, BSTR characters, BSTR* out);
HRESULT make_guid(VARIANT_BOOL compact, BSTR* out);
HRESULT sleep_ms(LONG milliseconds);
HRESULT md5(VARIANT* data, LONG mode, BSTR* out);
HRESULT sha1(VARIANT* data, LONG mode, BSTR* out);
HRESULT find_string(VARIANT* haystack, VARIANT* needles, VARIANT_BOOL* out);
HRESULT same_text(BSTR text, BSTR* out);
HRESULT submit_decode(BSTR text, BSTR* out);
HRESULT trim(BSTR text, BSTR* out);
HRESULT html_encode(BSTR text, BSTR* out);
HRESULT base64_encode(VARIANT* data, LONG mode, BSTR* out);
HRESULT url_encode(VARIANT* data, LONG mode, BSTR* out);
// The decoders write a VARIANT, whereas the encoders write a BSTR. The caller owns what it
// receives in either case: a VARIANT is released with VariantClear, a BSTR with SysFreeString.
HRESULT base64_decode(BSTR text, LONG mode, VARIANT* out);
HRESULT url_decode(BSTR text, LONG mode, VARIANT* out);
}  // namespace utility

// The members on any interface that carries them (IUtility, IPlix).
template <class Base>
class GIUtilityImpl : public Base {
public:
  // Each member passes its arguments unchanged to the matching function in the utility namespace
  // and returns that function's HRESULT. Because every member is marked override, Base must
  // declare all fifteen as virtual with exactly these signatures. One implementation therefore
  // serves each interface it is mixed onto.
  HRESULT MakeKey(LONG length, BSTR characters, BSTR* out) override {
    return utility::make_key(length, characters, out);
  }
  HRESULT MakeGUID(VARIANT_BOOL compact, BSTR* out) override { return utility::make_guid(compact, out); }
  HRESULT Sleep(LONG milliseconds) override { return utility::sleep_ms(milliseconds); }
  HRESULT MD5(VARIANT* data, LONG mode, BSTR* out) override { return utility::md5(data, mode, out); }
  HRESULT SHA1(VARIANT* data, LONG mode, BSTR* out) override { return utility::sha1(data, mode, out); }
  HRESULT FindString(VARIANT* haystack, VARIANT* needles, VARIANT_BOOL* out) override {
    return utility::find_string(haystack, needles, out);
  }
  // HanToZen and ZenToHan both call same_text with the same arguments, so the two members return
  // identical results for any text.
  HRESULT HanToZen(BSTR text, BSTR* out) override { return utility::same_text(text, out); }
  HRESULT ZenToHan(BSTR text, BSTR* out) override { return utility::same_text(text, out); }
  HRESULT SubmitDecode(BSTR text, BSTR* out) override { return utility::submit_decode(text, out); }
  HRESULT Trim(BSTR text, BSTR* out) override { return utility::trim(text, out); }
  HRESULT HTMLEncode(BSTR text, BSTR* out) override { return utility::html_encode(text, out); }
  HRESULT Base64Encode(VARIANT* data, LONG mode, BSTR* out) override {
    return utility::base64_encode(data, mode, out);
  }
  HRESULT URLEncode(VARIANT* data, LONG mode, BSTR* out) override { return utility::url_encode(data, mode, out); }
  HRESULT Base64Decode(BSTR text, LONG mode, VARIANT* out) override {
    return utility::base64_decode(text, mode, out);
  }
  HRESULT URLDecode(BSTR text, LONG mode, VARIANT* out) override { return utility::url_decode(text, mode, out); }
};

}  // namespace plix
