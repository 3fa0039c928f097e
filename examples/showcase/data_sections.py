#!/usr/bin/env python3
"""Prints the generated data sections of showcase.kxp: the pixel font's
glyph rows (fillGlyphs), the wave table (fillWaves) and the two music
streams (the MusicData of GameTune and TitleTune). Paste a section over
the one in the source after changing the art, the formations or a tune
(the source keeps the tunes in notes: `korrixc dump` of a block built with
the printed bytes gives them)."""
import sys
G = {
'A': [" ### ","#   #","#   #","#####","#   #","#   #","#   #"],
'B': ["#### ","#   #","#   #","#### ","#   #","#   #","#### "],
'C': [" ####","#    ","#    ","#    ","#    ","#    "," ####"],
'D': ["#### ","#   #","#   #","#   #","#   #","#   #","#### "],
'E': ["#####","#    ","#    ","#### ","#    ","#    ","#####"],
'F': ["#####","#    ","#    ","#### ","#    ","#    ","#    "],
'G': [" ####","#    ","#    ","#  ##","#   #","#   #"," ####"],
'H': ["#   #","#   #","#   #","#####","#   #","#   #","#   #"],
'I': ["#####","  #  ","  #  ","  #  ","  #  ","  #  ","#####"],
'J': ["  ###","   # ","   # ","   # ","   # ","#  # "," ##  "],
'K': ["#   #","#  # ","# #  ","##   ","# #  ","#  # ","#   #"],
'L': ["#    ","#    ","#    ","#    ","#    ","#    ","#####"],
'M': ["#   #","## ##","# # #","# # #","#   #","#   #","#   #"],
'N': ["#   #","##  #","# # #","#  ##","#   #","#   #","#   #"],
'O': [" ### ","#   #","#   #","#   #","#   #","#   #"," ### "],
'P': ["#### ","#   #","#   #","#### ","#    ","#    ","#    "],
'Q': [" ### ","#   #","#   #","#   #","# # #","#  # "," ## #"],
'R': ["#### ","#   #","#   #","#### ","# #  ","#  # ","#   #"],
'S': [" ####","#    ","#    "," ### ","    #","    #","#### "],
'T': ["#####","  #  ","  #  ","  #  ","  #  ","  #  ","  #  "],
'U': ["#   #","#   #","#   #","#   #","#   #","#   #"," ### "],
'V': ["#   #","#   #","#   #","#   #"," # # "," # # ","  #  "],
'W': ["#   #","#   #","#   #","# # #","# # #","## ##","#   #"],
'X': ["#   #","#   #"," # # ","  #  "," # # ","#   #","#   #"],
'Y': ["#   #","#   #"," # # ","  #  ","  #  ","  #  ","  #  "],
'Z': ["#####","    #","   # ","  #  "," #   ","#    ","#####"],
'0': [" ### ","#   #","#  ##","# # #","##  #","#   #"," ### "],
'1': ["  #  "," ##  ","  #  ","  #  ","  #  ","  #  "," ### "],
'2': [" ### ","#   #","    #","   # ","  #  "," #   ","#####"],
'3': ["#### ","    #","    #"," ### ","    #","    #","#### "],
'4': ["   # ","  ## "," # # ","#  # ","#####","   # ","   # "],
'5': ["#####","#    ","#### ","    #","    #","#   #"," ### "],
'6': [" ### ","#    ","#    ","#### ","#   #","#   #"," ### "],
'7': ["#####","    #","   # ","  #  ","  #  ","  #  ","  #  "],
'8': [" ### ","#   #","#   #"," ### ","#   #","#   #"," ### "],
'9': [" ### ","#   #","#   #"," ####","    #","    #"," ### "],
'!': ["  #  ","  #  ","  #  ","  #  ","  #  ","     ","  #  "],
'-': ["     ","     ","     ","#####","     ","     ","     "],
'.': ["     ","     ","     ","     ","     "," ##  "," ##  "],
':': ["     "," ##  "," ##  ","     "," ##  "," ##  ","     "],
'?': [" ### ","#   #","    #","   # ","  #  ","     ","  #  "],
'/': ["    #","    #","   # ","  #  "," #   ","#    ","#    "],
'>': ["#    "," #   ","  #  ","   # ","  #  "," #   ","#    "],
'<': ["    #","   # ","  #  "," #   ","  #  ","   # ","    #"],
}
def glyphs():
    out = []
    for ch in sorted(G):
        rows = G[ch]
        vals = [int(r.replace('#', '1').replace(' ', '0'), 2) for r in rows]
        stmts = " ".join("Glyph[%d][%d] = %d;" % (ord(ch) - 32, i, v) for i, v in enumerate(vals) if v)
        out.append("    %s  // %s" % (stmts, ch))
    return "\n".join(out)

# Waves: 16 waves of 12 spawn slots, kind 0 none, 1 drifter, 2 darter, 3 spinner.
def waves():
    import math
    out = []
    for w in range(16):
        kinds, xs = [], []
        for s in range(12):
            phase = (w * 5 + s * 7) % 12
            if w < 2:
                k = 1 if s % 4 != 3 else 0
            elif w < 4:
                k = 2 if s % 3 == 2 else 1
            else:
                k = [1, 2, 1, 3, 2, 1, 2, 1, 3, 1, 2, 2][(s + w) % 12]
                if w < 6 and k == 3 and s % 2: k = 2
            if w % 4 == 3 and s == 11: k = 3
            if s == 0 and w > 0: k = 1
            # formations: sweeps, pincers and fans across the reef
            if w % 3 == 0:
                x = -8 + (s % 6) * 3.2
            elif w % 3 == 1:
                x = (1 if s % 2 else -1) * (2 + (s // 2) % 4 * 2.2)
            else:
                x = round(7.5 * math.sin(s * 1.7 + w), 1)
            kinds.append(k); xs.append(round(x, 1))
        ks = " ".join("WaveKind[%d][%d] = %d;" % (w, s, k) for s, k in enumerate(kinds) if k)
        xx = " ".join("WaveX[%d][%d] = %s;" % (w, s, repr(x) if x != int(x) else "%d" % x) for s, x in enumerate(xs) if x != 0)
        out.append("    // wave %d\n    %s\n    %s" % (w + 1, ks, xx))
    return "\n".join(out)

def num(n):
    b = [n & 127]; n >>= 7
    while n: b.append((n & 127) | 128); n >>= 7
    return b[::-1]

def stream(events, programs):
    # events: (time hundredths, channel, note, duration hundredths, velocity)
    ev = [(0, 'prog', ch, p) for ch, p in programs] + [(t, 'note', ch, n, d, v) for t, ch, n, d, v in events]
    ev.sort(key=lambda e: (e[0], 0 if e[1] == 'prog' else 1))
    out, last = [], 0
    for e in ev:
        out += num(e[0] - last); last = e[0]
        if e[1] == 'prog': out += [0xC0 | e[2], e[3]]
        else:
            _, _, ch, n, d, v = e
            out += [0x90 | ch] + [n] + num(d) + [v]
    lines, line = [], []
    for b in out:
        line.append("%02X" % b)
        if len(line) == 24: lines.append(" ".join(line)); line = []
    if line: lines.append(" ".join(line))
    return "\n        ".join(lines), last

NOTE = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
def n(name):  # 'A3', 'C#4', 'Bb2'
    base = NOTE[name[0]]; rest = name[1:]
    if rest[0] == '#': base += 1; rest = rest[1:]
    elif rest[0] == 'b': base -= 1; rest = rest[1:]
    return 12 * (int(rest) + 1) + base

def game_music():
    # 120 bpm, eighth = 25 hundredths, bar = 200; 32 bars = 64 s.
    E = 25; BAR = 200
    chords = [('A2', ['A3', 'C4', 'E4']), ('F2', ['F3', 'A3', 'C4']), ('C3', ['G3', 'C4', 'E4']), ('G2', ['G3', 'B3', 'D4'])]
    chords_b = [('D3', ['F3', 'A3', 'D4']), ('A2', ['E3', 'A3', 'C4']), ('Bb2', ['F3', 'Bb3', 'D4']), ('E2', ['E3', 'G#3', 'B3'])]
    motif_a = ['E5', None, 'D5', 'C5', 'D5', None, 'E5', 'G5', 'A5', None, 'G5', 'E5', 'D5', None, 'C5', 'D5']
    motif_a2 = ['C5', None, 'D5', 'E5', 'G5', None, 'E5', 'D5', 'C5', 'D5', 'E5', None, 'B4', None, None, None]
    motif_b = ['F5', None, 'E5', 'D5', 'A4', None, 'D5', 'F5', 'E5', None, 'C5', 'A4', 'E5', None, 'G#5', None]
    ev = []
    for bar in range(32):
        t0 = bar * BAR
        section = 'intro' if bar < 4 else 'A' if bar < 12 else 'B' if bar < 20 else 'A2' if bar < 28 else 'outro'
        prog = chords_b if section == 'B' else chords
        root, triad = prog[(bar // 2) % 4] if section != 'intro' else chords[bar % 4]
        # bass: driving eighths on channel 1 (instrument 1)
        for i in range(8):
            note = n(root) + (12 if i in (3, 7) else 0)
            ev.append((t0 + i * E, 1, note, 20, 100 if i % 2 == 0 else 80))
        # arpeggio pad on channel 2 (instrument 2)
        if section != 'intro':
            for i in range(8):
                ev.append((t0 + i * E, 2, n(triad[[0, 1, 2, 1, 0, 2, 1, 2][i]]) + 12 * (bar % 2 == 1 and i > 3), 22, 70))
        # drums on channel 3 (instrument 3): noise ticks, accents on the beat
        for i in range(8):
            ev.append((t0 + i * E, 3, 96 if i % 2 else 72, 6, 110 if i % 4 == 0 else 60))
        # lead on channel 0 (instrument 0)
        if section in ('A', 'B', 'A2'):
            m = motif_b if section == 'B' else (motif_a if bar % 2 == 0 else motif_a2)
            shift = 0 if section != 'A2' else (12 if bar % 4 >= 2 else 0)
            half = (bar % 2) * 8 if section == 'B' else 0
            seq = m[half:half + 8] + m[half:half + 8] if section == 'B' else m
            for i in range(8):
                note = seq[i * 2 if section != 'B' else i]
                if note:
                    ev.append((t0 + i * E, 0, n(note) - 12 + shift, E * 2 - 4 if section != 'B' else E - 3, 100))
        if section == 'outro' and bar == 31:
            ev.append((t0, 0, n('A4'), 180, 100))
    return stream(ev, [(0, 0), (1, 1), (2, 2), (3, 3)])

def title_music():
    # 96 bpm: eighth = 31 hundredths; 16 bars of 4 beats ~ 39.7 s; D dorian, slow and airy.
    E = 31; BAR = 8 * E
    prog = [('D3', ['D4', 'F4', 'A4', 'C5']), ('C3', ['C4', 'E4', 'G4', 'B4']), ('G2', ['G3', 'B3', 'D4', 'F4']), ('A2', ['A3', 'C4', 'E4', 'G4'])]
    melody = ['A4', None, None, 'C5', 'D5', None, 'E5', None, 'F5', None, 'E5', 'D5', 'C5', None, None, None,
              'B4', None, 'G4', None, 'A4', None, 'C5', None, 'E5', None, None, 'D5', None, None, None, None]
    ev = []
    for bar in range(16):
        t0 = bar * BAR
        root, chord = prog[bar % 4]
        ev.append((t0, 1, n(root), BAR - 10, 90))
        ev.append((t0 + 4 * E, 1, n(root) + 7, 3 * E, 70))
        for i in range(8):
            ev.append((t0 + i * E, 2, n(chord[[0, 1, 2, 3, 2, 1, 2, 3][i]]) + 12 * (bar >= 8), E - 4, 60))
        if bar >= 4:
            half = (bar % 2) * 16
            for i in range(8):
                note = melody[half + i * 2]
                if note:
                    ev.append((t0 + i * E, 0, n(note), 2 * E - 4, 90))
    return stream(ev, [(0, 0), (1, 1), (2, 2)])

if __name__ == '__main__':
    gm, gl = game_music()
    tm, tl = title_music()
    print("// fillWaves\n" + waves())
    print("// fillGlyphs\n" + glyphs())
    print("<!-- GameTune, ends at %.2f s -->\n        %s" % (gl / 100, gm))
    print("<!-- TitleTune, ends at %.2f s -->\n        %s" % (tl / 100, tm))
