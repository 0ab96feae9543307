#!/usr/bin/env bash
# Signs Windows programs in place with Authenticode (osslsigncode) and
# verifies each signature before it counts as signed:
#
#   sign.sh PROGRAM.exe...
#
# From the environment (scripts/release.sh sets them from its options):
#   MIRELUNE_SIGN_CERT            the certificate, with its chain (PEM or DER)
#   MIRELUNE_SIGN_KEY             its private key
#   MIRELUNE_SIGN_PASSWORD_FILE   a file holding the key's passphrase (optional)
#   MIRELUNE_TIMESTAMP_URL        an RFC 3161 time-stamp server (optional)
#   MIRELUNE_SIGN_CA              root certificates to verify against
#                                 (optional; default: the system's)
#   MIRELUNE_TSA_CA               root certificates of the time-stamp server
#                                 (optional; default: the same as above)
# The key never leaves the file it is read from; a failed signature or
# verification leaves the program as it was and ends with status 1.
set -euo pipefail

: "${MIRELUNE_SIGN_CERT:?the certificate (MIRELUNE_SIGN_CERT)}"
: "${MIRELUNE_SIGN_KEY:?the key (MIRELUNE_SIGN_KEY)}"
sign=(osslsigncode sign -certs "$MIRELUNE_SIGN_CERT" -key "$MIRELUNE_SIGN_KEY" -h sha256
      -n "Mirelune updater")
if [ -n "${MIRELUNE_SIGN_PASSWORD_FILE:-}" ]; then
  sign+=(-readpass "$MIRELUNE_SIGN_PASSWORD_FILE")
fi
if [ -n "${MIRELUNE_TIMESTAMP_URL:-}" ]; then
  sign+=(-ts "$MIRELUNE_TIMESTAMP_URL")
fi
verify=(osslsigncode verify)
if [ -n "${MIRELUNE_SIGN_CA:-}" ]; then
  verify+=(-CAfile "$MIRELUNE_SIGN_CA")
fi
tsa_ca="${MIRELUNE_TSA_CA:-${MIRELUNE_SIGN_CA:-}}"
if [ -n "${MIRELUNE_TIMESTAMP_URL:-}" ] && [ -n "$tsa_ca" ]; then
  verify+=(-TSA-CAfile "$tsa_ca")
fi

for program in "$@"; do
  signed="$program.signed"
  rm -f "$signed"
  if ! "${sign[@]}" -in "$program" -out "$signed" >"$program.sign.log" 2>&1; then
    cat "$program.sign.log" >&2
    rm -f "$signed"
    echo "sign: signing $program failed" >&2
    exit 1
  fi
  if ! "${verify[@]}" -in "$signed" >"$program.verify.log" 2>&1; then
    cat "$program.verify.log" >&2
    rm -f "$signed"
    echo "sign: the signature of $program does not verify" >&2
    exit 1
  fi
  if [ -n "${MIRELUNE_TIMESTAMP_URL:-}" ] && ! grep -q "Timestamp Server Signature verification: ok" "$program.verify.log"; then
    cat "$program.verify.log" >&2
    rm -f "$signed"
    echo "sign: $program carries no time stamp" >&2
    exit 1
  fi
  chmod --reference="$program" "$signed"
  mv -f "$signed" "$program"
  rm -f "$program.sign.log" "$program.verify.log"
  echo "sign: $(basename "$program") signed and verified"
done
