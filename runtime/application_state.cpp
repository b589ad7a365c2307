#include "runtime/application_state.h"

namespace ombrisa {

bool ApplicationState::held_by_current_thread() {
  std::lock_guard<std::mutex> data(data_mutex_);
  return lock_held_ && lock_owner_ == std::this_thread::get_id();
}

StoreResult ApplicationState::set_value(const char* name, const char* value) {
  if (!name || !value) return StoreResult::NoArgument;
  return set_value(std::string(name), StoredValue(value));
}

StoreResult ApplicationState::set_value(const std::string& name, StoredValue value) {
  return with_contents([&](auto& values, auto& order) {
    auto [it, inserted] = values.try_emplace(name);
    if (inserted) order.push_back(name);
    it->second = std::move(value);
    return StoreResult::Done;
  });
}

StoreResult ApplicationState::get_value(const char* name, std::string& value) {
  if (!name) return StoreResult::NoArgument;
  return with_contents([&](auto& values, auto&) {
    auto it = values.find(name);
    if (it == values.end()) return StoreResult::NoValue;
    value = it->second.text;
    return StoreResult::Done;
  });
}

StoreResult ApplicationState::get_value(const std::string& name, StoredValue& value) {
  return with_contents([&](auto& values, auto&) {
    auto it = values.find(name);
    if (it == values.end()) return StoreResult::NoValue;
    value = it->second;
    return StoreResult::Done;
  });
}

void ApplicationState::clear() {
  with_contents([](auto& values, auto& order) {
    values.clear();
    order.clear();
  });
}

void ApplicationState::lock() {
  if (held_by_current_thread()) return;
  lock_mutex_.lock();
  std::lock_guard<std::mutex> data(data_mutex_);
  lock_owner_ = std::this_thread::get_id();
  lock_held_ = true;
}

bool ApplicationState::unlock() {
  std::unique_lock<std::mutex> data(data_mutex_);
  if (!lock_held_ || lock_owner_ != std::this_thread::get_id()) return false;
  lock_held_ = false;
  lock_owner_ = std::thread::id();
  data.unlock();
  lock_mutex_.unlock();
  return true;
}

}  // namespace ombrisa
