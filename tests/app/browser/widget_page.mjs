// Drives headless Chromium over the DevTools protocol (Node's built-in WebSocket, no packages)
// through a page that embeds the search widget from another origin: types each query a
// character at a time, waits for the widget's answer and records what it shows; after the last
// query, moves down the list with the arrow key, closes it with Escape, opens it again and
// follows the chosen result with Enter. Then loads a second copy of the page (from an origin the
// server does not allow), types the first query and records the widget's state and the
// browser's CORS refusal. Before the queries, types a misspelt one and follows the widget's
// suggestion. Between the two pages: types a query of many results, deletes it, types one of
// fewer and records everything the widget shows; an answer that is not 200 after an option was
// chosen, then Enter; a query deleted while its answer is awaited. Prints everything as JSON.
//
// node --experimental-websocket widget_page.mjs CHROMIUM ALLOWED_PAGE REFUSED_PAGE MISSPELT MANY FEWER QUERY...
import { launchBrowser, sleep } from './devtools.mjs';

const [chromiumPath, allowedPage, refusedPage, misspelt, many, fewer, ...queries] = process.argv.slice(2);
const browser = await launchBrowser(chromiumPath, ['--lang=zh-CN'], 70000);
const refusals = []; // failed requests and console errors that name CORS
const exceptions = []; // uncaught errors of the page's scripts
browser.onEvent((method, params) => {
  if (method === 'Runtime.exceptionThrown') {
    const details = params.exceptionDetails;
    exceptions.push((details.exception && details.exception.description) || details.text);
  }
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

// What is on screen: the panel, the "all results" link, the suggestion, the status line and the
// options, each only when it takes room on the page; and the busy and chosen-option marks.
const VISIBLE = `(() => {
  const shown = (node) => !!node && node.getClientRects().length > 0;
  const more = document.querySelector('.trovano-more');
  const hint = document.querySelector('.trovano-suggestion');
  return {
    state: ${STATE},
    panel: shown(document.querySelector('.trovano-panel')),
    more: shown(more) ? { text: more.textContent, href: more.href } : null,
    hint: shown(hint) ? hint.textContent : null,
    status: document.querySelector('.trovano-status').textContent,
    options: [...document.querySelectorAll('.trovano-option')].filter(shown).map((o) => o.querySelector('a').href),
    busy: document.querySelector('.trovano-widget').hasAttribute('aria-busy'),
    active: document.querySelector('.trovano-input').getAttribute('aria-activedescendant'),
  };
})()`;

// Empties the box as deleting its text does.
async function clear() {
  await evaluate(`(() => { const i = document.querySelector('.trovano-input');
    i.focus(); i.value = ''; i.dispatchEvent(new Event('input')); })()`);
  await waitFor(`${STATE} === 'idle'`, 'cleared');
}

// Replaces the page's fetch: answers `status` with an empty JSON answer (when given), after
// `delay` ms, honouring an abort; restore() puts the browser's back.
async function fakeFetch(status, delay) {
  await evaluate(`(() => {
    window.realFetch = window.realFetch || window.fetch;
    window.fetch = (url, options) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (${status}) {
          resolve(new Response(JSON.stringify({ query: '', results: [], total: 0 }),
                               { status: ${status}, headers: { 'Content-Type': 'application/json' } }));
        } else {
          window.realFetch(url, options).then(resolve, reject);
        }
      }, ${delay});
      options.signal.addEventListener('abort', () => {
        clearTimeout(timer);
        reject(new DOMException('aborted', 'AbortError'));
      });
    });
  })()`);
}
const restoreFetch = () => evaluate('window.fetch = window.realFetch || window.fetch');

// Clears the box, types `query` a character at a time (each a few ms apart, so the pause
// before a query is sent is tested) and waits for the widget's answer.
async function type(query) {
  await clear();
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

const answer = { allowed: {}, keyboard: {}, refused: {}, suggested: {}, sequence: {}, failure: {}, deleted: {} };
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

// Many results, deleted, then fewer: only the latest answer may show.
await open(allowedPage);
await type(many);
answer.sequence.many = await evaluate(VISIBLE);
await clear();
answer.sequence.deleted = await evaluate(VISIBLE);
await type(fewer);
answer.sequence.fewer = await evaluate(VISIBLE);

// An option chosen, then an answer that is not 200: the error shows, nothing stays chosen, and
// Enter does nothing.
await key('ArrowDown', 40);
answer.failure.chosen = await evaluate(VISIBLE);
await fakeFetch(503, 0);
await send('Input.insertText', { text: ' x' });
await waitFor(`${SETTLED} && ${STATE} === 'error'`, 'the failed answer');
exceptions.splice(0);
await key('Enter', 13);
await sleep(100);
answer.failure.after_enter = await evaluate(VISIBLE);
answer.failure.exceptions = exceptions.splice(0);
await restoreFetch();

// A query deleted while its answer is awaited: nothing stays busy.
await clear();
await fakeFetch(0, 1500);
await send('Input.insertText', { text: fewer });
await waitFor("document.querySelector('.trovano-widget').hasAttribute('aria-busy')", 'the query in flight');
await clear();
await sleep(300);
answer.deleted = await evaluate(VISIBLE);
await restoreFetch();
answer.exceptions = exceptions.splice(0);

await open(refusedPage);
answer.refused = await type(queries[0]);
await sleep(200); // the console and network reports may trail the answer
answer.refusals = refusals.splice(0);

console.log(JSON.stringify(answer));
await browser.close();
process.exit(0);
