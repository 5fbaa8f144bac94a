#!/usr/bin/env bash
# Prepares this machine to build MORVIN. Safe to run again: it installs only what
# is missing and fetches each third-party source once into the git-ignored .deps/.
#
#   Debian build packages   through apt-get (as root, or through sudo)
#   JUCE 8.0.6              Debian's source package juce 8.0.6+ds-2 (trixie), through a
#                           private apt source list; the system's lists are never touched.
#                           Once trixie no longer carries that revision, the newest 8.0.x
#                           revision it carries is taken instead, and the script says so
#   Barlow typefaces        npm packages @expo-google-fonts/barlow(-condensed) 0.4.1 and
#                           their licence (OFL); DejaVu Sans comes from fonts-dejavu-core
#
# The pinned JUCE source files and the typefaces' tarballs are checked against the SHA-256 sums
# in scripts/third-party.sha256 before they are unpacked (apt and npm check their own
# signatures and hashes too). Another JUCE revision has no recorded sum: apt's check of the
# archive's signature is what vouches for it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
sums="$top/scripts/third-party.sha256"
mkdir -p "$deps"

juce_version=8.0.6
juce_debian_version=8.0.6+ds-2
juce_files=(juce_8.0.6+ds-2.dsc juce_8.0.6+ds.orig.tar.xz juce_8.0.6+ds-2.debian.tar.xz)
fonts_version=0.4.1

packages=(
  build-essential g++ cmake make ninja-build pkg-config git dpkg-dev ca-certificates
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev libxtst-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libcurl4-openssl-dev libssl-dev libgl-dev
  libpng-dev zlib1g-dev libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dpf-source fonts-dejavu-core ccache
)
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# verify <folder> <file>...: each file's SHA-256 must be the one recorded for its name. A file
# that differs is removed, so that the next run fetches it again.
verify() {
  local folder=$1 name expected actual
  shift
  for name in "$@"; do
    expected=$(awk -v n="$name" '$2 == n { print $1 }' "$sums")
    if [ -z "$expected" ]; then
      echo "bootstrap: no SHA-256 is recorded for $name in $sums" >&2
      return 1
    fi
    actual=$(sha256sum "$folder/$name" | cut -d' ' -f1)
    if [ "$actual" != "$expected" ]; then
      echo "bootstrap: $name is not the file recorded in $sums (SHA-256 $actual, expected $expected); it was removed" >&2
      rm -f "$folder/$name"
      return 1
    fi
  done
}

# One query for every package (it runs on every make).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null \
              | awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  case "$installed" in *" $p "*) ;; *) missing+=("$p") ;; esac
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "bootstrap: this account has neither root nor sudo, so ask an administrator to run \"apt-get install ${missing[*]}\" and then run this again." >&2
    exit 1
  fi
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

  # The pinned revision while trixie carries it; otherwise the newest 8.0.x revision there.
  revisions=$(apt-cache "${apt_opts[@]}" showsrc juce 2>/dev/null | sed -n 's/^Version: *//p' | sort -u)
  chosen=""
  if grep -qxF "$juce_debian_version" <<<"$revisions"; then
    chosen=$juce_debian_version
  else
    for r in $revisions; do
      case "${r#*:}" in
        8.0.*) if [ -z "$chosen" ] || dpkg --compare-versions "$r" gt "$chosen"; then chosen=$r; fi ;;
      esac
    done
    if [ -z "$chosen" ]; then
      echo "bootstrap: trixie no longer carries juce $juce_debian_version nor any other 8.0.x revision (it has: ${revisions:-none}); put a JUCE 8.0.6 source tree in $juce_dir" >&2
      exit 1
    fi
    echo "bootstrap: trixie no longer carries juce $juce_debian_version; taking $chosen, the newest 8.0.x revision there (checked by apt's signature only: no SHA-256 of it is recorded)"
  fi

  (cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only "juce=$chosen")
  if [ "$chosen" = "$juce_debian_version" ]; then
    verify "$deps/src" "${juce_files[@]}"
  fi
  rm -rf "$juce_dir.tmp"
  dpkg-source -x "$deps/src/juce_${chosen#*:}.dsc" "$juce_dir.tmp"
  echo "$chosen" > "$juce_dir.tmp/.debian-revision"
  mv "$juce_dir.tmp" "$juce_dir"
fi

# Typefaces: plain TTFs from the npm packages.
fonts_dir="$deps/fonts"
if [ ! -f "$fonts_dir/.complete-$fonts_version" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "@expo-google-fonts/barlow@$fonts_version" \
                                  "@expo-google-fonts/barlow-condensed@$fonts_version" >/dev/null)
  verify "$tmp" "expo-google-fonts-barlow-$fonts_version.tgz" "expo-google-fonts-barlow-condensed-$fonts_version.tgz"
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
  verify "$tmp" "expo-google-fonts-barlow-$fonts_version.tgz"
  tar -xzf "$tmp/expo-google-fonts-barlow-$fonts_version.tgz" -C "$tmp" package/LICENSE_FONT
  cp "$tmp/package/LICENSE_FONT" "$fonts_dir/.OFL.txt.part"
  mv -f "$fonts_dir/.OFL.txt.part" "$fonts_dir/OFL.txt"
fi

echo "bootstrap: ready"
