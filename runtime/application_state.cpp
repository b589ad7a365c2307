/*
 * Keeps the application variables and their byte count in step. store, store_object, erase and
 * clear each change bytes_ by the difference between the old and new entry sizes, and growth past
 * the budget is refused. Objects taken out are moved into released_, which
 * ApplicationState::with_contents empties and destroys after its mutexes are let go.
 * ApplicationState guards the contents with data_mutex_, which also covers the lock owner fields,
 * and lock_mutex_, which the Lock owner keeps until unlock.
 */
#include "runtime/application_state.h"

#include <algorithm>

namespace ombrisa {

namespace {

// What a name and its value add to the budget.
uint64_t entry_bytes(const std::string& name, const StoredValue& value) { return name.size() + value.bytes(); }

}  // namespace

StoreResult ApplicationContents::store(const std::string& name, StoredValue value) {
  auto it = values_.find(name);
  auto object = objects_.find(name);
  // before is the old entry's size: the value's bytes, name plus kScalarBytes for an object, or 0
  // for a name not stored. For example, "count" (5) with a 10-byte value gives 15, and a 20-byte
  // new value gives 25. With bytes_ 80 and budget 100, 80 + 10 exceeds 100, so the result is
  // NoRoom.
  const uint64_t before = it != values_.end()        ? entry_bytes(name, it->second)
                          : object != objects_.end() ? name.size() + StoredValue::kScalarBytes
                                                     : 0;
  const uint64_t after = entry_bytes(name, value);
  if (after > before && budget_ != 0 && bytes_ + (after - before) > budget_) return StoreResult::NoRoom;
  if (object != objects_.end()) {
    // A value replacing an object parks the object in released_ rather than releasing it under the
    // mutexes.
    released_.push_back(std::move(object->second));
    objects_.erase(object);
  }
  if (it != values_.end()) {
    it->second = std::move(value);
  } else {
    // A name not yet stored has before 0 and is added to order_ here. A name that held an object
    // already stands in order_.
    if (before == 0) order_.push_back(name);
    values_.emplace(name, std::move(value));
  }
  bytes_ = bytes_ - before + after;
  return StoreResult::Done;
}

StoreResult ApplicationContents::store_object(const std::string& name, ComRef<IUnknown> object) {
  const bool known = values_.count(name) || objects_.count(name);
  const uint64_t after = name.size() + StoredValue::kScalarBytes;
  auto it = values_.find(name);
  // A name that held an object costs after, so replacing one object with another changes no bytes.
  // known is computed before the erase below.
  const uint64_t before = it != values_.end() ? entry_bytes(name, it->second) : known ? after : 0;
  if (after > before && budget_ != 0 && bytes_ + (after - before) > budget_) return StoreResult::NoRoom;
  if (it != values_.end()) values_.erase(it);
  // operator[] makes an empty slot for a new name. The old reference, possibly empty, is parked
  // before the slot is overwritten.
  ComRef<IUnknown>& slot = objects_[name];
  released_.push_back(std::move(slot));
  slot = std::move(object);
  if (!known) order_.push_back(name);
  bytes_ = bytes_ - before + after;
  return StoreResult::Done;
}

uint64_t ApplicationContents::take_out(const std::string& name) {
  if (auto it = values_.find(name); it != values_.end()) {
    const uint64_t bytes = entry_bytes(name, it->second);
    values_.erase(it);
    return bytes;
  }
  if (auto it = objects_.find(name); it != objects_.end()) {
    released_.push_back(std::move(it->second));
    objects_.erase(it);
    return name.size() + StoredValue::kScalarBytes;
  }
  return 0;
}

void ApplicationContents::erase(const std::string& name) {
  if (!values_.count(name) && !objects_.count(name)) return;
  bytes_ -= take_out(name);
  // order_ keeps the first spelling, which may differ in case from name, so the match is
  // ASCII-caseless.
  std::erase_if(order_, [&](const std::string& kept) { return ascii_case_equal(kept, name); });
}

void ApplicationContents::clear() {
  values_.clear();
  // Every object is parked in released_, so clearing never runs object code under the mutexes.
  for (auto& [name, object] : objects_) released_.push_back(std::move(object));
  objects_.clear();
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
    // A name that holds an object is not in values(), so it reads as NoValue.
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

StoreResult ApplicationState::set_object(const std::string& name, ComRef<IUnknown> object) {
  return with_contents(
      [&](ApplicationContents& contents) { return contents.store_object(name, std::move(object)); });
}

ComRef<IUnknown> ApplicationState::get_object(const std::string& name) {
  return with_contents([&](const ApplicationContents& contents) {
    auto it = contents.objects().find(name);
    // Copying the ComRef adds the caller's reference while the mutexes are still held.
    return it == contents.objects().end() ? ComRef<IUnknown>() : it->second;
  });
}

void ApplicationState::clear() {
  with_contents([](ApplicationContents& contents) { contents.clear(); });
}

void ApplicationState::lock() {
  if (held_by_current_thread()) return;
  // lock_mutex_ is taken before data_mutex_, the same order with_contents uses.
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
  // data_mutex_ goes first. After that, a thread blocked on lock_mutex_ in lock or with_contents
  // can proceed.
  data.unlock();
  lock_mutex_.unlock();
  return true;
}

}  // namespace ombrisa
