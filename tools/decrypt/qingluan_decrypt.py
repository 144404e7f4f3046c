#!/usr/bin/python3
"""Decrypts a 青鸾 backup (….zip.qlenc) with PyNaCl (Debian: python3-nacl), independently of the
app: qingluan_decrypt.py IN.zip.qlenc OUT.zip, the passphrase from QINGLUAN_PASSPHRASE or asked
for. The format is described in docs/remote-backup.md."""

import getpass
import os
import struct
import sys

import nacl.bindings as b
import nacl.encoding
import nacl.hash

PARAMS = 52  # bytes before the secretstream header
HEADER = PARAMS + 24
ABYTES = b.crypto_secretstream_xchacha20poly1305_ABYTES


def decrypt(data: bytes, passphrase: bytes) -> bytes:
    if data[:4] != b"QLBK":
        raise ValueError("not an encrypted 青鸾 backup")
    version, kdf, _reserved, ops, mem_kib = struct.unpack_from("<BBHII", data, 4)
    if version != 1 or kdf != 2:
        raise ValueError("unsupported version %d / kdf %d" % (version, kdf))
    salt = data[16:32]
    (chunk,) = struct.unpack_from("<I", data, 32)
    check = data[36:52]
    stream_header = data[PARAMS:HEADER]
    master = b.crypto_pwhash_alg(32, passphrase, salt, ops, mem_kib * 1024,
                                 b.crypto_pwhash_ALG_ARGON2ID13)
    raw = nacl.encoding.RawEncoder
    stream_key = nacl.hash.blake2b(b"qingluan stream", digest_size=32, key=master, encoder=raw)
    if nacl.hash.blake2b(b"qingluan check", digest_size=16, key=master, encoder=raw) != check:
        raise ValueError("wrong passphrase")
    state = b.crypto_secretstream_xchacha20poly1305_state()
    b.crypto_secretstream_xchacha20poly1305_init_pull(state, stream_header, stream_key)
    out = []
    at = HEADER
    first = True
    while at < len(data):
        part = data[at:at + chunk + ABYTES]
        # The first chunk carries the parameters (bytes 0..51) as additional data.
        plain, tag = b.crypto_secretstream_xchacha20poly1305_pull(
            state, part, data[:PARAMS] if first else None)
        out.append(plain)
        first = False
        at += len(part)
        if tag == b.crypto_secretstream_xchacha20poly1305_TAG_FINAL:
            if at != len(data):
                raise ValueError("data after the final chunk")
            return b"".join(out)
    raise ValueError("the archive is cut short")


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    passphrase = os.environ.get("QINGLUAN_PASSPHRASE")
    if passphrase is None:
        passphrase = getpass.getpass("加密口令: ")
    try:
        plain = decrypt(data, passphrase.encode("utf-8"))
    except Exception as e:  # noqa: BLE001 - any failure means nothing is written
        print("无法解密：%s" % e, file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(plain)
    return 0


if __name__ == "__main__":
    sys.exit(main())
