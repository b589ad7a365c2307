// The name and Invoke tables of every Plix interface.
#include <iterator>

#include "components/plix/plix_interfaces.h"
#include "components/plix/type_info.h"
#include "kel/dictionary_stream.h"

namespace plix {

namespace {

// These are the call-kind bits that Invoke tests with a bitwise and against each entry's kinds; an
// entry may combine them, as in G | M.
constexpr WORD M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT, R = DISPATCH_PROPERTYPUTREF;
using A = ArgKind;
using K = ResultKind;

#define CALL(I, expr)                                  \
  [](void* s, CallArgs& a, CallResult& r) -> HRESULT { \
    (void)a;                                           \
    (void)r;                                           \
    return static_cast<I*>(s)->expr;                   \
  }

// DISPIDs 41-55, on IUtility and on IPlix alike.
#define UTILITY_ENTRIES(I)                                                                                \
  {41, M, 2, {A::Int, A::Text}, K::Text, CALL(I, MakeKey(a.number[0], a.text[1], &r.text))},              \
      {42, M, 1, {A::Bool}, K::Text, CALL(I, MakeGUID(a.flag[0], &r.text))},                              \
      {43, M, 1, {A::Int}, K::None, CALL(I, Sleep(a.number[0]))},                                         \
      {44, M, 2, {A::Value, A::Int}, K::Text, CALL(I, MD5(a.value[0], a.number[1], &r.text))},            \
      {45, M, 2, {A::Value, A::Int}, K::Text, CALL(I, SHA1(a.value[0], a.number[1], &r.text))},           \
      {46, M, 2, {A::Value, A::Value}, K::Bool, CALL(I, FindString(a.value[0], a.value[1], &r.flag))},    \
      {47, M, 1, {A::Text}, K::Text, CALL(I, HanToZen(a.text[0], &r.text))},                              \
      {48, M, 1, {A::Text}, K::Text, CALL(I, ZenToHan(a.text[0], &r.text))},                              \
      {49, M, 1, {A::Text}, K::Text, CALL(I, SubmitDecode(a.text[0], &r.text))},                          \
      {50, M, 1, {A::Text}, K::Text, CALL(I, Trim(a.text[0], &r.text))},                                  \
      {51, M, 1, {A::Text}, K::Text, CALL(I, HTMLEncode(a.text[0], &r.text))},                            \
      {52, M, 2, {A::Value, A::Int}, K::Text, CALL(I, Base64Encode(a.value[0], a.number[1], &r.text))},   \
      {53, M, 2, {A::Value, A::Int}, K::Text, CALL(I, URLEncode(a.value[0], a.number[1], &r.text))},      \
      {54, M, 2, {A::Text, A::Int}, K::Value, CALL(I, Base64Decode(a.text[0], a.number[1], &r.value))}, { \
    55, M, 2, {A::Text, A::Int}, K::Value, CALL(I, URLDecode(a.text[0], a.number[1], &r.value))           \
  }

// These names carry the same ids as UTILITY_ENTRIES, so the two lists must change together.
// kPlixNames appends them after its own id 40, so IPlix ids must stay below 41.
#define UTILITY_NAMES                                                                                    \
  {L"MakeKey", 41}, {L"MakeGUID", 42}, {L"Sleep", 43}, {L"MD5", 44}, {L"SHA1", 45}, {L"FindString", 46}, \
      {L"HanToZen", 47}, {L"ZenToHan", 48}, {L"SubmitDecode", 49}, {L"Trim", 50}, {L"HTMLEncode", 51},   \
      {L"Base64Encode", 52}, {L"URLEncode", 53}, {L"Base64Decode", 54}, {                                \
    L"URLDecode", 55                                                                                     \
  }

// A text property: put before get.
#define TEXT_PROPERTY(I, id, name)                                  \
  {id, P, 1, {A::Text}, K::None, CALL(I, put_##name(a.text[0]))}, { \
    id, G, 0, {}, K::Text, CALL(I, get_##name(&r.text))             \
  }
// The put and get entries differ in call kind, so their order does not change which one Invoke
// picks; a get with method bits still reaches only the get entry.
#define BOOL_PROPERTY(I, id, name)                                  \
  {id, P, 1, {A::Bool}, K::None, CALL(I, put_##name(a.flag[0]))}, { \
    id, G, 0, {}, K::Bool, CALL(I, get_##name(&r.flag))             \
  }

// IUtility exposes the shared utility members alone, under the same ids they have on IPlix.
const NameEntry kUtilityNames[] = {UTILITY_NAMES};
// Instantiated with IUtility, so CALL casts the instance to IUtility before calling.
const InvokeEntry kUtilityEntries[] = {UTILITY_ENTRIES(IUtility)};

// View with a key, assigning to View with a key, and SetView go straight to
// the View dictionary: the key and item are lent to it, the result is what it
// writes.
template <class Op>
HRESULT with_view_dictionary(void* s, Op op) {
  // get_View hands back an owned reference, which is released right after the dictionary interface
  // is queried from it.
  IDispatch* view = nullptr;
  HRESULT hr = static_cast<IPlix*>(s)->get_View(&view);
  if (FAILED(hr)) return hr;
  // A successful get_View with no object is reported as E_UNEXPECTED rather than being
  // dereferenced.
  if (!view) return E_UNEXPECTED;
  IDictionaryObject* dictionary = nullptr;
  hr = view->QueryInterface(IID_IDictionaryObject, reinterpret_cast<void**>(&dictionary));
  // Released before hr is checked, so the view reference does not leak when the query fails.
  view->Release();
  if (FAILED(hr)) return hr;
  if (!dictionary) return E_NOINTERFACE;
  hr = op(dictionary);
  // The dictionary reference is released whatever op returned, and op's HRESULT passes through
  // unchanged.
  dictionary->Release();
  return hr;
}

// For a property put, the assigned value sits at rgvarg[0], so with two arguments Invoke makes it
// a.value[1] and the key a.value[0]; SetView(key, item) gives the same order.
HRESULT view_store(void* s, CallArgs& a, CallResult&) {
  return with_view_dictionary(s, [&](IDictionaryObject* d) { return d->StoreItem(a.value[0], a.value[1]); });
}

HRESULT view_read(void* s, CallArgs& a, CallResult& r) {
  // ReadItem writes into r.value, which write_result then moves into the caller's result or
  // clears.
  return with_view_dictionary(s, [&](IDictionaryObject* d) { return d->ReadItem(a.value[0], &r.value); });
}

// Each id here needs matching entries in kPlixEntries; a name whose id has no entry resolves but
// then fails with DISP_E_MEMBERNOTFOUND.
const NameEntry kPlixNames[] = {{L"Bag", 0},
                                {L"Script", 1},
                                {L"Command", 2},
                                {L"Template", 3},
                                {L"TemplateFolder", 4},
                                {L"TemplateExt", 5},
                                {L"TemplateCharset", 6},
                                {L"DefaultTemplate", 7},
                                {L"TemplatePermissionPath", 8},
                                {L"CommandName", 9},
                                {L"Output", 10},
                                {L"View", 11},
                                {L"SetView", 12},
                                {L"Include", 13},
                                {L"Request", 14},
                                {L"Name", 15},
                                {L"Backable", 16},
                                {L"NullIsEmpty", 17},
                                {L"SubmitDecodeOnPutInto", 18},
                                {L"CacheTemplate", 19},
                                {L"SelfEncode", 20},
                                {L"AddScript", 21},
                                {L"PutIntoBag", 22},
                                {L"PutIntoView", 23},
                                {L"PutIntoProp", 24},
                                {L"Write", 25},
                                {L"Abandon", 26},
                                {L"AddLog", 27},
                                {L"FireEvent", 28},
                                {L"AddMessage", 29},
                                {L"MessageExists", 30},
                                {L"ProcessTemplate", 31},
                                {L"Process", 32},
                                {L"ToArray", 33},
                                {L"ToCommand", 34},
                                {L"ToParameter", 35},
                                {L"Redirect", 36},
                                {L"DrawTemplate", 37},
                                {L"NewADOCommand", 38},
                                {L"NewTemplator", 39},
                                {L"NewMail", 40},
                                UTILITY_NAMES};

// Entries sharing an id rely on Invoke's first-match rule. For id 11, reading View("a") sends one
// argument as a get, so it reaches the one-argument view_read entry before the zero-argument one.
// Reading View with no argument skips view_read (1 > 0) and gets the dictionary object itself.
// Assigning View(key) = item matches only the P entry, and SetView shares view_store with it.
const InvokeEntry kPlixEntries[] = {
    {0, G, 0, {}, K::Object, CALL(IPlix, get_Bag(&r.object))},
    {1, R, 1, {A::Object}, K::None, CALL(IPlix, putref_Script(a.object[0]))},
    {1, G, 0, {}, K::Object, CALL(IPlix, get_Script(&r.object))},
    TEXT_PROPERTY(IPlix, 2, Command),
    TEXT_PROPERTY(IPlix, 3, Template),
    TEXT_PROPERTY(IPlix, 4, TemplateFolder),
    TEXT_PROPERTY(IPlix, 5, TemplateExt),
    TEXT_PROPERTY(IPlix, 6, TemplateCharset),
    TEXT_PROPERTY(IPlix, 7, DefaultTemplate),
    TEXT_PROPERTY(IPlix, 8, TemplatePermissionPath),
    TEXT_PROPERTY(IPlix, 9, CommandName),
    {10, R, 1, {A::Interface}, K::None, CALL(IPlix, putref_Output(a.itf[0]))},
    {10, G, 0, {}, K::Interface, CALL(IPlix, get_Output(&r.itf))},
    {11, P, 2, {A::Value, A::Value}, K::None, view_store},
    // With a key View reads an item; without one it is the dictionary itself.
    {11, G | M, 1, {A::Value}, K::Value, view_read},
    {11, G, 0, {}, K::Object, CALL(IPlix, get_View(&r.object))},
    {12, M, 2, {A::Value, A::Value}, K::None, view_store},
    {13, G, 0, {}, K::Object, CALL(IPlix, get_Include(&r.object))},
    {14, G, 0, {}, K::Object, CALL(IPlix, get_Request(&r.object))},
    TEXT_PROPERTY(IPlix, 15, Name),
    BOOL_PROPERTY(IPlix, 16, Backable),
    BOOL_PROPERTY(IPlix, 17, NullIsEmpty),
    BOOL_PROPERTY(IPlix, 18, SubmitDecodeOnPutInto),
    BOOL_PROPERTY(IPlix, 19, CacheTemplate),
    BOOL_PROPERTY(IPlix, 20, SelfEncode),
    {21, M, 1, {A::Object}, K::None, CALL(IPlix, AddScript(a.object[0]))},
    {22, M, 2, {A::Text, A::Bool}, K::None, CALL(IPlix, PutIntoBag(a.text[0], a.flag[1]))},
    {23, M, 2, {A::Text, A::Bool}, K::None, CALL(IPlix, PutIntoView(a.text[0], a.flag[1]))},
    {24, M, 2, {A::Text, A::Bool}, K::None, CALL(IPlix, PutIntoProp(a.text[0], a.flag[1]))},
    {25, M, 2, {A::Text, A::Bool}, K::None, CALL(IPlix, Write(a.text[0], a.flag[1]))},
    {26, M, 0, {}, K::None, CALL(IPlix, Abandon())},
    {27, M, 2, {A::Text, A::Text}, K::None, CALL(IPlix, AddLog(a.text[0], a.text[1]))},
    {28,
     M,
     3,
     {A::Text, A::Value, A::Value},
     K::Bool,
     CALL(IPlix, FireEvent(a.text[0], a.value[1], a.value[2], &r.flag))},
    {29, M, 2, {A::Value, A::Text}, K::None, CALL(IPlix, AddMessage(a.value[0], a.text[1]))},
    {30, M, 1, {A::Value}, K::Bool, CALL(IPlix, MessageExists(a.value[0], &r.flag))},
    {31, M, 1, {A::Text}, K::None, CALL(IPlix, ProcessTemplate(a.text[0]))},
    {32, M, 0, {}, K::None, CALL(IPlix, Process())},
    {33, M, 1, {A::Object}, K::Array, CALL(IPlix, ToArray(a.object[0], &r.array))},
    {34, M, 1, {A::Text}, K::Text, CALL(IPlix, ToCommand(a.text[0], &r.text))},
    {35, M, 2, {A::Text, A::Text}, K::Text, CALL(IPlix, ToParameter(a.text[0], a.text[1], &r.text))},
    {36, M, 1, {A::Text}, K::None, CALL(IPlix, Redirect(a.text[0]))},
    {37, M, 1, {A::Text}, K::None, CALL(IPlix, DrawTemplate(a.text[0]))},
    {38,
     M,
     3,
     {A::Value, A::Text, A::Int},
     K::Object,
     CALL(IPlix, NewADOCommand(a.value[0], a.text[1], a.number[2], &r.object))},
    {39, M, 1, {A::Text}, K::Object, CALL(IPlix, NewTemplator(a.text[0], &r.object))},
    {40, M, 2, {A::Text, A::Int}, K::None, CALL(IPlix, NewMail(a.text[0], a.number[1]))},
    UTILITY_ENTRIES(IPlix)};

// The templator ids are numbered on their own, apart from IPlix's.
const NameEntry kPlixedTemplatorNames[] = {
    {L"Script", 1},          {L"Main", 2},  {L"Stream", 3}, {L"ProcessTemplateFile", 4},
    {L"ProcessTemplate", 5}, {L"Write", 6}, {L"Flush", 7}};
// Here Write takes a text and a flag, while the text templator's Write takes the text alone.
const InvokeEntry kPlixedTemplatorEntries[] = {
    {1, R, 1, {A::Object}, K::None, CALL(IPlixedTemplator, putref_Script(a.object[0]))},
    {1, G, 0, {}, K::Object, CALL(IPlixedTemplator, get_Script(&r.object))},
    {2, G, 0, {}, K::Object, CALL(IPlixedTemplator, get_Main(&r.object))},
    {3, R, 1, {A::Interface}, K::None, CALL(IPlixedTemplator, putref_Stream(a.itf[0]))},
    {3, G, 0, {}, K::Interface, CALL(IPlixedTemplator, get_Stream(&r.itf))},
    {4, M, 2, {A::Text, A::Text}, K::None, CALL(IPlixedTemplator, ProcessTemplateFile(a.text[0], a.text[1]))},
    {5, M, 1, {A::Text}, K::None, CALL(IPlixedTemplator, ProcessTemplate(a.text[0]))},
    {6, M, 2, {A::Text, A::Bool}, K::None, CALL(IPlixedTemplator, Write(a.text[0], a.flag[1]))},
    {7, M, 0, {}, K::Text, CALL(IPlixedTemplator, Flush(&r.text))}};

const NameEntry kTextTemplatorNames[] = {{L"Script", 1},          {L"Stream", 2}, {L"ProcessTemplateFile", 3},
                                         {L"ProcessTemplate", 4}, {L"Write", 5},  {L"Flush", 6}};
// Stream is put by reference with an Interface argument, which accepts Nothing as well as an
// object.
const InvokeEntry kTextTemplatorEntries[] = {
    {1, R, 1, {A::Object}, K::None, CALL(ITextTemplator, putref_Script(a.object[0]))},
    {1, G, 0, {}, K::Object, CALL(ITextTemplator, get_Script(&r.object))},
    {2, R, 1, {A::Interface}, K::None, CALL(ITextTemplator, putref_Stream(a.itf[0]))},
    {2, G, 0, {}, K::Interface, CALL(ITextTemplator, get_Stream(&r.itf))},
    {3, M, 2, {A::Text, A::Text}, K::None, CALL(ITextTemplator, ProcessTemplateFile(a.text[0], a.text[1]))},
    {4, M, 1, {A::Text}, K::None, CALL(ITextTemplator, ProcessTemplate(a.text[0]))},
    {5, M, 1, {A::Text}, K::None, CALL(ITextTemplator, Write(a.text[0]))},
    {6, M, 0, {}, K::Text, CALL(ITextTemplator, Flush(&r.text))}};

// Every name here is a read-only property.
const NameEntry kFormFileNames[] = {{L"FileName", 1}, {L"FileName2", 2}, {L"ContentType", 3}, {L"Stream", 4}};
// Every entry is a get with no arguments, so assigning any of these properties finds no entry and
// yields DISP_E_MEMBERNOTFOUND.
const InvokeEntry kFormFileEntries[] = {{1, G, 0, {}, K::Text, CALL(IFormFile, get_FileName(&r.text))},
                                        {2, G, 0, {}, K::Text, CALL(IFormFile, get_FileName2(&r.text))},
                                        {3, G, 0, {}, K::Text, CALL(IFormFile, get_ContentType(&r.text))},
                                        {4, G, 0, {}, K::Object, CALL(IFormFile, get_Stream(&r.object))}};

#undef CALL

}  // namespace

// Each function returns one function-local static, built on its first call. std::size takes the
// array lengths, so the counts always match the tables.
#define TYPE_INFO(function, names, entries)                                           \
  StaticTypeInfo& function() {                                                        \
    static StaticTypeInfo info(names, std::size(names), entries, std::size(entries)); \
    return info;                                                                      \
  }

TYPE_INFO(utility_type_info, kUtilityNames, kUtilityEntries)
TYPE_INFO(plix_type_info, kPlixNames, kPlixEntries)
TYPE_INFO(plixed_templator_type_info, kPlixedTemplatorNames, kPlixedTemplatorEntries)
TYPE_INFO(text_templator_type_info, kTextTemplatorNames, kTextTemplatorEntries)
TYPE_INFO(form_file_type_info, kFormFileNames, kFormFileEntries)

StaticTypeInfo& passive_type_info() {
  // With no names and no entries, GetIDsOfNames answers DISP_E_UNKNOWNNAME and Invoke answers
  // DISP_E_MEMBERNOTFOUND for every request.
  static StaticTypeInfo info(nullptr, 0, nullptr, 0);
  return info;
}

}  // namespace plix
