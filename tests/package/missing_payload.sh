#!/usr/bin/env bash
# A payload file that is missing stops the build with an error naming it:
# at configure time, and at build time when it went missing after that.
#
#   missing_payload.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work_dir=$2
name="Night Sky"

rm -rf "$work_dir"
payload="$work_dir/payload folder"
mkdir -p "$payload"
# The programs are Windows GUI programs, as the configure checks.
cp "$source_dir/samples/sample.scr" "$payload/$name.scr"
cp "$source_dir/samples/sample.scr" "$payload/${name}uninstall.exe"
echo "payload .dat" >"$payload/$name.dat"
build="$work_dir/build"
configure() {
  cmake -S "$source_dir" --preset "${SETUP_WINDOWS_PRESET:-windows}" \
    -B "$build" -DBUILD_TESTING=OFF \
    "-DSAVER_NAME=$name" "-DSAVER_PAYLOAD_DIR=$payload" 2>&1
}

status=0
# expect_failure WHAT OUTPUT...: the step failed and named the data file.
expect_failure() {
  local what=$1 result=$2 output=$3
  if [ "$result" -eq 0 ]; then
    echo "FAIL: $what went on without $name.dat"
    status=1
  elif ! grep -qF "$name.dat" <<<"$output"; then
    printf 'FAIL: %s failed without naming %s:\n%s\n' "$what" "$name.dat" \
      "$output"
    status=1
  else
    echo "as expected, $what stopped naming $name.dat"
  fi
}

# step WHAT COMMAND...: runs a step that must succeed; when it fails, its
# output is shown and the test ends (a failing step said nothing before).
step() {
  local what=$1 output result=0
  shift
  output=$("$@" 2>&1) || result=$?
  if [ "$result" -ne 0 ]; then
    printf 'FAIL: %s failed (%d) with the payload complete:\n%s\n' "$what" \
      "$result" "$output"
    exit 1
  fi
}

step "the configure" configure
step "the build" cmake --build "$build" --target package
# The listing is read whole, not piped into grep -q: grep ending at the first
# match could cut unzip's output off (SIGPIPE), which pipefail counts as a
# failure of the test.
listing=$(unzip -Z1 "$build/$name-setup.zip")
if ! grep -qxF "$name.dat" <<<"$listing"; then
  printf 'FAIL: the zip built with the payload complete lacks %s:\n%s\n' \
    "$name.dat" "$listing"
  exit 1
fi

rm "$payload/$name.dat"
result=0
output=$(cmake --build "$build" --target package 2>&1) || result=$?
expect_failure "the build" "$result" "$output"

result=0
output=$(configure) || result=$?
expect_failure "the configure" "$result" "$output"
grep -qxF "SAVER_PAYLOAD_DIR lacks \"$name.dat\"." <<<"$(sed 's/^ *//' <<<"$output")" || {
  echo "FAIL: the configure did not say what is lacking"
  status=1
}
exit $status
