#!/usr/bin/env python3
"""A sign-in helper for the benchmarks, started by the tray program in place of quillory-signin
(QUILLORY_SIGNIN_HELPER): it speaks the helper's protocol on standard input and output and,
instead of showing the sign-in page, fills in the page's form as the user would, with the
sandbox's demo account (user and password from the sandbox's start line, BENCH_SANDBOX_JSON).
The tray program then signs in and stores the token as after a sign-in in the window."""
import html
import http.client
import json
import os
import re
import ssl
import sys
import urllib.parse


def encode(text):
    return urllib.parse.quote(text, safe="-._~")


def read_request():
    request = {}
    for line in sys.stdin:
        line = line.rstrip("\n")
        if line == "open":
            return request
        name, _, value = line.partition(" ")
        request[name] = urllib.parse.unquote(value)
    raise RuntimeError("the tray program ended the conversation early")


def fetch(context, method, url, body=None):
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=30)
    target = parts.path + ("?" + parts.query if parts.query else "")
    headers = {"Content-Type": "application/x-www-form-urlencoded"} if body else {}
    connection.request(method, target, body=body, headers=headers)
    answer = connection.getresponse()
    return answer.status, answer.getheader("Location"), answer.read().decode("utf-8", "replace")


def authorize(request, account):
    context = ssl.create_default_context(cafile=request.get("ca-file") or account["ca_file"])
    status, _, page = fetch(context, "GET", request["url"])
    if status != 200:
        raise RuntimeError(f"the sign-in page answered {status}")
    form = re.search(r'<form id="oauth_form" action="([^"]*)"', page)
    if not form:
        raise RuntimeError('the sign-in page has no form "oauth_form"')
    action = urllib.parse.urljoin(request["url"], html.unescape(form.group(1)))
    fields = [(name, html.unescape(value)) for name, value in
              re.findall(r'<input type="hidden" name="([^"]*)" value="([^"]*)"', page)]
    fields += [("session[username_or_email]", account["user"]),
               ("session[password]", account["password"])]
    status, location, _ = fetch(context, "POST", action, urllib.parse.urlencode(fields))
    if status != 302 or not location:
        raise RuntimeError(f"the sign-in was not accepted: {status}")
    return location


def main():
    print("quillory-signin 1", flush=True)
    try:
        request = read_request()
        with open(os.environ["BENCH_SANDBOX_JSON"], encoding="utf-8") as start_line:
            account = json.load(start_line)
        print("authorized " + encode(authorize(request, account)), flush=True)
    except Exception as error:  # the tray program shows why
        print("failed " + encode(str(error)), flush=True)
    # The tray program closes its end once it has the answer.
    sys.stdin.read()


if __name__ == "__main__":
    main()
