// The nineteen entry points the installer script calls. Each takes its arguments from the string stack and
// leaves exactly one result there (NsExitProcess: none). No exception leaves an entry point: it is logged and
// the entry point pushes its failure result.
#include "plugin/NsisExports.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

#include "filelog/timber.h"
#include "native/unix_time.h"
#include "nsis/plugin.h"
#include "plugin/LauncherApp.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"

namespace {
// Every string is popped into a buffer of this many units (cut when longer); standard hosts use 1024.
constexpr int kPopBuffer = 1040;
// NsConfirmLinkName's result buffer, terminator included.
constexpr size_t kLinkNameBuffer = 260;

const char16_t kSuccess[] = u"0";
const char16_t kFailure[] = u"-1";

void StoreCallValues(HWND hwndParent, int string_size, char16_t* variables, StackNode** stacktop,
                     ExtraParameters* extra) {
  g_hwndParent = hwndParent;
  g_stringsize = string_size;
  g_variables = variables;
  g_stacktop = stacktop;
  g_extraParameters = extra;
}

std::wstring PopWide() {
  char16_t buffer[kPopBuffer] = {};
  popstringn(buffer, kPopBuffer);
  return Utf16ToWide(buffer);
}

void PushWide(const std::wstring& text) { pushstring(WideToUtf16(text).c_str()); }

void PushResult(bool success) { pushstring(success ? kSuccess : kFailure); }

// Keeps the library loaded between calls; answers 0 to every message.
UINT_PTR KeepLoadedCallback(int /*message*/) { return 0; }

// While a window's script callback runs, the window takes its pending messages before an entry point the
// script called returns: it paints what the call changed and answers other programs however long the
// callback works. No exception leaves here: a failure is logged.
void LetWindowsAnswer() {
  try {
    CLauncherApp::GetInstance().LetWindowsAnswer();
  } catch (const std::exception& e) {
    LOGE("window messages failed: %s", e.what());
  } catch (...) {
    LOGE("window messages failed");
  }
}

// Runs an entry point's work; on an exception logs it and runs `fail`, which pushes the failure result.
// Then the windows answer (LetWindowsAnswer).
template <typename Work, typename Fail>
void GuardedWith(const char* name, Work&& work, Fail&& fail) {
  try {
    work();
    LetWindowsAnswer();
    return;
  } catch (const std::exception& e) {
    LOGE("%s failed: %s", name, e.what());
  } catch (...) {
    LOGE("%s failed", name);
  }
  fail();
  LetWindowsAnswer();
}

template <typename Work>
void Guarded(const char* name, const char16_t* failure, Work&& work) {
  GuardedWith(name, work, [failure] { pushstring(failure); });
}
}  // namespace

#define NS_ARGS \
  HWND hwndParent, int string_size, char16_t *variables, StackNode **stacktop, ExtraParameters *extra
#define NS_STORE() StoreCallValues(hwndParent, string_size, variables, stacktop, extra)
#define NS_UNUSED() ((void)hwndParent, (void)string_size, (void)variables, (void)stacktop, (void)extra)

NSIS_PLUGIN_EXPORT void NsInit(NS_ARGS) {
  Guarded("NsInit", kSuccess, [&] {
    CLauncherApp& app = CLauncherApp::GetInstance();
    if (extra != nullptr && extra->RegisterPluginCallback != nullptr)
      extra->RegisterPluginCallback(app.GetModule(), &KeepLoadedCallback);
    NS_STORE();
    const std::wstring channelName = PopWide();
    const std::wstring version = PopWide();
    const int versionCode = popint();
    const std::wstring appTitle = PopWide();
    const int type = popint();
    const std::wstring gid = PopWide();
    const std::wstring gameId = PopWide();
    const std::wstring subChannelName = PopWide();
    const std::wstring envId = PopWide();
    const std::wstring hwndText = PopWide();
    app.Init(channelName, version, versionCode, appTitle, type, gid, gameId, subChannelName, envId, hwndText);
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsShowInstallWnd(NS_ARGS) {
  NS_STORE();
  Guarded("NsShowInstallWnd", kFailure, [&] {
    CLauncherApp& app = CLauncherApp::GetInstance();
    const bool shown = app.ShowInstallWnd();
    // Every way out of the window ends the process inside this loop, and so does the loop's end.
    if (shown) app.RunInstallWnd();
    PushResult(shown);
  });
}

NSIS_PLUGIN_EXPORT void NsShowUninstallWnd(NS_ARGS) {
  NS_STORE();
  Guarded("NsShowUninstallWnd", kFailure, [&] {
    CLauncherApp& app = CLauncherApp::GetInstance();
    const bool shown = app.ShowUninstallWnd();
    // Every way out of the window ends the process inside this loop, and so does the loop's end.
    if (shown) app.RunUninstallWnd();
    PushResult(shown);
  });
}

NSIS_PLUGIN_EXPORT void NsRegisterEvent(NS_ARGS) {
  NS_STORE();
  Guarded("NsRegisterEvent", kSuccess, [&] {
    const std::wstring name = PopWide();
    const int address = popint();
    CLauncherApp::GetInstance().RegisterEvent(name, address);
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsSetProgressValue(NS_ARGS) {
  NS_STORE();
  Guarded("NsSetProgressValue", kSuccess, [&] {
    const int value = popint();
    CLauncherApp::GetInstance().SetProgressValue(value);
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsNotifyInstallEnd(NS_ARGS) {
  NS_STORE();
  Guarded("NsNotifyInstallEnd", kSuccess, [&] {
    const int result = popint();
    CLauncherApp::GetInstance().NotifyInstallEnd(result);
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsIsUpdateLauncher(NS_ARGS) {
  NS_STORE();
  Guarded("NsIsUpdateLauncher", u"0",
          [&] { pushstring(CLauncherApp::GetInstance().IsUpdateLauncher() ? u"1" : u"0"); });
}

NSIS_PLUGIN_EXPORT void NsGetInstallPath(NS_ARGS) {
  NS_STORE();
  Guarded("NsGetInstallPath", u"", [&] { PushWide(CLauncherApp::GetInstance().GetInstallPath()); });
}

NSIS_PLUGIN_EXPORT void NsGetText(NS_ARGS) {
  NS_STORE();
  std::wstring key;
  GuardedWith(
      "NsGetText",
      [&] {
        key = PopWide();
        PushWide(CLauncherApp::GetInstance().GetText(key));
      },
      [&] { PushWide(key); });
}

NSIS_PLUGIN_EXPORT void NsGetTimestamp(NS_ARGS) {
  NS_UNUSED();
  Guarded("NsGetTimestamp", u"0", [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(native::UnixSeconds()));
    PushWide(Utf8ToWide(text));
  });
}

NSIS_PLUGIN_EXPORT void NsConfirmLinkName(NS_ARGS) {
  NS_UNUSED();
  std::wstring name;
  GuardedWith(
      "NsConfirmLinkName",
      [&] {
        name = PopWide();
        const int index = CLauncherApp::GetInstance().GetLinkNameIndex(name);
        if (index < 0) {
          PushWide(name);
          return;
        }
        // Cut to the buffer in UTF-16 units, never inside a surrogate pair.
        std::u16string result = WideToUtf16(name + L" (" + std::to_wstring(index + 1) + L")");
        if (result.size() >= kLinkNameBuffer) {
          result.resize(kLinkNameBuffer - 1);
          if (result.back() >= 0xD800 && result.back() <= 0xDBFF) result.pop_back();
        }
        pushstring(result.c_str());
      },
      // The name unchanged, as when no shortcut of that name exists.
      [&] { PushWide(name); });
}

NSIS_PLUGIN_EXPORT void NsCreateGameConfFile(NS_ARGS) {
  NS_STORE();
  Guarded("NsCreateGameConfFile", kSuccess, [&] {
    const std::wstring folder = PopWide();
    CLauncherApp::GetInstance().CreateGameConfFile(folder);
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsDeleteGameResource(NS_ARGS) {
  NS_STORE();
  Guarded("NsDeleteGameResource", kFailure, [&] {
    const std::wstring channelName = PopWide();
    PushResult(CLauncherApp::GetInstance().DeleteGameResource(channelName));
  });
}

NSIS_PLUGIN_EXPORT void NsDeleteLastLauncher(NS_ARGS) {
  NS_STORE();
  Guarded("NsDeleteLastLauncher", kFailure, [&] {
    const std::wstring channelName = PopWide();
    PushResult(CLauncherApp::GetInstance().DeleteLastLauncher(channelName));
  });
}

NSIS_PLUGIN_EXPORT void NsDeleteLauncherResource(NS_ARGS) {
  NS_STORE();
  Guarded("NsDeleteLauncherResource", kFailure, [&] {
    const std::wstring channelName = PopWide();
    const std::wstring folder = PopWide();
    PushResult(CLauncherApp::GetInstance().DeleteLauncherResource(channelName, folder));
  });
}

NSIS_PLUGIN_EXPORT void NsDeleteUserData(NS_ARGS) {
  NS_STORE();
  Guarded("NsDeleteUserData", kFailure, [&] {
    const std::wstring channelName = PopWide();
    PushResult(CLauncherApp::GetInstance().DeleteUserData(channelName));
  });
}

NSIS_PLUGIN_EXPORT void NsKillProcess(NS_ARGS) {
  NS_UNUSED();
  Guarded("NsKillProcess", kFailure, [&] {
    const std::wstring exeName = PopWide();
    const std::wstring folder = PopWide();
    PushResult(PULIB::KillProcess(exeName, folder));
  });
}

NSIS_PLUGIN_EXPORT void NsStopLauncher(NS_ARGS) {
  NS_STORE();
  Guarded("NsStopLauncher", kSuccess, [&] {
    CLauncherApp::GetInstance().StopLauncher();
    pushstring(kSuccess);
  });
}

NSIS_PLUGIN_EXPORT void NsExitProcess(NS_ARGS) {
  NS_UNUSED();
  ExitProcess(0);
}
