#!/usr/bin/env bash
# scripts/check-include-floors against small trees made here, one row per rule: each tree holds one
# file with one include, and the row says whether the check must pass or name that include.
#   bash tests/tools/include_floors_test.sh CHECK_SCRIPT
set -euo pipefail

check=${1:?usage: include_floors_test.sh CHECK_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
row=0
# expect FILE INCLUDE_LINE WANT: WANT is "pass", or "fail" (exit 1 and a line naming FILE:2).
expect() {
  local file=$1 include=$2 want=$3
  row=$((row + 1))
  local tree="$work/$row"
  mkdir -p "$tree/launcher/$(dirname "$file")"
  printf '// a file of the tree\n%s\nint x;\n' "$include" >"$tree/launcher/$file"
  local out status=0
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  case $want in
    pass) [ "$status" -eq 0 ] && return ;;
    fail) [ "$status" -eq 1 ] && grep -q "^launcher/$file:2: " <<<"$out" && return ;;
  esac
  echo "FAILED: launcher/$file with '$include': wanted $want, got exit $status:"
  sed 's/^/    /' <<<"$out"
  failures=$((failures + 1))
}

# Down a floor, or within the folder: allowed.
expect ui/root.cpp '#include "gui/layout.hpp"' pass
expect ui/root.cpp '#include "update/update_run.hpp"' pass
expect ui/root.cpp '#include "ui/theme.hpp"' pass
expect update/update_run.cpp '#include "java/discovery.hpp"' pass
expect update/update_run.cpp '#include "archive/zip_extract.hpp"' pass
expect java/discovery.cpp '#include "net/download.hpp"' pass
expect net/download.cpp '#include "app/files.hpp"' pass
expect gui/window.cpp '#include "app/error.hpp"' pass
expect main.cpp '#include "ui/app_shell.hpp"' pass
expect main.cpp '#include "gui/window.hpp"' pass
# Not a launcher header, or not an include at all: not judged.
expect app/files.cpp '#include <sys/stat.h>' pass
expect app/files.cpp '#include "inter_font_data.hpp"' pass
expect app/files.cpp '// #include "ui/root.hpp" was here once' pass
expect gui/fonts.cpp '#include "nlohmann/json.hpp"' pass
# Up a floor: named.
expect app/files.cpp '#include "net/download.hpp"' fail
expect net/download.cpp '#include "java/discovery.hpp"' fail
expect archive/tar_gz.cpp '#include "update/update_run.hpp"' fail
expect java/discovery.hpp '#include "update/manifest.hpp"' fail
expect update/update_run.cpp '#include "ui/app_state.hpp"' fail
expect app/settings.hpp '  #  include "ui/app_state.hpp"' fail
# Sideways between the two folders of one floor: named.
expect net/download.cpp '#include "archive/zip_extract.hpp"' fail
expect archive/zip_extract.cpp '#include "net/http.hpp"' fail
# gui stands beside the engine: only ui and the programs include it, and it includes app alone.
expect update/update_run.cpp '#include "gui/picture.hpp"' fail
expect app/paths.cpp '#include "gui/color.hpp"' fail
expect gui/window.cpp '#include "ui/app_state.hpp"' fail
expect gui/window.cpp '#include "update/update_run.hpp"' fail
# A folder the check does not know has no floor: it fails until the check is told.
row=$((row + 1))
mkdir -p "$work/$row/launcher/tools"
echo 'int x;' >"$work/$row/launcher/tools/new.cpp"
status=0
bash "$check" "$work/$row" >/dev/null 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAILED: a file in an unknown folder passed (exit $status)"
  failures=$((failures + 1))
fi

echo "$((row - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
