#!/usr/bin/env python3
"""The files the desktop-session measurements place, written into FOLDER:

  plot.pdf            a one-page vector drawing (three shapes), as a plotting program exports one
  progressive.pdf     one page holding a progressive JPEG (ImageMagick's -interlace JPEG), DCTDecode
  drop/               six files for one drop, four of them bad: good.png, empty.png, broken.pdf,
                      cut.svg (XML breaking off), huge.png (declares 40000 x 40000), good.svg
  chart-frames.pptx   one slide of 200 graphic frames all drawing one 50,000-bar chart (about 150 kB)
  pages-1000.pdf      1,000 small pages, one rectangle each (about 220 kB)
  translucent-150k.svg  one page of 150,000 small squares, all in one group at half opacity (about 9 MB)

    make_session_inputs.py FOLDER
"""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pdf_memory_inputs import stream, write_pdf  # noqa: E402


def plot_pdf(path):
    content = (b"0.2 0.4 0.8 rg 54 72 90 60 re f\n0.8 0.3 0.1 rg 200 150 80 40 re f\n"
               b"0 0 0 RG 2 w 40 260 m 380 260 l S\n")
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>",
                     b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 297] /Contents 4 0 R >>",
                     stream(content)])


def progressive_pdf(folder, path):
    source, jpeg = os.path.join(folder, "gradient.png"), os.path.join(folder, "progressive.jpg")
    subprocess.run(["convert", "-size", "320x200", "gradient:#d04020-#2040d0", "-fill", "white", "-draw",
                    "circle 160,100 160,40", source], check=True)
    subprocess.run(["convert", source, "-interlace", "JPEG", "-quality", "90", jpeg], check=True)
    data = open(jpeg, "rb").read()
    assert b"\xff\xc2" in data, "ImageMagick wrote no progressive frame"
    content = b"q 320 0 0 200 50 50 cm /Im0 Do Q\n"
    write_pdf(path, [b"<< /Type /Catalog /Pages 2 0 R >>",
                     b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 420 300] /Contents 4 0 R "
                     b"/Resources << /XObject << /Im0 5 0 R >> >> >>",
                     stream(content),
                     stream(data, b" /Type /XObject /Subtype /Image /Width 320 /Height 200 /ColorSpace /DeviceRGB "
                            b"/BitsPerComponent 8 /Filter /DCTDecode", compress=False)])


def png(width, height, rows=None):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = rows if rows is not None else b"".join(b"\0" + bytes([40, 120, 200]) * width for _ in range(height))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def drop_set(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "good.png": png(120, 80),
        "empty.png": b"",
        "broken.pdf": b"%PDF-1.4\n1 0 obj << /Type /Catalog",
        "cut.svg": b"<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>\n"
                   b"  <rect x='0' y='0' width='10' height='10'/>\n  <g>\n    <rect x='20' y='0' width='10' height='1",
        "huge.png": png(40000, 40000, rows=b"\0" * 64),
        "good.svg": b"<svg xmlns='http://www.w3.org/2000/svg' width='160' height='80'>"
                    b"<rect width='160' height='80' fill='#3366cc'/><circle cx='80' cy='40' r='30' fill='#ffcc00'/></svg>",
    }
    for name, data in files.items():
        open(os.path.join(folder, name), "wb").write(data)


NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def rels(entries):
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (i, REL, kind, target)
                    for i, kind, target in entries) + "</Relationships>")


def chart_deck(path, frames=200, bars=50000):
    points = "".join("<c:pt idx='%d'><c:v>%d</c:v></c:pt>" % (i, 1 + i % 7) for i in range(bars))
    chart = ("<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " + NS +
             "><c:chart><c:plotArea><c:barChart><c:barDir val='col'/><c:ser><c:val><c:numRef><c:numCache>"
             "<c:ptCount val='%d'/>" % bars + points +
             "</c:numCache></c:numRef></c:val></c:ser></c:barChart><c:catAx/><c:valAx/></c:plotArea></c:chart></c:chartSpace>")
    frame = ("<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='%d' name='f'/><p:cNvGraphicFramePr/><p:nvPr/>"
             "</p:nvGraphicFramePr><p:xfrm><a:off x='%d' y='%d'/><a:ext cx='2540000' cy='1270000'/></p:xfrm><a:graphic>"
             "<a:graphicData uri='http://schemas.openxmlformats.org/drawingml/2006/chart'>"
             "<c:chart xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' r:id='rIdC'/>"
             "</a:graphicData></a:graphic></p:graphicFrame>")
    tree = "".join(frame % (10 + i, 127000 + (i % 10) * 600000, 127000 + (i // 10) * 300000) for i in range(frames))
    slide = ("<p:sld " + NS + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id='1' name=''/><p:cNvGrpSpPr/><p:nvPr/>"
             "</p:nvGrpSpPr><p:grpSpPr/>" + tree + "</p:spTree></p:cSld></p:sld>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("ppt/presentation.xml", "<p:presentation " + NS + "><p:sldIdLst><p:sldId id='256' r:id='rId1'/>"
                   "</p:sldIdLst><p:sldSz cx='9144000' cy='6858000'/></p:presentation>")
        z.writestr("ppt/_rels/presentation.xml.rels", rels([("rId1", "slide", "slides/slide1.xml")]))
        z.writestr("ppt/slides/slide1.xml", slide)
        z.writestr("ppt/slides/_rels/slide1.xml.rels", rels([("rIdC", "chart", "../charts/chart1.xml")]))
        z.writestr("ppt/charts/chart1.xml", chart)


def many_pages(path, count=1000):
    kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(count))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % count]
    for i in range(count):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents %d 0 R >>" % (4 + 2 * i))
        objects.append(stream(b"0 0 1 rg %d 10 20 10 re f" % (i % 100), compress=False))
    write_pdf(path, objects)


def translucent_svg(path, count=150000, columns=500):
    rows = (count + columns - 1) // columns
    colours = ("#3366cc", "#cc3333", "#33aa55", "#dd9900")
    squares = "".join("<rect x='%d' y='%d' width='1.6' height='1.6' fill='%s'/>" %
                      (2 * (i % columns), 2 * (i // columns), colours[i % 4]) for i in range(count))
    with open(path, "w") as out:
        out.write("<svg xmlns='http://www.w3.org/2000/svg' width='%d' height='%d'><g opacity='0.5'>%s</g></svg>" %
                  (2 * columns, 2 * rows, squares))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    plot_pdf(os.path.join(folder, "plot.pdf"))
    progressive_pdf(folder, os.path.join(folder, "progressive.pdf"))
    drop_set(os.path.join(folder, "drop"))
    chart_deck(os.path.join(folder, "chart-frames.pptx"))
    many_pages(os.path.join(folder, "pages-1000.pdf"))
    translucent_svg(os.path.join(folder, "translucent-150k.svg"))
    for name in sorted(os.listdir(folder)):
        print(name, os.path.getsize(os.path.join(folder, name)))


if __name__ == "__main__":
    main()
