"""The channel's signed files made without the kit: signatures by the openssl command line, the
envelope by Python's json and base64, key ids by hashlib.

A signed file is {"signed": base64(payload), "signatures": [{"key": key id, "signature":
base64(DER signature)}]}; a key id is the SHA-256 of the key's 64 bytes X || Y.
"""

import base64
import hashlib
import json
import subprocess
from pathlib import Path


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], check=True, capture_output=True, **kwargs).stdout


class Key:
    """A P-256 key made by the openssl command line; `root` is the root key that delegates it."""

    def __init__(self, path: Path, root=None):
        self.path = path
        self.root = root
        openssl("ecparam", "-name", "prime256v1", "-genkey", "-out", str(path))
        der = openssl("ec", "-in", str(path), "-pubout", "-outform", "DER")
        self.public_text = der[-64:].hex()  # X and Y: what a game compiles in for a root
        self.key_id = hashlib.sha256(der[-64:]).hexdigest()
        self.public_pem = path.with_suffix(".pub.pem")
        openssl("ec", "-in", str(path), "-pubout", "-out", str(self.public_pem))

    def sign(self, data: bytes) -> bytes:
        return openssl("dgst", "-sha256", "-sign", str(self.path), input=data)


def envelope(payload: bytes, *keys: Key) -> bytes:
    return json.dumps({"signed": base64.b64encode(payload).decode(),
                       "signatures": [{"key": key.key_id, "signature": base64.b64encode(key.sign(payload)).decode()}
                                      for key in keys]}).encode()


def payload_of(signed: bytes) -> bytes:
    return base64.b64decode(json.loads(signed)["signed"])


def with_payload(signed: bytes, payload: bytes) -> bytes:
    """The signed file with another payload and the old signatures: a change after signing."""
    document = json.loads(signed)
    document["signed"] = base64.b64encode(payload).decode()
    return json.dumps(document).encode()


def keys_payload(game: str, version: int, expires: str, *release_keys: Key) -> bytes:
    return json.dumps({"game": game, "version": version, "expires": expires,
                       "keys": [key.public_text for key in release_keys]}).encode()


def openssl_verifies(signed_path: Path, key: Key, scratch: Path) -> bool:
    """The README's check: the payload and the first signature decoded, then openssl dgst -verify."""
    document = json.loads(signed_path.read_bytes())
    payload, signature = scratch / "payload", scratch / "sig.der"
    payload.write_bytes(base64.b64decode(document["signed"]))
    signature.write_bytes(base64.b64decode(document["signatures"][0]["signature"]))
    return subprocess.run(["openssl", "dgst", "-sha256", "-verify", str(key.public_pem), "-signature", str(signature),
                           str(payload)], capture_output=True).returncode == 0
