#!/usr/bin/python3
"""Signs the same requests as bench_oauth with oauthlib and prints its rates per CPU second.

Output, one line: get_per_second=<rate> post_per_second=<rate>
"""
import sys
import time

from oauthlib.oauth1 import Client

URL_GET = ("https://api.example.test/1/statuses/home_timeline.json"
           "?since_id=12345678901234&count=20&include_entities=true")
URL_POST = "https://api.example.test/1/statuses/update.json"
STATUS = "Grüße ~ *star* 1+1 = 2 & €5 (50%) naïve!"


def rate(sign, seconds):
    count = 0
    start = time.process_time()
    deadline = start + seconds
    while True:
        for _ in range(100):
            sign()
        count += 100
        now = time.process_time()
        if now >= deadline:
            return count / (now - start)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 1.0
    client = Client("ck-1.key", client_secret="consumer secret",
                    resource_owner_key="42-token", resource_owner_secret="token secret")
    get = rate(lambda: client.sign(URL_GET, http_method="GET"), seconds)
    post = rate(lambda: client.sign(
        URL_POST, http_method="POST",
        body={"status": STATUS, "include_entities": "true"},
        headers={"Content-Type": "application/x-www-form-urlencoded"}), seconds)
    print(f"get_per_second={get:.0f} post_per_second={post:.0f}")


if __name__ == "__main__":
    main()
