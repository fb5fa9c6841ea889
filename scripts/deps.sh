#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
# Recommended packages are not installed, so each package needed is named here
# or is a hard dependency of one named: clang's libFuzzer and sanitizer
# runtimes (libclang-rt-dev) and the symbolizer that names a fuzz crash's
# stack (llvm) are only recommended by clang.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev llvm pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n libgl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  socat mbpoll python3 python3-pymodbus python3-serial-asyncio tshark
  locales tzdata unrtf poppler-utils libssl-dev iproute2 util-linux
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number-formatting tests run under a Russian locale.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  as_root sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen >/dev/null
fi
