#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tamsadle need.
# Only the packages that are missing are installed. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5charts5-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3
  libsodium-dev libssl-dev nlohmann-json3-dev libcli11-dev
  libboost-stacktrace-dev libcsv-dev libofx-dev libxml2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  libcurl4-openssl-dev python3-aiosmtpd openssl libarchive-dev
  xvfb xauth poppler-utils
  fiu-utils libfiu0
  patchelf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != *'install ok installed'* ]]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
