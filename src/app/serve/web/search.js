// The search page's report of the result a visitor opens: a GET to /api/opened naming the
// query, the page and its rank, sent with keepalive so it outlives the page that is left, and
// without cookies or other credentials.
(function () {
  'use strict';
  const results = document.getElementById('results');
  if (!results) return;
  function report(event) {
    const link = event.target.closest && event.target.closest('a.title[data-rank]');
    if (!link || event.button > 1) return;
    const url = new URL('/api/opened', window.location.href);
    url.searchParams.set('q', results.getAttribute('data-query') || '');
    url.searchParams.set('url', link.href);
    url.searchParams.set('rank', link.getAttribute('data-rank'));
    fetch(url, { keepalive: true, credentials: 'omit', cache: 'no-store' }).catch(() => {});
  }
  results.addEventListener('click', report);
  results.addEventListener('auxclick', report);
})();
