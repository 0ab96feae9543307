#!/usr/bin/env bash
# The release as CI proves it, on the commit checked out here:
#
# 1. makes a throw-away certificate authority, a code-signing and a
#    time-stamping certificate (openssl; they live in a scratch folder), and
#    starts a time-stamp server on 127.0.0.1 with the latter
#    (scripts/release/local-tsa.py);
# 2. clones the commit and runs scripts/release.sh in the clone, signing with
#    the throw-away certificate, time-stamped, and verifying each signature;
# 3. tests the packages where a user puts them (scripts/release/package-test.sh:
#    Wine for the zip, a scratch root for the .deb, the end-to-end driver for
#    updater.exe, the signatures and a tampered copy);
# 4. clones the commit again into another folder and builds it again, later,
#    under another time zone, locale and umask, and compares the two dist/
#    folders byte for byte, signed programs with their signatures removed
#    (tools/compare_releases.py).
# Needs the windows preset's build (for the end-to-end driver). Ends with
# "N passed, N failed".
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$root/build/release-ci"
rm -rf "$work"
mkdir -p "$work/keys"
commit="$(git -C "$root" rev-parse HEAD)"
passed=0
failed=0
verdict() {
  if [ "$1" = 0 ]; then echo "ok $2"; passed=$((passed + 1)); else echo "FAILED $2"; failed=$((failed + 1)); fi
}
seconds() { date +%s; }

# 1. Throw-away keys: a root and a code-signing certificate that it issued.
keys="$work/keys"
(
  cd "$keys" || exit 1
  openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Mirelune CI throw-away root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" &&
    openssl req -newkey rsa:3072 -nodes -keyout sign.key -out sign.csr -subj "/CN=Mirelune CI throw-away publisher" &&
    printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >sign.ext &&
    openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile sign.ext -out sign.pem &&
    cat sign.pem ca.pem >chain.pem &&
    openssl req -newkey rsa:3072 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=Mirelune CI throw-away time stamps" &&
    printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext &&
    openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tsa.ext -out tsa.pem
) >"$work/keys.log" 2>&1
verdict $? "throw-away certificates"

# A time-stamp server of its own on 127.0.0.1, answering with the throw-away
# time-stamping certificate; ended when this script ends.
python3 "$root/scripts/release/local-tsa.py" "$keys" "$keys/tsa-port" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
  [ -s "$keys/tsa-port" ] && break
  sleep 0.1
done
timestamp="http://127.0.0.1:$(cat "$keys/tsa-port" 2>/dev/null)"

# clone_and_release NAME: a fresh clone of the commit in its own folder, released.
clone_and_release() {
  local name="$1"
  local clone="$work/$name/mirelune-updater"
  shift
  git clone -q --no-checkout "$root" "$clone" && git -C "$clone" checkout -q --detach "$commit" || return 1
  "$clone/scripts/release.sh" --sign "$keys/chain.pem" "$keys/sign.key" --ca-file "$keys/ca.pem" \
    --timestamp "$timestamp" --out "$work/$name/dist"
}

# 2. The release, signed.
start=$(seconds)
clone_and_release first >"$work/first.log" 2>&1
status=$?
tail -n 25 "$work/first.log"
verdict $status "release (signed, $(($(seconds) - start)) s)"

# 3. The packages where a user puts them.
if [ "$status" = 0 ]; then
  start=$(seconds)
  "$root/scripts/release/package-test.sh" "$work/first/dist" "$keys/ca.pem"
  verdict $? "package tests ($(($(seconds) - start)) s)"
fi

# 4. The same commit again, elsewhere and otherwise, and the two compared.
start=$(seconds)
(umask 077 && TZ=Asia/Tokyo LANG=ja_JP.UTF-8 clone_and_release second-build-elsewhere) >"$work/second.log" 2>&1
status=$?
[ "$status" = 0 ] || tail -n 25 "$work/second.log"
if [ "$status" = 0 ]; then
  python3 "$root/tools/compare_releases.py" "$work/first/dist" "$work/second-build-elsewhere/dist"
  status=$?
fi
verdict $status "reproducible ($(($(seconds) - start)) s)"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
