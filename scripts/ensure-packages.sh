#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(cmake make g++ pkg-config libsdl2-dev libgl-dev libgl1-mesa-dri libegl-mesa0
          libfreetype-dev fonts-dejavu-core libpugixml-dev libpng-dev libgtest-dev libbenchmark-dev "$@")

# The web runtime's compiler and the browser the web tests drive; their
# recommended packages are not needed.
web_packages=(emscripten libstb-dev chromium python3-websocket)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
missing_web=()
for p in "${web_packages[@]}"; do installed "$p" || missing_web+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_web[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_web[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
[ ${#missing_web[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing_web[@]}"
