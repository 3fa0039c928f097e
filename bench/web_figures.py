"""Figures of the showcase as a web page, printed as a table: the page's
size (and gzipped), the time from opening it to the first game frame in
headless Chromium (SwiftShader), and its frame rate there; then the
per-pixel script benchmark as WebAssembly under node against the same
program built natively (bench/pixel_script_timing.cpp).

    /usr/bin/python3 bench/web_figures.py BUILD_DIR"""
import gzip
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402


def nanoseconds_per_pixel(command):
    """The best of three runs of the per-pixel script benchmark."""
    runs = [float(subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()[0])
            for _ in range(3)]
    return min(runs)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    folder = tempfile.mkdtemp(prefix="korrix-figures-")
    page = os.path.join(folder, "showcase.html")
    subprocess.run([os.path.join(build, "korrixc"), "export", os.path.join(build, "examples", "showcase.dat"),
                    "-o", page], check=True)
    with open(page, "rb") as f:
        data = f.read()
    server = devtools.Server(folder)
    browser = devtools.Browser(devtools.find_chromium())
    try:
        browser.open(server.url("showcase.html"))
        first = browser.wait_for("Module.korrixPage && Module.korrixPage.firstFrameMs", 60)
        start = browser.evaluate("Module.korrixPage.frameCount")
        began = time.time()
        time.sleep(5)
        frames = browser.evaluate("Module.korrixPage.frameCount") - start
        rate = frames / (time.time() - began)
    finally:
        browser.close()
        server.close()
    print("| figure | value | goal |")
    print("|---|---|---|")
    print("| showcase page | %.0f KB | under 1,536 KB |" % (len(data) / 1024))
    print("| showcase page, gzipped | %.0f KB | under 600 KB |" % (len(gzip.compress(data, 9)) / 1024))
    print("| opening to first frame | %.0f ms | under 1,000 ms |" % first)
    print("| frame rate (SwiftShader) | %.1f frames/s | |" % rate)
    native = nanoseconds_per_pixel([os.path.join(build, "bench", "pixel_script_timing")])
    wasm = nanoseconds_per_pixel(["node", os.path.join(build, "web", "pixel_script_timing.js")])
    print("| per-pixel script, native | %.1f ns/pixel | |" % native)
    print("| per-pixel script, wasm in node | %.1f ns/pixel (%.1fx native) | within 2x |" % (wasm, wasm / native))


if __name__ == "__main__":
    main()
