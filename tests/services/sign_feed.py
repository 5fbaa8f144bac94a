#!/usr/bin/env python3
"""Signs an update feed without any of MORVIN's code, as a second implementation to check the
checker against: canonical text, SHA-256 read as a little-endian number, and the raw RSA
operation pow(h, d, n).

usage: sign_feed.py <key-file> <feed.json>   (key file: "d,n" in hexadecimal)
The signed feed goes to standard output."""
import hashlib
import json
import sys

d_hex, n_hex = open(sys.argv[1]).read().strip().split(",")
d, n = int(d_hex, 16), int(n_hex, 16)

with open(sys.argv[2], encoding="utf-8") as f:
    feed = json.load(f)

unsigned = {k: v for k, v in feed.items() if k != "sig"}
canonical = json.dumps(unsigned, ensure_ascii=False, separators=(", ", ": "))
h = int.from_bytes(hashlib.sha256(canonical.encode("utf-8")).digest(), "little")
feed["sig"] = format(pow(h, d, n), "x")

json.dump(feed, sys.stdout, ensure_ascii=False, indent=4)
