// Application variables and the application lock, shared by every page of a
// runtime. Values keep their type beside their text form (StoredValue). A
// thread that holds the application lock reads and writes at once; every
// other thread passes through the lock mutex, so it waits while another
// thread holds the lock.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/store_result.h"
#include "runtime/stored_value.h"

namespace ombrisa {

class ApplicationState {
public:
  ApplicationState() { values_.max_load_factor(1.0f); }
  ApplicationState(const ApplicationState&) = delete;
  ApplicationState& operator=(const ApplicationState&) = delete;

  // NoArgument when name or value is null, else Done. The text form is
  // stored as a text.
  StoreResult set_value(const char* name, const char* value);
  StoreResult set_value(const std::string& name, StoredValue value);
  // Done with the value (its text form); NoArgument for a null name; NoValue
  // when the name is not stored.
  StoreResult get_value(const char* name, std::string& value);
  StoreResult get_value(const std::string& name, StoredValue& value);
  void clear();

  // Blocks until the lock is free. The owner asking again returns at once:
  // the lock is not re-entrant and a second take would never return.
  void lock();
  // True when the calling thread held the lock and gave it up; a call by any
  // other thread changes nothing.
  bool unlock();
  bool held_by_current_thread();

  // Runs fn(values, key_order) under the lock rule above. For the
  // collection members of the Application object.
  template <typename F>
  auto with_contents(F&& fn) {
    if (held_by_current_thread()) {
      std::lock_guard<std::mutex> data(data_mutex_);
      return fn(values_, key_order_);
    }
    std::lock_guard<std::mutex> app(lock_mutex_);
    std::lock_guard<std::mutex> data(data_mutex_);
    return fn(values_, key_order_);
  }

private:
  std::mutex data_mutex_;
  std::mutex lock_mutex_;
  std::unordered_map<std::string, StoredValue> values_;
  std::vector<std::string> key_order_;
  std::thread::id lock_owner_;
  bool lock_held_ = false;
};

}  // namespace ombrisa
