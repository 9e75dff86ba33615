The outputs docs/host.md shows, run against the bundled sample site served by `trovano demo`.
Times, ports, dates and byte counts that depend on the machine are matched by pattern. To take
the program's new output after a change: tests/docs/refresh (then read the diff, and correct
docs/host.md where it shows that output).

  $ export PATH="$(dirname "$TROVANO"):$PATH"
  $ trovano demo --port 0 --site-port 0 --data demo-data --access-log access.log >serve.txt 2>serve.err &
  $ echo $! >serve.pid
  $ for i in $(seq 300); do grep -q 'search page' serve.txt && break; sleep 0.1; done
  $ API=$(sed -n 's/^search page: \(http[^ ]*\).*/\1/p' serve.txt)

The JSON API, in the visitor's language:

  $ curl -s -H 'Accept-Language: zh-TW' "${API}api/search?q=%E6%99%A8%E5%85%89&limit=2&page=3"
  {"first":5,"language":"","languages":[{"language":"zh-CN","pages":33},{"language":"zh-TW","pages":12}],"last":6,"match_seconds":*,"message":"","page":3,"pages":23,"past_end":false,"query":"\\xe6\\x99\\xa8\\xe5\\x85\\x89","query_cut":false,"read":{"alternatives":[],"excluded":[],"phrases":[]},"results":[{"language":"zh-TW","page_id":39,"pinned":false,"score":1.20189025855167,"snippet":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 \\xe6\\x99\\xa8\\xe5\\x85\\x89\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved","snippet_html":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 <mark>\\xe6\\x99\\xa8\\xe5\\x85\\x89</mark>\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved","snippet_parts":[{"mark":false,"text":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 "},{"mark":true,"text":"\\xe6\\x99\\xa8\\xe5\\x85\\x89"},{"mark":false,"text":"\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved"}],"title":"\\xe5\\xb9\\xb3\\xe6\\xba\\xaa\\xe5\\xa4\\xa9\\xe7\\x87\\x88\\xe7\\xaf\\x80\\xe9\\xbb\\x9e\\xe4\\xba\\xae\\xe5\\xa4\\x9c\\xe7\\xa9\\xba - \\xe6\\x99\\xa8\\xe5\\x85\\x89\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2","url":"http://127.0.0.1:*/tw/lantern.html"},{"language":"zh-TW","page_id":33,"pinned":false,"score":1.1981318657783975,"snippet":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 \\xe6\\x99\\xa8\\xe5\\x85\\x89\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved","snippet_html":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 <mark>\\xe6\\x99\\xa8\\xe5\\x85\\x89</mark>\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved","snippet_parts":[{"mark":false,"text":"\\xe2\\x80\\xa6\\xe7\\x89\\x88\\xe6\\xac\\x8a\\xe6\\x89\\x80\\xe6\\x9c\\x89 \\xc2\\xa9 2024 "},{"mark":true,"text":"\\xe6\\x99\\xa8\\xe5\\x85\\x89"},{"mark":false,"text":"\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2 Copyright All Rights Reserved"}],"title":"\\xe5\\xbb\\x9f\\xe6\\x9c\\x83\\xe6\\xb4\\xbb\\xe5\\x8b\\x95\\xe5\\xb1\\x95\\xe7\\x8f\\xbe\\xe5\\x82\\xb3\\xe7\\xb5\\xb1\\xe6\\x96\\x87\\xe5\\x8c\\x96 - \\xe6\\x99\\xa8\\xe5\\x85\\x89\\xe7\\xa4\\xbe\\xe5\\x8d\\x80\\xe7\\xb6\\xb2","url":"http://127.0.0.1:*/tw/temple.html"}],"searched":["\\xe6\\x99\\xa8\\xe5\\x85\\x89"],"seconds":*,"suggestion":"","total":45,"unknown_words":[],"words":["\\xe6\\x99\\xa8\\xe5\\x85\\x89"]} (no-eol) (esc) (glob)

The request log:

  $ curl -s "${API}api/search?q=lighthouse" >/dev/null
  $ tail -1 access.log
  - - - [*] "GET /api/search\?q=lighthouse HTTP/1.1" 200 * (glob)

What the owner learns from the search log (written about once a second): three searches for
lighthouse, one of whose results is opened, and two for a word no page holds:

  $ for q in lighthouse lighthouse zebracorn zebracorn; do curl -s "${API}api/search?q=$q" >/dev/null; done
  $ curl -s -o /dev/null -w '%{http_code}\n' "${API}api/opened?q=lighthouse&url=http://127.0.0.1/en/lighthouse.html&rank=1"
  204
  $ for i in $(seq 100); do trovano stats --data demo-data | grep -q '1 results opened' && break; sleep 0.1; done
  $ trovano stats --data demo-data
  last 30 days: 5 searches, 1 results opened, click-through 20.0%
  
  top queries
    searches  results  opened  query
           3       13       1  lighthouse
           2        0       0  zebracorn
  
  queries with no result
    searches  results  opened  query
           2        0       0  zebracorn
  
  queries whose results were never opened
    (none)

  $ kill $(cat serve.pid); while kill -0 $(cat serve.pid) 2>/dev/null; do sleep 0.1; done
