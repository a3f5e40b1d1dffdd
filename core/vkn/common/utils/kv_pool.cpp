#include "vkn/common/utils/kv_pool.h"

namespace n11 {
std::shared_ptr<vkn::utils::ThreadPool> KVPool::get(const std::string& key) {
  auto pool = std::make_shared<vkn::utils::ThreadPool>();
  const Any::Derived<std::shared_ptr<vkn::utils::ThreadPool>> wrapper(pool);
  Entry& entry = entries_[key];
  if (entry.value.get() != &wrapper) {
    entry.value.reset(wrapper.clone());
    entry.type = &typeid(std::shared_ptr<vkn::utils::ThreadPool>);
  }
  return pool;
}

namespace nston {
// The registry lives for the whole process (holders are never freed), so late users never meet it destroyed.
std::list<AbstractObject*>& Registry() {
  static auto* registry = new std::list<AbstractObject*>();
  return *registry;
}

std::mutex& RegistryMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
}  // namespace nston
}  // namespace n11
