// The pptxgenjs half of the PowerPoint corpus: decks written by pptxgenjs (installed from npm outside
// the repository, NODE_PATH pointing at its node_modules).
//   NODE_PATH=/path/node_modules node make_pptxgenjs_decks.js OUT_DIR
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
let PptxGenJS;
try {
  PptxGenJS = require("pptxgenjs");
} catch (e) {
  console.log("pptxgenjs is not installed (npm install pptxgenjs in a folder outside the repository, NODE_PATH at its " +
    "node_modules): the corpus has no pptxgenjs decks this time");
  process.exit(0);
}

const out = process.argv[2] || "/tmp/sorvane-pptx-corpus";
fs.mkdirSync(out, { recursive: true });

function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A small RGB PNG of pixel(x, y) -> [r, g, b], as a data URL.
function png(width, height, pixel) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) Buffer.from(pixel(x, y)).copy(row, 1 + x * 3);
    rows.push(row);
  }
  const chunk = (kind, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(kind), data]);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4); ihdr[8] = 8; ihdr[9] = 2;
  const file = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
  return "image/png;base64," + file.toString("base64");
}

const photo = png(160, 90, (x, y) => (y < 55 - 10 * (x % 40 > 20) ? [40 + y, 70 + y, 160 - y] : [30, 60 + (x >> 2), 30]));
const stripes = png(64, 48, (x, y) => (((x >> 3) + (y >> 3)) % 2 ? [220, 60, 40] : [250, 230, 120]));

function deck() {
  const pptx = new PptxGenJS();
  pptx.layout = "LAYOUT_16x9";
  return pptx;
}

const decks = {
  pg_shapes(pptx) {
    const s = pptx.addSlide();
    const kinds = ["rect", "ellipse", "roundRect", "triangle", "hexagon", "chevron", "leftRightArrow", "cloud", "wave",
      "rightArrow", "star5", "heart", "octagon", "homePlate", "diamond", "can"];
    const colors = ["4472C4", "ED7D31", "70AD47", "FFC000"];
    kinds.forEach((k, i) => s.addShape(k, { x: 0.4 + (i % 4) * 2.4, y: 0.3 + Math.floor(i / 4) * 1.3, w: 1.8, h: 1.0,
      fill: { color: colors[i % 4] }, line: { color: "1F3864", width: 1 } }));
    const t = pptx.addSlide();
    t.addShape("line", { x: 0.5, y: 0.5, w: 4, h: 0.8, line: { color: "C00000", width: 3, endArrowType: "triangle" } });
    t.addShape("line", { x: 0.5, y: 1.8, w: 4, h: 0, line: { color: "1F4E79", width: 2, beginArrowType: "oval", endArrowType: "arrow" } });
    t.addShape("line", { x: 0.5, y: 2.6, w: 4, h: 1, line: { color: "375623", width: 2, dashType: "dash" } });
    t.addShape("line", { x: 0.5, y: 4.2, w: 4, h: 0, line: { color: "7030A0", width: 6, dashType: "sysDot" } });
    t.addShape("rect", { x: 5.5, y: 0.5, w: 3.5, h: 1.5, fill: { color: "DEEBF7" }, line: { color: "000000", width: 1.5, dashType: "lgDashDot" }, rotate: 20 });
    t.addShape("hexagon", { x: 5.5, y: 2.6, w: 2.5, h: 2, fill: { color: "ED7D31" }, rotate: 45 });
    t.addShape("ellipse", { x: 8, y: 2.8, w: 1.6, h: 1.6, fill: { color: "70AD47", transparency: 40 }, flipH: true });
  },
  pg_text(pptx) {
    const s = pptx.addSlide();
    s.addText("A title in 32 point bold", { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true, color: "1F3864", align: "center", fontFace: "Arial" });
    s.addText([
      { text: "Plain 18 point text, then ", options: { fontSize: 18 } },
      { text: "Times 24", options: { fontSize: 24, fontFace: "Times New Roman" } },
      { text: " and ", options: { fontSize: 18 } },
      { text: "small red 12", options: { fontSize: 12, color: "C00000" } },
      { text: " in one paragraph.", options: { fontSize: 18, breakLine: true } },
      { text: "Events per µL: 10", options: { fontSize: 18 } },
      { text: "4", options: { fontSize: 18, superscript: true } },
      { text: " and ", options: { fontSize: 18 } },
      { text: "courier 16", options: { fontSize: 16, fontFace: "Courier New", breakLine: true } },
      { text: "Right-aligned italic green", options: { fontSize: 20, italic: true, color: "548235", align: "right" } },
    ], { x: 0.5, y: 1.3, w: 9, h: 2.2, fontFace: "Arial", valign: "top" });
    s.addText("A long paragraph in a narrow box wraps over several lines, as captions and legends on figures usually do.",
      { x: 0.5, y: 3.6, w: 4, h: 1.6, fontSize: 14, fontFace: "Arial", valign: "top", fill: { color: "F2F2F2" } });
    s.addText("Rotated label", { x: 5.5, y: 4, w: 3, h: 0.6, fontSize: 20, rotate: -30, color: "C00000", fontFace: "Arial" });
  },
  pg_bullets(pptx) {
    const s = pptx.addSlide();
    s.addText([
      { text: "Compensation from single stains", options: { bullet: true, fontSize: 20 } },
      { text: "Beads for each fluorochrome", options: { bullet: true, indentLevel: 1, fontSize: 16 } },
      { text: "Unstained control", options: { bullet: true, indentLevel: 1, fontSize: 16 } },
      { text: "Same voltages as the samples", options: { bullet: true, indentLevel: 2, fontSize: 14 } },
      { text: "Gating on singlets and live cells", options: { bullet: true, fontSize: 20 } },
      { text: "FSC-A against FSC-H", options: { bullet: { code: "25A0" }, indentLevel: 1, fontSize: 16 } },
    ], { x: 0.4, y: 0.4, w: 5.6, h: 4, fontFace: "Arial", valign: "top" });
    s.addText([
      { text: "Acquire", options: { bullet: { type: "number" }, fontSize: 18 } },
      { text: "Compensate", options: { bullet: { type: "number" }, fontSize: 18 } },
      { text: "Gate", options: { bullet: { type: "number" }, fontSize: 18 } },
      { text: "Export", options: { bullet: { type: "number" }, fontSize: 18 } },
    ], { x: 6.3, y: 0.4, w: 3.4, h: 2.4, fontFace: "Arial", valign: "top" });
  },
  pg_table(pptx) {
    const s = pptx.addSlide();
    const head = { bold: true, color: "FFFFFF", fill: { color: "4472C4" }, fontSize: 16 };
    const rows = [[{ text: "Population", options: head }, { text: "Count", options: head }, { text: "% parent", options: head }],
      ["Lymphocytes", "48 210", "62.1"], ["Singlets", "45 877", "95.2"], ["Live", "41 006", "89.4"], ["CD3+", "29 934", "73.0"]];
    s.addTable(rows, { x: 0.5, y: 0.5, w: 6, colW: [2.6, 1.7, 1.7], fontSize: 14, fontFace: "Arial",
      border: { type: "solid", pt: 1, color: "000000" }, fill: { color: "E9EBF5" }, margin: 0.08 });
    s.addTable([["Wrapped cell text that needs two lines", "B"], ["C", "D"]],
      { x: 7, y: 0.5, w: 2.6, colW: [1.6, 1.0], fontSize: 12, fontFace: "Arial", border: { type: "solid", pt: 1, color: "7F7F7F" } });
  },
  pg_charts_bar(pptx) {
    const data = [{ name: "CD4", labels: ["Day 0", "Day 7", "Day 14", "Day 21"], values: [12.5, 25.1, 31.7, 28.4] },
      { name: "CD8", labels: ["Day 0", "Day 7", "Day 14", "Day 21"], values: [8.2, 14.9, 22.3, 19.6] }];
    const s = pptx.addSlide();
    s.addChart(pptx.ChartType.bar, data, { x: 0.3, y: 0.3, w: 4.6, h: 4.8, barDir: "col", showTitle: true, title: "Cells per µL",
      showLegend: true, legendPos: "b", showValue: true, dataLabelFontSize: 9, valGridLine: { color: "D9D9D9", size: 0.5 } });
    s.addChart(pptx.ChartType.bar, data, { x: 5.1, y: 0.3, w: 4.6, h: 4.8, barDir: "bar", barGrouping: "stacked",
      showTitle: true, title: "Stacked", showLegend: true, legendPos: "r", valGridLine: { color: "D9D9D9", size: 0.5 } });
  },
  pg_charts_line(pptx) {
    const s = pptx.addSlide();
    const line = [{ name: "Viability", labels: ["0 h", "6 h", "12 h", "24 h", "48 h"], values: [98, 95, 91, 84, 72] },
      { name: "Apoptosis", labels: ["0 h", "6 h", "12 h", "24 h", "48 h"], values: [2, 4, 8, 14, 25] }];
    s.addChart(pptx.ChartType.line, line, { x: 0.3, y: 0.3, w: 4.6, h: 2.5, showTitle: true, title: "Time course",
      showLegend: true, legendPos: "r", lineDataSymbol: "circle", lineDataSymbolSize: 6 });
    const scatter = [{ name: "X", values: [1, 2, 3, 4, 5, 6] }, { name: "Y", values: [2.1, 3.9, 6.2, 7.8, 10.1, 12.2] }];
    s.addChart(pptx.ChartType.scatter, scatter, { x: 5.1, y: 0.3, w: 4.6, h: 2.5, lineSize: 0, lineDataSymbolSize: 8,
      showTitle: true, title: "Scatter", valAxisTitle: "Y", showValAxisTitle: true });
    const share = [{ name: "Subsets", labels: ["T", "B", "NK", "Other"], values: [62, 18, 12, 8] }];
    s.addChart(pptx.ChartType.pie, share, { x: 0.3, y: 3.0, w: 3, h: 2.5, showLegend: true, legendPos: "r", showPercent: true });
    s.addChart(pptx.ChartType.doughnut, share, { x: 3.5, y: 3.0, w: 3, h: 2.5, showLegend: false, showPercent: true });
    s.addChart(pptx.ChartType.area, line, { x: 6.7, y: 3.0, w: 3, h: 2.5, showLegend: false });
  },
  pg_fonts(pptx) {
    const s = pptx.addSlide();
    const faces = ["Liberation Serif", "Liberation Mono", "Liberation Sans", "Times New Roman", "Courier New", "DejaVu Sans"];
    s.addText(faces.map((f, i) => ({ text: f + ": the quick brown fox jumps over 0123456789",
      options: { fontFace: f, fontSize: 18, breakLine: i + 1 < faces.length } })), { x: 0.4, y: 0.3, w: 9.2, h: 3.4, valign: "top" });
    s.addText([
      { text: "Serif heading", options: { fontFace: "Liberation Serif", fontSize: 28, bold: true } },
      { text: " and ", options: { fontSize: 16 } },
      { text: "mono_italic(x)", options: { fontFace: "Liberation Mono", fontSize: 16, italic: true } },
      { text: " in a theme-font line.", options: { fontSize: 16 } },
    ], { x: 0.4, y: 3.9, w: 9.2, h: 0.8 });
    s.addShape("roundRect", { x: 0.4, y: 4.8, w: 4.4, h: 0.7, fill: { color: "DEEBF7" }, line: { color: "1F4E79", width: 1 },
      rectRadius: 0.1 });
    s.addText("Bottom-anchored serif label in a shape", { x: 5, y: 4.7, w: 4.6, h: 0.8, fontFace: "Liberation Serif", fontSize: 14,
      valign: "bottom", align: "center", fill: { color: "FCE4D6" }, shape: pptx.ShapeType.rect });
  },
  pg_background(pptx) {
    const a = pptx.addSlide();
    a.background = { color: "1F3864" };
    a.addText("White on navy", { x: 0.5, y: 2, w: 9, h: 1.2, fontSize: 40, bold: true, color: "FFFFFF", align: "center", fontFace: "Arial" });
    const b = pptx.addSlide();
    b.background = { data: photo };
    b.addText("A title on a photograph", { x: 0.5, y: 1, w: 9, h: 1.2, fontSize: 40, bold: true, color: "FFFFFF", align: "center", fontFace: "Arial" });
  },
  pg_images(pptx) {
    const s = pptx.addSlide();
    s.addImage({ data: stripes, x: 0.5, y: 0.5, w: 4, h: 3 });
    s.addImage({ data: photo, x: 5, y: 0.5, w: 4.5, h: 2.53, rotate: 10 });
    s.addImage({ data: photo, x: 5, y: 3.3, w: 3, h: 1.7, sizing: { type: "crop", w: 2, h: 1.2, x: 0.5, y: 0.2 } });
    s.addText("Caption under the picture", { x: 0.5, y: 3.6, w: 4, h: 0.5, fontSize: 14, fontFace: "Arial" });
  },
};

(async () => {
  for (const [name, build] of Object.entries(decks)) {
    const pptx = deck();
    build(pptx);
    await pptx.writeFile({ fileName: path.join(out, name + ".pptx") });
  }
})();
