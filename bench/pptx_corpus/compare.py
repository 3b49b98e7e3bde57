#!/usr/bin/python3
"""Imports every deck of the corpus, writes it with our PDF export (bench_pptx_to_pdf) and compares
it with LibreOffice's render of the same deck: the share of pixels that differ by more than 10 % in
some channel, per deck over all its slides (a slide missing on either side counts as all different),
as a share of all pixels and of the inked ones (not white in either render). A third column, for
diagnosis only, counts the pixels that differ even when either render may move by one pixel (a
channel outside the other render's range over the 3 x 3 pixels around it): sub-pixel placement
(a size or position the reference rounds to its own units) drops out of it, while a missing,
misdrawn or misplaced mark stays.

    compare.py CORPUS_DIR BENCH_PPTX_TO_PDF [DPI]
"""
import glob
import os
import statistics
import subprocess
import sys

from PIL import Image, ImageChops, ImageFilter


def render(pdf, prefix, dpi):
    for old in glob.glob(prefix + "-*.png"):
        os.remove(old)
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", pdf, prefix], check=True)
    return sorted(glob.glob(prefix + "-*.png"))


def differing(a_path, b_path):
    a = Image.open(a_path).convert("RGB")
    b = Image.open(b_path).convert("RGB")
    if max(abs(a.size[0] - b.size[0]), abs(a.size[1] - b.size[1])) <= 1:
        # Pages that agree to a pixel (LibreOffice rounds a 405-point slide to 405.014) are compared on the
        # pixels both have: stretching one by a pixel would move and blur every edge below its middle.
        w, h = min(a.size[0], b.size[0]), min(a.size[1], b.size[1])
        a, b = a.crop((0, 0, w, h)), b.crop((0, 0, w, h))
    else:
        b = b.resize(a.size)
    diff = ImageChops.difference(a, b)
    channels = [c.point(lambda v: 255 if v > 25 else 0) for c in diff.split()]
    mask = ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])
    return mask.histogram()[255], a.size[0] * a.size[1], inked(a, b), displaced(a, b)


def beyond_neighbours(a, b):
    """Mask of a's pixels some channel of which lies more than 25 outside b's range over 3 x 3 pixels."""
    low, high = b.filter(ImageFilter.MinFilter(3)), b.filter(ImageFilter.MaxFilter(3))
    under = ImageChops.subtract(low, a, 1.0, -25)   # low - a - 25, clipped at 0
    over = ImageChops.subtract(a, high, 1.0, -25)   # a - high - 25, clipped at 0
    either = ImageChops.lighter(under, over)
    bands = [c.point(lambda v: 255 if v > 0 else 0) for c in either.split()]
    return ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2])


def displaced(a, b):
    """Pixels that differ beyond a one-pixel shift of either render."""
    return ImageChops.lighter(beyond_neighbours(a, b), beyond_neighbours(b, a)).histogram()[255]


def inked(*images):
    """Pixels some channel of which is darker than white in any of the images."""
    masks = [ImageChops.invert(im.convert("RGB")).convert("L").point(lambda v: 255 if v > 10 else 0) for im in images]
    union = masks[0]
    for m in masks[1:]:
        union = ImageChops.lighter(union, m)
    return union.histogram()[255]


def main():
    corpus, tool = sys.argv[1], sys.argv[2]
    dpi = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    work = os.path.join(corpus, "compare")
    os.makedirs(work, exist_ok=True)
    decks = sorted(glob.glob(os.path.join(corpus, "*.pptx")))
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(corpus, "lo-profile"),
                    "--convert-to", "pdf", "--outdir", os.path.join(work, "reference")] + decks,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    scores, inked_scores, shifted_scores = {}, {}, {}
    for deck in decks:
        name = os.path.splitext(os.path.basename(deck))[0]
        ours_pdf = os.path.join(work, name + ".ours.pdf")
        if os.path.exists(ours_pdf):
            os.remove(ours_pdf)
        result = subprocess.run([tool, deck, ours_pdf], capture_output=True, timeout=120)
        reference = render(os.path.join(work, "reference", name + ".pdf"), os.path.join(work, name + ".ref"), dpi)
        ours = render(ours_pdf, os.path.join(work, name + ".ours"), dpi) if result.returncode == 0 else []
        bad = total = ink = moved = 0
        for i in range(max(len(reference), len(ours))):
            if i < len(reference) and i < len(ours):
                d, n, k, m = differing(reference[i], ours[i])
            else:
                with Image.open(reference[i] if i < len(reference) else ours[i]) as im:
                    n = im.size[0] * im.size[1]
                d = k = m = n
            bad += d
            moved += m
            total += n
            ink += k
        scores[name] = 100.0 * bad / max(total, 1)
        inked_scores[name] = 100.0 * bad / max(ink, 1)
        shifted_scores[name] = 100.0 * moved / max(total, 1)
        print(f"{name:24s} {scores[name]:6.2f} % of all {inked_scores[name]:6.2f} % of inked "
              f"{shifted_scores[name]:6.2f} % beyond 1 px  ({len(ours)}/{len(reference)} slides)")
    for producer, prefix in (("LibreOffice", "lo_"), ("pptxgenjs", "pg_"), ("all", "")):
        names = [n for n in scores if n.startswith(prefix)]
        if not names:
            continue
        print(f"{producer + ' median':24s} {statistics.median(scores[n] for n in names):6.2f} % of all "
              f"{statistics.median(inked_scores[n] for n in names):6.2f} % of inked "
              f"{statistics.median(shifted_scores[n] for n in names):6.2f} % beyond 1 px")
        print(f"{producer + ' worst':24s} {max(scores[n] for n in names):6.2f} % of all "
              f"{max(inked_scores[n] for n in names):6.2f} % of inked "
              f"{max(shifted_scores[n] for n in names):6.2f} % beyond 1 px  ({max(names, key=scores.get)})")


if __name__ == "__main__":
    main()
