// The error-description object CreateErrorInfo hands out: it accepts and
// discards everything, and does not answer IErrorInfo.
#pragma once

#include "kel.h"

class KEL_API FakeCreateErrorInfo final : public ICreateErrorInfo {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetGUID(REFGUID rguid) override;
  HRESULT SetSource(LPOLESTR szSource) override;
  HRESULT SetDescription(LPOLESTR szDescription) override;
  HRESULT SetHelpFile(LPOLESTR szHelpFile) override;
  HRESULT SetHelpContext(DWORD dwHelpContext) override;

private:
  ULONG m_refs = 1;
};
