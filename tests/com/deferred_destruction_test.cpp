// Last releases through DestroyReleased (kel::ChainCounted): a long chain of
// objects each holding the next is freed on a small native stack, every
// object once, and an object whose destruction releases several others
// frees them all.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kel.h"
#include "kel/unknown_impl.h"
#include "thread_with_stack.h"

namespace {

std::atomic<int64_t> g_alive{0};

// A link of a chain: holds the objects it was given, as a dictionary holds
// its items.
struct ILink : IUnknown {};
constexpr IID IID_ILink = {0x6d2b1f0e, 0x51a4, 0x4c55, {0x9a, 0x10, 0x3e, 0x77, 0x21, 0x0c, 0x4b, 0x02}};

class Link final : public kel::ChainCounted<kel::SingleInterface<ILink, IID_ILink>> {
public:
  Link() { ++g_alive; }
  ~Link() override {
    for (IUnknown* held : held_) held->Release();
    --g_alive;
  }
  void hold(IUnknown* other) { held_.push_back(other); }

private:
  std::vector<IUnknown*> held_;
};

TEST(DeferredDestruction, ALongChainIsFreedOnASmallStack) {
  // A few thousand frames fill the stack: 200,000 links would take it many times over.
  ASSERT_TRUE(run_with_stack(256 << 10, [] {
    Link* head = new Link();
    for (int i = 1; i < 200000; ++i) {
      Link* next = new Link();
      next->hold(head);  // the new link takes the chain's reference
      head = next;
    }
    EXPECT_EQ(g_alive.load(), 200000);
    head->Release();
  }));
  EXPECT_EQ(g_alive.load(), 0);
}

TEST(DeferredDestruction, ATreeIsFreedWholeWhateverTheOrderOfItsBranches) {
  ASSERT_TRUE(run_with_stack(256 << 10, [] {
    // The root holds two chains of 40,000 links: the releases queued for
    // one must not lose the other's.
    Link* root = new Link();
    Link* left = root;
    Link* right = root;
    for (int i = 0; i < 40000; ++i) {
      Link* l = new Link();
      Link* r = new Link();
      left->hold(l);
      right->hold(r);
      left = l;
      right = r;
    }
    left->AddRef();
    left->Release();  // a release that is not the last frees nothing
    EXPECT_EQ(g_alive.load(), 80001);
    root->Release();
  }));
  EXPECT_EQ(g_alive.load(), 0);
}

}  // namespace
