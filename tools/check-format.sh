#!/bin/sh
# Every C/C++ source and header in git follows the repo's .clang-format. Prints each offending place; exits 1
# when there is one. CLANG_FORMAT picks the binary (default clang-format; the style was applied with 14, and
# other versions may break lines differently). To reformat: the same file list through `clang-format -i`.
set -u
cd "$(dirname "$0")/.." || exit 2
clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found (./setup.sh --deps installs it)" >&2
  exit 2
fi
files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp')
# shellcheck disable=SC2086 # one file name a word: git lists none with blanks
if ! "$clang_format" --dry-run --Werror $files; then
  echo "check-format: the places above differ from .clang-format; fix them with" >&2
  echo "  git ls-files '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' | xargs $clang_format -i" >&2
  exit 1
fi
echo "check-format: $(echo "$files" | wc -l) files follow .clang-format ($("$clang_format" --version))"
