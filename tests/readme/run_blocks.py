#!/usr/bin/env python3
"""Runs the README's own commands as a newcomer runs them and checks what they print.

    run_blocks.py README BIN_DIR [--xvfb]

Every ```sh block of README, in order, runs in one bash (set -euo pipefail) from a fresh folder that stands
for the source tree's top: its build/bin is BIN_DIR, and DISPLAY is unset. A ```text block right after a sh
block is what that block prints: each of its lines must match a line of the block's output (stdout and
stderr), "…" standing for any text. ```console blocks (the set-up and build commands) are shown only.
--xvfb runs the block that drives a window through the test channel with the host under `xvfb-run -a`, as
the README advises for a display of its own.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```([A-Za-z]*)[^\n]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)
HOST = "build/bin/zvx-host"


def blocks_of(text):
    """The sh blocks, each with the lines the text block after it shows (or None)."""
    found = [(m.group(1), m.group(2), m.start(), m.end()) for m in FENCE.finditer(text)]
    out = []
    for i, (kind, body, _, end) in enumerate(found):
        if kind != "sh":
            continue
        expected = None
        if i + 1 < len(found):
            next_kind, next_body, next_start, _ = found[i + 1]
            if next_kind == "text" and not text[end:next_start].strip():
                expected = [line.rstrip() for line in next_body.splitlines() if line.strip()]
        out.append((body, expected))
    return out


def matches(expected, actual_lines):
    pattern = re.compile(".*".join(re.escape(part) for part in expected.split("…")))
    return any(pattern.fullmatch(line.rstrip()) for line in actual_lines)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    xvfb = "--xvfb" in sys.argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    readme, bin_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    with open(readme, encoding="utf-8") as f:
        blocks = blocks_of(f.read())
    if not blocks:
        sys.exit("FAIL: no sh block in " + readme)

    top = tempfile.mkdtemp(prefix="zvx-readme-")
    try:
        os.makedirs(os.path.join(top, "build"))
        os.symlink(bin_dir, os.path.join(top, "build", "bin"))
        script = ["set -euo pipefail"]
        driven = 0
        for n, (body, _) in enumerate(blocks):
            if xvfb and "ZVX_TEST_CHANNEL" in body:
                driven += body.count(HOST + " ")
                body = body.replace(HOST + " ", "xvfb-run -a " + HOST + " ")
            script.append(f'exec >"$ZVX_README_OUT/{n}.out" 2>&1')
            script.append(body)
        if xvfb and driven != 1:
            sys.exit(f"FAIL: the README's test-channel block starts the host {driven} times, not once")

        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("ZVX_PLATFORM_ROOT", None)
        env.pop("ZVX_SNAPSHOT_DIR", None)
        env.pop("ZVX_TEST_CHANNEL", None)
        env["HOME"] = os.path.join(top, "home")
        env["XDG_DATA_HOME"] = os.path.join(top, "home", "data")
        env["ZVX_README_OUT"] = os.path.join(top, "out")
        os.makedirs(env["ZVX_README_OUT"])
        process = subprocess.Popen(["bash", "-c", "\n".join(script)], cwd=top, env=env,
                                   start_new_session=True)
        try:
            code = process.wait(timeout=240)
        except subprocess.TimeoutExpired:
            code = None
        finally:
            # Whatever a block left running (a host waiting for input) ends with the run.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        outputs = []
        for n in range(len(blocks)):
            path = os.path.join(top, "out", f"{n}.out")
            outputs.append(open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path)
                           else None)
        ran = [n for n, out in enumerate(outputs) if out is not None]
        if code != 0:
            last = ran[-1] if ran else 0
            print(f"FAIL: the README's sh block {last + 1} of {len(blocks)} "
                  f"{'timed out' if code is None else f'ended with {code}'}:\n{blocks[last][0]}"
                  f"--- its output:\n{outputs[last] or ''}")
            return 1
        failed = False
        for n, (body, expected) in enumerate(blocks):
            if xvfb and "ZVX_TEST_CHANNEL" in body and "zvx-host: no display" in outputs[n]:
                print(f"FAIL: under xvfb-run the host found no display:\n{outputs[n]}")
                failed = True
            lines = outputs[n].splitlines()
            for line in expected or []:
                if not matches(line, lines):
                    print(f"FAIL: sh block {n + 1} does not print a line like {line!r}:\n{body}"
                          f"--- its output:\n{outputs[n]}")
                    failed = True
        if failed:
            return 1
        print(f"README: {len(blocks)} sh blocks ran{' (the driven window under xvfb-run)' if xvfb else ''}, "
              f"{sum(len(e or []) for _, e in blocks)} lines of output checked")
        return 0
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
