#!/usr/bin/env bash
# Unpacks the real photographs the benchmarks use (the colour photographs, PNG and JPEG, of
# the sample data of Debian's python3-skimage) into a folder, without installing the package
# or what it depends on;
# run the benchmarks with HXT_BENCH_PHOTOS set to that folder:
#   scripts/bench-photos.sh build/photos && HXT_BENCH_PHOTOS=build/photos build/bin/codec_bench
set -euo pipefail
dest=${1:?usage: bench-photos.sh FOLDER}
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download python3-skimage >/dev/null
dpkg-deb -x python3-skimage_*.deb unpacked
for photo in astronaut.png coffee.png chelsea.png ihc.png motorcycle_left.png hubble_deep_field.jpg retina.jpg rocket.jpg; do
  cp unpacked/usr/lib/python3/dist-packages/skimage/data/"$photo" "$dest"/
done
echo "photographs in $dest"
