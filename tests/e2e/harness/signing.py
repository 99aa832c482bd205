"""Update packages signed with the test key (minisign), as a maker publishes them."""

import base64
import pathlib
import subprocess
import tempfile


def sign(secret_key: pathlib.Path, data: bytes) -> str:
    """The manifest's signature for data: base64 of the minisign signature file's text."""
    with tempfile.TemporaryDirectory(prefix="corvel-sign-") as folder:
        package = pathlib.Path(folder) / "package"
        package.write_bytes(data)
        subprocess.run(["minisign", "-S", "-s", str(secret_key), "-m", str(package), "-t", "Corvel e2e release"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return base64.b64encode((pathlib.Path(folder) / "package.minisig").read_bytes()).decode()
