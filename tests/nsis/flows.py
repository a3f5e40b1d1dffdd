#!/usr/bin/env python3
"""The installer's flows under wine, driven like a user: each flow builds its installers with makensis, runs
them in a fresh wine prefix on an X display of its own (Xvfb), waits for each page of the window, clicks its
controls with xdotool and then checks what the scripts saw and what the run left (files, registry).

    flows.py FLOW PLUGIN.dll WORK-FOLDER [--container ZVX-CONTAINER] [--probe ZVX-ANSWER-PROBE.exe]
             [--telemetry-service PROGRAM]

FLOW: install (install mode 0, the script reports), download (install mode 2: the package list and the
package from a server on 127.0.0.1, the package a second installer run as the silent child), uninstall (the
ticks and the clean-up), second (a second installer while the first shows its window), close (taskkill
without /F on the start page, the quit box answered, then the installer started again), busy (a script that
works 8 s while another program asks the window whether it answers), telemetry (the install and then the
uninstall in the same prefix, with a log service and a credential service on 127.0.0.1: the native
zvx-telemetry-service; each run's events arrive once, with their fields and without any secret).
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
BOX_CLASS = "msg_box"  # the message box's class in its pictures' names
BOX_TITLE = "MsgBox"  # its caption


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
        self.tabs = []  # the wizard's pages shown, in turn (a page pictured again for a new value counts once)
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
                if not self.tabs or self.tabs[-1] != page.tab():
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

    def wait_box(self, timeout=30):
        """Waits for a message box over the window: its first picture."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for entry in sorted(os.listdir(self.shots)):
                path = os.path.join(self.shots, entry)
                m = re.match(r"^\d+-(%s)-(.*)\.png$" % BOX_CLASS, entry)
                if not m or path in self.seen or not os.path.exists(path[:-4] + ".json"):
                    continue
                try:
                    page = Page(path, m.group(1), m.group(2))
                except (OSError, ValueError):
                    continue  # still being written
                self.seen.add(path)
                self.flow.say("%s: message box (%s)" % (self.name, entry))
                time.sleep(0.3)  # the box is painted on the display too
                return page
            if self.process.poll() is not None:
                raise Failed("%s ended (%d) before a message box" % (self.name, self.process.returncode))
            time.sleep(0.2)
        raise Failed("%s: no message box after %d s" % (self.name, timeout))

    def window(self, page):
        """The X window showing the page and the place of its client area on the screen."""
        title = BOX_TITLE if page.window == BOX_CLASS else TITLE
        deadline = time.time() + 10
        while time.time() < deadline:
            candidates = [w for w in self.flow.display.windows(title) if w[3] >= page.client[0]
                          and w[4] >= page.client[1]]
            if candidates:
                wid, x, y, w, h = min(candidates, key=lambda c: c[3] * c[4])
                # A frame drawn around the client area: as wide on the left, right and bottom; the rest on top.
                border = (w - page.client[0]) // 2
                return int(wid), x + border, y + h - page.client[1] - border
            time.sleep(0.2)
        raise Failed("%s: no window titled %r on the display" % (self.name, title))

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


class TelemetryService:
    """The log service and the credential service on 127.0.0.1 (zvx-telemetry-service, a program of this
    machine): the credentials it hands out, and the uploads it took."""

    KEY_ID = "flow-key-id-5e1"
    SECRET = "flow-secret-9c4d"
    TOKEN = "flow-token-a7b2"
    SDK_SLOT = "sdk.prod.quenmoor.0"  # the SDK server of the installers' environment and region

    def __init__(self, program):
        self.process = subprocess.Popen([program, self.KEY_ID, self.SECRET, self.TOKEN], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if not line.isdigit():
            self.process.kill()
            raise Failed("the telemetry service gave no port (%r)" % line)
        self.port = int(line)
        self.taken = 0  # uploads already looked at

    def uploads(self):
        """Every upload the service took so far."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()
        uploads = []
        for line in self.process.stdout:
            if line.strip() == "end":
                return uploads
            uploads.append(json.loads(line))
        raise Failed("the telemetry service ended (%s)" % self.process.poll())

    def new_uploads(self):
        """The uploads taken since the last call."""
        uploads = self.uploads()
        new, self.taken = uploads[self.taken:], len(uploads)
        return new

    def close(self):
        self.process.stdin.close()
        self.process.stdout.read()
        self.process.wait()


def delivered_events(uploads):
    """(event name, content) of every log the service took (answered 200), in arrival order."""
    events = []
    for upload in uploads:
        if upload["status"] != 200 or not isinstance(upload["group"], dict):
            continue
        for log in upload["group"].get("logs", []):
            contents = dict((pair[0], pair[1]) for pair in log.get("contents", []))
            try:
                content = json.loads(contents.get("custom_content", ""))
            except ValueError:
                content = contents.get("custom_content")
            events.append((contents.get("event_name"), content))
    return events


def header():
    """The launcher header's keys as start-up fills them on a machine without a previous install."""
    return {"app_phase": "1", "app_version": "", "app_version_code": 0, "channel_name": CHANNEL,
            "corvane_id": "", "gid": "gid123", "sdk_region": "quenmoor"}


def install_event(action):
    return dict(header(), action=action, dest_app_version="1.0.0", dest_app_version_code=100, extend="",
                package_type=1, reason="", result=0, source="orrindel_normal_install")


def uninstall_event(action, del_game_data, del_user_info):
    return dict(header(), action=action, del_game_data=del_game_data, del_user_info=del_user_info, extend="",
                reason="", result=0)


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

    def seed_registry(self, text, fresh=True):
        """Imports the registry text, into a new copy of the booted prefix or (fresh False) the prefix as it is."""
        path = os.path.join(self.work, "seed.reg")
        with open(path, "w") as f:
            f.write("REGEDIT4\n\n" + text)
        if self.wine("reg", "import", windows_path(path), fresh=fresh).returncode != 0:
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
        self.seed = seed
        self.display = Display()
        try:
            if flow != "telemetry":
                self.fresh_prefix(uninstall=flow == "uninstall")
            getattr(self, "flow_" + flow)()
        finally:
            self.display.close()
            # Nothing of the prefix outlives the flow, whatever it left running.
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def fresh_prefix(self, uninstall=False):
        """A new copy of the booted prefix with the seed (and a previous install for the uninstaller)."""
        self.seed_registry(self.seed + (self.uninstall_seed() if uninstall else ""))
        # The prefix's first run on a display may show wine's own "Wine" set-up box a moment: not over the
        # installer's window.
        Run(self, "boot", "cmd", ["/c", "exit", "0"]).wait()
        self.display.wait_until(lambda: not self.display.windows("Wine"), 30)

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

    def flow_close(self):
        """Another program's plain close on the start page: taskkill without /F posts WM_CLOSE to the
        installer's windows, as Task Manager's "End task" does. The window answers it as its own close button:
        the quit box, whose OK ends the process without installing; the single-instance mutex goes with it, so
        the installer started again shows its window."""
        exe = self.build("install.nsi", os.path.join(self.work, "install.exe"), MODE=0)
        first = Run(self, "close", exe)
        first.wait_page(0)
        killed = self.wine("taskkill", "/im", "install.exe", wait=False)
        self.say("taskkill: %s" % killed.stdout.strip())
        box = first.wait_box()
        first.click(box, "btnOk")
        rc = first.wait(60)
        self.check(rc == 0, "close: exit code %s, expected 0" % rc)
        lines = self.record("install.exe")
        expected = ["NsInit=0"] + ["NsRegisterEvent=0"] * 3
        self.check(lines == expected, "the closed installer's script saw %s, expected %s" % (lines, expected))
        again = Run(self, "again", exe)
        page = again.wait_page(0, timeout=60)
        self.check(page is not None, "the installer started again showed no window")
        again.click(page, "btnClose")
        again.click(again.wait_box(), "btnOk")
        rc = again.wait(60)
        self.check(rc == 0, "again: exit code %s, expected 0" % rc)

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

    def flow_busy(self):
        """The script's "btnInstall" works 8 s, calling NsSetProgressValue every 200 ms. Meanwhile another
        program asks the window whether it answers (WM_NULL, SMTO_ABORTIFHUNG, 1 s), as broadcasts do: every
        ask is answered, and the install page is painted with each new value while the script works."""
        if not self.args.probe:
            raise Failed("the busy flow needs --probe (zvx_answer_probe.exe)")
        exe = self.build("busy.nsi", os.path.join(self.work, "busy.exe"))
        run = Run(self, "busy", exe)
        page = run.wait_page(0)
        run.click(page, "boxAgreement")
        clicked = time.time()
        run.click(page, "btnInstall")
        # The asks start about a second later (wine's start) and end well before the script does.
        probe = Run(self, "probe", self.args.probe, [TITLE, "5"], wait=False)
        rc = probe.wait(60)
        probe.log.close()
        asks = open(os.path.join(self.work, "probe.out"), errors="replace").read().split("\n")
        answered = [l for l in asks if l.startswith("answered ")]
        unanswered = [l for l in asks if l.startswith("unanswered ") or l.startswith("no window")]
        self.say("probe: %d answered, %d not (%s)" % (len(answered), len(unanswered), "; ".join(unanswered[:5])))
        self.check(rc == 0 and not unanswered and len(answered) >= 8,
                   "the window did not answer every ask while the script worked: exit %s, %d answered, %s"
                   % (rc, len(answered), unanswered[:5]))
        finish = run.wait_page(3, timeout=60)
        # The install page's pictures: one per value it showed, taken while the script worked.
        shown = []
        for path, _, pages in run.pages():
            if re.search(r"wizardTab2", pages):
                with open(path[:-4] + ".json") as f:
                    bar = {c["name"]: c for c in json.load(f)["controls"]}.get("progressInstall", {})
                shown.append((os.path.getmtime(path), bar.get("value", -1)))
        values = [v for _, v in shown]
        self.say("busy: install page values %s" % values)
        working = [(t, v) for t, v in shown if 0 < v < 80]
        spread = working[-1][0] - working[0][0] if working else 0
        self.check(len(working) >= 20 and values == sorted(values) and spread >= 4,
                   "the install page did not advance while the script worked: %d values over %.1f s: %s"
                   % (len(working), spread, values))
        self.check(time.time() - clicked >= 8, "the script's work ended early")
        run.click(finish, "btnClose")
        self.check(run.wait() == 0, "busy: exit code %s, expected 0" % run.process.returncode)
        lines = self.record("busy.exe")
        expected = ["NsInit=0"] + ["NsRegisterEvent=0"] * 3 + [
            "btnInstall", "NsSetProgressValue refused 0", "NsSetProgressValue=0", "NsNotifyInstallEnd=0",
            "selfDelete"]
        self.check(lines == expected, "the script saw %s, expected %s" % (lines, expected))

    def uninstall_seed(self):
        """The registry text of a previous install in C:\\Games\\Launcher."""
        key = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_%s_is1" % CHANNEL
        return '\n[%s]\n"InstallLocation"="C:\\\\Games\\\\Launcher"\n"LauncherVersion"="2.0.0"\n' % key

    def flow_telemetry(self):
        if not self.args.telemetry_service:
            raise Failed("the telemetry flow needs --telemetry-service (zvx-telemetry-service)")
        service = TelemetryService(self.args.telemetry_service)
        try:
            # The loopback plug-in's SDK server is the service; every other built-in server has no port.
            self.extra_env["ZVX_LOOPBACK_PORTS"] = "%s=%d" % (TelemetryService.SDK_SLOT, service.port)
            self.fresh_prefix()
            self.flow_install()
            # Sent before the process ended: the install's events are there once it is gone.
            self.check_events(service, "install", "orrindel_install",
                              [install_event(a) for a in ("page_install", "click_install_start",
                                                          "get_install_result")])
            # The uninstall on the same machine, over a previous install as the uninstall flow has it: what the
            # install stored and delivered is not sent again.
            self.seed_registry(self.uninstall_seed(), fresh=False)
            self.flow_uninstall()
            # The boxes as each event saw them: the user data box starts ticked, the flow ticks the game box
            # after the page was shown.
            self.check_events(service, "uninstall", "orrindel_uninstall",
                              [uninstall_event("page_uninstall", 0, 1),
                               uninstall_event("click_uninstall_start", 1, 1),
                               uninstall_event("get_uninstall_result", 1, 1)])
        finally:
            service.close()

    def check_events(self, service, run, name, contents):
        """The run's uploads: signed with the handed-out credentials, the events once each in order, and no
        credential text in them or in the plug-in's log."""
        uploads = service.new_uploads()
        self.say("%s: %d upload(s) to the log service" % (run, len(uploads)))
        for upload in uploads:
            self.check(upload["signature_ok"] and upload["access_key_id"] == TelemetryService.KEY_ID and
                       upload["security_token"] == TelemetryService.TOKEN,
                       "%s: an upload not signed with the handed-out credentials: %s" % (run, upload))
        events = delivered_events(uploads)
        expected = [(name, content) for content in contents]
        self.check(events == expected, "%s: the log service took %s, expected %s" % (run, events, expected))
        records = json.dumps([upload["group"] for upload in uploads])
        logs = self.logs()
        self.check(bool(logs), "%s: no log of the plug-in" % run)
        for secret in (TelemetryService.KEY_ID, TelemetryService.SECRET, TelemetryService.TOKEN):
            self.check(secret not in records, "%s: the delivered records hold %r" % (run, secret))
            self.check(secret not in logs, "%s: the plug-in's log holds %r" % (run, secret))
            # Nor do the telemetry's stored files (they hold logs only), in either text form.
            for path in self.files_holding(self.user_data(), secret):
                self.check(False, "%s: %s holds %r" % (run, path, secret))

    @staticmethod
    def files_holding(folder, text):
        """The files under the folder that hold the text, as UTF-8 or UTF-16LE."""
        forms = (text.encode(), text.encode("utf-16-le"))
        found = []
        for parent, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(parent, name)
                try:
                    data = open(path, "rb").read()
                except OSError:
                    continue
                if any(form in data for form in forms):
                    found.append(path)
        return found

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
    parser.add_argument("flow", choices=["install", "download", "uninstall", "second", "close", "busy",
                                         "telemetry"])
    parser.add_argument("plugin")
    parser.add_argument("work")
    parser.add_argument("--container")
    parser.add_argument("--probe")
    parser.add_argument("--telemetry-service")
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
