#!/usr/bin/env bash
# scripts/bootstrap.sh against stand-ins for apt, dpkg, npm and id: no network, no root, and the
# machine's own package tools out of reach. Each case runs a copy of the script in a tree of its
# own (the script finds .deps and the recorded sums beside itself) with a PATH that holds only
# the stand-ins and the ordinary tools the script uses.
set -uo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bootstrap-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
passed=0

fail() {
  echo "FAILED: $case_name: $*" >&2
  failures=$((failures + 1))
}

# The ordinary tools, each linked from where this machine has it.
tools="$work/tools"
mkdir -p "$tools"
for t in bash sh env cat cut sed awk grep sort head tail tr mkdir rm mv cp touch mktemp dirname \
         basename find tar gzip sha256sum dpkg; do
  ln -s "$(command -v "$t")" "$tools/$t"
done

# The stand-ins read what to do from FAKE_* variables and log every call to $FAKE_LOG.
fakes="$work/fakes"
mkdir -p "$fakes"
cat > "$fakes/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f=<format> <package>...: every package is installed unless FAKE_MISSING names it.
shift 2
for p in "$@"; do
  case " $FAKE_MISSING " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2 ;; *) echo "$p install ok installed" ;; esac
done
EOF
cat > "$fakes/id" <<'EOF'
#!/bin/sh
echo "${FAKE_UID:-0}"
EOF
cat > "$fakes/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >> "$FAKE_LOG"
for a in "$@"; do last=$a; done
case "$*" in
  *" source --download-only juce="*)
    v=${last#juce=}
    cp "$FAKE_POOL/$v"/* . ;;
esac
EOF
cat > "$fakes/apt-cache" <<'EOF'
#!/bin/sh
echo "apt-cache $*" >> "$FAKE_LOG"
for v in $FAKE_REVISIONS; do printf 'Package: juce\nVersion: %s\n\n' "$v"; done
EOF
cat > "$fakes/dpkg-source" <<'EOF'
#!/bin/sh
# dpkg-source -x <dsc> <folder>: the folder gets the .dsc's own text as its CMakeLists.txt.
echo "dpkg-source $*" >> "$FAKE_LOG"
mkdir -p "$3" && cp "$2" "$3/CMakeLists.txt"
EOF
cat > "$fakes/npm" <<'EOF'
#!/bin/sh
echo "npm $*" >> "$FAKE_LOG"
cp "$FAKE_POOL"/fonts/*.tgz .
EOF
chmod +x "$fakes"/*

# A pool of source files as the archive and the registry would serve them.
pool="$work/pool"
make_juce() {
  local revision=$1 upstream=${1%-*}
  mkdir -p "$pool/$revision"
  echo "juce $revision" > "$pool/$revision/juce_$revision.dsc"
  echo "upstream $upstream" > "$pool/$revision/juce_$upstream.orig.tar.xz"
  echo "debian $revision" > "$pool/$revision/juce_$revision.debian.tar.xz"
}
for r in 8.0.6+ds-2 8.0.6+ds-3 8.0.8+ds-1; do make_juce "$r"; done

mkdir -p "$pool/fonts"
for p in barlow barlow-condensed; do
  mkdir -p "$work/font/package"
  echo "font $p" > "$work/font/package/$p.ttf"
  echo "licence" > "$work/font/package/LICENSE_FONT"
  tar -czf "$pool/fonts/expo-google-fonts-$p-0.4.1.tgz" -C "$work/font" package
  rm -rf "$work/font"
done

# The recorded sums, made from the pool as the real ones were made from the real files.
recorded="$work/recorded.sha256"
(cd "$pool/8.0.6+ds-2" && sha256sum juce_8.0.6+ds-2.dsc juce_8.0.6+ds.orig.tar.xz juce_8.0.6+ds-2.debian.tar.xz) > "$recorded"
(cd "$pool/fonts" && sha256sum *.tgz) >> "$recorded"

# run_case <name>: a fresh tree, then the script with the stand-ins; sets out, log, tree, status.
run_case() {
  case_name=$1
  tree="$work/$case_name"
  mkdir -p "$tree/scripts"
  cp "$source_dir/scripts/bootstrap.sh" "$tree/scripts/"
  cp "$recorded" "$tree/scripts/third-party.sha256"
  log="$tree/calls.log"
  : > "$log"
  out=$(env -i PATH="$fakes:$tools" HOME="$tree" TMPDIR="$tree" FAKE_LOG="$log" FAKE_POOL="$pool" \
            FAKE_REVISIONS="${revisions-}" FAKE_MISSING="${missing-}" FAKE_UID="${uid:-0}" \
            bash "$tree/scripts/bootstrap.sh" 2>&1)
  status=$?
}

expect_success() {
  [ $status -eq 0 ] || fail "exited $status: $out"
  grep -q "bootstrap: ready" <<<"$out" || fail "no ready line: $out"
}

expect_juce() {
  [ "$(cat "$tree/.deps/juce-8.0.6/CMakeLists.txt" 2>/dev/null)" = "juce $1" ] || fail "JUCE tree is not from $1"
  [ "$(cat "$tree/.deps/juce-8.0.6/.debian-revision" 2>/dev/null)" = "$1" ] || fail "the revision taken is not recorded as $1"
}

# --- The pinned revision is in the index and matches its recorded sums.
revisions="8.0.6+ds-2 8.0.8+ds-1" missing="" run_case pinned
expect_success
expect_juce 8.0.6+ds-2
grep -q "no longer carries" <<<"$out" && fail "said the pinned revision was gone: $out"
grep -q "juce=8.0.6+ds-2" "$log" || fail "did not ask apt for the pinned revision"
[ -f "$tree/.deps/fonts/barlow.ttf" ] && [ -f "$tree/.deps/fonts/barlow-condensed.ttf" ] \
  && [ -f "$tree/.deps/fonts/OFL.txt" ] || fail "typefaces not unpacked"
[ $failures -eq 0 ] && passed=$((passed + 1))

# --- The pinned revision has left the index: the newest 8.0.x is taken, and said so; 8.1 and
#     7.x are not 8.0.x.
before=$failures
revisions="7.0.12+ds-1 8.0.6+ds-3 8.0.8+ds-1 8.1.0+ds-1" missing="" run_case moved-on
expect_success
expect_juce 8.0.8+ds-1
grep -q "no longer carries juce 8.0.6+ds-2; taking 8.0.8+ds-1" <<<"$out" || fail "did not say which revision it took: $out"
[ $failures -eq $before ] && passed=$((passed + 1))

# --- Neither the pinned revision nor any 8.0.x: a clear failure, nothing unpacked.
before=$failures
revisions="8.1.0+ds-1" missing="" run_case no-8.0
[ $status -ne 0 ] || fail "succeeded without a JUCE source"
grep -q "nor any other 8.0.x revision (it has: 8.1.0+ds-1)" <<<"$out" || fail "unclear failure: $out"
[ -e "$tree/.deps/juce-8.0.6" ] && fail "left a JUCE tree"
[ $failures -eq $before ] && passed=$((passed + 1))

# --- A pinned file that is not the recorded one: refused before unpacking, and removed.
before=$failures
cp -r "$pool/8.0.6+ds-2" "$work/pinned-good"
echo "changed" >> "$pool/8.0.6+ds-2/juce_8.0.6+ds.orig.tar.xz"
revisions="8.0.6+ds-2" missing="" run_case tampered-juce
[ $status -ne 0 ] || fail "accepted a changed source tarball"
grep -q "juce_8.0.6+ds.orig.tar.xz is not the file recorded" <<<"$out" || fail "did not name the file: $out"
[ -e "$tree/.deps/juce-8.0.6" ] && fail "unpacked a changed source"
[ -e "$tree/.deps/src/juce_8.0.6+ds.orig.tar.xz" ] && fail "kept the changed file"
grep -q dpkg-source "$log" && fail "ran dpkg-source on a changed source"
rm -rf "$pool/8.0.6+ds-2" && mv "$work/pinned-good" "$pool/8.0.6+ds-2"
[ $failures -eq $before ] && passed=$((passed + 1))

# --- A typeface tarball that is not the recorded one: refused, no typefaces installed.
before=$failures
cp "$pool/fonts/expo-google-fonts-barlow-condensed-0.4.1.tgz" "$work/condensed-good.tgz"
echo "changed" >> "$pool/fonts/expo-google-fonts-barlow-condensed-0.4.1.tgz"
revisions="8.0.6+ds-2" missing="" run_case tampered-fonts
[ $status -ne 0 ] || fail "accepted a changed typeface tarball"
grep -q "expo-google-fonts-barlow-condensed-0.4.1.tgz is not the file recorded" <<<"$out" || fail "did not name the file: $out"
[ -e "$tree/.deps/fonts/barlow.ttf" ] && fail "installed typefaces from a changed tarball"
mv "$work/condensed-good.tgz" "$pool/fonts/expo-google-fonts-barlow-condensed-0.4.1.tgz"
[ $failures -eq $before ] && passed=$((passed + 1))

# --- Packages missing on an account with neither root nor sudo: one sentence, apt untouched.
before=$failures
revisions="8.0.6+ds-2" missing="xvfb ccache" uid=1000 run_case no-root
[ $status -ne 0 ] || fail "succeeded with packages missing"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "said more than one line: $out"
grep -q 'neither root nor sudo.*"apt-get install xvfb ccache"' <<<"$out" || fail "did not say what to install: $out"
grep -q "command not found" <<<"$out" && fail "fell through to the shell's error: $out"
[ -s "$log" ] && fail "called apt or npm: $(cat "$log")"
[ $failures -eq $before ] && passed=$((passed + 1))

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
