#include "ui/InstallFlow.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "filelog/timber.h"
#include "json/njson_console.h"
#include "msgsource/msgsource.h"
#include "native/digest.h"
#include "pulib/BackDoorMgr.h"
#include "pulib/FileUtils.h"
#include "pulib/LauncherPackMgr.h"
#include "pulib/Network.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/LanguageText.h"

namespace {
bool IsHttpsUrl(const std::string& url) { return !PULIB::HttpsHosts({url}).empty(); }

// Opens the package for reading, sharing only reading: until the handle is closed nobody writes, deletes or
// renames the file (and Windows renames no folder on the path of an open file). INVALID_HANDLE_VALUE with
// the last error.
HANDLE HoldPackage(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The MD5 of the whole file behind the handle, in lower-case hexadecimal; empty when it cannot be read.
std::string Md5OfHeld(HANDLE file) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::string();
  native::Digest digest(native::DigestAlgorithm::Md5);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return std::string();
    if (got == 0) break;
    if (!digest.update(buffer.data(), got)) return std::string();
  }
  std::string bytes;
  if (!digest.finish(bytes)) return std::string();
  return native::HexOf(bytes);
}

// Where the file behind the handle is now, links resolved, as the shell takes a path: without the "\\?\"
// prefix where what follows is a drive path shorter than MAX_PATH (a UNC path as "\\server\share\...").
// Empty when the system cannot tell.
std::wstring PathOfHeld(HANDLE file) {
  std::wstring path = FinalPathOfHandle(file);
  const std::wstring prefix = L"\\\\?\\";
  const std::wstring unc = L"\\\\?\\UNC\\";
  if (path.compare(0, unc.size(), unc) == 0) {
    if (path.size() - unc.size() + 2 < MAX_PATH) path = L"\\\\" + path.substr(unc.size());
  } else if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > prefix.size() + 2 &&
             path[prefix.size() + 1] == L':' && path.size() - prefix.size() < MAX_PATH) {
    path.erase(0, prefix.size());
  }
  return path;
}
}  // namespace

CInstallFlow::CInstallFlow(ILauncherApp& app, const std::atomic<bool>& closing, Callbacks callbacks)
    : app(app), closing(closing), callbacks(std::move(callbacks)) {}

CInstallFlow::~CInstallFlow() = default;

void CInstallFlow::QueueDownload(const std::wstring& installPath) {
  app.RunAsync([this, installPath] { Download(installPath); });
}

void CInstallFlow::QueueInstall(const std::wstring& installPath, HWND window) {
  app.RunAsync([this, installPath, window] { Install(installPath, window); });
}

void CInstallFlow::QueueCountryCode() {
  app.RunAsync([this] { RequestCountryCode(); });
}

void CInstallFlow::Next(Step step) {
  if (callbacks.step) callbacks.step(step);
}

int CInstallFlow::AskFailure(const wchar_t* message, const wchar_t* cancelCaption) {
  return callbacks.askFailure ? callbacks.askFailure(message, cancelCaption) : -1;
}

void CInstallFlow::AskDownloadAgain(Step onCancel) {
  const int answer = AskFailure(L"DOWNLOAD_FAILED_TIPS", L"REINSTALL");
  if (answer == 0)
    Next(onCancel);
  else if (answer > 0)
    Next(Step::kStartDownload);
}

std::string CInstallFlow::PackagePath() {
  std::lock_guard<std::mutex> guard(downloaderLock);
  return packagePath;
}

void CInstallFlow::StopDownloader() {
  std::shared_ptr<DOWNLOADER::Downloader> current;
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    current = downloader;
  }
  if (current) current->stop();
}

void CInstallFlow::Download(const std::wstring& installPath) {
  const std::shared_ptr<tagOptions> options = app.GetOptions();
  // Without a work folder (no plain channel name) there is nowhere to put the package list.
  const bool haveWorkDir = !options->workDir.empty();
  const std::wstring tempDir = options->workDir + L"\\temp\\";
  if (haveWorkDir && !IsDirExist(tempDir)) CreateDirectoryChain(tempDir);
  const std::wstring listPathW = tempDir + L"launcherpack.json";
  const std::string listPath = WideToUtf8(listPathW);
  // The connectivity question needs COM on this worker.
  CoInitialize(nullptr);
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } comScope;

  CBackDoorMgr& backDoor = CBackDoorMgr::GetInstance();
  const bool switchOn = backDoor.Load(GetExeDir() + L"\\envConfig.dat") && backDoor.IsOn();
  bool ok = !haveWorkDir ? false
            : switchOn   ? DownloadLauncherBackdoorVersionFile(
                               backDoor.GetListUrl(WideToUtf8(options->channelName)), listPath)
                       : DownloadLauncherFile(options->policyUrl + "launcherpack.json", listPath, nullptr,
                                              nullptr, false);
  CLauncherPackMgr& packMgr = CLauncherPackMgr::GetInstance();
  if (ok) ok = packMgr.Init(listPathW, switchOn);
  if (!ok) {
    LOGE("download launcher file failed.");
    AskDownloadAgain(Step::kGotoStartPage);
    return;
  }
  if (closing) return;

  const std::string url = packMgr.download_url;
  const std::string md5 = packMgr.pack_md5;
  const std::string fileName = PULIB::GetFileNameFromUrl(url);
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    packagePath = fileName.empty() ? std::string() : WideToUtf8(installPath) + "\\" + fileName;
    packageMd5 = md5;
  }
  lastProgressTick = PULIB::GetTickMs();
  lastDownloadedBytes = -1;
  if (callbacks.packageChosen) callbacks.packageChosen(packMgr.version, packMgr.version_code);

  if (fileName.empty()) {
    // A URL without a plain file name never becomes a path.
    LOGE("package url has no file name: %s", url.c_str());
    ok = false;
  } else {
    ok = DownloadLauncherFile(
        url, PackagePath(), nullptr,
        [this](int64_t total, int64_t downloaded) { OnDownloadProgress(total, downloaded); }, true, md5);
  }
  if (!ok) {
    AskDownloadAgain(Step::kShowStartPage);
    return;
  }
  if (closing) return;
  ShowDownloadProgress(100, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Next(Step::kStartInstall);
}

bool CInstallFlow::DownloadLauncherBackdoorVersionFile(const std::string& url, const std::string& filePath) {
  restclient::Response response;
  try {
    response = PULIB::HttpGet(url, 5);
  } catch (const std::exception& e) {
    LOGE("http get failed: %s", e.what());
    return false;
  }
  LOGI("download file finish. url: %s, result: %d.", url.c_str(), response.code);
  if (response.code != 200) return false;
  return PULIB::WriteFileCreatingDirs(Utf8ToWide(filePath), response.body.data(), response.body.size());
}

bool CInstallFlow::DownloadLauncherFile(const std::string& url, const std::string& filePath,
                                        DOWNLOADER::ResultCallback onResult,
                                        DOWNLOADER::ProgressCallback onProgress, bool package,
                                        const std::string& md5) {
  // The package list comes only over verified TLS; so does a package that the list gives no digest for,
  // from its first attempt on. A package with the list's digest may come from any host of the region.
  const bool anyHost = package && !md5.empty();
  const std::vector<std::string>& staticHosts = app.GetOptions()->staticHosts;
  const std::vector<std::string> hosts = anyHost ? staticHosts : PULIB::HttpsHosts(staticHosts);
  std::string current = url;
  if (package && !anyHost && !IsHttpsUrl(current)) {
    current = hosts.empty() ? std::string() : PULIB::ReplaceUrlHost(current, hosts.front());
    if (!IsHttpsUrl(current)) {
      LOGE("no https host for a package without digest: %s", url.c_str());
      return false;
    }
  }
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const DOWNLOADER::Result result =
        StartDownloader(current, filePath, onResult, onProgress, package, md5).get();
    LOGI("download launcher file finish.url: %s, retryCount: %d, code: %d", url.c_str(), attempt,
         static_cast<int>(result));
    if (result == DOWNLOADER::SUCCESSED || result == DOWNLOADER::CANCELED) return true;
    if (result == DOWNLOADER::FETCH_FILE_INFO_FAILED || result == DOWNLOADER::SLICE_DOWNLOAD_FAILED) {
      if (!PULIB::IsNetworkConnected()) {
        LOGE("network is not connetion.");
        return false;
      }
      // Without static hosts the same URL is tried again.
      if (!hosts.empty())
        current = PULIB::ReplaceUrlHost(current, hosts[static_cast<size_t>(attempt) % hosts.size()]);
    }
  }
  return false;
}

std::shared_future<DOWNLOADER::Result> CInstallFlow::StartDownloader(const std::string& url,
                                                                     const std::string& filePath,
                                                                     DOWNLOADER::ResultCallback onResult,
                                                                     DOWNLOADER::ProgressCallback onProgress,
                                                                     bool package, const std::string& md5) {
  std::shared_ptr<DOWNLOADER::Downloader> previous;
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    previous = std::move(downloader);
  }
  if (previous) previous->stop();
  previous.reset();

  auto next = std::make_shared<DOWNLOADER::Downloader>();
  next->setVerboseOutput([](const std::string& line) { DownloadLogOutput(line, false); });
  next->setErrorOutput([](const std::string& line) { DownloadLogOutput(line, true); });
  if (package)
    next->setSlicePolicy(DOWNLOADER::FIXED_SLICE_COUNT, 1);
  else
    next->setSlicePolicy(DOWNLOADER::SINGLE_STREAM, 1);
  next->setDiskCacheSize(1024);
  next->setDohUrlList(app.GetDohUrls());
  // Downloaded code is kept only when it matches the digest that the package list gives.
  if (!md5.empty()) next->setHashVerifyPolicy(DOWNLOADER::ALWAYS_VERIFY, DOWNLOADER::HASH_MD5, md5);
  // Started under the lock: a closing owner either finds this run to stop or has set closing before.
  std::lock_guard<std::mutex> guard(downloaderLock);
  downloader = next;
  if (closing) return std::async(std::launch::deferred, [] { return DOWNLOADER::CANCELED; }).share();
  return next->start(url, filePath, std::move(onResult), std::move(onProgress), nullptr);
}

void CInstallFlow::DownloadLogOutput(const std::string& line, bool error) {
  if (error)
    LOGE("%s", line.c_str());
  else
    LOGV("%s", line.c_str());
}

void CInstallFlow::OnDownloadProgress(int64_t total, int64_t downloaded) {
  if (total <= 0) return;
  int percent = static_cast<int>(static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f);
  percent = std::min(100, std::max(1, percent));
  const int64_t now = PULIB::GetTickMs();
  if (lastDownloadedBytes < 0) {
    std::lock_guard<std::mutex> guard(downloaderLock);
    lastDownloadedBytes = downloader ? downloader->getLastDownloadedSize() : 0;
  }
  if (now - lastProgressTick < 1000) return;
  const double speed = static_cast<double>(downloaded - lastDownloadedBytes) * 1000.0 /
                       static_cast<double>(now - lastProgressTick);
  lastProgressTick = now;
  lastDownloadedBytes = downloaded;
  ShowDownloadProgress(percent, speed);
}

void CInstallFlow::ShowDownloadProgress(int percent, double bytesPerSecond) {
  if (callbacks.downloadProgress) callbacks.downloadProgress(percent, DownloadText(percent, bytesPerSecond));
}

std::wstring CInstallFlow::FormatSpeed(double speed) {
  if (speed <= 0) return L"0KB/S";
  if (speed > 1073741824.0) return FormatWString(L"%.2f%s", speed / 1073741824.0, L"GB/S");
  if (speed > 1048576.0) return FormatWString(L"%.2f%s", speed / 1048576.0, L"MB/S");
  if (speed > 1024.0) return FormatWString(L"%.2f%s", speed / 1024.0, L"KB/S");
  return FormatWString(L"%.2f%s", speed, L"BYTE/S");
}

std::wstring CInstallFlow::DownloadText(int percent, double bytesPerSecond) {
  return FormatWString(L"%s %d%% (%s)", GetLangText(L"DOWNLOADING").c_str(), percent,
                       FormatSpeed(bytesPerSecond).c_str());
}

std::wstring CInstallFlow::BuildInstallParams(const std::wstring& folder, HWND hwnd) {
  // A trailing backslash would escape the closing quote.
  std::wstring path = folder;
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  const int32_t handle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(hwnd));
  return FormatWString(L"--silent=1  --source=downloader  --install_path=\"%s\" --updater_hwnd=%s",
                       path.c_str(), std::to_wstring(handle).c_str());
}

void CInstallFlow::Install(const std::wstring& installPath, HWND window) {
  const std::wstring params = BuildInstallParams(installPath, window);
  std::wstring package;
  std::string md5;
  {
    std::lock_guard<std::mutex> guard(downloaderLock);
    package = Utf8ToWide(packagePath);
    md5 = packageMd5;
  }
  WLOGI(L"run package file: %s, params: %s", package.c_str(), params.c_str());
  int error = 0;
  std::string refused;  // why the package was not started, when it was not its start that failed
  bool started = false;
  bool succeeded = false;
  DWORD exitCode = STILL_ACTIVE;
  if (!package.empty() && IsFileExistByFind(package)) {
    // Held from its check until the child has been created from it: what runs is what was checked.
    const HANDLE held = HoldPackage(package);
    HANDLE process = nullptr;
    if (held == INVALID_HANDLE_VALUE) {
      refused = "package cannot be held, error: " + std::to_string(GetLastError());
    } else {
      const std::string actual = Md5OfHeld(held);
      if (actual.empty())
        refused = "package cannot be read";
      else if (!md5.empty() && actual != PULIB::ToLower(md5))
        refused = "package md5 mismatch: " + actual;
      if (refused.empty() && callbacks.packageHeld) callbacks.packageHeld(package);
      // Started by where the held file is: a link on the way, swapped meanwhile, cannot send the start
      // elsewhere.
      const std::wstring startPath = refused.empty() ? PathOfHeld(held) : std::wstring();
      if (refused.empty() && startPath.empty())
        refused = "package path unknown, error: " + std::to_string(GetLastError());
      if (refused.empty())
        process = PULIB::RunProgram(startPath, params.c_str(), nullptr, true, L"Open", &error);
      CloseHandle(held);
    }
    if (process != nullptr && process != INVALID_HANDLE_VALUE) {
      started = true;
      childProcessId = GetProcessId(process);
      WaitForSingleObject(process, INFINITE);
      childProcessId = 0;
      // Only a child that ended with 0 installed the launcher; a code that cannot be read is no success.
      if (!GetExitCodeProcess(process, &exitCode)) exitCode = STILL_ACTIVE;
      succeeded = exitCode == 0;
      CloseHandle(process);
    }
  } else {
    LOGI("run install process failed.file not exist.");
  }
  if (!succeeded) {
    std::string reason;
    if (started) {
      LOGE("install process failed.exit code : %lu", static_cast<unsigned long>(exitCode));
      reason = "install process exit code: " + std::to_string(exitCode);
    } else if (!refused.empty()) {
      LOGE("install process not started: %s", refused.c_str());
      reason = refused;
    } else {
      LOGI("run install process failed.code : %ld", static_cast<long>(error));
      reason = "run install process failed.code : " + std::to_string(error);
    }
    if (callbacks.installFailed) callbacks.installFailed(reason);
    const int answer = AskFailure(L"INSTALL_FAILED_TIPS", L"EXIT_INSTALL");
    if (answer == 1)
      Next(Step::kStartInstall);
    else if (answer == 0)
      Next(Step::kExitInstall);
    return;
  }
  // The child's end brings 100; from then on the install page may finish.
  if (callbacks.installSucceeded) callbacks.installSucceeded();
  childSucceeded = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

bool CInstallFlow::ReadChildProgress(HWND window, WPARAM wParam, LPARAM lParam, int32_t& value) const {
  // Taken only while the child installer runs, and only from its process where the sender is known.
  const DWORD child = childProcessId.load();
  const DWORD sender = msgsource::SenderProcessId(window, wParam);
  if (child == 0 || (sender != 0 && sender != child)) {
    LOGW("progress from process %lu refused", static_cast<unsigned long>(sender));
    return false;
  }
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  if (data == nullptr || data->lpData == nullptr || data->dwData != 1 || data->cbData != 4) return false;
  std::memcpy(&value, data->lpData, sizeof(value));
  LOGD("receive progress %d.", value);
  return true;
}

std::string CInstallFlow::FetchCountryCode(const std::string& url) {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    restclient::Response response;
    try {
      response = PULIB::HttpGet(url, 3);
    } catch (const std::exception&) {
      response.code = -1;
    }
    if (response.code != 200) {
      LOGE("user country config response failed.policy_url: %s, code: %d, retry_count: %d. ", url.c_str(),
           response.code, attempt);
      continue;
    }
    const nlohmann::json root = json_from_str(response.body);
    if (root.is_null()) {
      LOGE("user country config is null.");
      continue;
    }
    try {
      // A number truncated to int (true and false count as 1 and 0); one out of range is no 200.
      const double number = root.at("code").is_boolean() ? (root.at("code").get<bool>() ? 1 : 0)
                                                         : root.at("code").get<double>();
      const int code = number > -2147483648.0 && number < 2147483648.0 ? static_cast<int>(number) : -1;
      if (code != 200) {
        LOGE("user country config response failed.code: %d", code);
        continue;
      }
      if (!root.contains("data")) {
        LOGE("user country config response failed.data is null.");
        continue;
      }
      const nlohmann::json& data = root.at("data");
      if (!data.is_object() || !data.contains("country_code")) {
        LOGE("user country config response failed.country_code is null.");
        continue;
      }
      std::string country = data.at("country_code").get<std::string>();
      for (char& c : country)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return country;
    } catch (const std::exception& e) {
      LOGE("get user country failed.error: %s", e.what());
    }
  }
  return std::string();
}

void CInstallFlow::RequestCountryCode() {
  const std::string country = FetchCountryCode(app.GetCountryCodeUrl());
  if (!country.empty()) app.SetCountryCode(country);
}
