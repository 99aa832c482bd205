"""What the build tells the tests (set by CTest from the build's settings)."""

import os
import pathlib
import urllib.parse
from dataclasses import dataclass


@dataclass(frozen=True)
class Config:
    binary: pathlib.Path
    site_origin: str
    site_host: str
    site_port: int
    cert: pathlib.Path
    cert_key: pathlib.Path
    app_id: str
    version: str
    update_secret_key: pathlib.Path | None
    pages: pathlib.Path


def load() -> Config:
    env = os.environ
    origin = env["CORVEL_E2E_SITE_ORIGIN"]
    parsed = urllib.parse.urlsplit(origin)
    update_key = env.get("CORVEL_E2E_UPDATE_KEY")
    return Config(
        binary=pathlib.Path(env["CORVEL_E2E_BINARY"]),
        site_origin=origin,
        site_host=parsed.hostname,
        site_port=parsed.port or 443,
        cert=pathlib.Path(env["CORVEL_E2E_CERT"]),
        cert_key=pathlib.Path(env["CORVEL_E2E_CERT_KEY"]),
        app_id=env["CORVEL_E2E_APP_ID"],
        version=env["CORVEL_E2E_VERSION"],
        update_secret_key=pathlib.Path(update_key) if update_key else None,
        pages=pathlib.Path(__file__).resolve().parent.parent / "site",
    )
