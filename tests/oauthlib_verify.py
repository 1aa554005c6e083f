#!/usr/bin/python3
"""Checks one signed request with oauthlib, an independent OAuth 1.0 implementation.

Reads a JSON object from stdin: method, uri, authorization (the header value), body (form text,
may be empty), consumer_secret, token_secret. Exits 0 when oauthlib accepts the HMAC-SHA1
signature, 1 when it rejects it, 2 on unusable input. Secrets come through stdin, never argv.
"""
import json
import sys
from urllib.parse import urlparse

from oauthlib.common import Request
from oauthlib.oauth1.rfc5849 import signature


def main():
    try:
        job = json.load(sys.stdin)
        headers = {"Authorization": job["authorization"]}
        body = job.get("body") or None
        if body:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        def collect(exclude_signature):
            return signature.collect_parameters(
                uri_query=urlparse(job["uri"]).query, body=body, headers=headers,
                exclude_oauth_signature=exclude_signature)

        everything = collect(False)
        signatures = [v for k, v in everything if k == "oauth_signature"]
        methods = [v for k, v in everything if k == "oauth_signature_method"]
        if len(signatures) != 1 or methods != ["HMAC-SHA1"]:
            print("oauthlib_verify: need exactly one HMAC-SHA1 signature", file=sys.stderr)
            return 1
        request = Request(job["uri"], http_method=job["method"], body=body, headers=headers)
        request.params = collect(True)
        request.signature = signatures[0]
        ok = signature.verify_hmac_sha1(request, job["consumer_secret"], job["token_secret"])
        return 0 if ok else 1
    except (KeyError, ValueError) as e:
        print(f"oauthlib_verify: unusable input: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
