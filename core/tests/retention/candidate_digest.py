#!/usr/bin/python3
"""The retention review's candidate digest, computed apart from the program: the rows are
read from the archive with the sqlcipher shell and hashed as the review describes them.

Usage: candidate_digest.py ARCHIVE CUTOFF...  (the 64-digit key on standard input)
Prints one line per cut-off: snapshot count, app-usage count, digest."""

import hashlib
import struct
import subprocess
import sys


def rows(archive, key, sql):
    script = "PRAGMA key = \"x'%s'\";\nSELECT 'rows-follow';\n%s\n" % (key, sql)
    out = subprocess.run(["sqlcipher", "-batch", "-noheader", "-list", archive], input=script.encode(),
                         capture_output=True, check=True).stdout.decode()
    lines = out.splitlines()
    return lines[lines.index("rows-follow") + 1:]


def digest(archive, key, cutoff):
    h = hashlib.sha256(b"VantrelRetentionReview/v1")
    h.update(struct.pack(">d", cutoff))
    literal = repr(cutoff)
    frames = rows(archive, key,
                  "SELECT id || '|' || hex(CAST(filename AS BLOB)) FROM snapshot_index "
                  "WHERE start_time < %s AND is_export_dependency = 0 ORDER BY id;" % literal)
    for line in frames:
        frame_id, name = line.split("|")
        h.update(struct.pack(">q", int(frame_id)))
        h.update(bytes.fromhex(name))
    usage = rows(archive, key, "SELECT id FROM app_usage WHERE timestamp < %s ORDER BY id;" % literal)
    for line in usage:
        h.update(struct.pack(">q", int(line)))
    return "%d %d %s" % (len(frames), len(usage), h.hexdigest())


def main():
    key = sys.stdin.readline().strip()
    for cutoff in sys.argv[2:]:
        print(digest(sys.argv[1], key, float(cutoff)))


main()
