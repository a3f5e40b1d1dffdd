#!/usr/bin/env python3
"""The installer's flows under wine, driven like a user: each flow builds its installers with makensis, runs
them in a fresh wine prefix on an X display of its own (Xvfb), waits for each page of the window, clicks its
controls with xdotool and then checks what the scripts saw and what the run left (files, registry).

    flows.py FLOW PLUGIN.dll WORK-FOLDER [--container ZVX-CONTAINER]

FLOW: install (install mode 0, the script reports), download (install mode 2: the package list and the
package from a server on 127.0.0.1, the package a second installer run as the silent child), uninstall (the
ticks and the clean-up), second (a second installer while the first shows its window).
ZVX_MAKENSIS: makensis to use; ZVX_WINE_TEMPLATE: the booted prefix to copy (tools/windows/wine-run.sh).

Where to click comes from the plug-in itself: with ZVX_SNAPSHOT_DIR set, the toolkit writes a PNG of every
page it shows and beside it a JSON file of the named controls and their rectangles. Every run keeps them in
WORK-FOLDER/shots/<run>/.
"""
import argparse
import hashlib
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(ROOT, "tools", "windows", "wine-run.sh")
TITLE = "Game Launcher"  # the title NsInit gets: the window's caption
DEFAULT_FOLDER = "C:\\Program Files\\" + TITLE  # under 32-bit Windows' "ProgramFilesDir"
CHANNEL = "chan"
INSTALLER_CLASS = "Installer"  # the window classes end with it
UNINSTALLER_CLASS = "Uninstaller"


class Failed(Exception):
    pass


def windows_path(path):
    """The Windows path of a file of this machine (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Display:
    """Xvfb on a display number of its own."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise Failed("Xvfb did not start")
        self.name = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.name),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return out.returncode, out.stdout

    def windows(self, title):
        """The mapped X windows of that title with their geometry: [(id, x, y, w, h)]."""
        rc, out = self.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$")
        found = []
        for wid in out.split() if rc == 0 else []:
            rc, geometry = self.xdotool("getwindowgeometry", "--shell", wid)
            values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
            if rc == 0 and {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
                found.append((wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                              int(values["HEIGHT"])))
        return found

    def top(self):
        """The mapped top-level window on top of the others."""
        rc, out = self.xdotool("search", "--onlyvisible", "--maxdepth", "1", "--name", ".")
        mapped = {int(w) for w in out.split()} if rc == 0 else set()
        out = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=self.name),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        # xwininfo lists the root's children from the top down.
        ids = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]
        return next((w for w in ids if w in mapped), None)

    def wait_until(self, condition, timeout):
        deadline = time.time() + timeout
        while not condition() and time.time() < deadline:
            time.sleep(0.2)
        return condition()


class Page:
    """A page the window showed: its snapshot and the controls of its layout file."""

    def __init__(self, png, window, pages):
        self.png = png
        self.window = window
        self.pages = pages
        with open(png[:-4] + ".json") as f:
            layout = json.load(f)
        self.client = layout["client"]
        self.controls = {c["name"]: c for c in layout["controls"]}

    def tab(self):
        m = re.search(r"wizardTab(\d+)", self.pages)
        return int(m.group(1)) if m else -1


class Run:
    """One installer process on the display, its snapshots in a folder of its own."""

    def __init__(self, flow, name, exe, args=(), wait=True):
        self.flow = flow
        self.name = name
        self.shots = os.path.join(flow.work, "shots", name)
        os.makedirs(self.shots, exist_ok=True)
        env = dict(os.environ, DISPLAY=flow.display.name, ZVX_WINEPREFIX=flow.prefix,
                   ZVX_SNAPSHOT_DIR=windows_path(self.shots))
        env.update(flow.extra_env)
        command = [WINE_RUN, "--display"] + ([] if wait else ["--no-wait"]) + [exe, *args]
        self.log = open(os.path.join(flow.work, name + ".out"), "w")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.seen = set()
        self.tabs = []  # the wizard's pages shown, in turn
        self.last = None  # the last page shown

    def pages(self):
        found = []
        for entry in sorted(os.listdir(self.shots)):
            m = re.match(r"^(\d+)-(.*?(?:%s|%s))-(.*)\.png$" % (INSTALLER_CLASS, UNINSTALLER_CLASS), entry)
            path = os.path.join(self.shots, entry)
            if m and os.path.exists(path[:-4] + ".json"):
                found.append((path, m.group(2), m.group(3)))
        return found

    def wait_page(self, tab, timeout=30):
        """Waits for the window's page TAB (the wizard's tab index)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for path, window, pages in self.pages():
                if path in self.seen:
                    continue
                try:
                    page = Page(path, window, pages)
                except (OSError, ValueError):
                    continue  # still being written
                self.seen.add(path)
                self.tabs.append(page.tab())
                self.flow.say("%s: page %s (%s)" % (self.name, pages, os.path.basename(path)))
                self.last = page
                if page.tab() == tab:
                    time.sleep(0.3)  # the page is painted on the display too
                    return page
                if page.tab() > tab:
                    raise Failed("%s: page %d came before page %d" % (self.name, page.tab(), tab))
            if self.process.poll() is not None:
                raise Failed("%s ended (%d) before page %d" % (self.name, self.process.returncode, tab))
            time.sleep(0.2)
        raise Failed("%s: no page %d after %d s" % (self.name, tab, timeout))

    def window(self, page):
        """The X window showing the page and the place of its client area on the screen."""
        deadline = time.time() + 10
        while time.time() < deadline:
            candidates = [w for w in self.flow.display.windows(TITLE) if w[3] >= page.client[0]
                          and w[4] >= page.client[1]]
            if candidates:
                wid, x, y, w, h = min(candidates, key=lambda c: c[3] * c[4])
                # A frame drawn around the client area: as wide on the left, right and bottom; the rest on top.
                border = (w - page.client[0]) // 2
                return int(wid), x + border, y + h - page.client[1] - border
            time.sleep(0.2)
        raise Failed("%s: no window titled %r on the display" % (self.name, TITLE))

    def click(self, page, name):
        control = page.controls.get(name)
        if control is None:
            raise Failed("%s: page %s has no control %s (%s)" % (self.name, page.pages, name,
                                                                 ", ".join(sorted(page.controls))))
        _, x, y = self.window(page)
        left, top, right, bottom = control["rect"]
        cx, cy = x + (left + right) // 2, y + (top + bottom) // 2
        self.flow.say("%s: click %s at %d,%d" % (self.name, name, cx, cy))
        self.flow.display.xdotool("mousemove", "--sync", str(cx), str(cy))
        time.sleep(0.1)
        self.flow.display.xdotool("click", "1")
        time.sleep(0.4)

    def wait(self, timeout=60):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failed("%s still runs after %d s" % (self.name, timeout))


class PackageServer:
    """The package list and the package on 127.0.0.1, served as the content servers do (HEAD, byte ranges)."""

    def __init__(self, package):
        self.package = package
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_HEAD(self):
                self.answer(body=False)

            def do_GET(self):
                self.answer(body=True)

            def answer(self, body):
                server.requests.append((self.command, self.path))
                if self.path.startswith("/api/v2/launcherpack/list"):
                    data = json.dumps(server.package_list()).encode()
                    self.send(200, data, body, [("Content-Type", "application/json")])
                elif self.path.split("?")[0] == "/pkg/setup.exe":
                    self.send_range(server.package, body)
                else:
                    self.send(404, b"not found", body, [])

            def send_range(self, data, body):
                m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
                if not m:
                    return self.send(200, data, body, [("Accept-Ranges", "bytes")])
                first = int(m.group(1))
                last = min(int(m.group(2)) if m.group(2) else len(data) - 1, len(data) - 1)
                if first > last:
                    return self.send(416, b"", body, [("Content-Range", "bytes */%d" % len(data))])
                self.send(206, data[first:last + 1], body,
                          [("Accept-Ranges", "bytes"),
                           ("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])

            def send(self, status, data, body, headers):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if body:
                    self.wfile.write(data)

        Handler.protocol_version = "HTTP/1.1"
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def package_list(self):
        latest = {"download_url": self.url("/pkg/setup.exe?sig=abc"), "version": "2.0.0", "version_code": 200,
                  "pack_md5": hashlib.md5(self.package).hexdigest()}
        return {"code": 0, "data": {"latest_version": latest}}

    def close(self):
        self.httpd.shutdown()


class Flow:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.prefix = os.path.join(self.work, "wine")
        self.drive = os.path.join(self.prefix, "drive_c")
        self.extra_env = {}
        self.failures = []
        self.display = None
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "plugins"))
        shutil.copy(args.plugin, os.path.join(self.work, "plugins", "zvxsetup.dll"))

    def say(self, text):
        print(text, flush=True)

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            self.say("FAIL: " + what)

    def build(self, script, out, **defines):
        command = [os.environ.get("ZVX_MAKENSIS", "makensis"), "-V2", "-INPUTCHARSET", "UTF8",
                   "-DPLUGINS=" + os.path.join(self.work, "plugins"), "-DOUT=" + out]
        command += ["-D%s=%s" % kv for kv in defines.items()]
        subprocess.run(command + [os.path.join(HERE, script)], check=True)
        return out

    def wine(self, *args, fresh=False, wait=True):
        """A program in the prefix, headless; its output."""
        env = dict(os.environ, ZVX_WINEPREFIX=self.prefix)
        command = [WINE_RUN] + (["--fresh"] if fresh else []) + ([] if wait else ["--no-wait"]) + list(args)
        return subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, errors="replace")

    def seed_registry(self, text):
        path = os.path.join(self.work, "seed.reg")
        with open(path, "w") as f:
            f.write("REGEDIT4\n\n" + text)
        if self.wine("reg", "import", windows_path(path), fresh=True).returncode != 0:
            raise Failed("reg import of the seed failed")

    def registry(self, key, name):
        """A text value under HKCU or HKLM, read from the prefix's registry files (wine writes them when its
        server ends); None when absent."""
        hive, _, path = key.partition("\\")
        file = {"HKCU": "user.reg", "HKLM": "system.reg"}[hive]
        header = "[" + path.replace("\\", "\\\\").lower() + "]"
        unescape = lambda text: re.sub(r'\\(.)', lambda m: m.group(1), text)
        section = False
        with open(os.path.join(self.prefix, file), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("["):
                    section = line.lower().startswith(header)
                elif section:
                    m = re.match(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line.rstrip("\n"))
                    if m and unescape(m.group(1)).lower() == name.lower():
                        return unescape(m.group(2))
        return None

    def record(self, name):
        """The lines an installer wrote into C:\\zvx-NAME.txt."""
        try:
            with open(os.path.join(self.drive, "zvx-%s.txt" % name), "rb") as f:
                return f.read().decode("utf-16-le").replace("\r", "").splitlines()
        except OSError:
            return []

    def host(self, windows):
        """The file of this prefix at a C: path."""
        assert windows[:3].upper() == "C:\\", windows
        return os.path.join(self.drive, *windows[3:].split("\\"))

    def user_data(self):
        users = [u for u in os.listdir(os.path.join(self.drive, "users")) if u.lower() != "public"]
        return os.path.join(self.drive, "users", users[0], "ZVX", CHANNEL)

    def logs(self):
        text = ""
        for folder, _, files in os.walk(self.drive):
            for name in files:
                if name.startswith("nsis_log-"):
                    with open(os.path.join(folder, name), errors="replace") as f:
                        text += f.read()
        return text

    # ---- the flows

    def run(self, flow):
        missing = [tool for tool in ("Xvfb", "xdotool", "xwininfo", "wine") if not shutil.which(tool)]
        if missing:
            raise Failed("missing %s (Debian: xvfb, xdotool, x11-utils, wine)" % ", ".join(missing))
        # The channel's language stored, so that every run shows the same texts. The prefix is 32-bit
        # Windows as it comes: its one Program Files folder holds the default install folder.
        seed = '[HKEY_CURRENT_USER\\Software\\Microsoft\\corvane\\%s]\n"lang"="en"\n' % CHANNEL
        if flow == "uninstall":
            seed += self.uninstall_seed()
        self.seed_registry(seed)
        self.display = Display()
        try:
            # The prefix's first run on a display may show wine's own "Wine" set-up box a moment: not over
            # the installer's window.
            Run(self, "boot", "cmd", ["/c", "exit", "0"]).wait()
            self.display.wait_until(lambda: not self.display.windows("Wine"), 30)
            getattr(self, "flow_" + flow)()
        finally:
            self.display.close()
            # Nothing of the prefix outlives the flow, whatever it left running.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click_through_install(self, run, download=False):
        page = run.last if run.tabs == [0] else run.wait_page(0)
        run.click(page, "boxAgreement")
        run.click(page, "btnInstall")
        finish = run.wait_page(3, timeout=90)
        # The download page, then the install page, then the finish.
        expected = [0, 1, 2, 3] if download else [0, 2, 3]
        self.check(run.tabs == expected, "%s: pages %s, expected %s" % (run.name, run.tabs, expected))
        run.click(finish, "btnClose")
        self.check(run.wait() == 0, "%s: exit code %s, expected 0" % (run.name, run.process.returncode))

    def check_finish_written(self, folder):
        for name in ("gid.dat", "5000000000_conf.dat"):
            path = self.host(folder + "\\" + name)
            self.check(os.path.isfile(path) and open(path, "rb").read(4) == b"KVKV",
                       "the finish page wrote no enciphered %s\\%s" % (folder, name))
        key = "HKCU\\Software\\Microsoft\\corvane\\" + CHANNEL
        self.check(self.registry(key, "gid") == "gid123", "%s gid is not gid123" % key)
        self.check(self.registry(key, "lang") == "en", "%s lang is not en" % key)
        run = self.registry("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "ZVX_" + CHANNEL)
        expected = '"%s\\Launcher.exe" --autorun' % folder
        self.check(run == expected, "the auto-start value is %r, expected %r" % (run, expected))

    def flow_install(self, second=False):
        exe = self.build("install.nsi", os.path.join(self.work, "install.exe"), MODE=0)
        first = Run(self, "install", exe)
        if second:
            self.second_instance(first, exe)
        self.click_through_install(first)
        lines = self.record("install.exe")
        folder = next((l[len("btnInstall: "):] for l in lines if l.startswith("btnInstall: ")), "")
        expected = ["NsInit=0"] + ["NsRegisterEvent=0"] * 3 + ["btnInstall: " + folder] + \
            ["NsSetProgressValue=0"] * 3 + ["NsNotifyInstallEnd=0", "selfDelete"]
        self.check(lines == expected and folder == DEFAULT_FOLDER,
                   "the script saw %s, expected %s" % (lines, expected))
        if folder:
            self.check_finish_written(folder)

    def second_instance(self, first, exe):
        page = first.wait_page(0)
        wid, _, _ = first.window(page)
        # Another window over the installer's.
        cover = Run(self, "cover", "notepad", wait=False)
        self.check(self.display.wait_until(lambda: self.display.top() not in (None, wid), 20),
                   "no other window came over the installer's")
        copy = os.path.join(self.work, "second.exe")
        shutil.copy(exe, copy)
        second = Run(self, "second", copy, wait=False)
        rc = second.wait(60)
        self.check(rc == 0, "the second installer ended with %s, expected 0" % rc)
        self.check(second.pages() == [], "the second installer showed a window")
        lines = self.record("second.exe")
        self.check(lines == ["NsInit=0"] + ["NsRegisterEvent=0"] * 3,
                   "the second installer saw %s, expected NsInit and the registrations only" % lines)
        self.check(self.display.wait_until(lambda: self.display.top() == wid, 10),
                   "the first installer's window did not come to the front")
        self.wine("taskkill", "/im", "notepad.exe", wait=False)
        cover.wait(20)

    def flow_second(self):
        self.flow_install(second=True)

    def flow_download(self):
        package = open(self.build("package.nsi", os.path.join(self.work, "package.exe")), "rb").read()
        server = PackageServer(package)
        try:
            folder = os.path.join(self.work, "download")
            os.makedirs(folder)
            exe = self.build("install.nsi", os.path.join(folder, "installer.exe"), MODE=2)
            # The package-list switch beside the installer names the server.
            with open(os.path.join(folder, "envConfig.dat"), "w") as f:
                json.dump({"domain": server.url(""), "launcher_on": 1}, f)
            run = Run(self, "download", exe)
            self.click_through_install(run, download=True)
        finally:
            server.close()
        self.check(("GET", "/pkg/setup.exe?sig=abc") in server.requests,
                   "the package was not fetched: %s" % server.requests)
        lines = self.record("installer.exe")
        expected = ["NsInit=0"] + ["NsRegisterEvent=0"] * 3 + ["selfDelete"]
        self.check(lines == expected, "the installer saw %s, expected %s" % (lines, expected))
        child = self.record("package")
        values = dict(l.split("=", 1) for l in child if "=" in l)
        folder = values.get("install_path", "")
        self.check(folder == DEFAULT_FOLDER, "the child got no install folder: %s" % child)
        self.check(values.get("updater_hwnd", "").isdigit(), "the child got no window handle: %s" % child)
        self.check([l for l in child if l.startswith("Ns")] ==
                   ["NsInit=0", "NsSetProgressValue=0", "NsSetProgressValue=0", "NsStopLauncher=0"],
                   "the child saw %s" % child)
        logs = self.logs()
        for value in (40, 100):
            self.check("notifyInstallProgress progress: %d" % value in logs,
                       "the child sent no progress %d" % value)
        self.check("notifyInstallProgress fail" not in logs, "a progress message was not delivered")
        self.check("progress from process" not in logs, "the window refused the child's progress")
        if folder:
            self.check(not os.path.exists(self.host(folder + "\\setup.exe")), "the package was not deleted")
            self.check_finish_written(folder)

    def uninstall_seed(self):
        """The registry text of a previous install in C:\\Games\\Launcher."""
        key = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_%s_is1" % CHANNEL
        return '\n[%s]\n"InstallLocation"="C:\\\\Games\\\\Launcher"\n"LauncherVersion"="2.0.0"\n' % key

    def flow_uninstall(self):
        if not self.args.container:
            raise Failed("the uninstall flow needs --container (zvx-container) for the game list")
        # The launcher folder with a game inside it, a game outside it, a file of no install.
        for path in ("Games/Launcher/Launcher.exe", "Games/Launcher/uninst.exe", "Games/Launcher/2.0.0/ZVX.dll",
                     "Games/Launcher/games/g1/g1.pak", "Games/Outside/g2/g2.pak", "Keep/keep.txt"):
            full = os.path.join(self.drive, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            open(full, "w").write("x")
        data = self.user_data()
        for path in ("alilog/cache", "data/cache/old"):
            os.makedirs(os.path.dirname(os.path.join(data, path)), exist_ok=True)
            open(os.path.join(data, path), "w").write("x")
        games = {"gameInfos_": [{"gameId": 1, "installPath": "C:\\Games\\Launcher\\games\\g1", "linkName": "G1"},
                                {"gameId": 2, "installPath": "C:\\Games\\Outside\\g2", "linkName": "G2"}]}
        plain = os.path.join(self.work, "gameinfo.json")
        with open(plain, "w") as f:
            json.dump(games, f)
        subprocess.run([self.args.container, "wrap", plain, os.path.join(data, "data", "gameinfo.dat")],
                       check=True, env=dict(os.environ, ZVX_PLATFORM_ROOT=os.path.join(self.work, "container-root")))
        desktop = os.path.join(self.drive, "users", "Public", "Desktop")
        os.makedirs(desktop, exist_ok=True)
        for link in ("G1", "G2"):
            open(os.path.join(desktop, link + ".lnk"), "w").write("lnk")

        exe = self.build("uninstall.nsi", os.path.join(self.work, "uninstall.exe"))
        run = Run(self, "uninstall", exe)
        page = run.wait_page(0)
        self.check(not page.controls.get("btnDeleteGame", {}).get("selected", True),
                   "the delete-game box starts ticked")
        self.check(page.controls.get("btnDeleteUserData", {}).get("selected", False),
                   "the delete-user-data box starts unticked")
        run.click(page, "btnDeleteGame")
        run.click(page, "btnUninstall")
        finish = run.wait_page(2, timeout=60)
        run.click(finish, "btnBye")
        self.check(run.wait() == 0, "uninstall: exit code %s, expected 0" % run.process.returncode)
        # Windows deletes no file that a process holds open: the plug-in's own log, written until the process
        # ends, may stay in the user data folder; NsDeleteUserData then answers the truth, -1. Everything
        # else there goes.
        for gone in ("Games/Launcher", "Games/Outside/g2", "users/Public/Desktop/G1.lnk",
                     "users/Public/Desktop/G2.lnk"):
            self.check(not os.path.exists(os.path.join(self.drive, gone)), "C:/%s is still there" % gone)
        left = sorted(os.path.relpath(os.path.join(folder, name), data)
                      for folder, _, names in os.walk(data) for name in names) if os.path.isdir(data) else []
        self.check(all(re.match(r"^log/nsis_log-\d{6}\.txt$", path) for path in left),
                   "the user data folder still holds %s" % left)
        lines = self.record("uninstall.exe")
        expected = ["NsInit=0"] + ["NsRegisterEvent=0"] * 2 + [
            "btnUninstall", "NsDeleteLauncherResource=0", "NsDeleteGameResource=0",
            "NsDeleteUserData=%s" % ("-1" if left or os.path.isdir(data) else "0"),
            "NsSetProgressValue=0", "btnClose"]
        self.check(lines == expected, "the script saw %s, expected %s" % (lines, expected))
        self.check(os.path.exists(os.path.join(self.drive, "Keep/keep.txt")), "a file outside the install went")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("flow", choices=["install", "download", "uninstall", "second"])
    parser.add_argument("plugin")
    parser.add_argument("work")
    parser.add_argument("--container")
    args = parser.parse_args()
    flow = Flow(args)
    started = time.time()
    try:
        flow.run(args.flow)
    except (Failed, subprocess.CalledProcessError) as e:
        flow.failures.append(str(e))
        flow.say("FAIL: %s" % e)
    flow.say("snapshots of every page: %s" % os.path.join(flow.work, "shots"))
    if flow.failures:
        flow.say("nsis flow %s: %d check(s) failed after %.0f s; prefix, outputs and logs under %s"
                 % (args.flow, len(flow.failures), time.time() - started, flow.work))
        return 1
    flow.say("nsis flow %s: every check passed (%.0f s)" % (args.flow, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
