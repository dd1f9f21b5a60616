#!/bin/sh
# Makes the three RSA key pairs the client checks against and writes its public-key file:
#   make-keys.sh DIR
# leaves master_index.pem (4096 bits), login.pem (1024) and appeal.pem (512) in DIR for the
# loopback servers and the packer, their public halves as *.pub.pem, and DIR/keys with
# name=value lines: the master-index and login pairs in hexadecimal, the appeal pair in decimal.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: make-keys.sh DIR" >&2
  exit 2
fi
dir=$1
umask 077
mkdir -p "$dir"

make_pair() {
  openssl genrsa -out "$dir/$1.pem" "$2" 2>/dev/null
  openssl rsa -in "$dir/$1.pem" -pubout -out "$dir/$1.pub.pem" 2>/dev/null
}

modulus_hex() {
  openssl rsa -in "$dir/$1.pem" -noout -modulus | sed -n 's/^Modulus=\([0-9A-Fa-f]*\)$/\1/p'
}

# "publicExponent: 65537 (0x10001)": the decimal and the hexadecimal form.
exponent() {
  openssl rsa -in "$dir/$1.pem" -noout -text |
    sed -n "s/^publicExponent: \([0-9]*\) (0x\([0-9a-fA-F]*\))\$/\\$2/p"
}

make_pair master_index 4096
make_pair login 1024
make_pair appeal 512

appeal_hex=$(modulus_hex appeal)
appeal_decimal=$(python3 -c 'import sys; print(int(sys.argv[1], 16))' "$appeal_hex")
tmp="$dir/keys.tmp"
{
  echo "# Public keys; the private halves are the .pem files beside this file."
  echo "master_index_exponent=$(exponent master_index 2)"
  echo "master_index_modulus=$(modulus_hex master_index)"
  echo "login_exponent=$(exponent login 2)"
  echo "login_modulus=$(modulus_hex login)"
  echo "appeal_exponent=$(exponent appeal 1)"
  echo "appeal_modulus=$appeal_decimal"
} >"$tmp"
# Every line must have a value: an empty one means openssl printed something unexpected.
if grep -q '=$' "$tmp"; then
  echo "make-keys.sh: could not read a key from openssl's output" >&2
  rm -f "$tmp"
  exit 1
fi
chmod 644 "$tmp"
mv "$tmp" "$dir/keys"
