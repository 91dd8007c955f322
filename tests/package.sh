#!/usr/bin/env bash
# Builds the tool as a user packages it (an optimised, static build without
# the tests, in its own folder: the sanitizer build of the tests is neither),
# makes the Debian package with cpack and checks what it holds.
# Usage: package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBYTEWARP_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/*.deb)
deb=${debs[0]}
((${#debs[@]} == 1)) && [[ -f $deb ]] || { echo "no single package in $build"; exit 1; }
dpkg-deb -c "$deb"

failed=0
fail() { echo "package: $*"; failed=1; }
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/bytewarp ./usr/share/man/man1/bytewarp.1 ./usr/share/bash-completion/completions/bytewarp \
            ./usr/share/zsh/vendor-completions/_bytewarp ./usr/share/doc/bytewarp/README.md \
            ./usr/share/doc/bytewarp/LICENSE; do
  grep -qxF "$path" <<<"$listing" || fail "$path is missing"
done
[[ $(dpkg-deb -f "$deb" Package) == bytewarp ]] || fail "wrong package name"
[[ -z $(dpkg-deb -f "$deb" Depends) ]] || fail "depends on $(dpkg-deb -f "$deb" Depends)"
[[ $(dpkg-deb -f "$deb" Recommends) == bash-completion ]] || fail "does not recommend bash-completion"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/bytewarp
# No dependencies is true only of a static binary; it must also be stripped.
[[ $(readelf -l "$binary") == *INTERP* ]] && fail "the binary is not static"
[[ $(readelf -S "$binary") == *.symtab* ]] && fail "the binary is not stripped"
"$binary" --version | grep -qx "bytewarp $(dpkg-deb -f "$deb" Version)" || fail "the binary's version differs"
cmp -s "$root/usr/share/doc/bytewarp/LICENSE" "$source_dir/LICENSE" || fail "LICENSE differs"
cmp -s "$root/usr/share/bash-completion/completions/bytewarp" "$source_dir/completion/bytewarp.bash" \
  || fail "the completion differs"
((failed == 0)) && echo "package: contents, dependencies and binary as expected"
exit "$failed"
