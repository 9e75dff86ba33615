// The Trovano search widget. A page that holds
//   <script src="https://SEARCH-SERVER/widget.js" defer></script>
//   <div data-trovano-search></div>
// gets a search box answering as the visitor types. The API is found beside this script (its
// own src), so a page may embed it from any origin the server allows (serve --allow-origin).
// Attributes of the element: data-lang="zh-TW" keeps only pages in that language; the
// interface speaks the page's language (the nearest lang attribute) or the browser's.
// Text from the answers (crawled pages) is only ever put in as text, never as markup.
(function () {
  'use strict';
  const script = document.currentScript;
  if (!script || !script.src) return;
  const base = new URL('.', script.src);
  const TEXT = /*@interface-text*/{};
  const WAIT_MS = 150; // typing pause before a query is sent
  const LIMIT = 8;
  let widgets = 0;

  function interfaceLanguage(element) {
    const holder = element.closest('[lang]');
    const tag = ((holder && holder.lang) || navigator.language || '').toLowerCase();
    if (!/^zh(-|$)/.test(tag)) return 'en';
    return /-(hant|tw|hk|mo)(-|$)/.test(tag) ? 'zh-TW' : 'zh-CN';
  }

  function fill(pattern, values) {
    return pattern.replace(/\{(\w+)\}/g, (all, name) => (name in values ? values[name] : all));
  }

  function make(tag, className, attributes) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
    return node;
  }

  // An address from an answer, kept only when it is a web address.
  function webAddress(text) {
    try {
      const url = new URL(text);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
    } catch (error) {
      return null;
    }
  }

  function mount(root) {
    const language = interfaceLanguage(root);
    const table = TEXT[language] || TEXT.en || {};
    const t = (key) => table[key] || key;
    const id = 'trovano-' + ++widgets;
    const filter = root.getAttribute('data-lang') || '';

    const box = make('div', 'trovano-widget', { 'data-state': 'idle', lang: language });
    const input = make('input', 'trovano-input', {
      type: 'search', role: 'combobox', 'aria-autocomplete': 'list', 'aria-expanded': 'false',
      'aria-controls': id + '-list', 'aria-label': t('placeholder'), placeholder: t('placeholder'),
      autocomplete: 'off', spellcheck: 'false',
    });
    const panel = make('div', 'trovano-panel');
    panel.hidden = true;
    const list = make('ul', 'trovano-list', { id: id + '-list', role: 'listbox', 'aria-label': t('results') });
    const status = make('p', 'trovano-status', { role: 'status', 'aria-live': 'polite' });
    const more = make('a', 'trovano-more');
    // "Did you mean: ..." when the answer mends a misspelt word; choosing it searches for it.
    const hint = make('p', 'trovano-suggestion');
    const suggested = make('button', 'trovano-suggested', { type: 'button' });
    hint.append(document.createTextNode(t('did_you_mean') + ' '), suggested);
    hint.hidden = true;
    panel.append(list, more, hint, status);
    box.append(input, panel);
    root.replaceChildren(box);

    let timer = 0;
    let latest = 0; // the number of the newest query; older answers are dropped
    let pending = null;
    let active = -1;

    function setOpen(open) {
      panel.hidden = !open;
      input.setAttribute('aria-expanded', open ? 'true' : 'false');
      if (!open) setActive(-1);
    }

    function setActive(index) {
      const options = list.children;
      if (active >= 0 && options[active]) options[active].setAttribute('aria-selected', 'false');
      active = index;
      if (active >= 0 && options[active]) {
        options[active].setAttribute('aria-selected', 'true');
        options[active].scrollIntoView({ block: 'nearest' });
        input.setAttribute('aria-activedescendant', options[active].id);
      } else {
        input.removeAttribute('aria-activedescendant');
      }
    }

    function show(state, message) {
      box.setAttribute('data-state', state);
      status.textContent = message;
      setOpen(state !== 'idle');
    }

    function option(hit, index) {
      const href = webAddress(hit.url);
      const item = make('li', 'trovano-option', { role: 'option', id: id + '-' + index, 'aria-selected': 'false' });
      const link = make('a', '', { tabindex: '-1' });
      if (href) link.href = href;
      const title = make('span', 'trovano-title');
      title.textContent = hit.title;
      const snippet = make('span', 'trovano-snippet');
      for (const part of hit.snippet_parts || []) {
        if (part.mark) {
          const mark = make('mark');
          mark.textContent = part.text;
          snippet.append(mark);
        } else {
          snippet.append(document.createTextNode(part.text));
        }
      }
      const address = make('span', 'trovano-url');
      address.textContent = hit.url;
      link.append(title, snippet, address);
      item.append(link);
      item.addEventListener('mousemove', () => { if (active !== index) setActive(index); });
      return item;
    }

    function render(answer) {
      list.replaceChildren(...answer.results.map(option));
      suggested.textContent = answer.suggestion || '';
      hint.hidden = !answer.suggestion;
      active = -1;
      input.removeAttribute('aria-activedescendant');
      if (answer.results.length === 0) {
        more.hidden = true;
        show('empty', t('no_results'));
        return;
      }
      const page = new URL('./', base);
      page.searchParams.set('q', answer.query);
      if (filter) page.searchParams.set('lang', filter);
      page.searchParams.set('typing', '1'); // the same results, the unfinished word completed
      more.href = page.href;
      more.textContent = fill(t('all_results'), { total: answer.total });
      more.hidden = answer.total <= answer.results.length;
      show('results', fill(t('range'), { first: answer.first, last: answer.last, total: answer.total }));
    }

    function search(query) {
      const number = ++latest;
      if (pending) pending.abort();
      pending = null;
      if (!query.trim()) {
        list.replaceChildren();
        hint.hidden = true;
        show('idle', '');
        return;
      }
      const url = new URL('api/search', base);
      url.searchParams.set('q', query);
      url.searchParams.set('limit', String(LIMIT));
      // The last word may be unfinished: the server also finds the word it begins.
      url.searchParams.set('typing', '1');
      if (filter) url.searchParams.set('lang', filter);
      pending = new AbortController();
      box.setAttribute('aria-busy', 'true');
      fetch(url, { signal: pending.signal, credentials: 'omit' })
        .then((response) => response.json())
        .then((answer) => {
          if (number === latest) render(answer);
        })
        .catch((error) => {
          if (number !== latest || error.name === 'AbortError') return;
          list.replaceChildren();
          more.hidden = true;
          hint.hidden = true;
          show('error', t('unavailable'));
        })
        .finally(() => {
          if (number === latest) box.removeAttribute('aria-busy');
        });
    }

    suggested.addEventListener('click', () => {
      input.value = suggested.textContent;
      input.focus();
      search(input.value);
    });
    input.addEventListener('input', () => {
      clearTimeout(timer);
      timer = setTimeout(() => search(input.value), WAIT_MS);
    });
    input.addEventListener('keydown', (event) => {
      const count = list.children.length;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        if (count === 0) return;
        event.preventDefault();
        if (panel.hidden) setOpen(true);
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setActive(active < 0 ? (step > 0 ? 0 : count - 1) : (active + step + count) % count);
      } else if (event.key === 'Enter') {
        const link = active >= 0 && list.children[active].querySelector('a[href]');
        if (link) {
          event.preventDefault();
          window.location.assign(link.href);
        }
      } else if (event.key === 'Escape') {
        if (!panel.hidden) {
          event.preventDefault();
          setOpen(false);
        }
      }
    });
    input.addEventListener('focus', () => {
      if (box.getAttribute('data-state') !== 'idle') setOpen(true);
    });
    box.addEventListener('focusout', (event) => {
      if (!box.contains(event.relatedTarget)) setOpen(false);
    });
  }

  function start() {
    if (!document.querySelector('link[data-trovano-style]')) {
      const style = make('link', '', { rel: 'stylesheet', href: new URL('widget.css', base).href, 'data-trovano-style': '' });
      document.head.append(style);
    }
    document.querySelectorAll('[data-trovano-search]').forEach(mount);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
