#!/usr/bin/env bash
# A series of savers: one build folder a saver, each keeping its own zip.
# Two savers configured and packaged in two folders of one tree both keep
# their zips, each with its own saver's files; a third saver configured in
# the second folder takes that folder (its zip goes, and the configure says
# why and what to do), and the first folder's zip stays as it was.
#
#   series.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work_dir=$2
preset=${SETUP_WINDOWS_PRESET:-windows}

rm -rf "$work_dir"
status=0
fail() { echo "FAIL: $*"; status=1; }

# saver NAME: a payload folder for NAME (the sample files), and its build
# folder, build/NAME with spaces as hyphens, configured and packaged.
saver() {
  local name=$1 folder=$2
  local payload="$work_dir/payload/$name"
  mkdir -p "$payload"
  cp "$source_dir/samples/sample.scr" "$payload/$name.scr"
  printf 'the data of %s\n' "$name" >"$payload/$name.dat"
  cmake -S "$source_dir" --preset "$preset" -B "$work_dir/build/$folder" \
    -DBUILD_TESTING=OFF "-DSAVER_NAME=$name" \
    "-DSAVER_PAYLOAD_DIR=$payload" >"$work_dir/$folder.configure.log"
  cmake --build "$work_dir/build/$folder" --target package >/dev/null
}

# expect_zip FOLDER NAME: FOLDER's zip is NAME's, with NAME's data file.
expect_zip() {
  local zip="$work_dir/build/$1/$2-setup.zip"
  if [ ! -f "$zip" ]; then
    fail "build/$1 lacks $2-setup.zip"
    return
  fi
  local listed
  listed=$(unzip -Z1 "$zip" | tr '\n' '|')
  [ "$listed" = "setup.exe|$2.scr|$2.dat|$2uninstall.exe|" ] ||
    fail "$2-setup.zip holds $listed"
  [ "$(unzip -p "$zip" "$2.dat")" = "the data of $2" ] ||
    fail "$2-setup.zip's data file is not $2's"
}

saver "Night Sky" night-sky
saver "Deep Sea Fish" deep-sea-fish
expect_zip night-sky "Night Sky"
expect_zip deep-sea-fish "Deep Sea Fish"
before=$(sha256sum "$work_dir/build/night-sky/Night Sky-setup.zip")

saver "Starfield" deep-sea-fish
expect_zip deep-sea-fish "Starfield"
[ ! -e "$work_dir/build/deep-sea-fish/Deep Sea Fish-setup.zip" ] ||
  fail "the folder taken by another saver kept Deep Sea Fish-setup.zip"
line="-- Removed \"$work_dir/build/deep-sea-fish/Deep Sea Fish-setup.zip\", \
the zip of the saver configured here before: for a series, give each saver \
a build folder of its own (cmake --preset windows -B build/<saver> ...)."
grep -qxF -- "$line" "$work_dir/deep-sea-fish.configure.log" ||
  fail "the configure that took the folder did not say: $line"
[ "$(sha256sum "$work_dir/build/night-sky/Night Sky-setup.zip")" = "$before" ] ||
  fail "Night Sky-setup.zip changed when another folder was configured"
[ $status -eq 0 ] && echo "series: each saver's folder keeps its own zip"
exit $status
