// A growable array of plain values whose first N elements live inside the
// object itself: tables that most objects keep small (the member ids a script
// object hands out) cost no allocation of their own.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

template <class T, std::size_t N>
class SmallVector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");
  static_assert(N > 0);

public:
  SmallVector() = default;
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;
  ~SmallVector() { release(); }

  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  T& operator[](std::size_t i) noexcept { return m_data[i]; }
  const T& operator[](std::size_t i) const noexcept { return m_data[i]; }

  void reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return;
    T* data = static_cast<T*>(::operator new(capacity * sizeof(T)));
    if (m_size) std::memcpy(static_cast<void*>(data), m_data, m_size * sizeof(T));
    release();
    m_data = data;
    m_capacity = capacity;
  }
  void push_back(const T& value) {
    T copy = value;  // `value` may be an element of this array
    if (m_size == m_capacity) reserve(m_capacity * 2);
    m_data[m_size++] = copy;
  }
  // New elements (when it grows) are `fill`.
  void resize(std::size_t size, const T& fill) {
    T copy = fill;
    reserve(size);
    for (std::size_t i = m_size; i < size; ++i) m_data[i] = copy;
    m_size = size;
  }
  // Keeps the storage, as std::vector does.
  void clear() noexcept { m_size = 0; }

private:
  void release() noexcept {
    if (m_data != m_inline) ::operator delete(m_data);
  }

  T m_inline[N]{};
  T* m_data = m_inline;
  std::size_t m_size = 0;
  std::size_t m_capacity = N;
};
