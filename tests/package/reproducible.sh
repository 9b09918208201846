#!/usr/bin/env bash
# Two builds of the same tree and name, in two different folders, must give
# byte-identical setup.exe, uninstaller and zip: no link time stamp, no build
# path, fixed times and order in the zip. The saver's name has spaces, a per cent sign
# and other punctuation that shells, Ninja and CMake treat specially, so this
# also proves that such a name goes through the resource compiler, the file
# names and the package, and that the image checks pass on it.
#
#   reproducible.sh SOURCE_DIR WORK_DIR SAVER_NAME PYTHON_WITH_PEFILE PRESET
#                   LARGEST
#
# PRESET is the configure preset of the toolchain (windows, windows-llvm),
# LARGEST the most bytes its setup.exe may have.
set -euo pipefail
source_dir=$1 work_dir=$2 name=$3 python=$4 preset=$5 largest=$6
uninstaller_largest=$7

rm -rf "$work_dir"
# The sample files under the saver's name, as its payload folder: a saver
# not named like the sample has its own.
payload="$work_dir/payload"
mkdir -p "$payload"
for suffix in .scr .dat; do
  cp "$source_dir/samples/sample$suffix" "$payload/$name$suffix"
done
builds=("$work_dir/one" "$work_dir/a second build, in another folder")
for build in "${builds[@]}"; do
  cmake -S "$source_dir" --preset "$preset" -B "$build" -DBUILD_TESTING=OFF \
    "-DSAVER_NAME=$name" "-DSAVER_PAYLOAD_DIR=$payload" >/dev/null
  cmake --build "$build" --target package >/dev/null
  sleep 1.1  # so that anything taken from the clock differs between the two
done
one=${builds[0]} two=${builds[1]}

status=0
for file in setup.exe uninstall.exe "$name-setup.zip"; do
  if cmp "$one/$file" "$two/$file"; then
    echo "same bytes: $file"
  else
    status=1
  fi
  for build in "${builds[@]}"; do
    if grep -qaF "$build" "$one/$file"; then
      echo "FAIL: $file holds the build folder $build"
      status=1
    fi
  done
done

# The zip holds exactly setup.exe and the three files, at its top level, in
# the order setup.exe copies them, with the build's own setup.exe and, as no
# uninstaller is in the payload folder, the sample files and the built
# uninstaller.
expected=$(printf '%s\n' setup.exe "$name.scr" "$name.dat" "$name""uninstall.exe")
listed=$(unzip -Z1 "$one/$name-setup.zip")
if [ "$listed" != "$expected" ]; then
  printf 'FAIL: the zip holds\n%s\ninstead of\n%s\n' "$listed" "$expected"
  status=1
fi
if ! unzip -p "$one/$name-setup.zip" setup.exe | cmp - "$one/setup.exe"; then
  echo "FAIL: the zip's setup.exe is not the one built"
  status=1
fi
for suffix in .scr .dat; do
  if ! unzip -p "$one/$name-setup.zip" "$name$suffix" |
      cmp - "$source_dir/samples/sample$suffix"; then
    echo "FAIL: the zip's $name$suffix is not the sample file"
    status=1
  fi
done
if ! unzip -p "$one/$name-setup.zip" "${name}uninstall.exe" |
    cmp - "$one/uninstall.exe"; then
  echo "FAIL: the zip's ${name}uninstall.exe is not the uninstaller built"
  status=1
fi

"$python" "$source_dir/tests/pe/check_setup_exe.py" "$largest" \
    "$one/setup.exe" "$name" \
    "$one/payload/$name.scr" "$one/payload/$name.dat" \
    "$one/payload/${name}uninstall.exe" ||
  status=1
"$python" "$source_dir/tests/pe/check_setup_exe.py" "$largest" --uninstaller \
    "$one/uninstall.exe" "$name" "$one/setup.exe" "$uninstaller_largest" ||
  status=1
exit $status
