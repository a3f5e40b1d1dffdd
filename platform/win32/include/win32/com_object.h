// The IUnknown part shared by our COM objects: reference counting and QueryInterface.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "win32/system.h"

namespace win32 {
// An object implementing Interface, answering QueryInterface for IID_IUnknown and Iids. It starts with one
// reference and deletes itself when the last one is released.
template <typename Interface, const IID&... Iids>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || ((riid == Iids) || ...)) {
      AddRef();
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// Makes an Object and hands the caller the interface riid of it (the CoCreateInstance contract).
template <typename Object, typename... Args>
HRESULT CreateComObject(REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  auto* object = new (std::nothrow) Object(std::forward<Args>(args)...);
  if (object == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}
}  // namespace win32
