// The interpreter's bounded stacks: a capacity fixed for the stack's life, and
// elements that never move, because by-reference links point into slot
// vectors and value-stack entries.
//
// The storage for the whole capacity is one block, taken when the stack first
// grows beyond what it holds at rest rather than when it is made, so a script
// object that never runs costs no block. A stack made with `kept` elements
// holds its first `kept` elements (the bottom frame a processor always has,
// and the frame of one call on it) inside the stack object itself, for good;
// the block then serves the elements above them. So a block can be handed to
// a stack and taken back (adopt, surrender) without moving any element: the
// processor passes blocks between its stacks and its engine's pool, and an
// object that has finished running costs no block either.
//
// A stack given a `Recycle` policy keeps its popped elements built: a pop
// empties the element (`Recycle::empty`, which releases its content at the
// moment a destruction would) and keeps it as a spare, so the next push
// reuses its storage (a frame's slot vector keeps its capacity). Spares
// travel with the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Thrown by a push onto a full stack; the stack is left as it was.
struct BoundedStackFull {};

template <class T, std::size_t kept, class Recycle = void>
class BoundedStack {
  static constexpr bool kPooled = !std::is_void_v<Recycle>;
  // The first index whose storage is in the block.
  static constexpr std::size_t kBase = kept;

public:
  // A block with the elements built in it (spares from `kBase` up to `top`).
  struct Block {
    T* data = nullptr;
    std::size_t top = 0;
  };

  BoundedStack() noexcept = default;
  BoundedStack(const BoundedStack&) = delete;
  BoundedStack& operator=(const BoundedStack&) = delete;
  ~BoundedStack() {
    clear();
    drop_spares();
    if (m_block) free_block(m_block);
  }

  // A block for a stack of `bound` elements, and its release.
  static T* allocate_block(std::size_t bound) {
    return static_cast<T*>(::operator new(sizeof(T) * (bound ? bound : 1), std::align_val_t(alignof(T))));
  }
  static void free_block(T* block) noexcept {
    ::operator delete(static_cast<void*>(block), std::align_val_t(alignof(T)));
  }
  // Frees a surrendered block and the spares built in it.
  static void free_block(const Block& b) noexcept {
    if (!b.data) return;
    for (std::size_t i = b.top; i-- > kBase;) b.data[i].~T();
    free_block(b.data);
  }

  // Sets the capacity; `now` takes the block at once.
  void reserve(std::size_t bound, bool now = false) {
    m_bound = static_cast<uint32_t>(bound);
    m_room = bound < kept ? bound : kept;
    if (now) adopt(allocate_block(bound));
  }

  std::size_t capacity() const noexcept { return m_bound; }
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  // The elements as one array (only a stack without kept elements has that).
  T* data() noexcept {
    static_assert(kept == 0);
    return m_block;
  }
  const T* data() const noexcept {
    static_assert(kept == 0);
    return m_block;
  }
  T& operator[](std::size_t i) noexcept { return *address(i); }
  const T& operator[](std::size_t i) const noexcept { return *address(i); }
  T& front() noexcept { return (*this)[0]; }
  T& back() noexcept { return *m_top; }
  const T& back() const noexcept { return *m_top; }

  template <class Self>
  struct Iterator {
    Self* stack;
    std::size_t i;
    auto& operator*() const noexcept { return (*stack)[i]; }
    Iterator& operator++() noexcept {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& other) const noexcept { return i != other.i; }
  };
  Iterator<BoundedStack> begin() noexcept { return {this, 0}; }
  Iterator<BoundedStack> end() noexcept { return {this, m_size}; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (m_size == m_room) make_room();
    if constexpr (kPooled) drop_spares();
    T* slot = address(m_size);
    ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++m_size;
    if constexpr (kPooled) m_built = static_cast<uint32_t>(m_size);
    m_top = slot;
    return *slot;
  }
  void push_back(const T& value) { emplace_back(value); }

  // Pushes `count` value-initialised elements and returns the first; they
  // lie next to each other (a stack without kept elements). A stack
  // without room for them all fills up one element at a time and throws
  // once it is full, as that many single pushes would.
  T* push_values(std::size_t count) {
    static_assert(kept == 0 && !kPooled);
    if (m_room - m_size < count) {
      for (std::size_t k = 0; k < count; ++k) emplace_back();
      return m_block + (m_size - count);
    }
    T* first_slot = m_block + m_size;
    for (std::size_t k = 0; k < count; ++k) ::new (static_cast<void*>(first_slot + k)) T();
    m_size += count;
    m_top = first_slot + count - 1;
    return first_slot;
  }
  // The same for a count known where it is called (a call's record): the
  // elements are made one by one, with no loop.
  template <std::size_t kCount>
  T* push_values() {
    static_assert(kept == 0 && !kPooled);
    if (m_room - m_size < kCount) return push_values(kCount);
    T* first_slot = m_block + m_size;
    make_values(first_slot, std::make_index_sequence<kCount>{});
    m_size += kCount;
    m_top = first_slot + kCount - 1;
    return first_slot;
  }
  // Drops the elements from `size` up without destroying them: only for
  // elements that hold nothing to release.
  void drop_plain(std::size_t size) noexcept {
    static_assert(kept == 0 && !kPooled);
    if (size >= m_size) return;
    m_size = size;
    m_top = m_size == 0 ? nullptr : m_block + (m_size - 1);
  }

  // Pushes an element filled by `fill(element)`, reusing a spare when there is
  // one (pooled stacks only; the spare is empty). A fill that throws leaves the
  // stack as it was.
  template <class Fill>
  T& push_filled(Fill&& fill) {
    static_assert(kPooled);
    if (m_size == m_room) make_room();
    T* slot = address(m_size);
    if (m_size == m_built) {
      ::new (static_cast<void*>(slot)) T();
      ++m_built;
    }
    try {
      fill(*slot);
    } catch (...) {
      Recycle::empty(*slot);
      throw;
    }
    ++m_size;
    m_top = slot;
    return *slot;
  }

  void pop_back() noexcept {
    if constexpr (kPooled)
      Recycle::empty(*m_top);
    else
      m_top->~T();
    --m_size;
    // The kept elements lie next to each other, and so do the block's: only
    // the step from the block down to the last kept one jumps.
    if (kept && m_size == kept)
      m_top = kept_at(kept - 1);
    else
      m_top = m_size == 0 ? nullptr : m_top - 1;
  }
  void clear() noexcept {
    while (m_size) pop_back();
  }

  // True while the stack has a block of its whole capacity.
  bool spilled() const noexcept { return m_block != nullptr; }

  // Starts working with `block` (for the whole capacity); the stack has none.
  void adopt(T* block) noexcept {
    m_block = block;
    m_room = m_bound;
  }
  void adopt(const Block& b) noexcept {
    adopt(b.data);
    if constexpr (kPooled) {
      // The spares stand above what this stack has built only when nothing
      // is missing below them.
      if (b.top > kBase && m_built == kBase) {
        m_built = static_cast<uint32_t>(b.top);
      } else {
        for (std::size_t i = b.top; i-- > kBase;) b.data[i].~T();
      }
    }
  }

  // Hands the block back when nothing stands in it (its spares go with it;
  // spare kept elements stay); an empty block (nothing changes) otherwise.
  Block surrender() noexcept {
    if (!m_block || m_size > kBase) return {};
    Block b{m_block, kBase};
    if constexpr (kPooled) {
      if (m_built > kBase) {
        b.top = m_built;
        m_built = kBase;
      }
    }
    m_block = nullptr;
    m_room = m_bound < kept ? m_bound : kept;
    return b;
  }

private:
  template <std::size_t... k>
  static void make_values(T* first, std::index_sequence<k...>) {
    (::new (static_cast<void*>(first + k)) T(), ...);
  }
  T* kept_at(std::size_t i) const noexcept {
    if constexpr (kept > 0)
      return const_cast<T*>(reinterpret_cast<const T*>(m_kept.bytes)) + i;
    else
      return nullptr;
  }
  T* address(std::size_t i) const noexcept { return (kept && i < kept) ? kept_at(i) : m_block + i; }
  void make_room() {
    if (m_size == m_bound) throw BoundedStackFull{};
    adopt(allocate_block(m_bound));
  }
  // Destroys the spares above the live elements.
  void drop_spares() noexcept {
    if constexpr (kPooled) {
      while (m_built > m_size) address(--m_built)->~T();
    }
  }

  // The kept elements come first, then the counts and pointers: a push or a
  // pop reads those and the top element only, while the bottom element
  // alone (a script object's member variables, reached without the header)
  // can share a cache line with what its owner keeps before the stack.
  // A stack without kept elements has no room for them, and one that pools
  // nothing no count of built elements: neither takes a byte. The bound and
  // the count of built elements (a capacity never nears 2^32) fill what the
  // kept elements leave before the pointers' alignment, so that a script
  // object's call reads its stacks in fewer lines.
  struct None {};
  struct NoneBuilt {};
  struct Kept {
    alignas(T) unsigned char bytes[kept ? kept * sizeof(T) : 1];
  };
  [[no_unique_address]] std::conditional_t<(kept > 0), Kept, None> m_kept;
  uint32_t m_bound = 0;
  [[no_unique_address]] std::conditional_t<kPooled, uint32_t, NoneBuilt> m_built{};  // elements built, live or spare
  T* m_block = nullptr;
  T* m_top = nullptr;  // the top element
  std::size_t m_size = 0;
  std::size_t m_room = 0;  // what the stack can hold without a new block
};
