#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing:
#   deps.sh run    building and running the tool (scripts/run.sh)
#   deps.sh test   that, and the tools the tests add (scripts/test.sh; the default)
set -euo pipefail
job=${1:-test}

run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libasound2-dev
  # the companion's JSON (header-only; the tests build the companion too, and the test set
  # includes this list)
  nlohmann-json3-dev
  # the journal's embedded database, the site gateway's MQTT client
  libsqlite3-dev libmosquitto-dev
  fonts-open-sans fonts-dejavu-core
  qt6-translations-l10n
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-tidy clang-format
  python3 xvfb xdotool x11-utils imagemagick libx11-dev xcompmgr
  dpkg-dev file lintian desktop-file-utils appstream
  # the QSerialPort and pyserial peers of bench/peers
  qt6-serialport-dev python3-serial
  # the real peers the tests start: a journal file read by sqlite3, an MQTT broker and its
  # clients, an RFC 2217 server; pdftotext and pdftoppm read the commissioning report back
  sqlite3 mosquitto mosquitto-clients ser2net poppler-utils
  # the gateway's TLS tests make a CA and its certificates with the openssl command
  openssl
)
case $job in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: deps.sh [run|test]" >&2; exit 2 ;;
esac

sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
updated=false
update_lists() {
  $updated || $sudo_cmd apt-get update
  updated=true
}

# The compiler runtime (libFuzzer and the sanitizers' libraries for clang) comes in a package named
# after clang's major version: libclang-rt-N-dev, or within libclang-common-N-dev before clang 14.
# N is the installed clang's, else the one the clang package of this release brings.
clang_runtime_package() {
  local major
  major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    apt-cache show clang >/dev/null 2>&1 || update_lists >&2
    major=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  if [ -z "$major" ]; then
    echo "deps.sh: this system offers no clang package; the fuzz targets need clang and its runtime" >&2
    return 1
  fi
  local name
  for name in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
    if apt-cache show "$name" >/dev/null 2>&1; then
      echo "$name"
      return 0
    fi
  done
  echo "deps.sh: no compiler runtime package for clang $major" \
    "(looked for libclang-rt-$major-dev and libclang-common-$major-dev)" >&2
  return 1
}

if [ "$job" = test ]; then
  runtime=$(clang_runtime_package) || exit 1
  packages+=("$runtime")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  update_lists
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
