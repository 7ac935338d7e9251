#!/usr/bin/env bash
# Prepares a Debian 12 machine for building and testing VUR2 Setup:
#   1. Debian packages (cross compiler, Wine, Xvfb, native libraries);
#   2. Debian source packages unpacked into the cache;
#   3. Crypto++, minizip (from zlib's contrib, with Debian's security fix) and
#      GoogleTest cross-built for Windows into the cache;
#   4. a Wine prefix of the project's own;
#   5. the test certificate that signs the demo build's setup.exe and UnzDll.dll.
# Everything lands in $VUR2_CACHE (default ~/.cache/vur2), outside the checkout.
# Each step leaves a stamp; a second run finds them and takes a moment.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/env.sh
source "$ROOT/scripts/env.sh"

JOBS=$(nproc)
SRC="$VUR2_CACHE/src"
MINGW="$VUR2_CACHE/mingw-i686"
mkdir -p "$VUR2_CACHE" "$SRC" "$MINGW"

say() { printf '[bootstrap] %s\n' "$*" >&2; }

# Bump a step's version to make every machine redo it.
stamp_ok() { [ -f "$VUR2_CACHE/stamps/$1" ] && [ "$(cat "$VUR2_CACHE/stamps/$1")" = "$2" ]; }
stamp_set() { mkdir -p "$VUR2_CACHE/stamps"; echo "$2" > "$VUR2_CACHE/stamps/$1"; }

# --- 1. Debian packages -------------------------------------------------------
# The shipped programs are 32-bit (i686): the product's filter libraries are,
# and a program loads only libraries of its own kind. Wine runs them through
# the i386 wine32 package beside wine64, in a 64-bit prefix, so the tests meet
# the same file-system and registry redirection as on 64-bit Windows.
PACKAGES=(
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  mingw-w64-i686-dev libz-mingw-w64-dev
  wine wine64 wine32:i386 fonts-wine fonts-dejavu-extra xvfb xauth imagemagick x11-apps
  libcrypto++-dev zlib1g-dev googletest libgtest-dev
  cmake ninja-build make g++ dpkg-dev patch zip unzip python3
  clang libclang-rt-14-dev clang-format
  osslsigncode openssl
)
SOURCES_FILE=/etc/apt/sources.list.d/vur2-src.sources

missing=()
dpkg --print-foreign-architectures | grep -qx i386 || missing+=(i386-architecture)
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ! -f "$SOURCES_FILE" ] || [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "bootstrap: needs root to install: ${missing[*]}" >&2
    exit 1
  fi
  if [ ! -f "$SOURCES_FILE" ]; then
    say "adding Debian source entries"
    cat > "$SOURCES_FILE" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  say "installing Debian packages: ${missing[*]:-none}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
fi

# --- 2. Debian source packages ------------------------------------------------
fetch_source() { # name -> unpacked folder printed
  local name=$1 dir
  dir=$(find "$SRC" -maxdepth 1 -type d -name "$2" | head -n1)
  if [ -z "$dir" ]; then
    say "fetching source package $name"
    (cd "$SRC" && apt-get source -qq --download-only "$name" >/dev/null 2>&1 ||
       { apt-get update -qq && apt-get source -qq --download-only "$name" >/dev/null; })
    local dsc
    dsc=$(ls "$SRC"/"${name}"_*.dsc | head -n1)
    (cd "$SRC" && dpkg-source --no-check -x "$dsc" >/dev/null)
    dir=$(find "$SRC" -maxdepth 1 -type d -name "$2" | head -n1)
  fi
  echo "$dir"
}

CRYPTOPP_SRC=$(fetch_source libcrypto++ 'libcrypto++-*')
ZLIB_SRC=$(fetch_source zlib 'zlib-*')
MINIZIP_SRC=$(fetch_source minizip 'minizip-*')

# --- 3a. Crypto++ for Windows --------------------------------------------------
if ! stamp_ok cryptopp-i686 1; then
  say "cross-building Crypto++ (about three minutes)"
  build="$VUR2_CACHE/build/cryptopp"
  rm -rf "$build" && mkdir -p "$build" && cp -a "$CRYPTOPP_SRC/." "$build/"
  make -C "$build" -j"$JOBS" static \
    CXX=i686-w64-mingw32-g++-posix AR=i686-w64-mingw32-ar RANLIB=i686-w64-mingw32-ranlib \
    CXXFLAGS="-DNDEBUG -O2" >"$build/make.log" 2>&1 || { tail -30 "$build/make.log"; exit 1; }
  mkdir -p "$MINGW/include/cryptopp" "$MINGW/lib"
  cp "$build"/*.h "$MINGW/include/cryptopp/"
  lib=$(ls "$build"/libcrypto*.a | head -n1)
  cp "$lib" "$MINGW/lib/libcryptopp.a"
  rm -rf "$build"
  stamp_set cryptopp-i686 1
fi

# --- 3b. minizip sources with traditional encryption enabled ----------------
# Debian's own libminizip is built without decryption, so both the Windows and
# the native builds compile these fixed sources themselves.
if ! stamp_ok minizip 1; then
  say "preparing minizip sources"
  out="$VUR2_CACHE/minizip"
  rm -rf "$out" && mkdir -p "$out"
  for f in unzip.c unzip.h zip.c zip.h ioapi.c ioapi.h iowin32.c iowin32.h crypt.h; do
    cp "$ZLIB_SRC/contrib/minizip/$f" "$out/"
  done
  patch_file="$MINIZIP_SRC/debian/patches/CVE-2023-45853.patch"
  (cd "$out" && sed -e 's#^\(---\|+++\) [^ \t]*/\([^/ \t]*\.[ch]\)#\1 \2#' "$patch_file" | patch -p0 -s --no-backup-if-mismatch)
  sed -i '/^[[:space:]]*#[[:space:]]*define NOUNCRYPT/d' "$out/unzip.c"
  if grep -q '^[[:space:]]*#[[:space:]]*define NOUNCRYPT' "$out/unzip.c"; then echo "bootstrap: NOUNCRYPT still set" >&2; exit 1; fi
  stamp_set minizip 1
fi

# --- 3c. GoogleTest for Windows ---------------------------------------------
if ! stamp_ok gtest-i686 1; then
  say "cross-building GoogleTest"
  build="$VUR2_CACHE/build/gtest"
  rm -rf "$build"
  cmake -S /usr/src/googletest -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$MINGW" -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$build" >/dev/null
  cmake --install "$build" >/dev/null
  rm -rf "$build"
  stamp_set gtest-i686 1
fi

# --- 4. Wine prefix -----------------------------------------------------------
if ! stamp_ok wineprefix 2; then
  say "creating the Wine prefix"
  rm -rf "$WINEPREFIX"
  (unset DISPLAY; wine64 wineboot -i >/dev/null 2>&1 || true)
  wineserver -w || true
  reg() { (unset DISPLAY; wine64 reg "$@" >/dev/null 2>&1); }
  reg add 'HKCU\Software\Wine\DllOverrides' /v mscoree /t REG_SZ /d '' /f
  reg add 'HKCU\Software\Wine\DllOverrides' /v mshtml /t REG_SZ /d '' /f
  reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f
  # A virtual desktop: windows get frames and message boxes do not wait for a
  # window manager that never comes.
  reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
  reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f
  wineserver -w || true
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || { echo "bootstrap: Wine prefix without 32-bit support" >&2; exit 1; }
  stamp_set wineprefix 2
fi

# Fonts of the prefix. Wine's own fonts (Tahoma, Marlett for the title-bar
# buttons) are found only inside the prefix. The windows ask for "MS Sans
# Serif", which Wine has only as a bitmap font without bold at most sizes:
# a condensed outline font of the same width stands in for it, so that the
# texts fit and bold labels show bold.
if ! stamp_ok winefonts 3; then
  say "installing fonts into the prefix"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  rm -f "$WINEPREFIX"/drive_c/windows/Fonts/sserif*.fon
  (unset DISPLAY; wine64 reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS Sans Serif' /t REG_SZ \
     /d 'DejaVu Sans Condensed' /f >/dev/null 2>&1)
  wineserver -w || true
  stamp_set winefonts 3
fi

# --- 5. Test signing certificate ------------------------------------------------
# The demo build signs setup.exe and UnzDll.dll with a certificate of this
# machine's own (product/sample-secrets.txt names it); a release names its
# own certificate and key in its secrets file. Made anew when it is about to
# expire. The key is readable by its owner only, and never leaves the cache.
SIGNING="$VUR2_CACHE/signing"
if ! stamp_ok test-signing 1 || [ ! -f "$SIGNING/test-key.pem" ] ||
   ! openssl x509 -checkend 2592000 -noout -in "$SIGNING/test-certificate.pem" >/dev/null 2>&1; then
  say "making the test signing certificate"
  mkdir -p "$SIGNING"
  chmod 700 "$SIGNING"
  rm -f "$SIGNING/test-key.pem" "$SIGNING/test-certificate.pem"
  (umask 077 && openssl req -x509 -newkey rsa:3072 -sha256 -days 1825 -nodes \
     -keyout "$SIGNING/test-key.pem" -out "$SIGNING/test-certificate.pem" \
     -subj "/O=Cantavia (test)/CN=VUR2 Setup test signing" \
     -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
     -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1)
  chmod 600 "$SIGNING/test-key.pem"
  chmod 644 "$SIGNING/test-certificate.pem"
  stamp_set test-signing 1
fi

say "ready: cache $VUR2_CACHE"
