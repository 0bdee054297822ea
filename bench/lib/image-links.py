#!/usr/bin/env python3
"""Prints the absolute URLs of the images a page links (href and src attributes whose path ends in
.jpg, .jpeg, .jpe, .png or .bmp), each once, in page order: the ready list that the list-based
tools of the benchmarks (aria2c, the engine driver) are given. Standard library only.

    python3 bench/lib/image-links.py URL [--cacert FILE] [--aria2]

With --aria2 each URL is followed by aria2c's "out=" option naming the URL's path, so that
images of the same name in two folders (an image and its thumbnail) keep their folders.
"""
import argparse
import html.parser
import ssl
import sys
import urllib.parse
import urllib.request

WANTED = (".jpg", ".jpeg", ".jpe", ".png", ".bmp")


class Links(html.parser.HTMLParser):
    def __init__(self, base):
        super().__init__()
        self.base = base
        self.urls = []
        self.seen = set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name not in ("href", "src") or not value:
                continue
            url = urllib.parse.urljoin(self.base, value.strip())
            parts = urllib.parse.urlsplit(url)
            if parts.scheme not in ("http", "https"):
                continue
            if not urllib.parse.unquote(parts.path).lower().endswith(WANTED):
                continue
            # One spelling per file: the path as the server sees it.
            key = (parts.scheme, parts.netloc.lower(), urllib.parse.unquote(parts.path))
            if key not in self.seen:
                self.seen.add(key)
                self.urls.append(urllib.parse.urlunsplit((parts.scheme, parts.netloc, parts.path, parts.query, "")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("url")
    parser.add_argument("--cacert")
    parser.add_argument("--aria2", action="store_true")
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.cacert) if args.cacert else None
    with urllib.request.urlopen(args.url, context=context, timeout=30) as reply:
        page = reply.read().decode("utf-8", "replace")
    links = Links(args.url)
    links.feed(page)
    for url in links.urls:
        sys.stdout.write(url + "\n")
        if args.aria2:
            sys.stdout.write("  out=%s\n" % urllib.parse.unquote(urllib.parse.urlsplit(url).path).lstrip("/"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
