// The work behind the install window in download mode, with no control of its own: the package list (from
// the package-list switch server, or with the downloader from the region's content host), the package
// download into the install folder with host rotation and the list's digest, the silent child installer and
// its end, and the country-code request that the window starts in every mode. The tasks run on the
// application's worker pool; what the window has to show or ask comes back through the callbacks, on the
// worker's or the downloader's thread: the window carries it to its own thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/downloader.h"
#include "ui/ILauncherApp.h"

class CInstallFlow {
 public:
  // What the window does next, as the flow asks for it.
  enum class Step {
    kGotoStartPage,  // back to the start page after a failed package list (window message)
    kShowStartPage,  // back to the start page after a failed package: the page switch only
    kStartDownload,  // the download again, from the package list (window message)
    kStartInstall,   // the install page and the child installer (window message)
    kExitInstall,    // the way out (window message)
  };

  struct Callbacks {
    // The download text and bar: the percent and the text to show.
    std::function<void(int percent, const std::wstring& text)> downloadProgress;
    std::function<void(Step step)> step;
    // The failure box with Cancel (the caption given) and OK ("RETRY"), waited for: 1 OK, 0 Cancel, -1
    // closed by the window's way out.
    std::function<int(const std::wstring& message, const std::wstring& cancelCaption)> askFailure;
    // The package list named what is installed: these replace the version of the start-up values.
    std::function<void(const std::string& version, int64_t versionCode)> packageChosen;
    // The child installer did not install (the reason as the result event gives it), before the box; the
    // install page stops advancing.
    std::function<void(const std::string& reason)> installFailed;
    // The child installer ended with 0: the install page may reach 100.
    std::function<void()> installSucceeded;
    // For tests only (the window leaves it empty): called on the worker with the package's path once the
    // package passed its check and is held, just before the child installer starts from it.
    std::function<void(const std::wstring& package)> packageHeld;
  };

  // closing is the owner's flag that it is exiting: once set, no download starts and the tasks end at their
  // next test of it. The application and the flag outlive the flow.
  CInstallFlow(ILauncherApp& app, const std::atomic<bool>& closing, Callbacks callbacks);
  ~CInstallFlow();
  CInstallFlow(const CInstallFlow&) = delete;
  CInstallFlow& operator=(const CInstallFlow&) = delete;

  // Queue the tasks below on the application's worker pool.
  void QueueDownload(const std::wstring& installPath);
  void QueueInstall(const std::wstring& installPath, HWND window);
  void QueueCountryCode();

  // The package list, then the package into the install folder; on success the text at 100%, 300 ms, then
  // kStartInstall, else the failure box.
  void Download(const std::wstring& installPath);
  // The package list from the switch server: one GET; true when it answered 200 and the body was written.
  bool DownloadLauncherBackdoorVersionFile(const std::string& url, const std::string& filePath);
  // Up to three downloader attempts; after a file-information or slice failure while online the next
  // attempt goes to the next static content host. A non-empty md5 must match the downloaded file. The
  // package list takes turns among the https hosts only, and so does a package without an md5, whose
  // plain-HTTP URL goes to the first https host from its first attempt on (with none, nothing is fetched);
  // a package with an md5 may come from any static host.
  bool DownloadLauncherFile(const std::string& url, const std::string& filePath,
                            DOWNLOADER::ResultCallback onResult, DOWNLOADER::ProgressCallback onProgress,
                            bool package, const std::string& md5 = "");
  // Runs the package as the silent child installer with the install folder and the window handle, and waits
  // for it. The package is opened sharing reading only (nobody writes, deletes or renames it meanwhile), its
  // MD5 is read through that handle and compared with the package list's (when the list gave one), and the
  // child starts from the file the handle holds (its final path, links resolved) before the handle is
  // closed. Only a child that ends with 0 is a success; a package that cannot be held, fails its check or
  // cannot start starts nothing; these and any other end report installFailed and ask; the package stays
  // for a retry.
  void Install(const std::wstring& installPath, HWND window);
  // The user's country from the region's country-code service, stored in the application.
  void RequestCountryCode();

  // The running child installer's progress report (WM_COPYDATA): true with the value for a report of the
  // protocol (dwData 1, four bytes) from the child's process; a report while no child runs, or from another
  // process where the sender is known, is refused and logged.
  bool ReadChildProgress(HWND window, WPARAM wParam, LPARAM lParam, int32_t& value) const;
  // The child installer ended with 0.
  bool ChildSucceeded() const { return childSucceeded.load(); }
  // The package's path in the install folder (UTF-8); empty before the package list named it.
  std::string PackagePath();
  // Stops the running download, if any (it ends as canceled).
  void StopDownloader();

  // "0KB/S", "1024.00BYTE/S", "1.50KB/S", "2.00MB/S", "1.50GB/S".
  static std::wstring FormatSpeed(double bytesPerSecond);
  // The download text: "<DOWNLOADING> <percent>% (<speed>)".
  static std::wstring DownloadText(int percent, double bytesPerSecond);
  // The child installer's parameters for the install folder and the window handle (signed decimal).
  static std::wstring BuildInstallParams(const std::wstring& installPath, HWND hwnd);
  // Two attempts at the endpoint: the upper-cased country code, or "" when neither gave one.
  static std::string FetchCountryCode(const std::string& url);

 private:
  std::shared_future<DOWNLOADER::Result> StartDownloader(const std::string& url, const std::string& filePath,
                                                         DOWNLOADER::ResultCallback onResult,
                                                         DOWNLOADER::ProgressCallback onProgress,
                                                         bool package, const std::string& md5);
  static void DownloadLogOutput(const std::string& line, bool error);
  void OnDownloadProgress(int64_t total, int64_t downloaded);
  void ShowDownloadProgress(int percent, double bytesPerSecond);
  void Next(Step step);
  int AskFailure(const wchar_t* message, const wchar_t* cancelCaption);
  // The download failure box: RETRY downloads again, Cancel takes the step given, a box closed by the
  // window's way out nothing.
  void AskDownloadAgain(Step onCancel);

  ILauncherApp& app;
  const std::atomic<bool>& closing;
  const Callbacks callbacks;
  std::atomic<bool> childSucceeded{false};
  std::atomic<DWORD> childProcessId{0};  // the child installer's process while it runs

  std::mutex downloaderLock;  // guards downloader, packagePath and packageMd5
  std::shared_ptr<DOWNLOADER::Downloader> downloader;
  std::string packagePath;
  std::string packageMd5;  // the package list's digest of the package; empty when it gave none
  int64_t lastProgressTick = 0;
  int64_t lastDownloadedBytes = -1;
};
