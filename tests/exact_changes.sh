#!/usr/bin/env bash
# The tool changes nothing but what it was asked to change: tried as other
# users, against folder access lists, groups, immutable files, full disks,
# file-size limits, pseudo-files, redirections and a real race with another
# user. Cases that need what this machine cannot give (a user, a mount) are
# skipped with the reason.
# Usage: exact_changes.sh BINARY
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d /tmp/bytewarp-exact-XXXXXX)
chmod 755 "$work"
user=bwx$$ group=bwg$$
passed=0 failed=0 skipped=0 have_user=0 mounts=()
protected=$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)

cleanup() {
  [[ -n $protected ]] && echo "$protected" > /proc/sys/fs/protected_symlinks 2>/dev/null
  for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null; done
  chattr -R -i "$work" 2>/dev/null
  rm -rf "$work"
  # The user's own group goes with it; both are removed whatever was made.
  pkill -KILL -u "$user" 2>/dev/null
  userdel "$user" 2>/dev/null; groupdel "$user" 2>/dev/null; groupdel "$group" 2>/dev/null
}
trap cleanup EXIT

expect() {  # NAME EXPECTED ACTUAL
  if [[ $2 == "$3" ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n--- expected\n%s\n--- got\n%s\n---\n' "$1" "$2" "$3"
  fi
}
skip() { skipped=$((skipped + 1)); echo "skipped: $1: $2"; }
fresh() { local d; d=$(mktemp -d "$work/case-XXXXXX"); chmod 755 "$d"; echo "$d"; }
# What a command prints on both streams, then its exit code.
said() { "$@" 2>&1; echo "exit $?"; }
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups -- "$@"; }
hidden() { find "$1" \( -name '.bytewarp-*' -o -name '.*.bytewarp' \) | wc -l; }
mode_of() { stat -c '%a %U:%G' "$1"; }

# A user with a group of its own, and a group it is not in.
groupadd "$group" 2>/dev/null && useradd -M -U -s /usr/sbin/nologin "$user" 2>/dev/null && have_user=1

# --- /w needs an input the user may change, checked before any work -------
if ((have_user)); then
  d=$(fresh); chown "$user" "$d"
  printf 'ABC' > "$d/ro"; chown "$user:$user" "$d/ro"; chmod 444 "$d/ro"
  expect "user's read-only file" $'Error Opening Input File\nro: Permission denied\nexit 0' \
    "$(cd "$d" && as_user "$bin" ro /w /m 2>&1; echo "exit $?")"
  expect "user's read-only file kept" "ABC 444 $user:$user" "$(cat "$d/ro") $(mode_of "$d/ro")"
  expect "a read-only file is still edited into NAME.new" "exit 1" "$(cd "$d" && as_user "$bin" ro /m >/dev/null 2>&1; echo "exit $?")"
  printf 'ABC' > "$d/roots"; chmod 644 "$d/roots"
  expect "root's file in the user's folder" $'Error Opening Input File\nroots: Permission denied\nexit 0' \
    "$(cd "$d" && as_user "$bin" roots /w /m 2>&1; echo "exit $?")"
  expect "root's file keeps its owner" "ABC 644 root:root" "$(cat "$d/roots") $(mode_of "$d/roots")"
else
  skip "read-only files of a user" "no user could be added"
fi
d=$(fresh); printf 'ABAB' > "$d/f"; printf 'old' > "$d/f_index.txt"
if chattr +i "$d/f" 2>/dev/null; then
  expect "immutable file" $'Error Opening Input File\nf: Operation not permitted\nexit 0' "$(cd "$d" && said "$bin" f /w /a A B)"
  expect "immutable file: the index stays" "ABAB old" "$(cat "$d/f") $(cat "$d/f_index.txt")"
  chattr -i "$d/f"
else
  skip "immutable file" "chattr +i refused on this file system"
fi

# --- names are followed as the kernel follows them ----------------------------
if ((have_user)) && [[ -n $protected ]] && echo 1 > /proc/sys/fs/protected_symlinks 2>/dev/null; then
  d=$(fresh); chmod 1777 "$d"; printf 'root only' > "$d/secret"; chmod 600 "$d/secret"
  as_user ln -s "$d/secret" "$d/link"
  for w in "/w" ""; do
    expect "another user's link in a sticky folder ${w:-without /w}" $'Error Opening Input File\n'"$d/link: Permission denied"$'\nexit 0' \
      "$(said "$bin" "$d/link" $w /m)"
  done
  expect "the root-only file it leads to is kept" "root only 600 root:root" "$(cat "$d/secret") $(mode_of "$d/secret")"
  echo "$protected" > /proc/sys/fs/protected_symlinks
else
  skip "protected links" "no user, or fs.protected_symlinks cannot be set here"
fi

# --- names that cannot be replaced: nothing of the set is -------------------
d=$(fresh); printf 'ABAB' > "$d/f"; printf 'old' > "$d/f~"; printf 'old' > "$d/f_index.txt"
for n in 1 2 3; do printf 'old %s' $n > "$d/f.00$n"; done
if chattr +i "$d/f~" "$d/f.003" "$d/f_index.txt" 2>/dev/null; then
  expect "a backup name that cannot be replaced" $'Error Renaming Output File\nf~: Operation not permitted\nexit 0' \
    "$(cd "$d" && said "$bin" --backup f /w /m)"
  expect "a split whose third name cannot be replaced" $'Error Renaming Output File\nf.003: Operation not permitted\nexit 0' \
    "$(cd "$d" && said "$bin" f /j 1)"
  expect "an index name that cannot be replaced" $'Error Renaming Output File\nf_index.txt: Operation not permitted\nexit 0' \
    "$(cd "$d" && said "$bin" f /a A)"
  chattr -i "$d/f~" "$d/f.003" "$d/f_index.txt"
  expect "every name as it was" "f f.001 f.002 f.003 f_index.txt f~ ABAB old 1 old 2 old 3 old old 0" \
    "$(cd "$d" && echo $(ls) "$(cat f)" "$(cat f.001)" "$(cat f.002)" "$(cat f.003)" "$(cat f_index.txt)" "$(cat f~)" "$(hidden "$d")")"
else
  skip "names that cannot be replaced" "chattr +i refused on this file system"
fi

# --- access rules travel exactly --------------------------------------------
if ((have_user)) && command -v setfacl >/dev/null; then
  d=$(fresh); mkdir "$d/proj"; printf 'pay' > "$d/proj/pay"; chmod 640 "$d/proj/pay"
  if setfacl -d -m "u:$user:rwx" "$d/proj" 2>/dev/null; then
    { "$bin" "$d/proj/pay" /m; "$bin" "$d/proj/pay" /a p q; "$bin" "$d/proj/pay" /j 1; } >/dev/null
    for f in pay.new pay_index.txt pay.002; do
      expect "no access list from the folder: $f" "" "$(getfacl -cp "$d/proj/$f" 2>/dev/null | grep "^user:$user")"
    done
    "$bin" "$d/proj/pay" /w /m >/dev/null
    expect "no access list from the folder: /w" "" "$(getfacl -cp "$d/proj/pay" 2>/dev/null | grep "^user:$user")"
    expect "no access list from the folder: /w keeps the mode" "640" "$(stat -c %a "$d/proj/pay")"
  else
    skip "folder's default access list" "setfacl -d refused here"
  fi
else
  skip "folder's default access list" "no user, or no setfacl"
fi

if ((have_user)); then
  d=$(fresh); chown "$user" "$d"
  printf 'ABAB' > "$d/s"; chown "$user:$group" "$d/s"; chmod 640 "$d/s"
  (cd "$d" && { as_user "$bin" s /m; as_user "$bin" s /a A; as_user "$bin" s /j 2; } >/dev/null)
  for f in s.new s_index.txt s.001; do
    expect "a group the user may not give gets no rights: $f" "600 $user:$user" "$(mode_of "$d/$f")"
  done
  expect "/w that would change the group" $'Error Opening Input File\ns: Operation not permitted\nexit 0' \
    "$(cd "$d" && as_user "$bin" s /w /m 2>&1; echo "exit $?")"
  expect "/w that would change the group: file kept" "ABAB 640 $user:$group" "$(cat "$d/s") $(mode_of "$d/s")"
  rm -f "$d"/s.*  "$d/s_index.txt"
  "$bin" "$d/s" /m >/dev/null
  expect "root's outputs keep the input's group" "640 root:$group" "$(mode_of "$d/s.new")"
else
  skip "groups" "no user could be added"
fi

# --- a failed or refused run commits nothing ---------------------------------
d=$(fresh); printf 'XAB' > "$d/f"; printf 'old' > "$d/f_index.txt"
"$bin" "$d/f" /a x y 0 >/dev/null 2>&1
expect "a refused /a keeps the earlier index" "old" "$(cat "$d/f_index.txt")"

d=$(fresh); mkfifo "$d/p"; printf 'old' > "$d/p.001"
"$bin" "$d/p" /j 2 >/dev/null 2>&1 &
pid=$!
exec 3>"$d/p"; printf '0123456789' >&3; sleep 0.3
kill -TERM "$pid"; wait "$pid" 2>/dev/null; exec 3>&-
expect "a killed split leaves the chunks as they were" "p p.001 old 0" \
  "$(cd "$d" && echo $(ls) "$(cat p.001)" "$(hidden "$d")")"

d=$(fresh); head -c $((24 << 20)) /dev/urandom > "$d/f"
"$bin" "$d/f" /j 3M >/dev/null & a=$!
"$bin" "$d/f" /j 4M >/dev/null & b=$!
wait "$a" "$b"
expect "two splits at once: one whole set" "1" "$(stat -c %s "$d"/f.00[1-6] | sort -u | wc -l)"

if mount -t tmpfs -o size=64k tmpfs "$(fresh)" 2>/dev/null; then
  small=$(mount | awk -v w="$work" '$3 ~ w { print $3 }' | tail -1); mounts+=("$small")
  head -c 40000 /dev/urandom > "$small/d"; printf 'old' > "$small/d.001"
  expect "a split on a full disk" $'I/O Error\n'"$small/d: No space left on device"$'\nexit 0' "$(said "$bin" "$small/d" /j 10000)"
  expect "a split on a full disk: chunks as they were" "d d.001 old" "$(cd "$small" && echo $(ls) "$(cat d.001)")"
  rm -f "$small"/*
  ln -s /dev/zero "$small/z"
  expect "endless input on a full disk" $'I/O Error\n'"$small/z: No space left on device"$'\nexit 0' \
    "$(timeout 20 "$bin" "$small/z" /m 2>&1; echo "exit $?")"
else
  skip "full disk" "cannot mount a tmpfs here"
fi

# --- filters behave like filters ---------------------------------------------
d=$(fresh); printf 'ABC' > "$d/f"
expect "standard output appends to the input" $'Error Opening Output File\n-: File exists\nexit 0 ABC' \
  "$(bash -c '"$0" - /m < "$1" >> "$1"' "$bin" "$d/f" 2>&1; echo "exit $? $(cat "$d/f")")"
expect "standard output is the input" $'Error Opening Output File\n-: File exists\nexit 0 ABC' \
  "$(bash -c '"$0" - /m < "$1" 1<> "$1"' "$bin" "$d/f" 2>&1; echo "exit $? $(cat "$d/f")")"
expect "closed standard output" $'Error Opening Output File\n-: Bad file descriptor\nexit 0' \
  "$(bash -c '"$0" - /m < "$1" >&-' "$bin" "$d/f" 2>&1; echo "exit $?")"
expect "a redirected file that tells length 0" "$(cat /proc/version)" \
  "$("$bin" - /p -1 < /proc/version 2>/dev/null | "$bin" - /p -1 2>/dev/null)"
printf 'ABC' > "$d/in"
expect "a redirected file is consumed" "AB" "$( ("$bin" - /c 0 1; "$bin" - /c 0 1) < "$d/in" 2>/dev/null)"
expect "a crop does not hold back its output" "0123456789" \
  "$({ printf 0123456789abc; sleep 3; } | "$bin" - /c 0 10 2>/dev/null | timeout 1.5 head -c 10)"
for sw in "/m" "/a y Y" "/o -3 X"; do
  expect "a failed write ends the run: $sw" $'I/O Error\n-: No space left on device\nexit 0' \
    "$(yes | timeout 20 "$bin" - $sw 2>&1 >/dev/full; echo "exit $?")"
done
expect "a file-size limit" $'I/O Error\nbig: File too large\nexit 0 big' \
  "$(cd "$d" && head -c 300000 /dev/zero > big && bash -c "ulimit -f 100; \"$bin\" big /m" 2>&1; echo "exit $? $(ls "$d" | grep big)")"

# --- sizes ---------------------------------------------------------------------
d=$(fresh); : > "$d/e"
expect "remove from an empty file" $'e\n0 bytes removed...\nFile size changed from 0 to 0.' "$(cd "$d" && "$bin" e /r 0 5)"
expect "crop of an empty file" $'e\n0 bytes cropped...\nFile size changed from 0 to 0.' "$(cd "$d" && "$bin" e /c 2 3)"
sysfile=/sys/devices/system/cpu/online
if [[ -r $sysfile && $(stat -c %s $sysfile) -gt $(wc -c < $sysfile) ]]; then
  ln -s $sysfile "$d/online"
  expect "a pseudo-file by name" "exit 1 $(wc -c < $sysfile)" "$(cd "$d" && "$bin" online /m >/dev/null 2>&1; echo "exit $? $(wc -c < online.new)")"
  expect "a pseudo-file on standard input" "$(cat $sysfile)" "$("$bin" - /m < $sysfile 2>/dev/null | "$bin" - /m 2>/dev/null)"
else
  skip "pseudo-file" "no /sys file that tells more than it holds"
fi

# --- errors come first -------------------------------------------------------
d=$(fresh)
n252=$(printf 'a%.0s' {1..252}); n246=${n252:0:246}
printf 'AB' > "$d/$n252"; printf 'AB' > "$d/$n246"
expect "an output name that is too long" $'Error Opening Output File\n'"$n252.new: File name too long"$'\nexit 0' "$(cd "$d" && said "$bin" "$n252" /m)"
expect "an index name that is too long" $'Error Opening Index File\n'"${n246}_index.txt: File name too long"$'\nexit 0' "$(cd "$d" && said "$bin" "$n246" /a A)"
expect "a chunk name that is too long" $'Error Opening Output File\n'"$n252.001: File name too long"$'\nexit 0' "$(cd "$d" && said "$bin" "$n252" /j 1)"
expect "nothing was made" "2 0" "$(ls "$d" | wc -l) $(hidden "$d")"

# --- a real race: another user flips a name between links --------------------
if ((have_user)); then
  d=$(fresh); mkdir -m 700 "$d/root"; printf 'root secret' > "$d/root/secret"; chmod 600 "$d/root/secret"
  mkdir "$d/ad"; chown "$user" "$d/ad"
  printf 'user data' > "$d/ad/own"; chown "$user" "$d/ad/own"; ln "$d/ad/own" "$d/ad/notes"
  setpriv --reuid="$user" --regid="$user" --init-groups -- bash -c "cd '$d/ad'; end=\$((SECONDS + 8)); while ((SECONDS < end)); do
      ln -f own l && mv -f l notes; ln -sf '$d/root/secret' s && mv -fT s notes; done" 2>/dev/null &
  flipper=$!
  harmed=0
  for i in $(seq 150); do
    "$bin" "$d/ad/notes" /w /m >/dev/null 2>&1
    case "$(cat "$d/root/secret" | od -An -c | tr -d ' \n')" in
      *u*s*e*r*|*212*214*232*215*) harmed=1 ;;
    esac
    [[ $(mode_of "$d/root/secret") == "600 root:root" ]] || harmed=1
  done
  kill "$flipper" 2>/dev/null; wait "$flipper" 2>/dev/null
  expect "a root-only file never takes a user's content or owner" "0" "$harmed"
else
  skip "race with another user" "no user could be added"
fi

echo "exact changes: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
