#!/usr/bin/env bash
# Makes a portable folder carry the libraries its programs need.
#   tools/bundle_libraries.sh FOLDER
# FOLDER holds the executables `tamsadle` and `tamsadle-cli`, and the tool's
# PDF module in FOLDER/lib. Copies the Qt plugins the program uses into
# FOLDER/plugins and every library that the executables, the module and the
# plugins need, libcurl, which the programs open when they send mail,
# libofx and libxml2 (with libofx's DTDs), opened when a statement is read,
# libarchive, opened for a backup,
# with what it needs, other than a desktop's base system, into FOLDER/lib; points each executable, library and plugin at FOLDER/lib by a
# run path relative to itself (patchelf); and writes FOLDER/qt.conf so that Qt
# finds its plugins there.
set -euo pipefail
folder=$(cd "${1:?usage: bundle_libraries.sh FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/base_libraries.sh
. "$here/base_libraries.sh"

executables=("$folder/tamsadle" "$folder/tamsadle-cli")
# A folder bundled before is bundled afresh; the program's own modules stay.
modules=$(mktemp -d)
trap 'rm -rf "$modules"' EXIT
if compgen -G "$folder/lib/libtamsadle_*.so" >/dev/null; then cp "$folder"/lib/libtamsadle_*.so "$modules/"; fi
rm -rf "$folder/plugins" "$folder/lib"
mkdir -p "$folder/lib"
if compgen -G "$modules/*.so" >/dev/null; then cp "$modules"/*.so "$folder/lib/"; fi
mapfile -t own < <(find "$folder/lib" -name 'libtamsadle_*.so' | sort)
if [ "${#own[@]}" -eq 0 ]; then
  echo "bundle_libraries: $folder/lib holds no libtamsadle_pdf.so (the tool's PDF module)" >&2
  exit 1
fi
# libcurl, opened by name when mail is sent: the one this system's loader finds.
curl=$(/sbin/ldconfig -p | awk '!seen && $1 == "libcurl.so.4" && /x86-64/ { print $NF; seen = 1 }')
if [ -z "$curl" ]; then
  echo "bundle_libraries: this system has no libcurl.so.4" >&2
  exit 1
fi
# libofx and libxml2, opened by name when an OFX or CAMT.053 statement is
# read, and libofx's document type definitions; libarchive, opened when a
# backup is written or read.
statement_libraries=()
for name in libofx.so.7 libxml2.so.2 libarchive.so.13; do
  found=$(/sbin/ldconfig -p | awk -v n="$name" '!seen && $1 == n && /x86-64/ { print $NF; seen = 1 }')
  if [ -z "$found" ]; then
    echo "bundle_libraries: this system has no $name" >&2
    exit 1
  fi
  statement_libraries+=("$found")
done
dtd=""
for d in /usr/share/libofx7/libofx/dtd /usr/share/libofx/dtd /usr/local/share/libofx/dtd; do
  if [ -f "$d/opensp.dcl" ]; then dtd=$d; break; fi
done
if [ -z "$dtd" ]; then
  echo "bundle_libraries: cannot find libofx's document type definitions" >&2
  exit 1
fi
rm -rf "$folder/share/libofx"
mkdir -p "$folder/share/libofx/dtd"
cp "$dtd"/* "$folder/share/libofx/dtd/"

# The plugins of the Qt the program is linked with: beside its libQt5Core.
qt_core=$(ldd "$folder/tamsadle" | awk '$1 ~ /^libQt5Core\.so/ { print $3 }')
qt_plugins="$(dirname "$(realpath "$qt_core")")/qt5/plugins"
if [ ! -d "$qt_plugins" ]; then
  qt_plugins=$(qtpaths --plugin-dir 2>/dev/null || true)
fi
if [ ! -d "$qt_plugins/platforms" ]; then
  echo "bundle_libraries: cannot find Qt's plugins (looked in '$qt_plugins')" >&2
  exit 1
fi

# The plugins: screens (a desktop's X server, and offscreen for the tool's
# PDFs), OpenGL on X, pictures, printing, and composed keys.
plugins=(
  platforms/libqxcb.so platforms/libqoffscreen.so platforms/libqminimal.so
  xcbglintegrations/libqxcb-glx-integration.so xcbglintegrations/libqxcb-egl-integration.so
  imageformats/libqgif.so imageformats/libqico.so imageformats/libqjpeg.so imageformats/libqsvg.so
  iconengines/libqsvgicon.so
  printsupport/libcupsprintersupport.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
)
copied=()
for p in "${plugins[@]}"; do
  [ -f "$qt_plugins/$p" ] || continue
  mkdir -p "$folder/plugins/$(dirname "$p")"
  cp "$qt_plugins/$p" "$folder/plugins/$p"
  copied+=("$folder/plugins/$p")
done

# Every library the executables and plugins load, as the system resolves
# them now, less the base system's.
declare -A wanted=()
wanted["libcurl.so.4"]="$curl"
for f in "${statement_libraries[@]}"; do wanted["$(basename "$f")"]="$f"; done
for f in "${executables[@]}" "${own[@]}" "$curl" "${statement_libraries[@]}" "${copied[@]}"; do
  while read -r name path; do
    if [ "$path" = "not" ]; then
      echo "bundle_libraries: $f needs $name, which this system lacks" >&2
      exit 1
    fi
    is_base_library "$name" || wanted["$name"]="$path"
  done < <(ldd "$f" | awk '$2 == "=>" && $3 != "" { print $1, $3 }')
done
for name in "${!wanted[@]}"; do
  cp -L "${wanted[$name]}" "$folder/lib/$name"
  chmod 644 "$folder/lib/$name"
done

# Run paths relative to each file's own place, as DT_RPATH rather than
# DT_RUNPATH: the loader then searches them also for what the base system's
# libraries need in turn (fontconfig's expat), so that every library the
# folder carries is taken from it.
set_path() { patchelf --force-rpath --set-rpath "$1" "$2"; }
for f in "${executables[@]}"; do set_path '$ORIGIN/lib' "$f"; done
for f in "$folder"/lib/*.so*; do set_path '$ORIGIN' "$f"; done
for f in "${copied[@]}"; do set_path '$ORIGIN/../../lib' "$f"; done

cat >"$folder/qt.conf" <<'EOF'
[Paths]
Prefix = .
Plugins = plugins
Libraries = lib
EOF
echo "bundle_libraries: ${#wanted[@]} libraries and ${#copied[@]} plugins in $folder"
