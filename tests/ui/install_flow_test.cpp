// The install window's work in download mode, without the window: a small application object in place of
// the plug-in's, real servers on 127.0.0.1, real files and real child processes. The package list (from the
// content host or the switch server), the package with host rotation and its digest, the steps and boxes the
// flow asks of the window, the child installer's command line, end and progress reports, and the country
// code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fake_launcher_app.h"
#include "http_server.h"
#include "temp_root.h"
#include "ui/InstallFlow.h"
#include "win32/system.h"

namespace {
using namespace std::chrono_literals;
using Step = CInstallFlow::Step;
using zvxtest::HttpServer;

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(DownloadMode, SpeedText) {
  const struct {
    double speed;
    const wchar_t* text;
  } cases[] = {
      {-5, L"0KB/S"},
      {0, L"0KB/S"},
      {512, L"512.00BYTE/S"},
      {1024, L"1024.00BYTE/S"},
      {1536, L"1.50KB/S"},
      {1048576, L"1024.00KB/S"},
      {3145728, L"3.00MB/S"},
      {1073741824, L"1024.00MB/S"},
      {1610612736, L"1.50GB/S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CInstallFlow::FormatSpeed(c.speed), c.text) << c.speed;
    // The download text: the language text, the percent and the speed.
    EXPECT_EQ(CInstallFlow::DownloadText(42, c.speed), std::wstring(L"DOWNLOADING 42% (") + c.text + L")");
  }
}

TEST(DownloadMode, ChildCommandLineQuotesTheFolderAndSignsTheHandle) {
  const struct {
    const wchar_t* folder;
    uintptr_t hwnd;
    const wchar_t* params;
  } cases[] = {
      {L"C:\\Games\\Launcher", 658220,
       L"--silent=1  --source=downloader  --install_path=\"C:\\Games\\Launcher\" --updater_hwnd=658220"},
      {L"D:\\My Games\\", 0xFFFFFFFEu,
       L"--silent=1  --source=downloader  --install_path=\"D:\\My Games\" --updater_hwnd=-2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CInstallFlow::BuildInstallParams(c.folder, reinterpret_cast<HWND>(c.hwnd)), c.params)
        << c.folder;
}

// What the flow asked of its window.
struct Recorder {
  std::mutex lock;
  std::vector<Step> steps;
  std::vector<std::pair<std::wstring, std::wstring>> boxes;  // message, Cancel caption
  std::vector<std::pair<int, std::wstring>> progress;
  std::vector<std::pair<std::string, int64_t>> packages;
  std::vector<std::string> failures;
  int successes = 0;
  int answer = -1;                                  // the box's answer
  std::function<void(const std::wstring&)> onHeld;  // runs while the checked package is held
  int held = 0;

  CInstallFlow::Callbacks Callbacks() {
    CInstallFlow::Callbacks c;
    c.downloadProgress = [this](int percent, const std::wstring& text) { Add(progress, {percent, text}); };
    c.step = [this](Step step) { Add(steps, step); };
    c.askFailure = [this](const std::wstring& message, const std::wstring& cancel) {
      Add(boxes, {message, cancel});
      return answer;
    };
    c.packageChosen = [this](const std::string& version, int64_t code) { Add(packages, {version, code}); };
    c.installFailed = [this](const std::string& reason) { Add(failures, reason); };
    c.installSucceeded = [this] {
      std::lock_guard<std::mutex> guard(lock);
      ++successes;
    };
    c.packageHeld = [this](const std::wstring& package) {
      ++held;
      if (onHeld) onHeld(package);
    };
    return c;
  }
  template <typename T>
  void Add(std::vector<T>& list, const T& value) {
    std::lock_guard<std::mutex> guard(lock);
    list.push_back(value);
  }
};

class FlowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    app_.StopWorkers();
    CoUninitialize();
  }
  static int Count(const HttpServer& server) { return static_cast<int>(server.Requests().size()); }
  // A flow over the application and the closing flag of this test.
  std::unique_ptr<CInstallFlow> MakeFlow() {
    return std::make_unique<CInstallFlow>(app_, closing_, recorder_.Callbacks());
  }

  uitest::FakeLauncherApp app_;
  std::atomic<bool> closing_{false};
  Recorder recorder_;
};

using DownloadFile = FlowTest;

TEST_F(DownloadFile, FailedAttemptsMoveToTheNextStaticHosts) {
  HttpServer first, host0, host1, host2;
  zvxtest::FileFaults notFound;
  notFound.status = 404;
  for (HttpServer* server : {&first, &host0, &host1, &host2})
    server->ServeFile("/pkg/p.exe", zvxtest::MakeContent(100), notFound);
  app_.options->staticHosts = {host0.Url(""), host1.Url(""), host2.Url("")};

  // A package with the list's digest: plain-HTTP hosts take their turns.
  auto flow = MakeFlow();
  EXPECT_FALSE(flow->DownloadLauncherFile(first.Url("/pkg/p.exe?v=1"), "C:\\dl\\p.exe", nullptr, nullptr,
                                          true, std::string(32, '0')));
  EXPECT_GT(Count(first), 0);
  EXPECT_EQ(Count(host0), 0);
  for (HttpServer* server : {&host1, &host2}) {
    ASSERT_GT(Count(*server), 0);
    EXPECT_EQ(server->Requests().front().target, "/pkg/p.exe?v=1");
  }
}

TEST_F(DownloadFile, ThePackageListComesOnlyFromHttpsHosts) {
  // The list's https host fails, or sends its client to a plain-HTTP address: the retries go to the other
  // https host only, and nothing is asked of a plain-HTTP one.
  ::setenv("ZVX_CA_FILE", zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
  const struct {
    const char* what;
    bool redirect;
  } cases[] = {{"a failing https host", false}, {"a redirect to http", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServer first(HttpServer::Scheme::kHttps), plain, second(HttpServer::Scheme::kHttps);
    zvxtest::FileFaults notFound;
    notFound.status = 404;
    plain.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100));
    second.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100), notFound);
    if (c.redirect)
      first.Redirect("/list/launcherpack.json", plain.Url("/list/launcherpack.json"));
    else
      first.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100), notFound);
    app_.options->staticHosts = {first.Url(""), plain.Url(""), second.Url("")};
    auto flow = MakeFlow();
    EXPECT_FALSE(flow->DownloadLauncherFile(first.Url("/list/launcherpack.json"), "C:\\dl\\launcherpack.json",
                                            nullptr, nullptr, false));
    EXPECT_EQ(Count(plain), 0);
    EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/dl/launcherpack.json"));
  }
  ::unsetenv("ZVX_CA_FILE");
}

TEST_F(DownloadFile, PackageIsKeptOnlyWhenItsDigestMatches) {
  ::setenv("ZVX_CA_FILE", zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
  HttpServer plain, tls(HttpServer::Scheme::kHttps);
  const auto content = zvxtest::MakeContent(200000);
  plain.ServeFile("/pkg/p.exe", content);
  tls.ServeFile("/pkg/p.exe", content);
  const std::string md5 = zvxtest::DigestHex("md5", *content);
  const struct {
    std::string digest;
    bool https;
    bool ok;
  } cases[] = {
      {md5, false, true},
      {"", true, true},
      // Without a digest and without an https host of the region nothing is fetched.
      {"", false, false},
      {std::string(32, '0'), false, false},
  };
  for (const auto& c : cases) {
    const HttpServer& server = c.https ? tls : plain;
    const std::string host = root_.driveC() + "/dl/p.exe";
    std::remove(host.c_str());
    auto flow = MakeFlow();
    EXPECT_EQ(flow->DownloadLauncherFile(server.Url("/pkg/p.exe"), "C:\\dl\\p.exe", nullptr, nullptr, true,
                                         c.digest),
              c.ok)
        << c.digest << " https " << c.https;
    EXPECT_EQ(zvxtest::HostExists(host), c.ok) << c.digest;
    if (c.ok) {
      EXPECT_EQ(zvxtest::ReadHostFile(host), *content);
    }
  }
  ::unsetenv("ZVX_CA_FILE");
}

TEST_F(DownloadFile, APackageWithoutDigestComesOnlyFromHttpsHosts) {
  // The package URL is on a plain-HTTP host; the region has https hosts and a plain-HTTP one. With the
  // list's digest every host takes its turn as before; without one the URL's own host is never asked (the
  // first attempt already goes to the first https host) and only the https hosts take turns.
  ::setenv("ZVX_CA_FILE", zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
  const auto content = zvxtest::MakeContent(5000);
  const std::string md5 = zvxtest::DigestHex("md5", *content);
  enum Host { kUrlHost, kTls1, kPlain, kTls2, kHostCount };
  const struct {
    const char* what;
    bool digest;
    bool serves[kHostCount];  // which hosts have the package; the others answer 404
    bool regionHasTls;
    bool ok;
    bool asked[kHostCount];  // which hosts were asked
  } cases[] = {
      {"digest: the URL's own host", true, {true, true, true, true}, true, true, {true, false, false, false}},
      {"digest: a plain-HTTP host of the region",
       true,
       {false, false, true, false},
       true,
       true,
       {true, false, true, false}},
      {"no digest: the first https host instead of the URL's",
       false,
       {true, true, true, true},
       true,
       true,
       {false, true, false, false}},
      {"no digest: the next https host, never the plain-HTTP one",
       false,
       {true, false, true, true},
       true,
       true,
       {false, true, false, true}},
      {"no digest and no https host: nothing is fetched",
       false,
       {true, true, true, true},
       false,
       false,
       {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServer urlHost, tls1(HttpServer::Scheme::kHttps), plain, tls2(HttpServer::Scheme::kHttps);
    HttpServer* servers[kHostCount] = {&urlHost, &tls1, &plain, &tls2};
    zvxtest::FileFaults notFound;
    notFound.status = 404;
    for (int i = 0; i < kHostCount; ++i)
      servers[i]->ServeFile("/pkg/p.exe", content, c.serves[i] ? zvxtest::FileFaults{} : notFound);
    app_.options->staticHosts = {plain.Url("")};
    if (c.regionHasTls) app_.options->staticHosts = {tls1.Url(""), plain.Url(""), tls2.Url("")};
    const std::string host = root_.driveC() + "/dl/p.exe";
    std::remove(host.c_str());
    auto flow = MakeFlow();
    EXPECT_EQ(flow->DownloadLauncherFile(urlHost.Url("/pkg/p.exe?v=1"), "C:\\dl\\p.exe", nullptr, nullptr,
                                         true, c.digest ? md5 : ""),
              c.ok);
    for (int i = 0; i < kHostCount; ++i) {
      EXPECT_EQ(Count(*servers[i]) > 0, c.asked[i]) << "host " << i;
      if (Count(*servers[i]) > 0) {
        EXPECT_EQ(servers[i]->Requests().front().target, "/pkg/p.exe?v=1") << "host " << i;
      }
    }
    EXPECT_EQ(zvxtest::HostExists(host), c.ok);
    if (c.ok) {
      EXPECT_EQ(zvxtest::ReadHostFile(host), *content);
    }
  }
  ::unsetenv("ZVX_CA_FILE");
}

// The whole download task: the list, the package, and what the window is asked to do.
class DownloadTask : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    app_.options->workDir = L"C:\\work";
    app_.options->policyUrl = server_.Url("/policy/");
  }
  // The list in the content host's form, or in the switch server's envelope.
  static std::string List(const std::string& url, const std::string& md5, bool envelope) {
    const nlohmann::json latest = {
        {"download_url", url}, {"version", "2.0.0"}, {"version_code", 200}, {"pack_md5", md5}};
    const nlohmann::json list = {{"latest_version", latest}};
    return (envelope ? nlohmann::json{{"code", 0}, {"data", list}} : list).dump();
  }
  // The package-list switch file beside the installer's executable, naming this test's server.
  void SwitchOn() {
    zvxtest::WriteHostFile(root_.driveC() + "/installer/envConfig.dat",
                           R"({"domain":")" + server_.Url("") + R"(","launcher_on":1})");
    ::setenv("ZVX_EXE_PATH", "C:\\installer\\setup.exe", 1);
  }
  void TearDown() override {
    ::unsetenv("ZVX_EXE_PATH");
    FlowTest::TearDown();
  }
  int RequestsFor(const std::string& path) const {
    int n = 0;
    for (const auto& request : server_.Requests()) n += request.path == path;
    return n;
  }

  HttpServer server_;
  const std::wstring installPath_ = L"C:\\Games\\Game Launcher";
};

TEST_F(DownloadTask, ListAndPackageThenTheInstallStep) {
  const auto package = zvxtest::MakeContent(300000);
  const std::string md5 = zvxtest::DigestHex("md5", *package);
  server_.ServeFile("/pkg/setup.exe", package);
  const struct {
    const char* what;
    bool switchOn;
    const char* listPath;
  } cases[] = {
      {"from the content host under the policy URL", false, "/policy/launcherpack.json"},
      {"from the switch server", true, "/api/v2/launcherpack/list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = List(server_.Url("/pkg/setup.exe?sig=abc"), md5, c.switchOn);
    server_.Handle("GET", c.listPath, [list](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
      response.body = list;
    });
    if (c.switchOn) SwitchOn();
    Recorder recorder;
    CInstallFlow flow(app_, closing_, recorder.Callbacks());
    const auto started = std::chrono::steady_clock::now();
    flow.Download(installPath_);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "100% stays a moment";
    EXPECT_EQ(recorder.steps, std::vector<Step>{Step::kStartInstall});
    EXPECT_TRUE(recorder.boxes.empty());
    ASSERT_EQ(recorder.packages.size(), 1u);
    EXPECT_EQ(recorder.packages[0], std::make_pair(std::string("2.0.0"), int64_t{200}));
    ASSERT_FALSE(recorder.progress.empty());
    EXPECT_EQ(recorder.progress.back(), std::make_pair(100, std::wstring(L"DOWNLOADING 100% (0KB/S)")));
    // Saved under the URL's file name, without its query.
    EXPECT_EQ(flow.PackagePath(), "C:\\Games\\Game Launcher\\setup.exe");
    EXPECT_EQ(zvxtest::ReadHostFile(root_.driveC() + "/Games/Game Launcher/setup.exe"), *package);
    EXPECT_EQ(RequestsFor(c.listPath), 1);
    if (c.switchOn) {
      EXPECT_EQ(server_.Requests().back().target, "/pkg/setup.exe?sig=abc");
    }
  }
}

// The switch file as a browser saves it carries the mark of the zone it came from: marked by the Internet or
// a restricted site (or marked so that the zone cannot be told), it is ignored and the list comes from the
// content host under the policy URL; without a mark, or marked by the machine's own zones, it switches.
TEST_F(DownloadTask, ASwitchFileSavedFromTheWebLeavesTheListToTheContentHost) {
  const auto package = zvxtest::MakeContent(2000);
  server_.ServeFile("/pkg/setup.exe", package);
  const std::string md5 = zvxtest::DigestHex("md5", *package);
  for (const bool envelope : {false, true}) {
    const std::string list = List(server_.Url("/pkg/setup.exe"), md5, envelope);
    server_.Handle(
        "GET", envelope ? "/api/v2/launcherpack/list" : "/policy/launcherpack.json",
        [list](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = list; });
  }
  const struct {
    const char* what;
    std::string mark;  // the Zone.Identifier text; empty for none
    bool switched;
  } cases[] = {
      {"placed by hand", "", true},
      {"the machine's own zone", zvxtest::ZoneMarkText(0), true},
      {"the intranet", zvxtest::ZoneMarkText(1), true},
      {"a trusted site", zvxtest::ZoneMarkText(2), true},
      {"the Internet", zvxtest::ZoneMarkText(3), false},
      {"a restricted site", zvxtest::ZoneMarkText(4), false},
      {"a mark without a zone", "[ZoneTransfer]\r\nHostUrl=about:internet\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((root_.driveC() + "/installer/envConfig.dat").c_str());
    SwitchOn();
    if (!c.mark.empty()) {
      ASSERT_TRUE(zvxtest::WriteZoneMark(L"C:\\installer\\envConfig.dat", c.mark));
    }
    const int fromSwitch = RequestsFor("/api/v2/launcherpack/list");
    const int fromContentHost = RequestsFor("/policy/launcherpack.json");
    Recorder recorder;
    CInstallFlow flow(app_, closing_, recorder.Callbacks());
    flow.Download(installPath_);
    EXPECT_EQ(recorder.steps, std::vector<Step>{Step::kStartInstall});
    EXPECT_EQ(RequestsFor("/api/v2/launcherpack/list") - fromSwitch, c.switched ? 1 : 0);
    EXPECT_EQ(RequestsFor("/policy/launcherpack.json") - fromContentHost, c.switched ? 0 : 1);
  }
}

TEST_F(DownloadTask, FailuresAskAndTheAnswerChoosesTheStep) {
  const struct {
    const char* what;
    bool switchOn;
    bool listFound;
    bool digestMatches;
    int answer;
    std::vector<Step> steps;
    int listRequests;
  } cases[] = {
      // RETRY repeats the whole download; REINSTALL goes back to the start page, by the page message after
      // a failed list and by the page switch only after a failed package.
      {"no list, retry", false, false, true, 1, {Step::kStartDownload}, 3},
      {"no list, reinstall", false, false, true, 0, {Step::kGotoStartPage}, 3},
      {"no list, the window closed the box", false, false, true, -1, {}, 3},
      {"a refused list from the switch server: one request", true, false, true, 0, {Step::kGotoStartPage}, 1},
      {"a package that fails its digest, retry", false, true, false, 1, {Step::kStartDownload}, 1},
      {"a package that fails its digest, reinstall", false, true, false, 0, {Step::kShowStartPage}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServer server;
    server.ServeFile("/pkg/setup.exe", zvxtest::MakeContent(1000));
    const std::string list =
        List(server.Url("/pkg/setup.exe"), c.digestMatches ? "" : std::string(32, 'f'), c.switchOn);
    const char* listPath = c.switchOn ? "/api/v2/launcherpack/list" : "/policy/launcherpack.json";
    server.Handle("GET", listPath, [&c, list](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
      response.status = c.listFound ? 200 : 404;
      response.body = list;
    });
    app_.options->policyUrl = server.Url("/policy/");
    if (c.switchOn) {
      zvxtest::WriteHostFile(root_.driveC() + "/installer/envConfig.dat",
                             R"({"domain":")" + server.Url("") + R"(","launcher_on":1})");
      ::setenv("ZVX_EXE_PATH", "C:\\installer\\setup.exe", 1);
    } else {
      ::unsetenv("ZVX_EXE_PATH");
    }
    Recorder recorder;
    recorder.answer = c.answer;
    CInstallFlow flow(app_, closing_, recorder.Callbacks());
    flow.Download(installPath_);
    EXPECT_EQ(recorder.steps, c.steps);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].first, L"DOWNLOAD_FAILED_TIPS");
    EXPECT_EQ(recorder.boxes[0].second, L"REINSTALL");
    EXPECT_EQ(recorder.packages.size(), c.listFound ? 1u : 0u);
    int listRequests = 0;
    for (const auto& request : server.Requests()) listRequests += request.path == listPath;
    EXPECT_EQ(listRequests, c.listRequests);
    EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Games/Game Launcher/setup.exe"));
  }
}

TEST_F(DownloadTask, AClosingOwnerStartsNoDownload) {
  server_.Handle("GET", "/policy/launcherpack.json",
                 [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = "{}"; });
  closing_ = true;
  recorder_.answer = -1;  // a closing window answers its boxes so
  MakeFlow()->Download(installPath_);
  EXPECT_EQ(Count(server_), 0);
  EXPECT_TRUE(recorder_.steps.empty());
  EXPECT_TRUE(recorder_.packages.empty());
}

// The child installer: a package (a script) that records its arguments and ends with the code given.
class ChildInstaller : public DownloadTask {
 protected:
  // Downloads a package that waits for the file "go" (when told to), writes its arguments to "args.txt"
  // beside itself and ends with the exit code; false when the download failed.
  bool FetchPackage(int exitCode, bool waitForGo = false) {
    std::remove(Folder("setup.exe").c_str());
    recorder_.steps.clear();
    const std::string script = std::string("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n") +
                               (waitForGo ? "while [ ! -e go ]; do sleep 0.02; done\n" : "") +
                               "printf '%s\\n' \"$@\" > args.txt\nexit " + std::to_string(exitCode) + "\n";
    server_.ServeFile("/pkg/setup.exe", std::make_shared<const std::string>(script));
    const std::string list = List(server_.Url("/pkg/setup.exe"), zvxtest::DigestHex("md5", script), false);
    server_.Handle(
        "GET", "/policy/launcherpack.json",
        [list](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = list; });
    flow_->Download(installPath_);
    return recorder_.steps == std::vector<Step>{Step::kStartInstall};
  }
  std::string Folder(const std::string& file) const {
    return root_.driveC() + "/Games/Game Launcher/" + file;
  }

  std::unique_ptr<CInstallFlow> flow_ = MakeFlow();
};

TEST_F(ChildInstaller, OnlyAnEndWithZeroIsASuccess) {
  const struct {
    int exitCode;
    int answer;
    bool succeeded;
    const char* reason;
    std::vector<Step> steps;
  } cases[] = {
      {3, 1, false, "install process exit code: 3", {Step::kStartInstall}},
      {3, 0, false, "install process exit code: 3", {Step::kExitInstall}},
      {3, -1, false, "install process exit code: 3", {}},
      {0, -1, true, nullptr, {}},  // last: a success stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.exitCode) + " answered " + std::to_string(c.answer));
    ASSERT_TRUE(FetchPackage(c.exitCode));
    recorder_.steps.clear();
    recorder_.boxes.clear();
    recorder_.failures.clear();
    recorder_.answer = c.answer;
    const int successesBefore = recorder_.successes;
    flow_->Install(installPath_, reinterpret_cast<HWND>(uintptr_t{658220}));
    EXPECT_EQ(zvxtest::ReadHostFile(Folder("args.txt")),
              "--silent=1\n--source=downloader\n--install_path=C:\\Games\\Game Launcher\n"
              "--updater_hwnd=658220\n");
    EXPECT_EQ(recorder_.successes - successesBefore, c.succeeded ? 1 : 0);
    EXPECT_EQ(flow_->ChildSucceeded(), c.succeeded);
    EXPECT_EQ(recorder_.steps, c.steps);
    if (c.succeeded) {
      EXPECT_TRUE(recorder_.boxes.empty());
      EXPECT_TRUE(recorder_.failures.empty());
    } else {
      EXPECT_EQ(recorder_.failures, std::vector<std::string>{c.reason});
      ASSERT_EQ(recorder_.boxes.size(), 1u);
      EXPECT_EQ(recorder_.boxes[0],
                std::make_pair(std::wstring(L"INSTALL_FAILED_TIPS"), std::wstring(L"EXIT_INSTALL")));
    }
    std::remove(Folder("args.txt").c_str());
  }
}

TEST_F(ChildInstaller, AMissingPackageFailsWithoutAProcess) {
  recorder_.answer = 1;
  flow_->Install(installPath_, nullptr);  // no package list yet: no package
  EXPECT_EQ(recorder_.failures, std::vector<std::string>{"run install process failed.code : 0"});
  EXPECT_EQ(recorder_.steps, std::vector<Step>{Step::kStartInstall});
  ASSERT_TRUE(FetchPackage(0));
  ASSERT_EQ(::remove(Folder("setup.exe").c_str()), 0);
  recorder_.steps.clear();
  recorder_.failures.clear();
  recorder_.answer = 0;
  flow_->Install(installPath_, nullptr);
  EXPECT_EQ(recorder_.failures, std::vector<std::string>{"run install process failed.code : 0"});
  EXPECT_EQ(recorder_.steps, std::vector<Step>{Step::kExitInstall});
  EXPECT_FALSE(flow_->ChildSucceeded());
}

TEST_F(ChildInstaller, ProgressReportsAreTakenOnlyWhileTheChildRunsAndOnlyInTheirForm) {
  ASSERT_TRUE(FetchPackage(0, true));
  int32_t percent = 40;
  int64_t wide = 40;
  COPYDATASTRUCT report{1, 4, &percent};
  const struct {
    const char* what;
    COPYDATASTRUCT data;
    bool nullData;
    bool taken;
  } cases[] = {
      {"a report", report, false, true},
      {"dwData 2", COPYDATASTRUCT{2, 4, &percent}, false, false},
      {"cbData 8", COPYDATASTRUCT{1, 8, &wide}, false, false},
      {"no data", COPYDATASTRUCT{1, 4, nullptr}, false, false},
      {"no record", report, true, false},
  };
  int32_t value = 0;
  EXPECT_FALSE(flow_->ReadChildProgress(nullptr, 0, reinterpret_cast<LPARAM>(&report), value))
      << "no child runs";
  std::thread task([&] { flow_->Install(installPath_, nullptr); });
  // The child waits for "go": it runs until then.
  ASSERT_TRUE(WaitFor(
      [&] { return flow_->ReadChildProgress(nullptr, 0, reinterpret_cast<LPARAM>(&report), value); }));
  for (const auto& c : cases) {
    value = -7;
    COPYDATASTRUCT data = c.data;
    EXPECT_EQ(flow_->ReadChildProgress(nullptr, 0, c.nullData ? 0 : reinterpret_cast<LPARAM>(&data), value),
              c.taken)
        << c.what;
    EXPECT_EQ(value, c.taken ? 40 : -7) << c.what;
  }
  zvxtest::WriteHostFile(Folder("go"), "");
  task.join();
  EXPECT_TRUE(flow_->ChildSucceeded());
  EXPECT_FALSE(flow_->ReadChildProgress(nullptr, 0, reinterpret_cast<LPARAM>(&report), value))
      << "the child has ended";
}

TEST_F(ChildInstaller, ThePackageIsHeldFromItsCheckUntilTheChildHasStarted) {
  // Between the check and the start another program of the user tries to write the package, delete it,
  // rename it, move another file over it, and moves the install folder away with a file of its own put in
  // its place: the package refuses them all, and the child that starts is the checked file, from wherever
  // it now is.
  ASSERT_TRUE(FetchPackage(0));
  const std::string checked = zvxtest::ReadHostFile(Folder("setup.exe"));
  const std::string moved = root_.driveC() + "/Games/Moved";
  const std::string other = "#!/bin/sh\necho other > \"$(dirname \"$0\")/ran.txt\"\n";
  zvxtest::WriteHostFile(root_.driveC() + "/other.exe", other);
  struct Attempt {
    const char* what;
    bool refused;
    DWORD error;
  };
  std::vector<Attempt> attempts;
  recorder_.onHeld = [&](const std::wstring& package) {
    const HANDLE writer =
        CreateFileW(package.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    attempts.push_back({"a writer", writer == INVALID_HANDLE_VALUE, GetLastError()});
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    FILE* stream = nullptr;
    const errno_t opened = _wfopen_s(&stream, package.c_str(), L"r+b");
    attempts.push_back({"a run-time stream that writes", opened != 0, GetLastError()});
    if (stream != nullptr) fclose(stream);
    attempts.push_back({"a deleter", !DeleteFileW(package.c_str()), GetLastError()});
    attempts.push_back({"a rename",
                        !MoveFileExW(package.c_str(), L"C:\\Games\\Game Launcher\\renamed.exe", 0),
                        GetLastError()});
    attempts.push_back({"another file moved over it",
                        !MoveFileExW(L"C:\\other.exe", package.c_str(), MOVEFILE_REPLACE_EXISTING),
                        GetLastError()});
    // What Windows refuses as well, done here behind the layer's back (as through a link swapped on the
    // way): the folder moved away and another package put where the checked one was.
    std::rename(Folder("").c_str(), moved.c_str());
    zvxtest::WriteHostFile(Folder("setup.exe"), other);
    ::chmod(Folder("setup.exe").c_str(), 0755);
  };
  recorder_.answer = 0;
  flow_->Install(installPath_, reinterpret_cast<HWND>(uintptr_t{658220}));
  EXPECT_EQ(recorder_.held, 1);
  const Attempt expected[] = {
      {"a writer", true, ERROR_SHARING_VIOLATION},
      {"a run-time stream that writes", true, ERROR_SHARING_VIOLATION},
      {"a deleter", true, ERROR_SHARING_VIOLATION},
      {"a rename", true, ERROR_SHARING_VIOLATION},
      {"another file moved over it", true, ERROR_ACCESS_DENIED},
  };
  ASSERT_EQ(attempts.size(), std::size(expected));
  for (size_t i = 0; i < attempts.size(); ++i) {
    EXPECT_TRUE(attempts[i].refused) << expected[i].what;
    EXPECT_EQ(attempts[i].error, expected[i].error) << expected[i].what;
  }
  EXPECT_TRUE(flow_->ChildSucceeded());
  EXPECT_TRUE(recorder_.failures.empty());
  EXPECT_EQ(zvxtest::ReadHostFile(moved + "/setup.exe"), checked);
  EXPECT_TRUE(zvxtest::HostExists(moved + "/args.txt")) << "the checked package ran";
  EXPECT_FALSE(zvxtest::HostExists(Folder("ran.txt")));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/ran.txt"));
  // Once the child has started, the package is let go.
  EXPECT_TRUE(DeleteFileW(L"C:\\Games\\Moved\\setup.exe"));
}

TEST_F(ChildInstaller, APackageChangedOrHeldByAnotherStartsNothing) {
  // The package passed the download's check; then another program changes it, or keeps it open for writing,
  // before the install: no child starts, and the failure box asks as for a child that failed.
  const std::string other = "#!/bin/sh\necho other > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n";
  const struct {
    const char* what;
    bool change;
    bool holdForWriting;
    std::string reason;
  } cases[] = {
      {"changed", true, false, "package md5 mismatch: " + zvxtest::DigestHex("md5", other)},
      {"open for writing", false, true, "package cannot be held, error: 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(FetchPackage(0));
    if (c.change) zvxtest::WriteHostFile(Folder("setup.exe"), other);
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (c.holdForWriting) {
      writer = CreateFileW(L"C:\\Games\\Game Launcher\\setup.exe", GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    }
    recorder_.steps.clear();
    recorder_.boxes.clear();
    recorder_.failures.clear();
    recorder_.held = 0;
    recorder_.answer = 0;
    flow_->Install(installPath_, nullptr);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_EQ(recorder_.held, 0);
    EXPECT_EQ(recorder_.failures, std::vector<std::string>{c.reason});
    ASSERT_EQ(recorder_.boxes.size(), 1u);
    EXPECT_EQ(recorder_.boxes[0],
              std::make_pair(std::wstring(L"INSTALL_FAILED_TIPS"), std::wstring(L"EXIT_INSTALL")));
    EXPECT_EQ(recorder_.steps, std::vector<Step>{Step::kExitInstall});
    EXPECT_FALSE(flow_->ChildSucceeded());
    EXPECT_FALSE(zvxtest::HostExists(Folder("ran.txt")));
    EXPECT_FALSE(zvxtest::HostExists(Folder("args.txt")));
    EXPECT_TRUE(zvxtest::HostExists(Folder("setup.exe"))) << "the package stays";
  }
}

TEST(CountryCode, AnswersAndRetries) {
  const struct {
    int status;
    const char* body;
    const char* code;
    int requests;
  } cases[] = {
      {200, R"({"code":200,"data":{"country_code":"jp"}})", "JP", 1},
      {200, R"({"code":200.7,"data":{"country_code":"k-r"}})", "K-R", 1},
      {200, R"({"code":200,"data":null})", "", 2},
      {200, R"({"code":4294967496,"data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":500,"data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":"200","data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":200,"data":{"country_code":7}})", "", 2},
      {200, "not json", "", 2},
      {503, "", "", 2},
  };
  for (const auto& c : cases) {
    HttpServer server;
    server.Handle("GET", "/api/user_country",
                  [&c](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
                    response.status = c.status;
                    response.body = c.body;
                  });
    EXPECT_EQ(CInstallFlow::FetchCountryCode(server.Url("/api/user_country")), c.code) << c.body;
    EXPECT_EQ(static_cast<int>(server.Requests().size()), c.requests) << c.body;
  }
}

using CountryCodeTask = FlowTest;

TEST_F(CountryCodeTask, TheAnswerIsStoredInTheApplicationOnlyWhenThereIsOne) {
  const struct {
    const char* body;
    std::vector<std::string> stored;
  } cases[] = {
      {R"({"code":200,"data":{"country_code":"kr"}})", {"KR"}},
      {R"({"code":500})", {}},
  };
  for (const auto& c : cases) {
    uitest::FakeLauncherApp app;
    HttpServer server;
    server.Handle(
        "GET", "/api/user_country",
        [&c](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = c.body; });
    app.countryCodeUrl = server.Url("/api/user_country");
    CInstallFlow flow(app, closing_, recorder_.Callbacks());
    flow.QueueCountryCode();
    app.StopWorkers();  // the queued request runs first
    EXPECT_EQ(app.Copy(app.countryCodes), c.stored) << c.body;
  }
}
}  // namespace
