#!/usr/bin/env python3
"""Writes a signed update feed for a release file.

    scripts/make-update-feed.py --key key.pem --file Quillmere-1.4.0.AppImage \
        --version 1.4.0 --build 212 --url https://example.org/Quillmere-1.4.0.AppImage \
        [--notes notes.txt] > feed.json

The key is an Ed25519 private key in PEM form, as made by
    openssl genpkey -algorithm ed25519 -out key.pem
and the public key the application is built with is
    openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64
The signature covers the feed's signed text (README, "Software updates"); signing uses the
openssl command.
"""

import argparse
import base64
import hashlib
import json
import os
import subprocess
import sys
import tempfile

MAX_DOWNLOAD_BYTES = 1 << 30


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as release:
        for piece in iter(lambda: release.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def signed_text(version, build, length, sha256, notes):
    return (f"Quillmere update feed 1\nversion {version}\nbuild {build}\nlength {length}\n"
            f"sha256 {sha256}\nnotes\n{notes}").encode("utf-8")


def sign(key_path, message):
    with tempfile.NamedTemporaryFile() as text:
        text.write(message)
        text.flush()
        return subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-inkey", key_path, "-rawin", "-in", text.name],
            check=True, capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser(description="Writes a signed Quillmere update feed.")
    parser.add_argument("--key", required=True, help="Ed25519 private key (PEM)")
    parser.add_argument("--file", required=True, help="the release file")
    parser.add_argument("--version", required=True)
    parser.add_argument("--build", default="")
    parser.add_argument("--url", required=True, help="HTTPS address of the release file")
    parser.add_argument("--notes", help="a UTF-8 text file with the release notes")
    arguments = parser.parse_args()

    length = os.path.getsize(arguments.file)
    if not 0 < length <= MAX_DOWNLOAD_BYTES:
        sys.exit(f"the release file must hold 1 byte to {MAX_DOWNLOAD_BYTES} bytes")
    if not arguments.url.startswith("https://"):
        sys.exit("the release file must be reached over HTTPS")
    if any(ord(c) < 0x20 or c in "\x7f\u2028\u2029" for c in arguments.build):
        sys.exit("the build must be one line")
    notes = ""
    if arguments.notes:
        with open(arguments.notes, encoding="utf-8") as notes_file:
            notes = notes_file.read()
    sha256 = file_sha256(arguments.file)
    signature = sign(arguments.key,
                     signed_text(arguments.version, arguments.build, length, sha256, notes))
    if len(signature) != 64:
        sys.exit("openssl did not make an Ed25519 signature")
    feed = {"version": arguments.version, "build": arguments.build, "url": arguments.url,
            "length": length, "sha256": sha256, "notes": notes,
            "signature": base64.b64encode(signature).decode("ascii")}
    json.dump(feed, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
