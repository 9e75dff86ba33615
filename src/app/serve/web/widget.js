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

  // A snippet's parts as text, the words that matched the query in <mark>.
  function highlighted(parts) {
    const snippet = make('span', 'trovano-snippet');
    for (const part of parts || []) {
      if (part.mark) {
        const mark = make('mark');
        mark.textContent = part.text;
        snippet.append(mark);
      } else {
        snippet.append(document.createTextNode(part.text));
      }
    }
    return snippet;
  }

  // One search box: its elements, the query in flight and the option the arrow keys chose.
  // Built detached; mount puts it on the page.
  class Widget {
    constructor(root) {
      this.language = interfaceLanguage(root);
      this.table = TEXT[this.language] || TEXT.en || {};
      this.id = 'trovano-' + ++widgets;
      this.filter = root.getAttribute('data-lang') || '';
      this.build();
      this.timer = 0;
      this.latest = 0; // the number of the newest query; older answers are dropped
      this.pending = null;
      this.active = -1;
    }

    // The interface's words in its language; a word the table lacks shows as its key.
    text(key) {
      return this.table[key] || key;
    }

    // The box holds the input and the panel: the options, the link to every result, the
    // suggestion and the status line.
    build() {
      this.box = make('div', 'trovano-widget', { 'data-state': 'idle', lang: this.language });
      this.input = make('input', 'trovano-input', {
        type: 'search', role: 'combobox', 'aria-autocomplete': 'list', 'aria-expanded': 'false',
        'aria-controls': this.id + '-list', 'aria-label': this.text('placeholder'),
        placeholder: this.text('placeholder'), autocomplete: 'off', spellcheck: 'false',
      });
      this.panel = make('div', 'trovano-panel');
      this.panel.hidden = true;
      this.list = make('ul', 'trovano-list', {
        id: this.id + '-list', role: 'listbox', 'aria-label': this.text('results'),
      });
      this.status = make('p', 'trovano-status', { role: 'status', 'aria-live': 'polite' });
      this.more = make('a', 'trovano-more');
      this.buildHint();
      this.panel.append(this.list, this.more, this.hint, this.status);
      this.box.append(this.input, this.panel);
    }

    // "Did you mean: ..." when the answer mends a misspelt word; choosing it searches for it.
    buildHint() {
      this.hint = make('p', 'trovano-suggestion');
      this.suggested = make('button', 'trovano-suggested', { type: 'button' });
      this.hint.append(document.createTextNode(this.text('did_you_mean') + ' '), this.suggested);
      this.hint.hidden = true;
    }

    // Typing searches once the visitor pauses; focus reopens the last answer, and focus leaving
    // the box closes it.
    listen() {
      this.suggested.addEventListener('click', () => this.searchSuggestion());
      this.input.addEventListener('input', () => {
        clearTimeout(this.timer);
        this.timer = setTimeout(() => this.search(this.input.value), WAIT_MS);
      });
      this.input.addEventListener('keydown', (event) => this.handleKey(event));
      this.input.addEventListener('focus', () => {
        if (this.box.getAttribute('data-state') !== 'idle') this.setOpen(true);
      });
      this.box.addEventListener('focusout', (event) => {
        if (!this.box.contains(event.relatedTarget)) this.setOpen(false);
      });
    }

    // Choosing the suggestion puts it in the box and searches for it.
    searchSuggestion() {
      this.input.value = this.suggested.textContent;
      this.input.focus();
      this.search(this.input.value);
    }

    // The keys of a combobox: the arrows choose an option, Enter follows it, Escape closes.
    handleKey(event) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        this.moveActive(event);
      } else if (event.key === 'Enter') {
        this.followActive(event);
      } else if (event.key === 'Escape') {
        if (!this.panel.hidden) {
          event.preventDefault();
          this.setOpen(false);
        }
      }
    }

    // The arrow keys open the list and move through it, round from either end.
    moveActive(event) {
      const count = this.list.children.length;
      if (count === 0) return;
      event.preventDefault();
      if (this.panel.hidden) this.setOpen(true);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const active = this.active;
      this.setActive(active < 0 ? (step > 0 ? 0 : count - 1) : (active + step + count) % count);
    }

    // Enter opens the chosen option's page.
    followActive(event) {
      const option = this.active >= 0 && this.list.children[this.active];
      const link = option && option.querySelector('a[href]');
      if (link) {
        event.preventDefault();
        this.reportOpened(link.href, this.active);
        window.location.assign(link.href);
      }
    }

    setOpen(open) {
      this.panel.hidden = !open;
      this.input.setAttribute('aria-expanded', open ? 'true' : 'false');
      if (!open) this.setActive(-1);
    }

    // Marks option `index` as chosen (-1: none) and scrolls the list to it.
    setActive(index) {
      const options = this.list.children;
      const previous = this.active >= 0 && options[this.active];
      if (previous) previous.setAttribute('aria-selected', 'false');
      this.active = index;
      const chosen = this.active >= 0 && options[this.active];
      if (chosen) {
        chosen.setAttribute('aria-selected', 'true');
        chosen.scrollIntoView({ block: 'nearest' });
        this.input.setAttribute('aria-activedescendant', chosen.id);
      } else {
        this.input.removeAttribute('aria-activedescendant');
      }
    }

    show(state, message) {
      this.box.setAttribute('data-state', state);
      this.status.textContent = message;
      this.setOpen(state !== 'idle');
    }

    // The list's entry for one result: its title, highlighted snippet and address, one link.
    makeOption(hit, index) {
      const href = webAddress(hit.url);
      const item = make('li', 'trovano-option', {
        role: 'option', id: this.id + '-' + index, 'aria-selected': 'false',
      });
      const link = make('a', '', { tabindex: '-1' });
      if (href) link.href = href;
      const title = make('span', 'trovano-title');
      title.textContent = hit.title;
      const snippet = highlighted(hit.snippet_parts);
      const address = make('span', 'trovano-url');
      address.textContent = hit.url;
      link.append(title, snippet, address);
      const opened = (event) => {
        if (href && event.button <= 1) this.reportOpened(href, index);
      };
      link.addEventListener('click', opened);
      link.addEventListener('auxclick', opened);
      item.append(link);
      item.addEventListener('mousemove', () => {
        if (this.active !== index) this.setActive(index);
      });
      return item;
    }

    // Empties the list and hides what belonged to the last answer: nothing stays chosen.
    clearResults() {
      this.setActive(-1);
      this.list.replaceChildren();
      this.more.hidden = true;
      this.more.removeAttribute('href');
      this.more.textContent = '';
      this.hint.hidden = true;
      this.suggested.textContent = '';
    }

    render(answer) {
      this.clearResults();
      this.answer = answer;
      this.list.replaceChildren(...answer.results.map((hit, index) => this.makeOption(hit, index)));
      this.suggested.textContent = answer.suggestion || '';
      this.hint.hidden = !answer.suggestion;
      if (answer.results.length === 0) {
        this.show('empty', this.text('no_results'));
        return;
      }
      this.more.href = this.resultsPage(answer.query);
      this.more.textContent = fill(this.text('all_results'), { total: answer.total });
      this.more.hidden = answer.total <= answer.results.length;
      const range = { first: answer.first, last: answer.last, total: answer.total };
      this.show('results', fill(this.text('range'), range));
    }

    // Tells the server which result of the shown answer was opened, and so that the search was
    // made (searches sent while typing are not recorded): a GET that outlives the page, without
    // credentials.
    reportOpened(href, index) {
      const answer = this.answer;
      if (!answer) return;
      const url = new URL('api/opened', base);
      url.searchParams.set('q', answer.query);
      url.searchParams.set('url', href);
      url.searchParams.set('rank', String((answer.first || 1) + index));
      url.searchParams.set('results', String(answer.total));
      fetch(url, { keepalive: true, credentials: 'omit', cache: 'no-store' }).catch(() => {});
    }

    // The search page beside this script, showing every result of `query`.
    resultsPage(query) {
      const page = new URL('./', base);
      page.searchParams.set('q', query);
      if (this.filter) page.searchParams.set('lang', this.filter);
      page.searchParams.set('typing', '1'); // the same results, the unfinished word completed
      return page.href;
    }

    // Sends `query` (an empty one closes the panel), dropping the answer still awaited.
    search(query) {
      const number = ++this.latest;
      if (this.pending) this.pending.abort();
      this.pending = null;
      if (!query.trim()) {
        this.box.removeAttribute('aria-busy'); // the query in flight, if any, was dropped
        this.clearResults();
        this.show('idle', '');
        return;
      }
      const url = this.searchAddress(query);
      this.pending = new AbortController();
      this.box.setAttribute('aria-busy', 'true');
      fetch(url, { signal: this.pending.signal, credentials: 'omit' })
        .then((response) => {
          if (!response.ok) throw new Error('the search answered HTTP ' + response.status);
          return response.json();
        })
        .then((answer) => {
          if (number === this.latest) this.render(answer);
        })
        .catch((error) => {
          if (number !== this.latest || error.name === 'AbortError') return;
          this.showUnavailable();
        })
        .finally(() => {
          if (number === this.latest) this.box.removeAttribute('aria-busy');
        });
    }

    searchAddress(query) {
      const url = new URL('api/search', base);
      url.searchParams.set('q', query);
      url.searchParams.set('limit', String(LIMIT));
      // The last word may be unfinished: the server also finds the word it begins.
      url.searchParams.set('typing', '1');
      if (this.filter) url.searchParams.set('lang', this.filter);
      return url;
    }

    showUnavailable() {
      this.clearResults();
      this.show('error', this.text('unavailable'));
    }
  }

  // Puts a widget in place of the element's content.
  function mount(root) {
    const widget = new Widget(root);
    root.replaceChildren(widget.box);
    widget.listen();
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
