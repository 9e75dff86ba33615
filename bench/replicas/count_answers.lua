-- wrk script: asks one search again and again and counts the answers by the snapshot they came
-- from: an answer holding MARKER comes from the new one (by default '"pinned":true', a page
-- pinned in the new snapshot). Any answer that is not a 200 with a JSON body counts as failed,
-- as do wrk's socket errors.
-- Usage: wrk ... -s count_answers.lua URL -- PATH [MARKER]
local path = "/"
local marker = '"pinned":true'
local threads = {}

setup = function(thread)
  table.insert(threads, thread)
end

init = function(args)
  path = args[1] or path
  marker = args[2] or marker
  old_answers, new_answers, failed = 0, 0, 0
end

request = function()
  return wrk.format("GET", path)
end

response = function(status, headers, body)
  if status ~= 200 or not body:find('"results"', 1, true) then
    failed = failed + 1
  elseif body:find(marker, 1, true) then
    new_answers = new_answers + 1
  else
    old_answers = old_answers + 1
  end
end

done = function(summary, latency, requests)
  local old, new, bad = 0, 0, 0
  for _, thread in ipairs(threads) do
    old = old + thread:get("old_answers")
    new = new + thread:get("new_answers")
    bad = bad + thread:get("failed")
  end
  local socket = summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.timeout
  io.write(string.format(
    "answers: %d, from the old snapshot %d, from the new %d, failed %d (%d socket errors, %d not 2xx); %.0f requests/s, p50 %.2f ms, p99 %.2f ms\n",
    summary.requests, old, new, bad + socket, socket, summary.errors.status,
    summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
    latency:percentile(99) / 1000))
end
