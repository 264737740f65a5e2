#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build, the tests and the benchmarks need; only the
# missing ones, through sudo when not root. With --library only what the library and the
# drawing program need.
#
#   scripts/deps.sh [--library]
set -euo pipefail
library=(
  build-essential cmake pkg-config                    # the build
  libsdl2-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core # the library
  libpng-dev                                          # the grading runner's pictures
  libx11-dev libxi-dev libxext-dev                    # beneath SDL: lost display, input floods, MIT-SHM
)
development=(
  doxygen python3                                     # the handbook and its check
  dpkg-dev file                                       # the Debian package (CPack)
  libgtest-dev libbenchmark-dev                       # tests and benchmarks
  xvfb xdotool imagemagick x11-utils libx11-dev libxtst-dev # the real window, real X input
  openbox                                             # a real window manager for the tests
  mutter                                              # GNOME's, compositing, for the tests
  kwin-x11                                            # KDE's on X, compositing, for the tests
  weston                                              # a Wayland session without X, headless
  x11-xkb-utils                                       # setxkbmap: the German layout on Xvfb
  libcairo2-dev libsdl2-gfx-dev libsdl2-ttf-dev python3-tk # the benchmarks' peers
  clang                                               # sanitizers and fuzzing
  libc++-dev libc++abi-dev                            # a pupil's clang++ -stdlib=libc++
  locales                                             # the German decimal comma
  gcc-12-locales                                      # the compiler's messages in German
  chromium                                            # the class gallery, opened headless
  firefox-esr webkit2gtk-driver                       # the pages in Firefox, in Safari's engine
  util-linux                                          # unshare: the runner without namespaces
  g++-mingw-w64-x86-64-posix wine wine64 googletest   # the Windows build; GDI's pixels
  g++-mingw-w64-x86-64-win32 lld                      # a pupil's other MinGW; MSVC's linking
  emscripten node-acorn nodejs                        # the pen's arithmetic on WebAssembly; pages
  g++-aarch64-linux-gnu qemu-user-static              # ... and on AArch64
  openbox                                             # a window manager for the tests
)
packages=("${library[@]}")
[ "${1:-}" = "--library" ] || packages+=("${development[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
[ "${1:-}" = "--library" ] && exit 0
# libFuzzer's run-time is named after clang's version on some releases.
major=$(clang --version 2>/dev/null | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
if [ -n "$major" ] && ! dpkg-query -W -f='${Status}' "libclang-rt-$major-dev" 2>/dev/null |
  grep -q "install ok installed"; then
  rt=("libclang-rt-$major-dev")
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${rt[@]}" >/dev/null 2>&1 || { "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${rt[@]}" >/dev/null; }
fi
# FreeType's source, which the build compiles for the web (cmake/web.cmake): Debian's own
# version, so that a page draws the same glyphs as Linux. Its source packages need a deb-src line.
if [ ! -f /usr/local/src/freetype/include/freetype/freetype.h ]; then
  if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' 'Types: deb-src' \
      'URIs: http://deb.debian.org/debian-security' 'Suites: bookworm-security' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/kritzelbau-src.sources >/dev/null
  fi
  "${sudo[@]}" apt-get update -qq
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq freetype >/dev/null 2>&1) &&
    "${sudo[@]}" mkdir -p /usr/local/src &&
    "${sudo[@]}" cp -a "$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'freetype-*' | head -n 1)" \
      /usr/local/src/freetype ||
    echo "no FreeType source: the web flavour (kritzelbau-web) and its tests are left out"
  rm -rf "$work"
fi
# A test writes numbers under a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  "${sudo[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "no de_DE.UTF-8 locale: that test skips"
fi
