#include "runtime/application_state.h"

#include <algorithm>

namespace ombrisa {

namespace {

// What a name and its value add to the budget.
uint64_t entry_bytes(const std::string& name, const StoredValue& value) { return name.size() + value.bytes(); }

}  // namespace

StoreResult ApplicationContents::store(const std::string& name, StoredValue value) {
  auto it = values_.find(name);
  const uint64_t before = it == values_.end() ? 0 : entry_bytes(name, it->second);
  const uint64_t after = entry_bytes(name, value);
  if (after > before && budget_ != 0 && bytes_ + (after - before) > budget_) return StoreResult::NoRoom;
  if (it == values_.end()) {
    order_.push_back(name);
    values_.emplace(name, std::move(value));
  } else {
    it->second = std::move(value);
  }
  bytes_ = bytes_ - before + after;
  return StoreResult::Done;
}

void ApplicationContents::erase(const std::string& name) {
  auto it = values_.find(name);
  if (it == values_.end()) return;
  bytes_ -= entry_bytes(name, it->second);
  values_.erase(it);
  std::erase_if(order_, [&](const std::string& kept) { return ascii_case_equal(kept, name); });
}

void ApplicationContents::clear() {
  values_.clear();
  order_.clear();
  bytes_ = 0;
}

void ApplicationState::set_byte_budget(uint64_t bytes) {
  std::lock_guard<std::mutex> data(data_mutex_);
  contents_.budget_ = bytes;
}

bool ApplicationState::held_by_current_thread() {
  std::lock_guard<std::mutex> data(data_mutex_);
  return lock_held_ && lock_owner_ == std::this_thread::get_id();
}

StoreResult ApplicationState::set_value(const char* name, const char* value) {
  if (!name || !value) return StoreResult::NoArgument;
  return set_value(std::string(name), StoredValue(value));
}

StoreResult ApplicationState::set_value(const std::string& name, StoredValue value) {
  return with_contents([&](ApplicationContents& contents) { return contents.store(name, std::move(value)); });
}

StoreResult ApplicationState::get_value(const char* name, std::string& value) {
  if (!name) return StoreResult::NoArgument;
  return with_contents([&](const ApplicationContents& contents) {
    auto it = contents.values().find(name);
    if (it == contents.values().end()) return StoreResult::NoValue;
    value = it->second.text;
    return StoreResult::Done;
  });
}

StoreResult ApplicationState::get_value(const std::string& name, StoredValue& value) {
  return with_contents([&](const ApplicationContents& contents) {
    auto it = contents.values().find(name);
    if (it == contents.values().end()) return StoreResult::NoValue;
    value = it->second;
    return StoreResult::Done;
  });
}

void ApplicationState::clear() {
  with_contents([](ApplicationContents& contents) { contents.clear(); });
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
