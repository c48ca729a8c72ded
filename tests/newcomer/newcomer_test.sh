#!/usr/bin/env bash
# The newcomer's path, offline: ./run without a display, the launcher ./run writes, and the
# "talvo:" link handler as Debian's xdg-open runs it without a desktop environment.
#   newcomer_test.sh SOURCE_DIR
set -uo pipefail
src="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1" >&2; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

# ./run without a display stops at once, says why, and builds nothing.
out="$(env -u DISPLAY -u WAYLAND_DISPLAY TALVO_BUILD="$work/build" "$src/run" 2>&1)"
status=$?
check "run without a display fails" '[ "$status" -ne 0 ]'
check "run without a display says so" 'grep -q "needs a graphical session" <<<"$out"'
check "run without a display builds nothing" '[ ! -e "$work/build" ]'

# A stand-in app that reports what it was started with.
app="$work/fake-app"
cat >"$app" <<'APP'
#!/usr/bin/env bash
{
  echo "runtime=${XDG_RUNTIME_DIR:-}"
  [ -n "${XDG_RUNTIME_DIR:-}" ] && echo "mode=$(stat -c %a "$XDG_RUNTIME_DIR") owner=$(stat -c %u "$XDG_RUNTIME_DIR")"
  echo "config=${XDG_CONFIG_HOME:-}"
  for arg in "$@"; do echo "arg=$arg"; done
} >"$(dirname "$0")/started"
APP
chmod +x "$app"

# The launcher gives the app a private runtime folder when none is set, and keeps one that is.
profile="$work/demo profile"
mkdir -p -m 0700 "$profile"
"$src/scripts/write-launcher" "$work/launch" "$app" "$profile"
env -u XDG_RUNTIME_DIR "$work/launch" one
check "a missing runtime folder is made in the profile" 'grep -qx "runtime=$profile/runtime" "$work/started"'
check "the runtime folder is private" 'grep -qx "mode=700 owner=$(id -u)" "$work/started"'
check "the launcher uses the demo profile" 'grep -qx "config=$profile/config" "$work/started"'
mkdir -m 0700 "$work/own-runtime"
XDG_RUNTIME_DIR="$work/own-runtime" "$work/launch" two
check "a set runtime folder is kept" 'grep -qx "runtime=$work/own-runtime" "$work/started"'

# The link handler, installed and opened as on a machine without a desktop environment:
# xdg-open's generic path, which splits the Exec line on spaces and takes no quotes.
link='talvo://pair?host=127.0.0.1&port=7821&token=tc_pair_x%2By'
open_link() {  # HOME LAUNCHER
  local home="$1"
  mkdir -p "$home/data" "$home/config"
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_DIRS="$home/none" "$src/scripts/install-url-handler" "$2" >/dev/null || return 1
  rm -f "$work/started"
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_DIRS="$home/none" DISPLAY=:99 xdg-open "$link"
}
if ! command -v xdg-open >/dev/null || ! command -v xdg-mime >/dev/null; then
  fail "xdg-open and xdg-mime are installed (scripts/setup installs xdg-utils)"
else
  for folder in "plain" "with space"; do
    mkdir -p "$work/$folder"
    cp "$app" "$work/$folder/launch"
    open_link "$work/home-${folder// /-}" "$work/$folder/launch"
    status=$?
    check "xdg-open runs the handler in a folder $folder" '[ "$status" -eq 0 ] && [ -f "$work/$folder/started" ]'
    check "the handler gets the link whole ($folder)" 'grep -qxF "arg=$link" "$work/$folder/started" 2>/dev/null'
  done
  check "the desktop entry's Exec line has no quotes" \
    '! grep -q "^Exec=.*\"" "$work/home-plain/data/applications/app.talvo.chat.desktop"'
fi

echo "newcomer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
