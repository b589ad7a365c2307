// The objects scripts fill before Application.Use: a router (rules of pattern,
// methods and target) and a set of session access rules. Each hands scripts
// its builder face and the installer its definition face; neither validates
// what it stores.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "kel.h"
#include "kel/feature_interfaces.h"
#include "objects/auth_rules.h"
#include "objects/route_patterns.h"

namespace ombrisa {

// One object carries both faces and a single rules_ vector, so the rules a script adds through the
// builder methods are the ones the definition face reports through GetRuleCount and GetRule.
class RouterDispatch final : public IOmbrisaRouterBuilder, public IOmbrisaRouterDefinition {
public:
  RouterDispatch() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  // Item adds a rule with no method word, which add_typed receives as DISPID 0. GET through
  // OPTIONS are the typed forms that carry a method word.
  HRESULT Item(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT GET(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT POST(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT PUT(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT PATCH(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT DELETE(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT HEAD(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;
  HRESULT OPTIONS(BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self) override;

  virtual ~RouterDispatch() = default;

  HRESULT GetRuleCount(LONG* count) override;
  HRESULT GetRule(LONG index, BSTR* pattern, SAFEARRAY** methods, BSTR* target) override;

  // The reference points into rules_. Any rule added after the call can reallocate the vector, so
  // it should not be held across further builder calls.
  const std::vector<RouteRule>& rules() const { return rules_; }

private:
  // DISPID 0 (no method) to 7 (the method words in table order).
  HRESULT add_typed(DISPID id, BSTR pattern, BSTR target, IOmbrisaRouterBuilder** self);
  // Takes its strings by value, so text already converted from BSTR can be moved in rather than
  // copied.
  void add_rule(DISPID id, std::string pattern, std::string target);

  // Starts at 1, so a freshly constructed object already counts its creator's reference. The
  // counter is atomic so that AddRef and Release from different threads do not lose counts.
  std::atomic<int64_t> refs_{1};
  std::vector<RouteRule> rules_;
};

// The same dual-face shape as RouterDispatch, but each rule holds a pattern, a session key and a
// redirect instead of methods and a target.
class AuthBySessionDispatch final : public IOmbrisaAuthBySessionBuilder, public IOmbrisaAuthBySessionDefinition {
public:
  AuthBySessionDispatch() = default;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;
  // Each call appends one rule built from the three strings, in call order.
  HRESULT Item(BSTR pattern, BSTR session_key, BSTR redirect, IOmbrisaAuthBySessionBuilder** self) override;

  virtual ~AuthBySessionDispatch() = default;

  HRESULT GetRuleCount(LONG* count) override;
  HRESULT GetRule(LONG index, BSTR* pattern, BSTR* session_key, BSTR* redirect) override;

  // The same lifetime rule as RouterDispatch::rules applies: adding a rule can invalidate the
  // returned reference.
  const std::vector<AuthRule>& rules() const { return rules_; }

private:
  std::atomic<int64_t> refs_{1};
  std::vector<AuthRule> rules_;
};

}  // namespace ombrisa
