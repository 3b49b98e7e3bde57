#!/usr/bin/python3
"""Writes the LibreOffice half of the PowerPoint corpus: flat ODP presentations, each converted to
PPTX by LibreOffice itself (headless), so the decks are LibreOffice's own PowerPoint output.

    make_odp_decks.py OUT_DIR
"""
import base64
import os
import struct
import subprocess
import sys
import zlib

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
    'xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"'
)


def png(width, height, pixel):
    """A small RGB PNG of pixel(x, y) -> (r, g, b)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# A "photograph": a sky-to-ground gradient with a dark hill, so white text on it needs the picture.
PHOTO = png(160, 90, lambda x, y: (40 + y, 70 + y, 160 - y) if y < 55 - 10 * (x % 40 > 20) else (30, 60 + x // 4, 30))
STRIPES = png(64, 48, lambda x, y: (220, 60, 40) if (x // 8 + y // 8) % 2 else (250, 230, 120))

SHARED_STYLES = """
<draw:gradient draw:name="lin" draw:style="linear" draw:start-color="#c00000" draw:end-color="#1f4e79"
  draw:start-intensity="100%" draw:end-intensity="100%" draw:angle="900" draw:border="0%"/>
<draw:gradient draw:name="rad" draw:style="radial" draw:cx="50%" draw:cy="50%" draw:start-color="#ffffff"
  draw:end-color="#00803c" draw:start-intensity="100%" draw:end-intensity="100%" draw:border="0%"/>
<draw:stroke-dash draw:name="dashdot" draw:style="rect" draw:dots1="1" draw:dots1-length="0.4cm"
  draw:dots2="1" draw:dots2-length="0.05cm" draw:distance="0.15cm"/>
<draw:marker draw:name="Arrow" svg:viewBox="0 0 20 30" svg:d="M10 0l-10 30h20z"/>
<draw:marker draw:name="Circle" svg:viewBox="0 0 20 20" svg:d="M10 0a10 10 0 1 0 0.01 0z"/>
<draw:fill-image draw:name="photo"><office:binary-data>PHOTO</office:binary-data></draw:fill-image>
""".replace("PHOTO", base64.b64encode(PHOTO).decode())


def document(automatic_styles, pages):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:font-face-decls/>
<office:styles>{SHARED_STYLES}
<style:style style:name="standard" style:family="graphic">
 <style:graphic-properties draw:fill="solid" draw:fill-color="#4472c4" svg:stroke-color="#1f3864"
   svg:stroke-width="0.03cm" draw:stroke="solid"/>
 <style:paragraph-properties fo:text-align="start"/>
 <style:text-properties fo:font-size="18pt" fo:font-family="Liberation Sans" fo:color="#000000"/>
</style:style>
</office:styles>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm"
  fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="25.4cm" fo:page-height="14.288cm"
  style:print-orientation="landscape"/></style:page-layout>
<style:style style:name="dp0" style:family="drawing-page"><style:drawing-page-properties draw:fill="none"
  presentation:background-visible="true" presentation:background-objects-visible="true"/></style:style>
{automatic_styles}
</office:automatic-styles>
<office:master-styles>
<style:master-page style:name="Default" style:page-layout-name="PM1" draw:style-name="dp0"/>
</office:master-styles>
<office:body><office:presentation>
{pages}
</office:presentation></office:body></office:document>
"""


def page(name, body, style="dp0"):
    return f'<draw:page draw:name="{name}" draw:style-name="{style}" draw:master-page-name="Default">{body}</draw:page>'


def gstyle(name, props, text="", para=""):
    return (f'<style:style style:name="{name}" style:family="graphic" style:parent-style-name="standard">'
            f'<style:graphic-properties {props}/>'
            + (f'<style:paragraph-properties {para}/>' if para else "")
            + (f'<style:text-properties {text}/>' if text else "") + '</style:style>')


def tstyle(name, props):
    return f'<style:style style:name="{name}" style:family="text"><style:text-properties {props}/></style:style>'


def pstyle(name, props):
    return f'<style:style style:name="{name}" style:family="paragraph"><style:paragraph-properties {props}/></style:style>'


def custom(style, x, y, w, h, kind, text="", rotate=None):
    transform = ""
    if rotate is not None:
        transform = f' draw:transform="rotate({rotate}) translate({x}cm {y}cm)"'
        place = f'svg:width="{w}cm" svg:height="{h}cm"'
    else:
        place = f'svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm"'
    body = f"<text:p>{text}</text:p>" if text else ""
    return (f'<draw:custom-shape draw:style-name="{style}" {place}{transform}>{body}'
            f'<draw:enhanced-geometry draw:type="{kind}"/></draw:custom-shape>')


def frame_text(x, y, w, h, paragraphs, style="gtext"):
    return (f'<draw:frame draw:style-name="{style}" svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm">'
            f'<draw:text-box>{paragraphs}</draw:text-box></draw:frame>')


TEXT_BOX = gstyle("gtext", 'draw:fill="none" draw:stroke="none" draw:auto-grow-height="false" fo:padding-left="0.25cm" '
                  'fo:padding-top="0.13cm" fo:padding-right="0.25cm" fo:padding-bottom="0.13cm"')


def deck_shapes():
    styles = [TEXT_BOX,
              gstyle("blue", 'draw:fill="solid" draw:fill-color="#4472c4"'),
              gstyle("orange", 'draw:fill="solid" draw:fill-color="#ed7d31" svg:stroke-color="#843c0c"'),
              gstyle("green", 'draw:fill="solid" draw:fill-color="#70ad47"'),
              gstyle("gold", 'draw:fill="solid" draw:fill-color="#ffc000" svg:stroke-color="#7f6000"')]
    kinds = [("rectangle", "blue"), ("ellipse", "orange"), ("round-rectangle", "green"), ("isosceles-triangle", "gold"),
             ("hexagon", "blue"), ("chevron", "orange"), ("left-right-arrow", "green"), ("cloud", "gold"),
             ("mso-spt100", "blue"), ("right-arrow", "orange"), ("star5", "green"), ("heart", "gold"),
             ("octagon", "blue"), ("pentagon-right", "orange"), ("diamond", "green"), ("can", "gold")]
    body = ""
    for i, (kind, style) in enumerate(kinds):
        kind = "wave" if kind == "mso-spt100" else kind
        body += custom(style, 1 + (i % 4) * 6, 0.8 + (i // 4) * 3.3, 4.5, 2.6, kind)
    p2 = (custom("blue", 2, 2, 6, 3, "rectangle", rotate=-0.5236) + custom("orange", 12, 4, 5, 5, "hexagon", rotate=-1.5708)
          + custom("green", 16, 8, 6, 3, "chevron", rotate=0.7854))
    return document("".join(styles), page("shapes", body) + page("rotated", p2))


def deck_text():
    styles = [TEXT_BOX, tstyle("big", 'fo:font-size="32pt" fo:font-weight="bold" fo:color="#1f3864"'),
              tstyle("times", 'fo:font-size="24pt" fo:font-family="Liberation Serif" style:font-family-generic="roman"'),
              tstyle("small", 'fo:font-size="12pt" fo:color="#c00000"'),
              tstyle("mono", 'fo:font-size="16pt" fo:font-family="Liberation Mono"'),
              tstyle("sup", 'fo:font-size="18pt" style:text-position="super 58%"'),
              tstyle("ital", 'fo:font-style="italic" fo:font-size="20pt" fo:color="#548235"'),
              pstyle("ctr", 'fo:text-align="center"'), pstyle("right", 'fo:text-align="end"')]
    body = frame_text(1, 0.6, 23, 2, '<text:p text:style-name="ctr"><text:span text:style-name="big">A title in 32 point bold</text:span></text:p>')
    body += frame_text(1, 3, 23, 6,
                       '<text:p>Plain 18 point text, then <text:span text:style-name="times">Times 24</text:span> and '
                       '<text:span text:style-name="small">small red 12</text:span> in one paragraph.</text:p>'
                       '<text:p>Events per µL: 10<text:span text:style-name="sup">4</text:span> and '
                       '<text:span text:style-name="mono">mono 16</text:span>.</text:p>'
                       '<text:p text:style-name="right"><text:span text:style-name="ital">Right-aligned italic green</text:span></text:p>')
    body += frame_text(1, 9.5, 11, 4, '<text:p>A long paragraph in a narrow box wraps over several lines, as '
                       'captions and legends on figures usually do.</text:p>')
    return document("".join(styles), page("text", body))


def deck_bullets():
    liststyle = ('<text:list-style style:name="L1">'
                 '<text:list-level-style-bullet text:level="1" text:bullet-char="●"><style:list-level-properties '
                 'text:space-before="0.3cm" text:min-label-width="0.9cm"/><style:text-properties fo:font-family="OpenSymbol" '
                 'style:use-window-font-color="true" fo:font-size="45%"/></text:list-level-style-bullet>'
                 '<text:list-level-style-bullet text:level="2" text:bullet-char="–"><style:list-level-properties '
                 'text:space-before="1.6cm" text:min-label-width="0.8cm"/><style:text-properties fo:font-family="OpenSymbol" '
                 'style:use-window-font-color="true" fo:font-size="75%"/></text:list-level-style-bullet>'
                 '<text:list-level-style-bullet text:level="3" text:bullet-char="■"><style:list-level-properties '
                 'text:space-before="2.8cm" text:min-label-width="0.6cm"/><style:text-properties fo:font-family="OpenSymbol" '
                 'style:use-window-font-color="true" fo:font-size="45%"/></text:list-level-style-bullet>'
                 '</text:list-style>')
    styles = [TEXT_BOX, liststyle, tstyle("sub", 'fo:font-size="16pt"'), tstyle("subsub", 'fo:font-size="14pt"')]

    def item(text, level):
        inner = f"<text:p>{text}</text:p>"
        for _ in range(level):
            inner = f"<text:list><text:list-item>{inner}</text:list-item></text:list>"
        return f'<text:list text:style-name="L1"><text:list-item>{inner}</text:list-item></text:list>'

    paragraphs = (item("Compensation from single stains", 0) + item('<text:span text:style-name="sub">Beads for each fluorochrome</text:span>', 1)
                  + item('<text:span text:style-name="sub">Unstained control</text:span>', 1)
                  + item('<text:span text:style-name="subsub">Same voltages as the samples</text:span>', 2)
                  + item("Gating on singlets and live cells", 0) + item('<text:span text:style-name="sub">FSC-A against FSC-H</text:span>', 1))
    numbered = ('<text:list-style style:name="N1"><text:list-level-style-number text:level="1" style:num-format="1" '
                'style:num-suffix="."><style:list-level-properties text:space-before="0.3cm" text:min-label-width="0.9cm"/>'
                '</text:list-level-style-number></text:list-style>')
    styles.append(numbered)
    nums = "".join(f'<text:list text:style-name="N1"><text:list-item><text:p>{t}</text:p></text:list-item></text:list>'
                   for t in ("Acquire", "Compensate", "Gate", "Export"))
    body = frame_text(1, 0.8, 14, 12, paragraphs) + frame_text(16, 0.8, 8, 8, nums)
    return document("".join(styles), page("bullets", body))


def deck_lines():
    styles = [TEXT_BOX,
              gstyle("arrow", 'draw:stroke="solid" svg:stroke-color="#c00000" svg:stroke-width="0.08cm" '
                     'draw:marker-end="Arrow" draw:marker-end-width="0.4cm" draw:fill="none"'),
              gstyle("both", 'draw:stroke="solid" svg:stroke-color="#1f4e79" svg:stroke-width="0.06cm" '
                     'draw:marker-start="Circle" draw:marker-start-width="0.35cm" draw:marker-end="Arrow" '
                     'draw:marker-end-width="0.35cm" draw:fill="none"'),
              gstyle("dash", 'draw:stroke="dash" draw:stroke-dash="dashdot" svg:stroke-color="#375623" '
                     'svg:stroke-width="0.06cm" draw:fill="none"'),
              gstyle("thick", 'draw:stroke="solid" svg:stroke-color="#7030a0" svg:stroke-width="0.2cm" draw:fill="none"'),
              gstyle("dashrect", 'draw:stroke="dash" draw:stroke-dash="dashdot" svg:stroke-color="#000000" '
                     'svg:stroke-width="0.04cm" draw:fill="solid" draw:fill-color="#deebf7"')]
    body = ('<draw:line draw:style-name="arrow" svg:x1="1cm" svg:y1="1cm" svg:x2="10cm" svg:y2="3cm"/>'
            '<draw:line draw:style-name="both" svg:x1="1cm" svg:y1="5cm" svg:x2="10cm" svg:y2="5cm"/>'
            '<draw:line draw:style-name="dash" svg:x1="1cm" svg:y1="7cm" svg:x2="10cm" svg:y2="9cm"/>'
            '<draw:line draw:style-name="thick" svg:x1="1cm" svg:y1="11cm" svg:x2="10cm" svg:y2="11cm"/>'
            '<draw:connector draw:style-name="arrow" draw:type="curve" svg:x1="13cm" svg:y1="1cm" svg:x2="23cm" svg:y2="6cm" '
            'svg:d="M13000 1000c5000 0 5000 5000 10000 5000" svg:viewBox="13000 1000 10000 5000"/>'
            '<draw:connector draw:style-name="both" draw:type="standard" svg:x1="13cm" svg:y1="8cm" svg:x2="23cm" svg:y2="12cm"/>'
            + custom("dashrect", 13, 12.4, 9, 1.4, "rectangle"))
    return document("".join(styles), page("lines", body))


def deck_gradients():
    styles = [TEXT_BOX, gstyle("lin", 'draw:fill="gradient" draw:fill-gradient-name="lin" draw:stroke="none"'),
              gstyle("rad", 'draw:fill="gradient" draw:fill-gradient-name="rad" draw:stroke="none"'),
              gstyle("bmp", 'draw:fill="bitmap" draw:fill-image-name="photo" style:repeat="stretch" draw:stroke="none"')]
    body = (custom("lin", 1, 1, 10, 5.5, "rectangle") + custom("rad", 13, 1, 10, 5.5, "rectangle")
            + custom("rad", 1, 7.5, 6, 6, "ellipse") + custom("lin", 9, 7.5, 6, 6, "ellipse")
            + custom("bmp", 17, 7.5, 7, 6, "rectangle"))
    return document("".join(styles), page("gradients", body))


def deck_background():
    styles = [TEXT_BOX,
              '<style:style style:name="dpfill" style:family="drawing-page"><style:drawing-page-properties draw:fill="solid" '
              'draw:fill-color="#1f3864" presentation:background-visible="true"/></style:style>',
              '<style:style style:name="dpphoto" style:family="drawing-page"><style:drawing-page-properties draw:fill="bitmap" '
              'draw:fill-image-name="photo" style:repeat="stretch" presentation:background-visible="true"/></style:style>',
              tstyle("white", 'fo:font-size="40pt" fo:color="#ffffff" fo:font-weight="bold"'),
              tstyle("white2", 'fo:font-size="20pt" fo:color="#ffffff"'), pstyle("ctr", 'fo:text-align="center"')]
    one = frame_text(2, 4, 21, 3, '<text:p text:style-name="ctr"><text:span text:style-name="white">White on navy</text:span></text:p>')
    two = frame_text(2, 2, 21, 3, '<text:p text:style-name="ctr"><text:span text:style-name="white">A title on a photograph</text:span></text:p>'
                     '<text:p text:style-name="ctr"><text:span text:style-name="white2">with its subtitle</text:span></text:p>')
    return document("".join(styles), page("fill", one, "dpfill") + page("photo", two, "dpphoto"))


def deck_table():
    styles = [TEXT_BOX,
              '<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>',
              '<style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="3.5cm"/></style:style>',
              '<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="1.1cm"/></style:style>',
              '<style:style style:name="head" style:family="table-cell"><style:graphic-properties draw:fill="solid" '
              'draw:fill-color="#4472c4"/><style:paragraph-properties fo:border="0.03cm solid #000000"/>'
              '<style:text-properties fo:color="#ffffff" fo:font-size="16pt" fo:font-weight="bold"/></style:style>',
              '<style:style style:name="cell" style:family="table-cell"><style:graphic-properties draw:fill="solid" '
              'draw:fill-color="#e9ebf5"/><style:paragraph-properties fo:border="0.03cm solid #000000"/>'
              '<style:text-properties fo:font-size="14pt"/></style:style>']
    rows = [("Population", "Count", "% parent"), ("Lymphocytes", "48 210", "62.1"), ("Singlets", "45 877", "95.2"),
            ("Live", "41 006", "89.4"), ("CD3+", "29 934", "73.0")]
    xml = ('<draw:frame svg:x="2cm" svg:y="2cm" svg:width="12cm" svg:height="5.5cm"><table:table>'
           '<table:table-column table:style-name="co1"/><table:table-column table:style-name="co2"/>'
           '<table:table-column table:style-name="co2"/>')
    for i, row in enumerate(rows):
        xml += '<table:table-row table:style-name="ro1">'
        for value in row:
            xml += f'<table:table-cell table:style-name="{"head" if i == 0 else "cell"}"><text:p>{value}</text:p></table:table-cell>'
        xml += "</table:table-row>"
    xml += "</table:table></draw:frame>"
    return document("".join(styles), page("table", xml))


def deck_groups():
    styles = [TEXT_BOX, gstyle("blue", 'draw:fill="solid" draw:fill-color="#4472c4"'),
              gstyle("orange", 'draw:fill="solid" draw:fill-color="#ed7d31"'),
              gstyle("pic", 'draw:fill="none" draw:stroke="none"'),
              gstyle("label", 'draw:fill="none" draw:stroke="none"', 'fo:font-size="14pt" fo:color="#ffffff"', 'fo:text-align="center"')]
    group = ('<draw:g>' + custom("blue", 1, 1, 5, 3, "round-rectangle", "Gate A") + custom("orange", 7, 1, 5, 3, "ellipse", "Gate B")
             + '<draw:line draw:style-name="standard" svg:x1="6cm" svg:y1="2.5cm" svg:x2="7cm" svg:y2="2.5cm"/></draw:g>')
    picture = ('<draw:frame draw:style-name="pic" svg:x="14cm" svg:y="1cm" svg:width="9cm" svg:height="6.75cm">'
               f'<draw:image><office:binary-data>{base64.b64encode(STRIPES).decode()}</office:binary-data></draw:image></draw:frame>')
    rotated = ('<draw:frame draw:style-name="pic" svg:width="6cm" svg:height="4.5cm" draw:transform="rotate(0.4) translate(3cm 9cm)">'
               f'<draw:image><office:binary-data>{base64.b64encode(PHOTO).decode()}</office:binary-data></draw:image></draw:frame>')
    return document("".join(styles), page("groups", group + picture + rotated))


def deck_fonts():
    """Serif, mono and sans runs, each family in its own paragraph and mixed in one line."""
    families = [("serif", "Liberation Serif", "roman"), ("mono", "Liberation Mono", "modern"),
                ("sans", "Liberation Sans", "swiss"), ("dserif", "DejaVu Serif", "roman"),
                ("dmono", "DejaVu Sans Mono", "modern"), ("dsans", "DejaVu Sans", "swiss")]
    styles = [TEXT_BOX] + [tstyle(n, f'fo:font-size="20pt" fo:font-family="{f}" style:font-family-generic="{g}"')
                           for n, f, g in families]
    styles += [tstyle("serifb", 'fo:font-size="28pt" fo:font-family="Liberation Serif" fo:font-weight="bold"'),
               tstyle("monoi", 'fo:font-size="16pt" fo:font-family="Liberation Mono" fo:font-style="italic"')]
    lines = "".join(f'<text:p><text:span text:style-name="{n}">{f}: the quick brown fox jumps over 0123456789</text:span></text:p>'
                    for n, f, _ in families)
    mixed = ('<text:p><text:span text:style-name="serifb">Serif heading</text:span> and '
             '<text:span text:style-name="monoi">mono_italic(x)</text:span> in a sans line.</text:p>')
    one = frame_text(1, 0.6, 23, 9, lines) + frame_text(1, 10, 23, 3.5, mixed)
    return document("".join(styles), page("fonts", one))


DECKS = {"lo_shapes": deck_shapes, "lo_text": deck_text, "lo_bullets": deck_bullets, "lo_lines": deck_lines,
         "lo_gradients": deck_gradients, "lo_background": deck_background, "lo_table": deck_table, "lo_groups": deck_groups,
         "lo_fonts": deck_fonts}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/sorvane-pptx-corpus"
    source = os.path.join(out, "odp")
    os.makedirs(source, exist_ok=True)
    for name, make in DECKS.items():
        with open(os.path.join(source, name + ".fodp"), "w", encoding="utf-8") as f:
            f.write(make())
    files = [os.path.join(source, name + ".fodp") for name in DECKS]
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(out, "lo-profile"),
                    "--convert-to", "pptx", "--outdir", out] + files, check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
