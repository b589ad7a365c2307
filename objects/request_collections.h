// The small script objects the Request object answers with: a collection over
// the query string, the form or the route parameters, the value list of one
// item, the cookie collection and one request cookie. Each holds its own copy
// of the data, so it outlives the request and is free of any run, and each
// walks a copy of its keys (a value list: its values) under For Each.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "objects/table_dispatch.h"
#include "runtime/collection_data.h"

namespace ombrisa {

constexpr DISPID kCollectionItem = 0;
constexpr DISPID kCollectionCount = 2;
constexpr DISPID kCollectionKey = 3;

class RequestCollectionDispatch : public TableDispatch {
public:
  // Mode 0: items answer as value lists; mode 1: as joined text. `raw` is
  // the collection's own value (its default member read without a key): the
  // text it was parsed from, as received.
  static constexpr int kValueLists = 0;
  static constexpr int kJoinedText = 1;
  RequestCollectionDispatch(QueryCollectionData data, int mode, std::string raw = {});

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  QueryCollectionData data_;
  int mode_;
  std::string raw_;
};

class RequestValueDispatch : public TableDispatch {
public:
  explicit RequestValueDispatch(std::vector<std::string> values);

  // The list to refill in place (its storage is kept), then `refilled`.
  // Only while nobody but the caller holds the object.
  std::vector<std::string>& values() { return values_; }
  void refilled();

  // Answers ITextValue on itself: its value is read past Invoke.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  HRESULT ReadTextValue(VARIANT* result) override;

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  std::vector<std::string> values_;
  std::string joined_;
};

class RequestCookieCollectionDispatch : public TableDispatch {
public:
  explicit RequestCookieCollectionDispatch(CookieCollectionData data);

protected:
  HRESULT invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* arg_err) override;

private:
  HRESULT item(DISPPARAMS* params, VARIANT* result);
  CookieCollectionData data_;
};

// One request cookie: a single value, or sub-keys when its text as received
// holds "=" (what a response cookie with keys writes).
class RequestReadCookieDispatch final : public IDispatch {
public:
  // `raw`: the cookie's value as received, still URL-encoded.
  explicit RequestReadCookieDispatch(std::string raw, uint32_t code_page = 65001);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

private:
  ~RequestReadCookieDispatch() = default;
  HRESULT invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  // Item(key) of a sub-key by name (any case) or 1-based position.
  HRESULT sub_key(const VARIANT* argument, VARIANT* result);
  std::atomic<uint64_t> refs_{1};
  std::string raw_;
  uint32_t code_page_;        // the bytes of its decoded values are read in
  QueryCollectionData keys_;  // the sub-keys, first value of each; none without keys
};

// The Item member of a collection over `data` (mode 0: value lists, 1:
// joined text), for callers that answer it without making a collection.
HRESULT collection_item(const QueryCollectionData& data, int mode, DISPPARAMS* params, VARIANT* result);

// An argument as a collection index: true with the number when the value
// behind its references is not text and converts as a number; false means
// the caller takes it as a name.
bool index_argument(const VARIANT* argument, int64_t& index);

}  // namespace ombrisa
