#!/usr/bin/python3
"""Writes the PDFs bench_pdf_import_memory reads into the folder given (never into the repository):
real ones made by matplotlib, cairo and LibreOffice (each skipped, saying so, when missing), and
crafted ones that ask a reader for far more work or memory than their size.

    /usr/bin/python3 bench/pdf_memory_inputs.py /tmp/pdf-memory
    PDF_MEMORY_INPUTS=/tmp/pdf-memory build/release/bench/bench_pdf_import_memory
"""
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib


def write_pdf(path, objects):
    """objects: list of bytes, object i + 1 each; object 1 is the catalog."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(data, extra=b"", compress=True):
    if compress:
        data = zlib.compress(data, 9)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def page_objects(content_ref, resources=b"<< >>"):
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
        % (resources, content_ref),
    ]


def crafted(folder):
    # Eight nested forms, each drawing the one below ten times: 10^8 rectangles.
    objects = page_objects(4, b"<< /XObject << /X1 5 0 R >> >>")
    objects.append(stream(b"/X1 Do\n"))
    draw_ten = b"".join(b"q 1 0 0 1 %d 0 cm /X Do Q\n" % i for i in range(10))
    for level in range(1, 9):
        number = 4 + level
        if level < 8:
            body = draw_ten.replace(b"/X ", b"/X%d " % (level + 1))
            res = b" /BBox [0 0 10 10] /Resources << /XObject << /X%d %d 0 R >> >>" % (level + 1, number + 1)
        else:
            body = b"".join(b"%d 0 1 1 re f\n" % i for i in range(10))
            res = b" /BBox [0 0 10 10]"
        objects.append(stream(body, b" /Type /XObject /Subtype /Form" + res))
    write_pdf(os.path.join(folder, "crafted-nested-forms.pdf"), objects)

    # 10^7 "re f" in one stream.
    objects = page_objects(4)
    objects.append(stream(b"0 0 1 1 re f\n" * 10_000_000))
    write_pdf(os.path.join(folder, "crafted-ten-million-rects.pdf"), objects)

    # 4 * 10^6 operators that draw nothing kept: moves, lines and a stroke now and then.
    objects = page_objects(4)
    objects.append(stream(b"1 2 m 3 4 l 5 6 l 7 8 l S\n" * 800_000))
    write_pdf(os.path.join(folder, "crafted-four-million-operators.pdf"), objects)

    # A content stream inflating to 600 MB (comments), in about a megabyte.
    objects = page_objects(4)
    objects.append(stream(b"% " + b"x" * 600_000_000 + b"\n0 0 10 10 re f\n"))
    write_pdf(os.path.join(folder, "crafted-stream-bomb.pdf"), objects)

    # A 100 MB image (5,000 x 6,667 RGB of one colour).
    objects = page_objects(4, b"<< /XObject << /Im 5 0 R >> >>")
    objects.append(stream(b"q 612 0 0 792 0 0 cm /Im Do Q\n"))
    w, h = 5000, 6667
    objects.append(stream(b"\x80\x40\x20" * (w * h),
                          b" /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                          b" /BitsPerComponent 8" % (w, h)))
    write_pdf(os.path.join(folder, "crafted-image-bomb.pdf"), objects)

    # A page whose dictionary holds a value nested 3,000 deep beside ordinary drawing.
    objects = page_objects(4)
    objects[2] = objects[2].replace(b"/Type /Page ", b"/Type /Page /PieceInfo " + b"[" * 3000 + b"1" + b"]" * 3000 + b" ")
    objects.append(stream(b"0 0 1 rg 10 10 100 100 re f\n" + b"200 200 50 50 re f\n" * 1000, compress=False))
    write_pdf(os.path.join(folder, "crafted-deep-value.pdf"), objects)


def with_matplotlib(folder):
    try:
        import matplotlib
        matplotlib.use("pdf")
        import matplotlib.pyplot as plt
        import numpy as np
    except ImportError:
        print("matplotlib (python3-matplotlib) is missing: its PDFs are skipped")
        return
    rng = np.random.default_rng(7)

    def save(name, fig):
        fig.savefig(os.path.join(folder, name))
        plt.close(fig)

    for markers in (1_000, 10_000, 50_000):
        fig, ax = plt.subplots()
        ax.scatter(rng.normal(size=markers), rng.normal(size=markers), s=4, c=rng.random(markers))
        save("matplotlib-scatter-%d.pdf" % markers, fig)
    fig, ax = plt.subplots()
    x = np.linspace(0, 100, 200_000)
    ax.plot(x, np.sin(x) + rng.normal(scale=0.1, size=x.size), lw=0.3)
    save("matplotlib-line-200k.pdf", fig)
    fig, axes = plt.subplots(3, 3, figsize=(10, 10))
    for ax in axes.flat:
        ax.hist(rng.normal(size=20_000), bins=200)
        ax.set_title("histogram")
    save("matplotlib-histograms.pdf", fig)
    fig, ax = plt.subplots()
    gx, gy = np.meshgrid(np.linspace(-3, 3, 300), np.linspace(-3, 3, 300))
    ax.contourf(gx, gy, np.sin(gx * gy) + np.cos(gx), levels=40)
    ax.contour(gx, gy, np.sin(gx * gy), levels=20, colors="k", linewidths=0.3)
    save("matplotlib-contours.pdf", fig)
    fig, ax = plt.subplots()
    ax.imshow(rng.random((600, 800)), interpolation="nearest")
    save("matplotlib-image.pdf", fig)
    fig, ax = plt.subplots(figsize=(8, 11))
    ax.axis("off")
    for i in range(120):
        ax.text(0.02, 1 - i / 120, "Line %d: CD4+ CD8- events %d, median %.2f" % (i, i * 37, i * 1.7),
                fontsize=6, transform=ax.transAxes)
    save("matplotlib-text.pdf", fig)
    # Sizes between the three above for the paths bench, to show how the import's time grows with the
    # markers: a generator of their own, so the files above stay as they were, and a sub-folder, which
    # the memory bench does not read.
    sizes = np.random.default_rng(13)
    os.makedirs(os.path.join(folder, "scatter-sizes"), exist_ok=True)
    for markers in (20_000, 30_000, 100_000):
        fig, ax = plt.subplots()
        ax.scatter(sizes.normal(size=markers), sizes.normal(size=markers), s=4, c=sizes.random(markers))
        save(os.path.join("scatter-sizes", "matplotlib-scatter-%d.pdf" % markers), fig)
    # A scatter of about 250 kB, the size of the one a user's drop was measured on, from a generator of
    # its own so the files above stay as they were.
    quarter = np.random.default_rng(17)
    fig, ax = plt.subplots()
    ax.scatter(quarter.normal(size=8_700), quarter.normal(size=8_700), s=4, c=quarter.random(8_700))
    save(os.path.join("scatter-sizes", "matplotlib-scatter-8700.pdf"), fig)
    # A vector dot plot of a million events, one small square each.
    fig, ax = plt.subplots()
    ax.scatter(sizes.normal(size=1_000_000), sizes.normal(size=1_000_000), s=1, marker="s", c="k", linewidths=0)
    save(os.path.join("scatter-sizes", "matplotlib-dots-1000000.pdf"), fig)


def with_cairo(folder):
    try:
        import cairo
    except ImportError:
        print("cairo (python3-cairo) is missing: its PDFs are skipped")
        return
    rng = random.Random(11)

    surface = cairo.PDFSurface(os.path.join(folder, "cairo-dots-20k.pdf"), 600, 600)
    ctx = cairo.Context(surface)
    for _ in range(20_000):
        ctx.set_source_rgba(rng.random(), rng.random(), rng.random(), 0.7)
        ctx.arc(rng.uniform(0, 600), rng.uniform(0, 600), 1.5, 0, 2 * math.pi)
        ctx.fill()
    surface.finish()

    surface = cairo.PDFSurface(os.path.join(folder, "cairo-curves.pdf"), 800, 600)
    ctx = cairo.Context(surface)
    ctx.set_line_width(0.4)
    for _ in range(3_000):
        ctx.move_to(rng.uniform(0, 800), rng.uniform(0, 600))
        for _ in range(10):
            ctx.curve_to(*(rng.uniform(0, 800) if i % 2 == 0 else rng.uniform(0, 600) for i in range(6)))
        ctx.stroke()
    surface.finish()

    surface = cairo.PDFSurface(os.path.join(folder, "cairo-text-and-gradients.pdf"), 600, 800)
    ctx = cairo.Context(surface)
    for i in range(40):
        gradient = cairo.LinearGradient(0, i * 20, 600, i * 20 + 20)
        gradient.add_color_stop_rgb(0, i / 40, 0.2, 0.6)
        gradient.add_color_stop_rgb(1, 0.9, i / 40, 0.1)
        ctx.set_source(gradient)
        ctx.rectangle(0, i * 20, 600, 18)
        ctx.fill()
    ctx.set_source_rgb(0, 0, 0)
    ctx.select_font_face("DejaVu Sans")
    ctx.set_font_size(7)
    for i in range(200):
        ctx.move_to(10, 10 + i * 4)
        ctx.show_text("row %d: population CD3+ CD4+ count %d" % (i, i * 113))
    surface.finish()


def with_libreoffice(folder):
    office = shutil.which("soffice") or shutil.which("libreoffice")
    if not office:
        print("LibreOffice (soffice) is missing: its PDFs are skipped")
        return
    with tempfile.TemporaryDirectory() as work:
        rows = "".join("<tr>%s</tr>" % "".join("<td>%d</td>" % (r * 7 + c) for c in range(8)) for r in range(400))
        paragraphs = "".join("<p>Paragraph %d: the gated population holds %d events.</p>" % (i, i * 91)
                             for i in range(300))
        source = os.path.join(work, "libreoffice-report.html")
        with open(source, "w") as f:
            f.write("<html><body><h1>Report</h1>%s<table border=1>%s</table></body></html>" % (paragraphs, rows))
        profile = "file://" + os.path.join(work, "profile")
        subprocess.run([office, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf:writer_pdf_Export",
                        "--outdir", folder, source], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        drawing = os.path.join(work, "libreoffice-drawing.fodg")
        shapes = "".join(
            '<draw:ellipse draw:style-name="gr1" svg:x="%.2fcm" svg:y="%.2fcm" svg:width="0.3cm" svg:height="0.3cm"/>'
            % (1 + (i % 50) * 0.35, 1 + (i // 50) * 0.35) for i in range(2000))
        with open(drawing, "w") as f:
            f.write('<?xml version="1.0"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
                    ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
                    ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
                    ' office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.graphics">'
                    '<office:body><office:drawing><draw:page draw:name="p1">%s</draw:page></office:drawing>'
                    '</office:body></office:document>' % shapes)
        subprocess.run([office, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                        "--outdir", folder, drawing], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pdf_memory_inputs.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    crafted(folder)
    with_matplotlib(folder)
    with_cairo(folder)
    with_libreoffice(folder)
    for name in sorted(os.listdir(folder)):
        print("%10d  %s" % (os.path.getsize(os.path.join(folder, name)), name))


if __name__ == "__main__":
    main()
