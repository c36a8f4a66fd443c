#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libpng-dev
  libjpeg62-turbo-dev libtiff-dev liblcms2-dev
  fonts-dejavu-core fonts-liberation fonts-noto-cjk
  emf2svg librsvg2-bin
  pstoedit ghostscript ghostscript-doc gdb qpdf
  libmupdf-dev zlib1g-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libx11-dev xvfb xdotool x11-utils imagemagick xclip
  iproute2 util-linux iputils-ping net-tools lpr
  mscompress
  ftp python3-pyftpdlib
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
