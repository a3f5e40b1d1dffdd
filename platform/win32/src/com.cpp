/*
 * Tracks COM initialisation per thread and dispatches object creation, and makes random GUIDs.
 * Each thread counts its own CoInitializeEx calls in t_apartment, while g_mtaThreads counts
 * threads now in the multithreaded apartment, so CoCreateInstance also works on a thread that
 * never initialised while any such thread exists. Creation tries the network list manager class
 * first, then the registered classes.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "system_internal.h"
#include "win32/network.h"
#include "win32/shell.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {
// Threads currently in the multithreaded apartment: while there is one, every thread of the process may use
// COM (the implicit multithreaded apartment).
std::atomic<int> g_mtaThreads{0};

struct Apartment {
  int count = 0;
  bool multithreaded = false;
  // Runs at thread exit, so a thread that ends while still multithreaded stops counting toward the
  // implicit apartment.
  ~Apartment() {
    if (count > 0 && multithreaded) g_mtaThreads.fetch_sub(1);
  }
};
thread_local Apartment t_apartment;

bool RandomBytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < size) {
    // getrandom may fill only part of the request; interrupted calls are retried, and any other
    // error leaves the rest to /dev/urandom.
    const ssize_t n = ::getrandom(p + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (done == size) return true;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == size;
}
}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  // Any flags without COINIT_APARTMENTTHREADED select the multithreaded apartment.
  const bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
  Apartment& a = t_apartment;
  // A nested call must ask for the same model; it only deepens the count, so each call needs its
  // own CoUninitialize.
  if (a.count > 0) {
    if (a.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++a.count;
    return S_FALSE;
  }
  a.count = 1;
  a.multithreaded = multithreaded;
  if (multithreaded) g_mtaThreads.fetch_add(1);
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  Apartment& a = t_apartment;
  if (a.count == 0) return;
  // Only the last balancing call leaves the apartment; calls on a thread that is not initialised
  // are ignored.
  if (--a.count == 0 && a.multithreaded) g_mtaThreads.fetch_sub(1);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  if (t_apartment.count == 0 && g_mtaThreads.load() == 0) return CO_E_NOTINITIALIZED;
  if (rclsid == CLSID_NetworkListManager) return win32::CreateNetworkListManager(riid, ppv);
  HRESULT registered = S_OK;
  if (win32::CreateRegisteredComObject(rclsid, riid, ppv, &registered)) return registered;
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) return E_FAIL;
  GUID g;
  std::memcpy(&g, bytes, sizeof g);
  g.Data3 = static_cast<uint16_t>((g.Data3 & 0x0FFF) | 0x4000);   // version 4: random
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  *pguid = g;
  return S_OK;
}
