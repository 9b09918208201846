#!/usr/bin/env bash
# The distributable as a user gets it: the built NAME-setup.zip is unpacked
# into a folder whose path has spaces, and its setup.exe is started there by
# its full quoted path (as Explorer starts it) from another current folder,
# under Wine. The saver must install: the confirmation and the success box,
# nothing else, the three files in the Windows folder byte for byte, the
# Uninstall key, exit code 0.
#
#   zip_install.sh BUILD_DIR SAVER_NAME BOXWATCH_EXE SOURCE_DIR
set -euo pipefail
build_dir=$1 name=$2 boxwatch=$3 source_dir=$4

cmake --build "$build_dir" --target package >/dev/null
zip="$build_dir/$name-setup.zip"

# shellcheck source=SCRIPTDIR/../../bench/wine-session.sh
source "$source_dir/bench/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start

disk="$WINE_SESSION_DIR/Saver Disk/$name Setup"
mkdir -p "$disk"
unzip -q "$zip" -d "$disk"
setup_path=$(winepath -w "$disk/setup.exe")
# Wine quotes an argument that holds spaces when it builds the command line
# of boxwatch, whose tail is the command line of setup.exe as it stands.
report=$(cd "$WINE_SESSION_DIR" && wine "$boxwatch" yo 60 "$setup_path" | tr -d "\r")
echo "$report"

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

expected="box $name Setup|Do you want to install $name?|yes,no
box $name|Successfully Installed!\\nTo Activate this screen saver simply select it in display properties.|ok
exit 0"
seen=$(echo "$report" | sed -E 's/^(box|exit) [0-9]+ /\1 /')
[ "$seen" = "$expected" ] ||
  fail "the run showed other boxes; expected:"$'\n'"$expected"

windows=$WINEPREFIX/drive_c/windows
for suffix in .scr .dat uninstall.exe; do
  cmp "$disk/$name$suffix" "$windows/$name$suffix" ||
    fail "$name$suffix is not installed as it was packaged"
done

key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name"
values=$(wine reg query "$key" | tr -d '\r')
echo "$values"
grep -qxF "    DisplayName    REG_SZ    $name" <<<"$values" ||
  fail "DisplayName is not $name"
grep -qxF "    UninstallString    REG_SZ    C:\\windows\\${name}uninstall.exe" \
  <<<"$values" || fail "UninstallString is not the installed uninstaller"
exit $status
