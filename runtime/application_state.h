// Application variables and the application lock, shared by every page of a
// runtime. Values keep their type beside their text form (StoredValue). A
// thread that holds the application lock reads and writes at once; every
// other thread passes through the lock mutex, so it waits while another
// thread holds the lock. The variables together hold at most a byte budget
// (names and texts in UTF-8, any other value 16), so that a page appending
// to a value on every request cannot grow the process without bound.
//
// A variable may also hold an object that is safe to use from every page at
// once (the caller decides which: today the dictionary). Objects are never
// released while the store's mutexes are held: a release may run code that
// uses Application again.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/com_ref.h"
#include "runtime/setting_defaults.h"
#include "runtime/store_result.h"
#include "runtime/stored_value.h"
#include "text/ascii_case.h"

namespace ombrisa {

// The variables as the collection members see them under the lock: read
// freely, changed only through store, erase and clear, which keep the byte
// count.
class ApplicationContents {
public:
  ApplicationContents() { values_.max_load_factor(1.0f); }

  // Names compare without regard to ASCII case and keep their first spelling.
  const CaselessMap<StoredValue>& values() const { return values_; }
  const CaselessMap<ComRef<IUnknown>>& objects() const { return objects_; }
  const std::vector<std::string>& order() const { return order_; }
  uint64_t bytes() const { return bytes_; }

  // NoRoom, the old value kept, when the change would take the variables
  // past the budget; a change that does not grow them is always made.
  StoreResult store(const std::string& name, StoredValue value);
  // As store, for an object (counted as a scalar): it replaces a value or
  // an object under the name.
  StoreResult store_object(const std::string& name, ComRef<IUnknown> object);
  void erase(const std::string& name);
  void clear();

private:
  friend class ApplicationState;

  // Takes out what a name holds (value or object) and its bytes; a removed
  // object waits in released_ until the mutexes are let go.
  uint64_t take_out(const std::string& name);

  CaselessMap<StoredValue> values_;
  CaselessMap<ComRef<IUnknown>> objects_;
  std::vector<ComRef<IUnknown>> released_;
  std::vector<std::string> order_;  // names in first-store order, as first spelled
  uint64_t bytes_ = 0;
  uint64_t budget_ = setting_defaults::kApplicationMaxBytes;  // 0: none
};

class ApplicationState {
public:
  ApplicationState() = default;
  ApplicationState(const ApplicationState&) = delete;
  ApplicationState& operator=(const ApplicationState&) = delete;

  // The most bytes the variables may hold together; 0: no budget. Values
  // already kept stay when it is lowered below them.
  void set_byte_budget(uint64_t bytes);

  // NoArgument when name or value is null; NoRoom past the budget; else
  // Done. The text form is stored as a text.
  StoreResult set_value(const char* name, const char* value);
  StoreResult set_value(const std::string& name, StoredValue value);
  // Done with the value (its text form); NoArgument for a null name; NoValue
  // when the name is not stored.
  StoreResult get_value(const char* name, std::string& value);
  StoreResult get_value(const std::string& name, StoredValue& value);
  // As set_value, for an object the caller found safe to share.
  StoreResult set_object(const std::string& name, ComRef<IUnknown> object);
  // The object under the name, with a reference of the caller's; null when
  // the name holds a value or nothing.
  ComRef<IUnknown> get_object(const std::string& name);
  void clear();

  // Blocks until the lock is free. The owner asking again returns at once:
  // the lock is not re-entrant and a second take would never return.
  void lock();
  // True when the calling thread held the lock and gave it up; a call by any
  // other thread changes nothing.
  bool unlock();
  bool held_by_current_thread();

  // Runs fn(contents) under the lock rule above, and releases the objects it
  // removed once the mutexes are let go. For the collection members of the
  // Application object.
  template <typename F>
  auto with_contents(F&& fn) {
    std::vector<ComRef<IUnknown>> released;  // destroyed after the guards below
    if (held_by_current_thread()) {
      std::lock_guard<std::mutex> data(data_mutex_);
      return run_locked(fn, released);
    }
    std::lock_guard<std::mutex> app(lock_mutex_);
    std::lock_guard<std::mutex> data(data_mutex_);
    return run_locked(fn, released);
  }

private:
  template <typename F>
  auto run_locked(F& fn, std::vector<ComRef<IUnknown>>& released) {
    if constexpr (std::is_void_v<decltype(fn(contents_))>) {
      fn(contents_);
      released.swap(contents_.released_);
    } else {
      auto result = fn(contents_);
      released.swap(contents_.released_);
      return result;
    }
  }

  std::mutex data_mutex_;
  std::mutex lock_mutex_;
  ApplicationContents contents_;
  std::thread::id lock_owner_;
  bool lock_held_ = false;
};

}  // namespace ombrisa
