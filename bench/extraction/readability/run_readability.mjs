// Runs Readability on jsdom over the article pages and writes {"<id>": "<text>", ...} to the
// file given as the second argument; prints pages, bytes and the seconds spent parsing and
// extracting (pages already decoded), like bench_extraction_dump.
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import path from "node:path";
import { JSDOM, VirtualConsole } from "jsdom";
import { Readability } from "@mozilla/readability";

const [pagesDir, outFile] = process.argv.slice(2);
const truth = JSON.parse(readFileSync(path.join(pagesDir, "..", "ground-truth.json"), "utf8"));
const files = readdirSync(pagesDir).filter((f) => f.endsWith(".html.gz")).sort();
const pages = files.map((f) => {
  const id = f.slice(0, f.indexOf("."));
  return { id, html: gunzipSync(readFileSync(path.join(pagesDir, f))).toString("utf8") };
});
const bytes = pages.reduce((sum, p) => sum + Buffer.byteLength(p.html), 0);
const virtualConsole = new VirtualConsole();  // pages' CSS and script errors stay quiet

const out = {};
const start = process.hrtime.bigint();
for (const { id, html } of pages) {
  let text = "";
  try {
    const url = (truth[id] && truth[id].url) || "http://localhost/";
    const dom = new JSDOM(html, { url, virtualConsole });
    const article = new Readability(dom.window.document).parse();
    text = article && article.textContent ? article.textContent : "";
    dom.window.close();
  } catch (e) {
    text = "";
  }
  out[id] = text;
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
writeFileSync(outFile, JSON.stringify(out));
console.log(JSON.stringify({ pages: pages.length, bytes, seconds }));
