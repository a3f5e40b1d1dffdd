/*
 * Answers network status questions from the record returned by Machine(). A COM NetworkListManager
 * reads Machine()->connected at each call, and InternetGetConnectedState reads wininetConnected,
 * so neither answer is cached. GetAdaptersAddresses works in two calls. The first measures the
 * whole layout and returns ERROR_BUFFER_OVERFLOW with the size it needs. The second, given a large
 * enough buffer, fills one block: the chained entries, then each adapter's names.
 */
#include "win32/network.h"

#include <cstring>

#include "system_internal.h"
#include "win32/codec.h"
#include "win32/com_object.h"

const CLSID CLSID_NetworkListManager = {
    0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
// Interface id handed to ComObject for the class below.
const IID IID_INetworkListManager = {
    0xDCB00000, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};

namespace win32 {
namespace {
// Answers from the machine record at the time of each question.
class NetworkListManager final : public ComObject<INetworkListManager, IID_INetworkListManager> {
 public:
  HRESULT IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) override {
    if (pbIsConnected == nullptr) return E_POINTER;
    *pbIsConnected = Machine()->connected ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsConnected(VARIANT_BOOL* pbIsConnected) override { return IsConnectedToInternet(pbIsConnected); }
};

// Rounds n up to a multiple of a, which must be nonzero: n=13, a=2 gives (13+1)/2*2 = 14.
size_t AlignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }
}  // namespace

HRESULT CreateNetworkListManager(REFIID riid, void** ppv) {
  // Creation fails as if the class were unregistered while the machine record's networkListManager
  // flag is off.
  if (!Machine()->networkListManager) return REGDB_E_CLASSNOTREG;
  return CreateComObject<NetworkListManager>(riid, ppv);
}
}  // namespace win32

ULONG GetAdaptersAddresses(ULONG, ULONG, PVOID, PIP_ADAPTER_ADDRESSES AdapterAddresses, PULONG SizePointer) {
  if (SizePointer == nullptr) return ERROR_INVALID_PARAMETER;
  const auto machine = win32::Machine();
  const auto& adapters = machine->adapters;
  if (adapters.empty()) return ERROR_NO_DATA;

  // Entries first, then for each its narrow name and its wide friendly name and description.
  std::vector<std::wstring> wideNames;
  // Offsets are measured from the buffer start. For one adapter "eth0" with entries ending at an
  // even S and WCHAR aligned to 2, the name takes S..S+4 and is padded to S+6, where its wide copy
  // starts.
  size_t size = adapters.size() * sizeof(IP_ADAPTER_ADDRESSES);
  std::vector<size_t> nameAt, wideAt;
  for (const auto& a : adapters) {
    nameAt.push_back(size);
    size += a.name.size() + 1;
    size = win32::AlignUp(size, alignof(WCHAR));
    wideAt.push_back(size);
    wideNames.push_back(win32::Utf8ToWide(a.name));
    size += (wideNames.back().size() + 1) * sizeof(WCHAR);
  }
  // The total must fit in the ULONG written back through SizePointer.
  if (size > 0xFFFFFFFFu) return ERROR_NOT_ENOUGH_MEMORY;
  // Without a buffer, or with one too small, only the needed size is reported, so the caller can
  // retry with that many bytes.
  if (AdapterAddresses == nullptr || *SizePointer < size) {
    *SizePointer = static_cast<ULONG>(size);
    return ERROR_BUFFER_OVERFLOW;
  }

  auto* base = reinterpret_cast<unsigned char*>(AdapterAddresses);
  // Zeroing leaves every field not set below as zero or null, the address lists included.
  std::memset(base, 0, size);
  for (size_t i = 0; i < adapters.size(); ++i) {
    const auto& a = adapters[i];
    IP_ADAPTER_ADDRESSES& e = AdapterAddresses[i];
    e.Length = sizeof(IP_ADAPTER_ADDRESSES);
    // Interface indexes run from 1 in adapter order.
    e.IfIndex = static_cast<DWORD>(i + 1);
    // Entries are both a contiguous array and a list; the last entry's Next ends the chain.
    e.Next = i + 1 < adapters.size() ? &AdapterAddresses[i + 1] : nullptr;
    e.AdapterName = reinterpret_cast<PCHAR>(base + nameAt[i]);
    std::memcpy(e.AdapterName, a.name.c_str(), a.name.size() + 1);
    auto* wide = reinterpret_cast<PWCHAR>(base + wideAt[i]);
    std::memcpy(wide, wideNames[i].c_str(), (wideNames[i].size() + 1) * sizeof(WCHAR));
    e.FriendlyName = wide;
    // The friendly name and the description share one wide copy of the adapter name.
    e.Description = wide;
    if (!a.address.empty()) std::memcpy(e.PhysicalAddress, a.address.data(), a.address.size());
    e.PhysicalAddressLength = static_cast<ULONG>(a.address.size());
    e.Mtu = 1500;
    // Only a six-byte physical address is reported as Ethernet; any other length, including none,
    // is IF_TYPE_OTHER.
    e.IfType = a.address.size() == 6 ? IF_TYPE_ETHERNET_CSMACD : IF_TYPE_OTHER;
    e.OperStatus = IfOperStatusUp;
  }
  return ERROR_SUCCESS;
}

BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD) {
  // This flag is separate from the one NetworkListManager reads, so the two answers can differ.
  const bool connected = win32::Machine()->wininetConnected;
  if (lpdwFlags != nullptr)
    *lpdwFlags =
        connected ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : INTERNET_CONNECTION_OFFLINE;
  return connected ? TRUE : FALSE;
}
