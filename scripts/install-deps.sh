#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's archive. Idempotent: packages
# already present are not touched, so a second run costs a few dpkg queries.
set -euo pipefail

PACKAGES=(
  # toolchain (ccache keeps the objects of earlier builds for the next one)
  g++ cmake ninja-build pkg-config make ccache
  # tests, benchmarks, fuzzing (clang's libFuzzer runtime)
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  # libraries
  libudev-dev libblkid-dev libsystemd-dev qt6-base-dev libgl-dev nlohmann-json3-dev
  # Qt's own translations (the standard dialogs in the program's language); Qt's D-Bus module
  # for the desktop notifications (their test uses the session bus tools below)
  qt6-translations-l10n libqt6dbus6
  # the X11 hot-key grab uses the xcb headers (the library itself comes with Qt)
  libxcb1-dev
  # devbroker's authorisation test: a private system bus and a real polkit daemon
  dbus-daemon dbus-bin polkitd
  # GUI tests and screenshots: a virtual X server, a tray host, input and screen capture
  xvfb trayer xdotool imagemagick x11-utils
  # end-to-end tests (tests/e2e): QEMU, the guest's busybox, disk images, peer tools, the probe
  qemu-system-x86 busybox-static cpio xz-utils smartmontools sg3-utils nvme-cli fdisk e2fsprogs
  socat gcc libc6-dev binutils
  # the DEB package and its installation test (scripts/test-install.sh): dpkg-shlibdeps, a
  # fresh Debian root, the desktop entry's validator
  dpkg-dev debootstrap desktop-file-utils
  # the JSON report's schema check, and the metrics against Prometheus: promtool, the textfile
  # collector of node_exporter and a server that scrapes it (tests/programs/*metrics*)
  python3-jsonschema prometheus prometheus-node-exporter curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
