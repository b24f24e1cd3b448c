#!/usr/bin/env bash
# Checks that a portable folder runs on what it carries.
#   tools/check_portable.sh FOLDER
# 1. ldd: every library of both executables, of the tool's PDF module, of
#    libcurl and of the bundled Qt plugins is found, and inside FOLDER unless
#    it belongs to the base system.
# 2. The program, started from another working directory on the offscreen
#    platform with LD_DEBUG=libs, stays up, and loads every library it finds
#    in FOLDER/lib from there, and no library outside the base system from
#    anywhere else; so does the tool when it makes a PDF of an invoice of the
#    sample books and when it tries to send mail.
set -euo pipefail
folder=$(cd "${1:?usage: check_portable.sh FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tools/base_libraries.sh
. "$here/base_libraries.sh"
failed=0
fail() {
  echo "check_portable: $*" >&2
  failed=1
}

mapfile -t files < <(printf '%s\n' "$folder/tamsadle" "$folder/tamsadle-cli" "$folder/lib/libcurl.so.4" \
  "$folder/lib/libofx.so.7" "$folder/lib/libxml2.so.2" "$folder/lib/libarchive.so.13"
  find "$folder/lib" -name 'libtamsadle_*.so' | sort
  find "$folder/plugins" -name '*.so' | sort)
for f in "${files[@]}"; do
  while read -r name arrow path _; do
    [ "$arrow" = "=>" ] || continue
    if [ "$path" = "not" ]; then
      fail "${f#"$folder"/} needs $name, which is not found"
    elif ! is_base_library "$name" && [[ "$(realpath -m "$path")" != "$folder"/* ]]; then
      fail "${f#"$folder"/} takes $name from $path, outside the folder"
    fi
  done < <(ldd "$f")
done
[ -f "$folder/qt.conf" ] || fail "qt.conf is missing"
[ -f "$folder/share/libofx/dtd/opensp.dcl" ] || fail "share/libofx/dtd, libofx's document type definitions, is missing"
[ -f "$folder/lib/libtamsadle_pdf.so" ] || fail "lib/libtamsadle_pdf.so, the tool's PDF module, is missing"

# Started as a user would, from elsewhere, in a home of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/elsewhere" "$work/home"
run() {
  (cd "$work/elsewhere" && env -u QT_PLUGIN_PATH -u LD_LIBRARY_PATH HOME="$work/home" XDG_DATA_HOME="$work/xdg" \
    APPDATA="$work/appdata" QT_QPA_PLATFORM=offscreen "$@")
}
# The libraries a run loaded (LD_DEBUG=libs into $work/ld.*): those the
# folder carries from it, no others from outside the base system.
check_loaded() {
  local what=$1 path name loaded
  loaded=$(cat "$work"/ld.* | sed -n 's/.*calling init: \(.*\)$/\1/p' | sort -u)
  rm -f "$work"/ld.*
  [ -n "$loaded" ] || fail "$what: LD_DEBUG=libs showed no library loaded"
  while read -r path; do
    [ -n "$path" ] || continue
    path=$(realpath -m "$path")
    name=$(basename "$path")
    if [ -f "$folder/lib/$name" ] && [ "$path" != "$folder/lib/$name" ]; then
      fail "$what: $name was loaded from $path, not from the folder"
    elif ! is_base_library "$name" && [[ "$path" != "$folder"/* ]]; then
      fail "$what: $name was loaded from $path, outside the folder"
    fi
  done <<<"$loaded"
  LOADED=$loaded
}

status=0
run env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" timeout 5 "$folder/tamsadle" >"$work/out" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  fail "the program ended with status $status instead of staying up:"
  cat "$work/out" >&2
fi
check_loaded "the program"
grep -q "$folder/plugins/platforms/libqoffscreen.so" <<<"$LOADED" || fail "Qt did not load its platform plugin from the folder"

run "$folder/tamsadle-cli" --format json paths >"$work/paths" 2>&1 || fail "the tool did not answer: $(cat "$work/paths")"

# The tool's PDF and mail, on a copy of the sample books the folder ships.
books="$work/books.db"
if [ -f "$folder/bundle/bookkeeping_demo_default.db" ]; then
  cp "$folder/bundle/bookkeeping_demo_default.db" "$books"
  tool() { run "$folder/tamsadle-cli" --db "$books" "$@"; }
  invoice=$(tool --format json doc invoice list | sed -n 's/.*"number": *"\([^"]*\)".*/\1/p' | awk 'NR == 1')
  if [ -z "$invoice" ]; then
    fail "the sample books have no invoice to make a PDF of"
  elif ! run env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$folder/tamsadle-cli" --db "$books" doc invoice pdf "$invoice" \
    --out "$work/invoice.pdf" >"$work/out" 2>&1 || [ "$(head -c 5 "$work/invoice.pdf")" != "%PDF-" ]; then
    fail "the tool made no PDF of invoice $invoice: $(cat "$work/out")"
  else
    check_loaded "the tool's PDF"
    grep -q "$folder/lib/libtamsadle_pdf.so" <<<"$LOADED" || fail "the tool did not load its PDF module from the folder"
  fi
  # Nothing listens on port 9 of this machine: the attempt ends at the connection.
  tool email set --server 127.0.0.1 --port 9 --no-tls --from-email books@example.com >/dev/null
  run env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$folder/tamsadle-cli" --db "$books" email test \
    --to someone@example.com >"$work/out" 2>&1 || true
  check_loaded "the tool's mail"
  grep -q "$folder/lib/libcurl.so.4" <<<"$LOADED" || fail "the tool did not load libcurl from the folder: $(cat "$work/out")"
fi

if [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "check_portable: $folder runs on what it carries ($(ls "$folder/lib" | wc -l) libraries)"
