/*
 * Reads the map of named values under a shared lock and changes it under an exclusive one,
 * returning copies so that no result points into the map after unlocking.
 */
#include "platform/application_store.h"

namespace trovano {

StoredValue ApplicationStore::Get(std::u16string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find(name);
  return it == values_.end() ? StoredValue{} : it->second;
}

void ApplicationStore::Set(std::u16string_view name, StoredValue value) {
  std::unique_lock lock(mutex_);
  values_.insert_or_assign(std::u16string(name), std::move(value));
}

void ApplicationStore::Remove(std::u16string_view name) {
  std::unique_lock lock(mutex_);
  // The transparent comparator lets find take the view, and erasing by iterator avoids building a
  // key string.
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

void ApplicationStore::Clear() {
  std::unique_lock lock(mutex_);
  values_.clear();
}

std::vector<std::u16string> ApplicationStore::Names() const {
  std::shared_lock lock(mutex_);
  std::vector<std::u16string> names;
  names.reserve(values_.size());
  for (const auto& [name, value] : values_) names.push_back(name);
  return names;
}

}  // namespace trovano
