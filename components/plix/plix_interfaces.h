// Plix's own interfaces, in their slot order: IUnknown and IDispatch (slots
// 0-6), then each interface's members from slot 7 on. The type information
// calls the members by these positions.
#pragma once

#include "kel.h"

namespace plix {

// COM matches class identifiers exactly when it creates an object, so changing a value makes
// clients reach a different class.
inline constexpr CLSID CLSID_Plix = {0x717FA104, 0x3BC5, 0x4B9E, {0x81, 0x12, 0x10, 0x6B, 0x75, 0xFD, 0x22, 0xC4}};
inline constexpr CLSID CLSID_TextTemplator = {
    0x6F026685, 0x9E59, 0x4111, {0x99, 0x64, 0x05, 0xB1, 0x21, 0xFF, 0xD6, 0xEB}};
inline constexpr CLSID CLSID_Utility = {
    0x97F90828, 0x1121, 0x4EF7, {0x98, 0xB3, 0x75, 0xF9, 0x5D, 0xAB, 0xFD, 0xEB}};

// GIPlixImpl::own_iid returns IID_IPlix. Every interface identifier here names the slot layout
// declared below it.
inline constexpr IID IID_IPlix = {0xA3B7006E, 0xAE12, 0x46B5, {0xA9, 0x08, 0x98, 0x13, 0x3B, 0xA6, 0x4C, 0xF1}};
inline constexpr IID IID_IPlixedTemplator = {
    0xFBB21FA5, 0xD144, 0x4303, {0xAA, 0x67, 0x32, 0x3A, 0xEE, 0x29, 0x70, 0x98}};
inline constexpr IID IID_IFormFile = {0xB7B7E305, 0x18A2, 0x4190, {0x9B, 0xF6, 0x2E, 0x71, 0x72, 0xF8, 0xC0, 0x3A}};
inline constexpr IID IID_ITextTemplator = {
    0x54709AC5, 0xEFD1, 0x4D7E, {0xA2, 0xE9, 0x37, 0x8E, 0xBF, 0xB3, 0xFF, 0x17}};
inline constexpr IID IID_IUtility = {0x1C042E3B, 0xE315, 0x4D29, {0x99, 0x2F, 0x48, 0x51, 0xDD, 0xF0, 0x1E, 0xF1}};

// The intrinsic objects' own interfaces that the in-context classes keep.
inline constexpr IID IID_IServer_Own = {
    0x792DD049, 0x9311, 0x49A3, {0x82, 0x51, 0x86, 0x93, 0x7E, 0x60, 0x09, 0xEA}};
// Each of these identifiers belongs to the intrinsic object its name gives, alongside
// IID_IServer_Own just above.
inline constexpr IID IID_IApplicationObject_Own = {
    0x3F6E7812, 0xD62E, 0x49B0, {0xA6, 0xB4, 0xA7, 0x22, 0x29, 0x45, 0x04, 0xD6}};
inline constexpr IID IID_IRequest_Own = {
    0xDA9B102D, 0x2C2F, 0x4D7E, {0x9A, 0xFE, 0x7B, 0xB1, 0x65, 0xD0, 0xDA, 0x59}};
inline constexpr IID IID_IResponse_Own = {
    0x7411A5FA, 0x7B57, 0x426F, {0xAD, 0x23, 0x20, 0x0A, 0xB2, 0xB2, 0x49, 0x38}};
inline constexpr IID IID_ISessionObject_Own = {
    0xE5D5DAF2, 0x315D, 0x4E0F, {0x94, 0x10, 0x76, 0x16, 0xA0, 0x71, 0x45, 0x50}};

// The fifteen utility members, in the order both IUtility (slots 7-21) and
// IPlix (slots 63-77) carry them.
#define PLIX_UTILITY_MEMBERS                                                              \
  virtual HRESULT MakeKey(LONG length, BSTR characters, BSTR* out) = 0;                   \
  virtual HRESULT MakeGUID(VARIANT_BOOL compact, BSTR* out) = 0;                          \
  virtual HRESULT Sleep(LONG milliseconds) = 0;                                           \
  virtual HRESULT MD5(VARIANT* data, LONG mode, BSTR* out) = 0;                           \
  virtual HRESULT SHA1(VARIANT* data, LONG mode, BSTR* out) = 0;                          \
  virtual HRESULT FindString(VARIANT* haystack, VARIANT* needles, VARIANT_BOOL* out) = 0; \
  virtual HRESULT HanToZen(BSTR text, BSTR* out) = 0;                                     \
  virtual HRESULT ZenToHan(BSTR text, BSTR* out) = 0;                                     \
  virtual HRESULT SubmitDecode(BSTR text, BSTR* out) = 0;                                 \
  virtual HRESULT Trim(BSTR text, BSTR* out) = 0;                                         \
  virtual HRESULT HTMLEncode(BSTR text, BSTR* out) = 0;                                   \
  virtual HRESULT Base64Encode(VARIANT* data, LONG mode, BSTR* out) = 0;                  \
  virtual HRESULT URLEncode(VARIANT* data, LONG mode, BSTR* out) = 0;                     \
  virtual HRESULT Base64Decode(BSTR text, LONG mode, VARIANT* out) = 0;                   \
  virtual HRESULT URLDecode(BSTR text, LONG mode, VARIANT* out) = 0;

// The struct holds only the macro, so a utility member sits at the same offset from slot 7 here as
// it does from slot 63 in IPlix.
struct IUtility : IDispatch {
  PLIX_UTILITY_MEMBERS
};

// Properties come first as get/put pairs, with putref for object references, and methods follow.
// Inserting any member moves every later slot, including the utility block at 63.
struct IPlix : IDispatch {
  virtual HRESULT putref_Script(IDispatch* script) = 0;  // slot 7
  virtual HRESULT get_Script(IDispatch** out) = 0;
  virtual HRESULT put_Command(BSTR text) = 0;
  virtual HRESULT get_Command(BSTR* out) = 0;
  virtual HRESULT put_Template(BSTR text) = 0;
  virtual HRESULT get_Template(BSTR* out) = 0;
  virtual HRESULT put_TemplateFolder(BSTR text) = 0;
  virtual HRESULT get_TemplateFolder(BSTR* out) = 0;
  virtual HRESULT put_TemplateExt(BSTR text) = 0;
  virtual HRESULT get_TemplateExt(BSTR* out) = 0;
  virtual HRESULT put_TemplateCharset(BSTR text) = 0;
  virtual HRESULT get_TemplateCharset(BSTR* out) = 0;
  virtual HRESULT put_DefaultTemplate(BSTR text) = 0;
  virtual HRESULT get_DefaultTemplate(BSTR* out) = 0;
  virtual HRESULT put_TemplatePermissionPath(BSTR text) = 0;
  virtual HRESULT get_TemplatePermissionPath(BSTR* out) = 0;
  virtual HRESULT put_CommandName(BSTR text) = 0;
  virtual HRESULT get_CommandName(BSTR* out) = 0;
  // Output takes IUnknown, while Script takes IDispatch.
  virtual HRESULT putref_Output(IUnknown* output) = 0;  // slot 25
  virtual HRESULT get_Output(IUnknown** out) = 0;
  // Slots 27-30 are getters only, with no matching put. This is why slot 31 starts a new pair.
  virtual HRESULT get_View(IDispatch** out) = 0;
  virtual HRESULT get_Bag(IDispatch** out) = 0;
  virtual HRESULT get_Include(IDispatch** out) = 0;
  virtual HRESULT get_Request(IDispatch** out) = 0;  // slot 30
  virtual HRESULT put_Name(BSTR text) = 0;
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT put_Backable(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Backable(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_NullIsEmpty(VARIANT_BOOL value) = 0;
  virtual HRESULT get_NullIsEmpty(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_SubmitDecodeOnPutInto(VARIANT_BOOL value) = 0;
  virtual HRESULT get_SubmitDecodeOnPutInto(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_CacheTemplate(VARIANT_BOOL value) = 0;
  virtual HRESULT get_CacheTemplate(VARIANT_BOOL* out) = 0;
  virtual HRESULT put_SelfEncode(VARIANT_BOOL value) = 0;
  virtual HRESULT get_SelfEncode(VARIANT_BOOL* out) = 0;
  // Methods start here: slots 7-42 are the 36 property accessors.
  virtual HRESULT AddScript(IDispatch* script) = 0;  // slot 43
  virtual HRESULT PutIntoBag(BSTR names, VARIANT_BOOL as_array) = 0;
  virtual HRESULT PutIntoView(BSTR names, VARIANT_BOOL as_array) = 0;
  virtual HRESULT PutIntoProp(BSTR names, VARIANT_BOOL as_array) = 0;
  virtual HRESULT Write(BSTR text, VARIANT_BOOL encode) = 0;
  virtual HRESULT Abandon() = 0;
  virtual HRESULT AddLog(BSTR kind, BSTR text) = 0;
  virtual HRESULT FireEvent(BSTR name, VARIANT* a, VARIANT* b, VARIANT_BOOL* out) = 0;
  // Only the order and types of the parameters fix this slot. The implementing class may give them
  // other names.
  virtual HRESULT AddMessage(VARIANT* key, BSTR text) = 0;
  virtual HRESULT MessageExists(VARIANT* key, VARIANT_BOOL* out) = 0;
  virtual HRESULT ProcessTemplate(BSTR name) = 0;
  virtual HRESULT Process() = 0;
  virtual HRESULT ToArray(IDispatch* object, SAFEARRAY** out) = 0;
  virtual HRESULT ToCommand(BSTR command, BSTR* out) = 0;
  virtual HRESULT ToParameter(BSTR name, BSTR value, BSTR* out) = 0;
  virtual HRESULT Redirect(BSTR target) = 0;
  virtual HRESULT DrawTemplate(BSTR name) = 0;
  virtual HRESULT NewADOCommand(VARIANT* connection, BSTR text, LONG type, IDispatch** out) = 0;
  virtual HRESULT NewTemplator(BSTR name, IDispatch** out) = 0;
  // This is the last of IPlix's own members. The page controller returns E_NOTIMPL from it.
  virtual HRESULT NewMail(BSTR kind, LONG flags) = 0;  // slot 62
  // The macro brings its own closing semicolon and adds fifteen members, so the interface ends at
  // slot 77.
  PLIX_UTILITY_MEMBERS                                 // slots 63-77
};

// It has nine members in slots 7-15. get_Main at slot 9 is the member ITextTemplator does not
// have.
struct IPlixedTemplator : IDispatch {
  virtual HRESULT putref_Script(IDispatch* script) = 0;  // slot 7
  virtual HRESULT get_Script(IDispatch** out) = 0;
  virtual HRESULT get_Main(IDispatch** out) = 0;
  virtual HRESULT putref_Stream(IUnknown* stream) = 0;
  virtual HRESULT get_Stream(IUnknown** out) = 0;
  // This member is slot 12 here but slot 11 in ITextTemplator.
  virtual HRESULT ProcessTemplateFile(BSTR file, BSTR charset) = 0;
  virtual HRESULT ProcessTemplate(BSTR text) = 0;
  // Write takes an encode flag here. ITextTemplator's Write does not.
  virtual HRESULT Write(BSTR text, VARIANT_BOOL encode) = 0;
  virtual HRESULT Flush(BSTR* out) = 0;  // slot 15
};

// With no get_Main, every member after get_Script sits one slot earlier than the member of the
// same name in IPlixedTemplator. Calls by position therefore cannot share offsets between the two
// interfaces.
struct ITextTemplator : IDispatch {
  virtual HRESULT putref_Script(IDispatch* script) = 0;  // slot 7
  virtual HRESULT get_Script(IDispatch** out) = 0;
  virtual HRESULT putref_Stream(IUnknown* stream) = 0;
  virtual HRESULT get_Stream(IUnknown** out) = 0;
  virtual HRESULT ProcessTemplateFile(BSTR file, BSTR charset) = 0;
  virtual HRESULT ProcessTemplate(BSTR text) = 0;
  // Write takes only the text, so one interface cannot call the other's Write by signature.
  virtual HRESULT Write(BSTR text) = 0;
  virtual HRESULT Flush(BSTR* out) = 0;  // slot 14
};

// It has four getters in slots 7-10.
struct IFormFile : IDispatch {
  virtual HRESULT get_FileName(BSTR* out) = 0;  // slot 7
  virtual HRESULT get_FileName2(BSTR* out) = 0;
  virtual HRESULT get_ContentType(BSTR* out) = 0;
  // The stream comes back as IDispatch, while the templators' streams are IUnknown.
  virtual HRESULT get_Stream(IDispatch** out) = 0;  // slot 10
};

}  // namespace plix
