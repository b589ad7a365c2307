// dynamic_cast of an interface pointer, remembered per type. Every page run
// asks some fifty times what kind of object an IDispatch is (binding,
// rebinding and unbinding the intrinsic objects, wrapping them for the
// script), and each failed or cross-hierarchy dynamic_cast walks the class
// hierarchy: a few hundred instructions, the same answer every time. The
// answer depends only on the object's dynamic type and on which of its
// subobjects the pointer addresses, so it is kept under those two and the
// next object of the same type costs a short compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace ombrisa {

template <class To, class From>
To* known_cast(From* object) noexcept {
  if (!object) return nullptr;
  struct Entry {
    const std::type_info* type = nullptr;  // the object's dynamic type
    std::ptrdiff_t subobject = 0;          // where `object` sits within the whole object
    std::ptrdiff_t shift = 0;              // what the cast adds to `object`
    bool cast = false;                     // the cast succeeds
  };
  // Per thread (no lock), two places per set of types: a run meets a dozen
  // types, and which of them share a set depends on where the linker put
  // their type_info; two that share one still both stay (the one last
  // looked up first), and only a third costs the others the walk.
  constexpr std::size_t kSets = 64;
  thread_local Entry entries[kSets][2];
  const std::type_info* type = &typeid(*object);
  char* at = reinterpret_cast<char*>(object);
  const std::ptrdiff_t subobject = at - static_cast<char*>(dynamic_cast<void*>(object));
  const std::size_t slot = ((reinterpret_cast<std::uintptr_t>(type) >> 4) ^ static_cast<std::size_t>(subobject)) %
                           kSets;
  Entry* set = entries[slot];
  for (int way = 0; way < 2; ++way) {
    const Entry& e = set[way];
    if (e.type == type && e.subobject == subobject) return e.cast ? reinterpret_cast<To*>(at + e.shift) : nullptr;
  }
  To* cast = dynamic_cast<To*>(object);
  set[1] = set[0];
  Entry& e = set[0];
  e.type = type;
  e.subobject = subobject;
  e.cast = cast != nullptr;
  e.shift = cast ? reinterpret_cast<char*>(cast) - at : 0;
  return cast;
}

}  // namespace ombrisa
