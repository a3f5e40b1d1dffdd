// Network adapters and connectivity, from the machine record (win32/system.h: "adapters", "connected",
// "wininet_connected", "network_list_manager").
#pragma once

#include "win32/system.h"
#include "win32/types.h"

#ifndef AF_UNSPEC
#define AF_UNSPEC 0
#endif
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_NO_DATA 232L
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define IF_TYPE_OTHER 1
#define IF_TYPE_ETHERNET_CSMACD 6
#define IF_TYPE_SOFTWARE_LOOPBACK 24
#define IF_TYPE_IEEE80211 71

typedef WCHAR* PWCHAR;
typedef char* PCHAR;

typedef enum {
  IfOperStatusUp = 1,
  IfOperStatusDown = 2,
  IfOperStatusTesting = 3,
  IfOperStatusUnknown = 4,
  IfOperStatusDormant = 5,
  IfOperStatusNotPresent = 6,
  IfOperStatusLowerLayerDown = 7
} IF_OPER_STATUS;

// One adapter of the list that GetAdaptersAddresses writes (the fields the system reads; no address lists).
typedef struct _IP_ADAPTER_ADDRESSES {
  ULONG Length;
  DWORD IfIndex;
  struct _IP_ADAPTER_ADDRESSES* Next;
  PCHAR AdapterName;
  PWCHAR Description;
  PWCHAR FriendlyName;
  BYTE PhysicalAddress[MAX_ADAPTER_ADDRESS_LENGTH];
  ULONG PhysicalAddressLength;
  ULONG Flags;
  ULONG Mtu;
  ULONG IfType;
  IF_OPER_STATUS OperStatus;
} IP_ADAPTER_ADDRESSES, *PIP_ADAPTER_ADDRESSES;

// Writes the adapter list into the caller's buffer (entries chained by Next, texts inside the buffer). Too
// small a buffer: ERROR_BUFFER_OVERFLOW with the size needed in *SizePointer; no adapter: ERROR_NO_DATA.
ULONG GetAdaptersAddresses(ULONG Family, ULONG Flags, PVOID Reserved, PIP_ADAPTER_ADDRESSES AdapterAddresses,
                           PULONG SizePointer);

// Connectivity.
#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_PROXY 0x04u
#define INTERNET_CONNECTION_OFFLINE 0x20u
#define INTERNET_CONNECTION_CONFIGURED 0x40u

// WinINet's view: TRUE with INTERNET_CONNECTION_LAN when connected, FALSE with INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);

typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

extern const CLSID CLSID_NetworkListManager;  // {DCB00C01-570F-4A9B-8D69-199FDBA5723B}
extern const IID IID_INetworkListManager;     // {DCB00000-570F-4A9B-8D69-199FDBA5723B}

// The network list manager (CoCreateInstance with CLSID_NetworkListManager): the questions the system asks.
struct INetworkListManager : public IUnknown {
  // VARIANT_TRUE when the machine is on the internet; E_POINTER for a null output.
  virtual HRESULT IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) = 0;
  // VARIANT_TRUE when the machine is on any network; E_POINTER for a null output.
  virtual HRESULT IsConnected(VARIANT_BOOL* pbIsConnected) = 0;

 protected:
  ~INetworkListManager() = default;
};
