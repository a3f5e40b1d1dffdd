// The entry points the installer script calls, with the NSIS plug-in signature.
#pragma once

#include "nsis/plugin.h"

// Each declaration spells out, unnamed, the NSIS plug-in signature that NsisExports.cpp writes as
// NS_ARGS: parent window, string size, variables, stack top and extra parameters. The macro is
// undefined below, so files that include this one never see it.
#define ZVX_NS_EXPORT(name) NSIS_PLUGIN_EXPORT void name(HWND, int, char16_t*, StackNode**, ExtraParameters*)

ZVX_NS_EXPORT(NsInit);
ZVX_NS_EXPORT(NsShowInstallWnd);
ZVX_NS_EXPORT(NsShowUninstallWnd);
ZVX_NS_EXPORT(NsRegisterEvent);
ZVX_NS_EXPORT(NsSetProgressValue);
ZVX_NS_EXPORT(NsNotifyInstallEnd);
ZVX_NS_EXPORT(NsIsUpdateLauncher);
ZVX_NS_EXPORT(NsGetInstallPath);
ZVX_NS_EXPORT(NsGetText);
ZVX_NS_EXPORT(NsGetTimestamp);
ZVX_NS_EXPORT(NsConfirmLinkName);
ZVX_NS_EXPORT(NsCreateGameConfFile);
ZVX_NS_EXPORT(NsDeleteGameResource);
ZVX_NS_EXPORT(NsDeleteLastLauncher);
ZVX_NS_EXPORT(NsDeleteLauncherResource);
ZVX_NS_EXPORT(NsDeleteUserData);
ZVX_NS_EXPORT(NsKillProcess);
ZVX_NS_EXPORT(NsStopLauncher);
ZVX_NS_EXPORT(NsExitProcess);

#undef ZVX_NS_EXPORT
