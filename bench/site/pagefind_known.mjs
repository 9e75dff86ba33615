// Known-item queries against a Pagefind bundle from Node, with the bundle's own pagefind.js.
// Usage: node pagefind_known.mjs BUNDLE_URL QUERIES_JSON, where QUERIES_JSON holds
// [[language, query], ...] (language as the bundle names it: en-us, zh-cn, zh-tw).
// Each query searches the index of its language alone, as pagefind.js does on a page of that
// language. Prints, for each query, the addresses of its top 10 results as JSON.
import { readFileSync } from "node:fs";

import "./retrying_fetch.mjs";


const [bundle, queriesFile] = process.argv.slice(2);
const queries = JSON.parse(readFileSync(queriesFile, "utf8"));
const script = new URL("pagefind.js", `file://${process.env.PAGEFIND_BUNDLE_DIR}/`);

// pagefind.js keeps one search instance per module, so each language imports its own copy.
const instances = new Map();
async function instanceFor(language) {
  if (!instances.has(language)) {
    const pagefind = await import(`${script.href}?language=${encodeURIComponent(language)}`);
    await pagefind.options({ basePath: bundle, language });
    await pagefind.init();
    instances.set(language, pagefind);
  }
  return instances.get(language);
}

const answers = [];
for (const [language, query] of queries) {
  const pagefind = await instanceFor(language);
  const answer = await pagefind.search(query);
  // One fragment at a time: the static server gives each open connection a thread of its own.
  const urls = [];
  for (const result of answer.results.slice(0, 10)) urls.push((await result.data()).url);
  answers.push(urls);
}
process.stdout.write(JSON.stringify(answers));
