#!/usr/bin/env bash
# Checks that dependencies point one way and that every target builds only its own folder's sources.
#   tools/check-layout.sh [BUILD_DIR]     (default build/; configured here when it has no compile_commands.json)
# Fails on:
#  - an #include "dir/..." into a folder the including folder may not know (ui/ into plugin/, core/ into
#    pulib/, anything of the system from platform/ ...);
#  - a target_link_libraries of one of our targets on a target of such a folder;
#  - a target that compiles a source outside the folder of the CMakeLists.txt that defines it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset default -B "$build" >/dev/null
fi
exec python3 - "$PWD" "$build" <<'EOF'
import json, os, re, shlex, sys

root, build = sys.argv[1], os.path.abspath(os.path.join(sys.argv[1], sys.argv[2]))

# What each folder may know besides itself; the plug-in, the tools, the skin, benchmarks and tests sit on top.
ALLOWED = {
    "platform": set(),
    "core": {"platform"},
    "pulib": {"core", "platform"},
    "downloader": {"platform"},
    "TrackLib": {"core", "platform"},
    "ui": {"pulib", "core", "platform", "downloader"},
}
# The first part of an include path -> the folder it names (the platform layers and core parts are included
# by their own names).
INCLUDE_ROOTS = {
    "plugin": "plugin", "ui": "ui", "pulib": "pulib", "TrackLib": "TrackLib", "downloader": "downloader",
    "filelog": "core", "json": "core", "httpmanager": "core", "vkn": "core",
    "win32": "platform", "duilib": "platform", "nsis": "platform", "msgsource": "platform",
    "restclient": "platform", "logproducer": "platform", "native": "platform",
}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inl)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

errors = []

def folder_of(path):
    return path.split("/", 1)[0]

# Includes.
for top in ALLOWED:
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = INCLUDE_ROOTS.get(m.group(1).split("/", 1)[0])
                    if target and target != top and target not in ALLOWED[top]:
                        errors.append(f"{rel}:{number}: {top}/ includes {target}/ (\"{m.group(1)}\")")

# Links between our own targets, as the CMakeLists declare them.
defined = {}  # target -> folder of its CMakeLists.txt
links = []    # (folder, file, target, dependency)
for dirpath, dirs, files in os.walk(root):
    rel_dir = os.path.relpath(dirpath, root)
    if rel_dir == ".":
        continue
    if rel_dir.split(os.sep)[0].startswith(".") or os.path.abspath(dirpath).startswith(build):
        dirs[:] = []
        continue
    if "CMakeLists.txt" not in files:
        continue
    path = os.path.join(dirpath, "CMakeLists.txt")
    text = re.sub(r"#[^\n]*", "", open(path, encoding="utf-8").read())
    for m in re.finditer(r"\badd_(?:library|executable)\s*\(\s*([A-Za-z0-9_.-]+)", text):
        defined[m.group(1)] = folder_of(rel_dir)
    for m in re.finditer(r"\btarget_link_libraries\s*\(([^)]*)\)", text):
        words = m.group(1).split()
        if words and "$" not in words[0]:
            for dep in words[1:]:
                links.append((folder_of(rel_dir), os.path.relpath(path, root), words[0], dep))
for folder, path, target, dep in links:
    if folder not in ALLOWED or dep not in defined:
        continue
    dep_folder = defined[dep]
    if dep_folder != folder and dep_folder not in ALLOWED[folder]:
        errors.append(f"{path}: {target} ({folder}/) links {dep} ({dep_folder}/)")

# Sources of each target: the object path names the folder of the target's CMakeLists.txt.
with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
    commands = json.load(f)
for entry in commands:
    args = entry.get("arguments") or shlex.split(entry["command"])
    output = entry.get("output") or (args[args.index("-o") + 1] if "-o" in args else None)
    if output is None or "/CMakeFiles/" not in output:
        continue
    owner = output.split("/CMakeFiles/", 1)[0]
    obj_dir = output.split("/CMakeFiles/", 1)[1].split("/", 1)[0]
    source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    base = build if source.startswith(build + os.sep) else root
    rel = os.path.relpath(source, base)
    if rel != owner and not rel.startswith(owner + "/"):
        errors.append(f"{obj_dir[:-4] if obj_dir.endswith('.dir') else obj_dir} (defined in {owner}/) compiles {rel}")

for error in errors:
    print(error)
if errors:
    print(f"layout check failed: {len(errors)} problem(s)")
    sys.exit(1)
print("layout check passed")
EOF
