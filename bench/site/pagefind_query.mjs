// Queries a Pagefind bundle from Node with the bundle's own pagefind.js, as a browser would.
// Usage: node pagefind_query.mjs BUNDLE_URL QUERIES_JSON
// The bundle holds one index per language; the primary instance searches en-us and two merged
// instances search zh-cn and zh-tw (each merged index needs a base path of its own, so the
// server mounts the same bundle under three prefixes). Prints {latency_ms, answers} as JSON:
// the latency of search() over all three indexes after a warm-up pass, and for each query the
// addresses of all pages found (fragments loaded after the timing).
import { readFileSync } from "node:fs";

import "./retrying_fetch.mjs";
import { performance } from "node:perf_hooks";


const [bundle, queriesFile] = process.argv.slice(2);
const queries = JSON.parse(readFileSync(queriesFile, "utf8"));
const pagefind = await import(new URL("pagefind.js", `file://${process.env.PAGEFIND_BUNDLE_DIR}/`));

await pagefind.options({ basePath: bundle, language: "en-us" });
await pagefind.init();
await pagefind.mergeIndex(bundle.replace(/\/_pagefind\/$/, "/_pagefind_cn/"), { language: "zh-cn" });
await pagefind.mergeIndex(bundle.replace(/\/_pagefind\/$/, "/_pagefind_tw/"), { language: "zh-tw" });

for (const q of queries) await pagefind.search(q);

const latency = [];
const found = [];
for (const q of queries) {
  const start = performance.now();
  const answer = await pagefind.search(q);
  latency.push(performance.now() - start);
  found.push(answer.results);
}

const urls = new Map();
const answers = [];
for (const results of found) {
  const list = [];
  for (const result of results) {
    if (!urls.has(result.id)) urls.set(result.id, (await result.data()).url);
    list.push(urls.get(result.id));
  }
  answers.push(list);
}
process.stdout.write(JSON.stringify({ latency_ms: latency, answers }));
