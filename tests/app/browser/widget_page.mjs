// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket, no packages)
// through a page that embeds the search widget from another origin: types each query a
// character at a time, waits for the widget's answer and records what it shows; after the last
// query, moves down the list with the arrow key, closes it with Escape, opens it again and
// follows the chosen result with Enter. Then loads a second copy of the page (from an origin the
// server does not allow), types the first query and records the widget's state and the
// browser's CORS refusal. Before the queries, types a misspelt one and follows the widget's
// suggestion. Prints everything as JSON.
//
// node --experimental-websocket widget_page.mjs CHROMIUM ALLOWED_PAGE REFUSED_PAGE MISSPELT QUERY...
import { launchBrowser, sleep } from './devtools.mjs';

const [chromiumPath, allowedPage, refusedPage, misspelt, ...queries] = process.argv.slice(2);
const browser = await launchBrowser(chromiumPath, ['--lang=zh-CN'], 50000);
const refusals = []; // failed requests and console errors that name CORS
browser.onEvent((method, params) => {
  if (method === 'Network.loadingFailed') {
    if (params.corsErrorStatus) refusals.push(`network: ${params.corsErrorStatus.corsError} (${params.errorText})`);
  } else if (method === 'Log.entryAdded') {
    const text = params.entry.text || '';
    if (/CORS/.test(text)) refusals.push(`console: ${text}`);
  }
});
const { send, evaluate, waitFor } = browser;

// Presses and releases one key in the page.
async function key(name, code) {
  for (const type of ['keyDown', 'keyUp']) {
    await send('Input.dispatchKeyEvent', { type, key: name, code: name, windowsVirtualKeyCode: code });
  }
}

const STATE = "document.querySelector('.trovano-widget').getAttribute('data-state')";
const SETTLED = `(${STATE} !== 'idle' && !document.querySelector('.trovano-widget').hasAttribute('aria-busy'))`;
const SHOWN = `(() => {
  const input = document.querySelector('.trovano-input');
  const list = document.querySelector('.trovano-list');
  const options = [...list.querySelectorAll('[role=option]')];
  return {
    state: ${STATE},
    status: document.querySelector('.trovano-status').textContent,
    expanded: input.getAttribute('aria-expanded'),
    active: input.getAttribute('aria-activedescendant'),
    selected: options.map((o) => o.getAttribute('aria-selected')),
    roles: [input.getAttribute('role'), list.getAttribute('role')],
    results: options.map((o) => ({ url: o.querySelector('a').href, title: o.querySelector('.trovano-title').textContent })),
    marks: [...list.querySelectorAll('mark')].map((m) => m.textContent),
    suggestion: (() => {
      const hint = document.querySelector('.trovano-suggestion');
      return hint && !hint.hidden ? hint.querySelector('button').textContent : '';
    })(),
    query: input.value,
  };
})()`;

// Clears the box, types `query` a character at a time (each a few ms apart, so the pause
// before a query is sent is tested) and waits for the widget's answer.
async function type(query) {
  await evaluate(`(() => { const i = document.querySelector('.trovano-input');
    i.focus(); i.value = ''; i.dispatchEvent(new Event('input')); })()`);
  await waitFor(`${STATE} === 'idle'`, 'cleared');
  for (const character of query) {
    await send('Input.insertText', { text: character });
    await sleep(30);
  }
  await waitFor(SETTLED, `answer to ${query}`);
  return evaluate(SHOWN);
}

async function open(url) {
  await send('Page.navigate', { url });
  await waitFor("document.readyState === 'complete' && !!document.querySelector('.trovano-input')", `widget on ${url}`);
}

await send('Page.enable');
await send('Runtime.enable');
await send('Network.enable');
await send('Log.enable');

const answer = { allowed: {}, keyboard: {}, refused: {}, suggested: {} };
await open(allowedPage);
answer.suggested.before = await type(misspelt);
await evaluate("document.querySelector('.trovano-suggested').click()");
await waitFor(`${SETTLED} && ${STATE} === 'results'`, 'the answer to the suggestion');
answer.suggested.after = await evaluate(SHOWN);
for (const query of queries) answer.allowed[query] = await type(query);
await key('ArrowDown', 40);
await key('ArrowDown', 40);
await key('ArrowUp', 38);
answer.keyboard.after_arrows = await evaluate(SHOWN);
await key('Escape', 27);
answer.keyboard.after_escape = await evaluate(SHOWN);
await key('ArrowDown', 40);
const target = answer.keyboard.after_arrows.results[0].url;
await key('Enter', 13);
await waitFor(`location.href === ${JSON.stringify(target)}`, 'Enter opens the result');
answer.keyboard.opened = await evaluate('location.href');
answer.allowed_refusals = refusals.splice(0);

await open(refusedPage);
answer.refused = await type(queries[0]);
await sleep(200); // the console and network reports may trail the answer
answer.refusals = refusals.splice(0);

console.log(JSON.stringify(answer));
await browser.close();
process.exit(0);
