#!/usr/bin/python3
"""Recomputes the HMAC-SHA256 of a publication journal slot from its stored record, keyed by
the archive key given in hexadecimal: the domain text, one zero byte, then the record in
compact JSON with its members in stored order. Prints the recomputed and the stored value."""

import hashlib
import hmac
import json
import sys

DOMAIN = b"VantrelBackupPublication/v2"


def main(slot, key_hex):
    with open(slot, "rb") as f:
        envelope = json.loads(f.read().decode("utf-8"))
    compact = json.dumps(envelope["record"], separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    mac = hmac.new(bytes.fromhex(key_hex), DOMAIN + b"\0" + compact, hashlib.sha256).hexdigest()
    print(mac, envelope["hmac_sha256_hex"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
