"""Games in a real browser: pages made by `korrixc export`, played in
headless Chromium through the DevTools protocol, served from 127.0.0.1.

    browser_test.py CASE --bin BUILD_DIR --source SOURCE_DIR

Exits 0 when the case passes, 1 when it fails and 77 (skipped) when the
browser or the runtime for web pages is missing, saying which."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

SKIP = 77

# The showcase round of the native end-to-end test: start, fire at the
# first wave, fly into the creatures, enter a new high score and save it.
def round_script():
    lines = ["30 key down Space", "32 key up Space", "40 key down Space", "600 key up Space",
             "45 key down Up", "100 key up Up", "620 key down Up", "660 key up Up"]
    left = True
    for f in range(100, 1800, 120):
        side = "Left" if left else "Right"
        lines += ["%d key down %s" % (f, side), "%d key up %s" % (f + 120, side)]
        left = not left
    lines += ["1890 key down Enter", "1892 key up Enter"]
    for at, letter in zip((1950, 1970, 1990), "QXZ"):
        lines += ["%d key down %s" % (at, letter), "%d key up %s" % (at + 2, letter)]
    lines += ["2020 key down Enter", "2022 key up Enter"]
    return "\n".join(lines) + "\n"


ROUND_FRAMES = 2060

# Traces the A key while it is held and the mouse's x, -1 to 1 over the
# drawing area, while the left button is held.
STEERED = """<KApplication CustomScreenWidth="320" CustomScreenHeight="240">
  <OnUpdate>
    <KeyPress Keys="A"><OnPressed><KExpression><Expression>trace("key", 1);</Expression></KExpression></OnPressed></KeyPress>
    <KeyPress Keys="{"><OnPressed><KExpression><Expression>trace("mouse", App.MousePosition.x);</Expression></KExpression></OnPressed></KeyPress>
  </OnUpdate>
</KApplication>
"""

STUCK = """<KApplication CustomScreenWidth="64" CustomScreenHeight="48">
  <OnLoaded><DefineVariable Name="N"/></OnLoaded>
  <OnUpdate><KExpression><Expression>N = 0; while (N &lt; 1) { N = N * 1; }</Expression></KExpression></OnUpdate>
</KApplication>
"""


class Case:
    def __init__(self, args):
        self.bin = os.path.abspath(args.bin)
        self.source = args.source
        self.folder = tempfile.mkdtemp(prefix="korrix-web-")
        self.browser = None
        self.server = None

    def korrixc(self, *args):
        run = subprocess.run([os.path.join(self.bin, "korrixc")] + list(args), capture_output=True, text=True,
                             timeout=300)
        if run.returncode != 0:
            raise AssertionError("korrixc %s failed: %s" % (" ".join(args), run.stderr))

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self):
        import devtools
        self.server = devtools.Server(self.folder)
        self.browser = devtools.Browser(devtools.find_chromium())

    def play(self, page, query, timeout):
        self.browser.open(self.server.url(page + query))
        if self.browser.wait_for("document.title === 'korrix: done'", timeout) is None:
            lines = self.browser.evaluate("Module.korrixPage ? Module.korrixPage.lines.join('\\n') : ''")
            raise AssertionError("the page did not finish within %d s; its lines:\n%s" % (timeout, lines))

    def close(self):
        if self.browser:
            self.browser.close()
        if self.server:
            self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def progress(text):
    print(text, flush=True)


def expect(condition, text):
    if not condition:
        raise AssertionError(text)


def replayed_round_matches_native_and_saves_survive_a_reload(case):
    block = os.path.join(case.bin, "examples", "showcase.dat")
    case.korrixc("export", block, "-o", os.path.join(case.folder, "showcase.html"))
    case.write("round.txt", round_script())
    native = os.path.join(case.folder, "native")
    os.makedirs(os.path.join(native, "data"))
    run = subprocess.run([os.path.join(case.bin, "korrix"), "--headless", "--fixed-step", "1/60", "--frames",
                          str(ROUND_FRAMES), "--input", os.path.join(case.folder, "round.txt"), "--data-dir",
                          "data", "--wav", "round.wav", block], cwd=native, capture_output=True, timeout=600)
    expect(run.returncode == 0, "the native run failed: %s" % run.stderr)
    progress("native round played")
    case.start()
    case.play("showcase.html", "?frames=%d&fixed-step=1/60&input=round.txt" % ROUND_FRAMES, 600)
    progress("page round played")
    wav = case.browser.bytes_of("window.korrix.wav")
    scores = case.browser.bytes_of("window.korrix.files['scores.dat']")
    with open(os.path.join(native, "round.wav"), "rb") as f:
        native_wav = f.read()
    with open(os.path.join(native, "data", "scores.dat"), "rb") as f:
        native_scores = f.read()
    expect(wav is not None and len(wav) > 44, "the page gave no sound")
    expect(wav == native_wav, "the page's sound differs from the native run's (%d and %d bytes)"
           % (len(wav), len(native_wav)))
    expect(scores == native_scores, "the page's saved table differs from the native run's")
    # The saved table comes back from IndexedDB when the page opens again.
    case.play("showcase.html", "?frames=2&fixed-step=1/60", 120)
    again = case.browser.bytes_of("window.korrix.files['scores.dat']")
    expect(again == native_scores, "the saved table did not survive the reload")


def keys_and_mouse_steer(case):
    source = case.write("steered.kxp", STEERED)
    case.korrixc("export", source, "-o", os.path.join(case.folder, "steered.html"))
    case.start()
    case.browser.open(case.server.url("steered.html?frames=100000&fixed-step=1/60"))
    # A block has no source labels: the traces are told apart by place.
    lines = "Module.korrixPage && Module.korrixPage.lines.slice(-20).join('\\n')"
    expect(case.browser.wait_for("typeof Module !== 'undefined' && Module.calledRun", 60), "the page did not start")
    case.browser.key("keyDown", "KeyA", "a", 65)
    found = case.browser.wait_for("(%s || '').indexOf('OnUpdate[0].OnPressed[0].Expression[1]: 1') >= 0" % lines, 30)
    case.browser.key("keyUp", "KeyA", "a", 65)
    expect(found, "holding A was not seen: %s" % case.browser.evaluate(lines))
    # The 320 x 240 area fills the 800 x 600 page at 2.5 times its size:
    # page x 600 is area x 240, which the game sees as 0.5.
    case.browser.mouse("mouseMoved", 600, 300)
    case.browser.mouse("mousePressed", 600, 300, "left")
    found = case.browser.wait_for("(%s || '').indexOf('OnUpdate[1].OnPressed[0].Expression[1]: 0.5') >= 0" % lines, 30)
    case.browser.mouse("mouseReleased", 600, 300, "left")
    expect(found, "the mouse was not seen at 0.5: %s" % case.browser.evaluate(lines))


def stuck_script_is_stopped(case):
    source = case.write("stuck.kxp", STUCK)
    case.korrixc("export", source, "-o", os.path.join(case.folder, "stuck.html"))
    case.start()
    case.play("stuck.html", "?frames=10&fixed-step=1/60", 60)
    lines = "\n".join(case.browser.evaluate("window.korrix.lines"))
    expect("stopping the scripts" in lines, "the stuck script was not stopped: %s" % lines)


def fatal_error_is_shown(case):
    source = case.write("plain.kxp", '<KApplication CustomScreenWidth="64" CustomScreenHeight="48"/>\n')
    hosted = os.path.join(case.folder, "hosted")
    case.korrixc("export", source, "--folder", hosted)
    with open(os.path.join(hosted, "plain.dat"), "wb") as f:
        f.write(b"not a project block at all")
    case.start()
    case.browser.open(case.server.url("hosted/index.html"))
    shown = case.browser.wait_for("(function(p){ return p && !p.hidden && p.textContent; })"
                                  "(document.getElementById('korrix-error'))", 60)
    expect(shown and shown.startswith("KORRIX Error"), "no error was shown in the page: %r" % shown)


CASES = {f.__name__: f for f in (replayed_round_matches_native_and_saves_survive_a_reload, keys_and_mouse_steer,
                                 stuck_script_is_stopped, fatal_error_is_shown)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--bin", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    try:
        import devtools
    except ImportError as e:
        print("skipped: the DevTools driver needs python3-websocket (%s)" % e)
        return SKIP
    if not devtools.find_chromium():
        print("skipped: no chromium to run the pages in (scripts/ensure-packages.sh installs it)")
        return SKIP
    if not os.path.exists(os.path.join(args.bin, "web", "korrix.wasm")):
        print("skipped: the runtime for web pages is not built (it needs emscripten; "
              "scripts/ensure-packages.sh installs it)")
        return SKIP
    case = Case(args)
    try:
        CASES[args.case](case)
    except AssertionError as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        case.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
