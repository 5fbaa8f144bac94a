#!/usr/bin/env bash
# Prepares this machine to build MORVIN. Safe to run again: it installs only what
# is missing and fetches each third-party source once into the git-ignored .deps/.
#
#   Debian build packages   through apt-get (as root, or through sudo)
#   JUCE 8.0.6              Debian's source package juce 8.0.6+ds-2 (trixie), through a
#                           private apt source list; the system's lists are never touched
#   Barlow typefaces        npm packages @expo-google-fonts/barlow(-condensed) 0.4.1 and
#                           their licence (OFL); DejaVu Sans comes from fonts-dejavu-core
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
mkdir -p "$deps"

juce_version=8.0.6
juce_debian_version=8.0.6+ds-2
fonts_version=0.4.1

packages=(
  build-essential g++ cmake make pkg-config git dpkg-dev ca-certificates
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libcurl4-openssl-dev libssl-dev libgl-dev
  libpng-dev zlib1g-dev libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dpf-source fonts-dejavu-core ccache
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# JUCE from Debian's source package of the newer release, unpacked with Debian's
# patches applied (they make it link the system's libraries).
juce_dir="$deps/juce-$juce_version"
if [ ! -f "$juce_dir/CMakeLists.txt" ]; then
  c="$deps/apt"
  mkdir -p "$c/lists/partial" "$c/sources" "$c/cache/archives/partial" "$deps/src"
  mirror=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | head -n1)
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1=="deb" { for (i = 2; i <= NF; ++i) if ($i ~ /^(https?|ftp):/) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || { echo "bootstrap: no Debian mirror found in the apt configuration" >&2; exit 1; }
  printf 'Types: deb-src\nURIs: %s\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" > "$c/sources/trixie.sources"
  apt_opts=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$c/sources"
            -o "Dir::State::Lists=$c/lists" -o "Dir::Cache=$c/cache" -o Debug::NoLocking=1)
  apt-get "${apt_opts[@]}" update
  (cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$juce_debian_version")
  rm -rf "$juce_dir.tmp"
  dpkg-source -x "$deps/src/juce_$juce_debian_version.dsc" "$juce_dir.tmp"
  mv "$juce_dir.tmp" "$juce_dir"
fi

# Typefaces: plain TTFs from the npm packages.
fonts_dir="$deps/fonts"
if [ ! -f "$fonts_dir/.complete-$fonts_version" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "@expo-google-fonts/barlow@$fonts_version" \
                                  "@expo-google-fonts/barlow-condensed@$fonts_version" >/dev/null)
  mkdir -p "$fonts_dir"
  for t in "$tmp"/*.tgz; do tar -xzf "$t" -C "$tmp"; mv "$tmp/package" "$tmp/$(basename "$t" .tgz)"; done
  find "$tmp" -name '*.ttf' -exec cp {} "$fonts_dir/" \;
  cp "$tmp/expo-google-fonts-barlow-$fonts_version/LICENSE_FONT" "$fonts_dir/OFL.txt"
  touch "$fonts_dir/.complete-$fonts_version"
fi

# The typefaces' licence (SIL Open Font License), which the plug-in carries beside them. A
# folder fetched before the licence was kept gets it now, written whole under its final name.
if [ ! -f "$fonts_dir/OFL.txt" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "@expo-google-fonts/barlow@$fonts_version" >/dev/null)
  tar -xzf "$tmp/expo-google-fonts-barlow-$fonts_version.tgz" -C "$tmp" package/LICENSE_FONT
  cp "$tmp/package/LICENSE_FONT" "$fonts_dir/.OFL.txt.part"
  mv -f "$fonts_dir/.OFL.txt.part" "$fonts_dir/OFL.txt"
fi

echo "bootstrap: ready"
