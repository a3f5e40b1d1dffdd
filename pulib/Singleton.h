// Makes a class a process-wide singleton built on first use.
#pragma once

namespace PULIB {
// Base of a class T whose one instance GetInstance returns. The instance is a function-local static:
// construction is thread-safe and happens once (a throwing constructor is retried on the next call), and
// instances are destroyed in reverse order of creation at unload. T may keep its constructor private and
// befriend CSingleSingleton<T>.
template <typename T>
class CSingleSingleton {
 public:
  static T& GetInstance() {
    static T instance;
    return instance;
  }

  CSingleSingleton(const CSingleSingleton&) = delete;
  CSingleSingleton& operator=(const CSingleSingleton&) = delete;

 protected:
  CSingleSingleton() = default;
  ~CSingleSingleton() = default;
};
}  // namespace PULIB
