#!/usr/bin/python3
"""Recomputes a backup's manifest from a decrypted (plain SQLite) copy, independently of the
program: the canonical encoding of every value, the row digests, the stored manifest rows
and the root over the metadata header. Prints the root; exits 1 when a stored manifest row
differs or is missing, or the row count does not match."""

import hashlib
import sqlite3
import struct
import sys
import uuid

DOMAIN = b"VantrelBackupManifest/v1"

TABLES = [
    ("sqlar", "SELECT name, mode, mtime, sz, data, is_keyframe, reference_frame, frame_hash, thumbnail "
              "FROM sqlar ORDER BY name COLLATE BINARY", 1),
    ("snapshot_index", "SELECT id, filename, ocr_text, ocr_bounding_boxes, bundle_id, start_time, duration, "
                       "indexed_at, display_id, display_width, display_height, visual_fingerprint, text_embedding, "
                       "window_title, app_name_at_capture, app_attribution_state, is_export_dependency "
                       "FROM snapshot_index ORDER BY id", 1),
    ("labels", "SELECT id, name, color, created_at FROM labels ORDER BY id", 1),
    ("segment_labels", "SELECT segment_filename, label_id, created_at FROM segment_labels "
                       "ORDER BY segment_filename COLLATE BINARY, label_id", 2),
    ("notes", "SELECT id, text, audio_filename, transcription, is_transcribed, created_at FROM notes ORDER BY id", 1),
    ("segment_notes", "SELECT segment_filename, note_id, created_at FROM segment_notes "
                      "ORDER BY segment_filename COLLATE BINARY, note_id", 2),
    ("app_usage", "SELECT id, timestamp, bundle_id, app_name, window_title FROM app_usage ORDER BY id", 1),
]


def tagged(tag, payload):
    return bytes([tag]) + struct.pack(">Q", len(payload)) + payload


def encode(value):
    if value is None:
        return tagged(0, b"")
    if isinstance(value, int):
        return tagged(1, struct.pack(">q", value))
    if isinstance(value, float):
        return tagged(2, struct.pack(">d", value))
    if isinstance(value, str):
        return tagged(3, value.encode("utf-8"))
    return tagged(4, bytes(value))


def signed64(value):
    return value - (1 << 64) if value >= (1 << 63) else value


def main(path):
    con = sqlite3.connect(path)
    con.text_factory = lambda raw: raw.decode("utf-8", errors="replace")
    meta = dict(con.execute("SELECT key, value FROM backup_metadata"))
    count = lambda key: encode(signed64(int(meta[key])))
    header = [
        encode(2), encode(7),
        encode(str(uuid.UUID(meta["backup_id"]))),
        encode(int(meta["source_schema_version"])),
        count("source_readiness_generation"),
        encode(str(uuid.UUID(meta["source_archive_instance_id"]))),
        encode(int(meta["source_protected_content_generation"])),
        count("selection_segment_count"), count("dependency_segment_count"),
        encode(float(meta["selection_range_start"])), encode(float(meta["selection_range_end"])),
        count("segment_count"), count("count_labels"), count("count_segment_labels"), count("count_notes"),
        count("count_segment_notes"), count("count_app_usage"),
        encode(float(meta["range_start"])), encode(float(meta["range_end"])),
    ]
    root = hashlib.sha256(DOMAIN + b"".join(header))
    stored = {(t, bytes(k)): bytes(d) for t, k, d in con.execute(
        "SELECT table_name, row_key, row_sha256 FROM backup_manifest")}
    rows = 0
    ok = True
    for name, select, keys in TABLES:
        for row in con.execute(select):
            encoded = [encode(v) for v in row]
            key = b"".join(encoded[:keys])
            digest = hashlib.sha256(DOMAIN + encode(name) + b"".join(encoded)).digest()
            if stored.get((name, key)) != digest:
                print("manifest row differs in", name, file=sys.stderr)
                ok = False
            root.update(encode(name) + encode(key) + encode(digest))
            rows += 1
    if rows != len(stored):
        print("manifest holds", len(stored), "rows, expected", rows, file=sys.stderr)
        ok = False
    print(root.hexdigest())
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
