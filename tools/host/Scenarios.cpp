#include "Scenarios.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "Gallery.h"
#include "duilib/display.h"
#include "duilib/test_channel.h"

namespace zvxhost {
namespace {
// The ten start-up values of NsInit, in the order the plug-in pops them.
constexpr size_t kInitValues = 10;

// Calls an export and prints "name: value" for the value it pushed.
void CallAndPrint(Host& host, const std::string& exportName, const std::string& label) {
  std::string value;
  if (!host.Call(exportName)) {
    std::fprintf(stderr, "zvx-host: the plug-in has no export %s\n", exportName.c_str());
    return;
  }
  if (!host.Pop(value)) value = "(nothing pushed)";
  std::printf("%s: %s\n", label.c_str(), value.c_str());
}

// NsInit with the values given (missing ones are left off the stack), then every getter.
int RunInit(Host& host, const std::vector<std::string>& args) {
  if (args.size() > kInitValues) {
    std::fprintf(stderr, "zvx-host: init takes at most %zu values\n", kInitValues);
    return 2;
  }
  // The script pushes the values in reverse so that the first is on top.
  for (auto it = args.rbegin(); it != args.rend(); ++it) host.Push(*it);
  CallAndPrint(host, "NsInit", "NsInit");
  CallAndPrint(host, "NsIsUpdateLauncher", "NsIsUpdateLauncher");
  CallAndPrint(host, "NsGetInstallPath", "NsGetInstallPath");
  const std::string key = "LAUNCHER_APP_NAME";
  host.Push(key);
  CallAndPrint(host, "NsGetText", "NsGetText(" + key + ")");
  CallAndPrint(host, "NsGetTimestamp", "NsGetTimestamp");
  std::fflush(stdout);
  return 0;
}
// The real install window for a person: on the display when there is one (every way out of it ends the
// program); else the pages of the real windows as PNG files.
int RunShow(Host&, const std::vector<std::string>& args) {
  const std::string language = args.empty() ? "en" : args[0];
  if (!DuiLib::display::IsOpen()) {
    const char* dir = std::getenv("ZVX_SNAPSHOT_DIR");
    const std::string folder = dir && *dir ? dir : "snapshots";
    const int written = gallery::WriteSnapshots(folder, language);
    gallery::Stop();
    std::printf("no display: %d snapshots of the windows' pages in %s\n", written, folder.c_str());
    return written > 0 ? 0 : 1;
  }
  if (!gallery::UseLanguage(language)) {
    std::fprintf(stderr, "zvx-host: the skin has no language %s\n", language.c_str());
    return 1;
  }
  gallery::Windows windows;
  if (windows.Show({"install", "start"}) == nullptr) {
    std::fprintf(stderr, "zvx-host: the install window does not open\n");
    return 1;
  }
  windows.Install()->ShowWindow(true, true);
  DuiLib::CPaintManagerUI::MessageLoop();
  return 0;
}

// Calls an export that takes one value and pushes one result; the result is dropped.
void CallWith(Host& host, const std::string& exportName, const std::string& value) {
  host.Push(value);
  host.Call(exportName);
  std::string ignored;
  host.Pop(ignored);
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);  // the plug-in may end the process at any moment
}

// Without a display the window is still there, waiting for input that nobody sees how to give: say so.
void NoteWindowWithoutDisplay(const char* window) {
  if (DuiLib::display::IsOpen()) return;
  const char* channel = std::getenv(DuiLib::testchannel::kEnvironmentVariable);
  const std::string drive =
      channel && *channel
          ? "  It is driven through the test channel: JSON requests on " +
                DuiLib::testchannel::SocketPath(channel, static_cast<int>(::getpid())) + ".\n"
          : std::string("  To drive it without one, set ") + DuiLib::testchannel::kEnvironmentVariable +
                "=<folder> and send the test channel's JSON requests to <folder>/duilib-<pid>.sock.\n";
  std::fprintf(stderr,
               "zvx-host: no display: the %s window runs without one and waits for input.\n"
               "  To see it, set DISPLAY to the X display you look at. Under xvfb-run -a nobody can click\n"
               "  it: drive it as below (ZVX_SNAPSHOT_DIR=<folder> keeps a PNG of every page).\n"
               "%s",
               window, drive.c_str());
  std::fflush(stderr);
}

// NsInit with the start-up values, the script functions "btnInstall" (the given one), "btnClose" and
// "selfDelete", then the install window, whose every way out ends the process inside the call.
int RunInstaller(Host& host, const std::vector<std::string>& init, std::function<int()> onInstall) {
  for (auto it = init.rbegin(); it != init.rend(); ++it) host.Push(*it);
  host.Call("NsInit");
  std::string result;
  host.Pop(result);
  Say("NsInit: " + result);

  const int install = host.AddScriptFunction(std::move(onInstall));
  const int close = host.AddScriptFunction([] {
    Say("btnClose");
    return 0;
  });
  const int selfDelete = host.AddScriptFunction([] {
    Say("selfDelete");
    return 0;
  });
  for (const auto& event : {std::make_pair("btnInstall", install), std::make_pair("btnClose", close),
                            std::make_pair("selfDelete", selfDelete)}) {
    host.Push(std::to_string(event.second));
    CallWith(host, "NsRegisterEvent", event.first);
  }

  // The window's every way out ends the process inside this call.
  NoteWindowWithoutDisplay("install");
  host.Call("NsShowInstallWnd");
  host.Pop(result);
  Say("NsShowInstallWnd: " + result);
  return 1;
}

// The script-driven installer: NsInit, the script functions registered by name, then the install window.
// Its "btnInstall" function installs by reporting what REPORTS lists (comma-separated): a number is a
// progress value (NsSetProgressValue), "end=N" the install result (NsNotifyInstallEnd), "delete=CHANNEL"
// asks for the previous launcher's removal (NsDeleteLastLauncher) and prints the answer, "wait=MS" works
// that long without calling the plug-in.
int RunInstall(Host& host, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > kInitValues + 1) {
    std::fprintf(stderr, "zvx-host: install takes REPORTS and at most %zu values\n", kInitValues);
    return 2;
  }
  std::vector<std::string> reports;
  std::stringstream list(args[0]);
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) reports.push_back(item);

  return RunInstaller(host, std::vector<std::string>(args.begin() + 1, args.end()), [&host, reports] {
    host.Call("NsGetInstallPath");
    std::string path;
    host.Pop(path);
    Say("btnInstall: " + path);
    for (const std::string& report : reports) {
      if (report.rfind("end=", 0) == 0) {
        CallWith(host, "NsNotifyInstallEnd", report.substr(4));
      } else if (report.rfind("wait=", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(report.c_str() + 5)));
      } else if (report.rfind("delete=", 0) == 0) {
        host.Push(report.substr(7));
        host.Call("NsDeleteLastLauncher");
        std::string answer;
        host.Pop(answer);
        Say("NsDeleteLastLauncher: " + answer);
      } else {
        CallWith(host, "NsSetProgressValue", report);
      }
    }
    return 0;
  });
}

// The download-mode installer: NsInit with the values given (install mode 2 downloads the package and runs it
// as the child installer), "btnClose" and "selfDelete", then the install window.
int RunDownload(Host& host, const std::vector<std::string>& args) {
  if (args.size() > kInitValues) {
    std::fprintf(stderr, "zvx-host: download takes at most %zu values\n", kInitValues);
    return 2;
  }
  return RunInstaller(host, args, [] {
    Say("btnInstall");
    return 0;
  });
}

// The silent child installer that a downloaded package runs: its parameters are the child-installer command
// line. NsInit gets the window handle of --updater_hwnd; then each item of $ZVX_CHILD_REPORTS
// (comma-separated; default "50,100") in turn: a number is reported to that window with NsSetProgressValue,
// "wait=MS" pauses, "exit=N" ends the child with the exit code N.
int RunChild(Host& host, const std::vector<std::string>& args) {
  std::string installPath, hwnd;
  bool silent = false;
  for (const std::string& arg : args) {
    if (arg == "--silent=1") silent = true;
    if (arg.rfind("--install_path=", 0) == 0) installPath = arg.substr(15);
    if (arg.rfind("--updater_hwnd=", 0) == 0) hwnd = arg.substr(15);
  }
  if (!silent || installPath.empty() || hwnd.empty()) {
    std::fprintf(stderr, "zvx-host: child takes --silent=1 --install_path=PATH --updater_hwnd=HWND\n");
    return 2;
  }
  Say("child: install_path=" + installPath + " updater_hwnd=" + hwnd);
  const std::vector<std::string> init = {"chan", "2.0.0", "200", "Game Launcher", "1", "", "", "", "", hwnd};
  for (auto it = init.rbegin(); it != init.rend(); ++it) host.Push(*it);
  host.Call("NsInit");
  std::string result;
  host.Pop(result);
  const char* reports = std::getenv("ZVX_CHILD_REPORTS");
  std::stringstream list(reports && *reports ? reports : "50,100");
  for (std::string item; std::getline(list, item, ',');) {
    if (item.rfind("wait=", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(item.c_str() + 5)));
    } else if (item.rfind("exit=", 0) == 0) {
      Say("child: exit " + item.substr(5));
      return std::atoi(item.c_str() + 5);
    } else if (!item.empty()) {
      CallWith(host, "NsSetProgressValue", item);
    }
  }
  Say("child: done");
  return 0;
}

// Calls a clean-up export with the values pushed (the first one on top) and prints its answer.
void CallDelete(Host& host, const std::string& exportName, const std::vector<std::string>& values) {
  for (auto it = values.rbegin(); it != values.rend(); ++it) host.Push(*it);
  host.Call(exportName);
  std::string answer;
  host.Pop(answer);
  Say(exportName + ": " + answer);
}

// The uninstaller: NsInit, the script functions, then the uninstall window. Its "btnUninstall" function
// does what ACTIONS lists (comma-separated), for the channel of NsInit: "game" (NsDeleteGameResource),
// "launcher=FOLDER" (NsDeleteLauncherResource), "userdata" (NsDeleteUserData), "wait=MS" (a pause), or a
// progress value (NsSetProgressValue).
int RunUninstall(Host& host, const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > kInitValues + 1) {
    std::fprintf(stderr, "zvx-host: uninstall takes ACTIONS and CHANNEL with at most %zu values\n",
                 kInitValues);
    return 2;
  }
  std::vector<std::string> actions;
  std::stringstream list(args[0]);
  for (std::string item; std::getline(list, item, ',');)
    if (!item.empty()) actions.push_back(item);
  const std::string channel = args[1];

  for (auto it = args.rbegin(); it + 1 != args.rend(); ++it) host.Push(*it);
  host.Call("NsInit");
  std::string result;
  host.Pop(result);
  Say("NsInit: " + result);

  const int uninstall = host.AddScriptFunction([&host, actions, channel] {
    Say("btnUninstall");
    for (const std::string& action : actions) {
      if (action == "game") {
        CallDelete(host, "NsDeleteGameResource", {channel});
      } else if (action.rfind("launcher=", 0) == 0) {
        CallDelete(host, "NsDeleteLauncherResource", {channel, action.substr(9)});
      } else if (action == "userdata") {
        CallDelete(host, "NsDeleteUserData", {channel});
      } else if (action.rfind("wait=", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(action.c_str() + 5)));
      } else {
        CallWith(host, "NsSetProgressValue", action);
      }
    }
    return 0;
  });
  const int close = host.AddScriptFunction([] {
    Say("btnClose");
    return 0;
  });
  for (const auto& event : {std::make_pair("btnUninstall", uninstall), std::make_pair("btnClose", close)}) {
    host.Push(std::to_string(event.second));
    CallWith(host, "NsRegisterEvent", event.first);
  }

  // The window's every way out ends the process inside this call.
  NoteWindowWithoutDisplay("uninstall");
  host.Call("NsShowUninstallWnd");
  host.Pop(result);
  Say("NsShowUninstallWnd: " + result);
  return 1;
}
}  // namespace

const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> table = {
      {"init", "[CHANNEL VERSION VERSIONCODE TITLE TYPE GID GAMEID SUBCHANNEL ENVID HWND]",
       "NsInit with up to ten values, then prints what every getter pushes", &RunInit},
      {"show", "[LANG]",
       "shows the real install window on the display; without one writes snapshots of every page of the "
       "install and uninstall windows and the message boxes into $ZVX_SNAPSHOT_DIR (else ./snapshots)",
       &RunShow},
      {"install", "REPORTS [CHANNEL VERSION VERSIONCODE TITLE TYPE GID GAMEID SUBCHANNEL ENVID HWND]",
       "the script-driven installer; its btnInstall reports REPORTS, e.g. 30,wait=500,60,delete=CHAN,end=1",
       &RunInstall},
      {"download", "[CHANNEL VERSION VERSIONCODE TITLE TYPE GID GAMEID SUBCHANNEL ENVID HWND]",
       "the download-mode installer (TYPE 2): fetches the package list and the package, runs the package",
       &RunDownload},
      {"child", "--silent=1 --source=downloader --install_path=PATH --updater_hwnd=HWND",
       "the silent child installer: does $ZVX_CHILD_REPORTS (default 50,100; also wait=MS, exit=N) "
       "towards the window HWND",
       &RunChild},
      {"uninstall", "ACTIONS CHANNEL [VERSION VERSIONCODE TITLE TYPE GID GAMEID SUBCHANNEL ENVID HWND]",
       "the uninstaller; its btnUninstall does ACTIONS, e.g. "
       "launcher=C:\\Games\\L,game,userdata,wait=600,100",
       &RunUninstall},
  };
  return table;
}

const Scenario* FindScenario(const std::string& name) {
  for (const auto& scenario : Scenarios())
    if (name == scenario.name) return &scenario;
  return nullptr;
}
}  // namespace zvxhost
