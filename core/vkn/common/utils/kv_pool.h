// n11: the process-wide named value pool and the singleton holder that creates it. The pool has no lock of
// its own: its users look up, store and erase from one thread.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>

#include "vkn/common/utils/thread_pool.h"

namespace n11 {
// A type-tagged holder of one value.
class Any {
 public:
  class Base {
   public:
    virtual ~Base() = default;
    virtual Base* clone() const = 0;
  };
  template <typename T>
  class Derived : public Base {
   public:
    explicit Derived(const T& value) : value_(value) {}
    Base* clone() const override { return new Derived<T>(value_); }
    T value_;
  };
};

class KVPool {
 public:
  // The value stored under key when its recorded type is T.
  template <typename T>
  bool lookup(const std::string& key, T& out) const {
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.value == nullptr || found->second.type == nullptr ||
        *found->second.type != typeid(T))
      return false;
    const auto* holder = dynamic_cast<const Any::Derived<T>*>(found->second.value.get());
    if (holder == nullptr) return false;
    out = holder->value_;
    return true;
  }
  // A new worker pool, stored under key in place of any value there.
  std::shared_ptr<vkn::utils::ThreadPool> get(const std::string& key);
  // Removes the entry; its value is deleted.
  void erase(const std::string& key) { entries_.erase(key); }

 private:
  struct Entry {
    std::unique_ptr<Any::Base> value;
    const std::type_info* type = nullptr;
  };
  std::map<std::string, Entry> entries_;
};

template <typename T>
struct StonDestoryer {
  void operator()(T* instance) const { delete instance; }
};

namespace nston {
class AbstractObject {
 public:
  virtual ~AbstractObject() = default;
  virtual void destroy() = 0;  // drops the instance; the next instance call makes a new one
  virtual void* get() = 0;     // the current instance, or null
};

// Every holder that was created, with its mutex.
std::list<AbstractObject*>& Registry();
std::mutex& RegistryMutex();

template <typename T>
class Object : public AbstractObject {
 public:
  // The process-wide instance, created on first use.
  static std::shared_ptr<T> instance() {
    if (auto current = std::atomic_load(&instance_)) return current;
    std::lock_guard<std::mutex> guard(mutex());
    if (auto current = std::atomic_load(&instance_)) return current;
    {
      std::lock_guard<std::mutex> registry(RegistryMutex());
      Registry().push_back(new Object<T>());
    }
    std::shared_ptr<T> created(new T(), StonDestoryer<T>());
    std::atomic_store(&instance_, created);
    return created;
  }
  void destroy() override {
    std::lock_guard<std::mutex> guard(mutex());
    std::atomic_store(&instance_, std::shared_ptr<T>());
  }
  void* get() override { return std::atomic_load(&instance_).get(); }

 private:
  static std::mutex& mutex() {
    static std::mutex singleton;
    return singleton;
  }
  static std::shared_ptr<T> instance_;
};

template <typename T>
std::shared_ptr<T> Object<T>::instance_;
}  // namespace nston
}  // namespace n11
