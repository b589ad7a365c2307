#include "objects/run_forwarder.h"

#include <gtest/gtest.h>

#include <memory>

#include "objects/composite_dispatch.h"

namespace ombrisa {
namespace {

// A run-bound object whose class promises fixed member ids.
class FixedComposite final : public CompositeDispatch {
public:
  using CompositeDispatch::CompositeDispatch;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && riid == IID_IFixedMemberIds) {
      AddRef();
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return CompositeDispatch::QueryInterface(riid, ppv);
  }
};

bool answers(IUnknown* object, const IID& iid) {
  IUnknown* face = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face))) || !face) return false;
  face->Release();
  return true;
}

// Forwarders of every run-bound object share one class, so none of them
// passes the promise of its object on; other interfaces still reach it.
TEST(RunForwarder, NeverPromisesFixedMemberIds) {
  auto token = std::make_shared<int>(0);
  auto* target = new FixedComposite(std::weak_ptr<int>(token));
  {
    RunScope scope(token);
    IDispatch* view = scope.view_of(target);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view, static_cast<IDispatch*>(target));
    EXPECT_TRUE(answers(target, IID_IFixedMemberIds));
    EXPECT_FALSE(answers(view, IID_IFixedMemberIds));
    EXPECT_TRUE(answers(view, IID_IDispatch));
  }
  target->Release();
}

}  // namespace
}  // namespace ombrisa
