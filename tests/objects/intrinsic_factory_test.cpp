#include "objects/intrinsic_factory.h"

#include <gtest/gtest.h>

#include "objects/composite_dispatch.h"

namespace ombrisa {
namespace {

TEST(IntrinsicFactory, ResolvesContentsKeysAndReleasesObjects) {
  IntrinsicObjectFactory* factory = intrinsic_factory();
  ASSERT_EQ(factory, intrinsic_factory());  // one instance
  std::vector<std::string> keys{"first", "second"};
  std::string name;
  _variant_t index(2LL);
  EXPECT_EQ(factory->resolve_contents_key(&index, keys, name), S_OK);
  EXPECT_EQ(name, "second");
  _variant_t beyond(3LL);
  EXPECT_EQ(factory->resolve_contents_key(&beyond, keys, name), DISP_E_BADINDEX);

  auto* object = new CompositeDispatch();
  object->AddRef();
  factory->release(object);
  EXPECT_EQ(object->Release(), 0u);  // the factory dropped one of the two references
  factory->release(nullptr);
}

}  // namespace
}  // namespace ombrisa
