-- wrk script: cycles through the queries of a query file (bench/site/queries.txt: one query a
-- line; blank lines, "#" comments and "[kind]" lines skipped) as JSON API requests, each thread
-- from a place of its own. Usage: wrk ... -s site_queries.lua URL -- QUERIES_FILE
local paths = {}
local counter = 0

local function encode(text)
  return (text:gsub("[^%w%-%._~]", function(c) return string.format("%%%02X", string.byte(c)) end))
end

init = function(args)
  for line in io.lines(args[1]) do
    local query = line:match("^%s*(.-)%s*$")
    if query ~= "" and not query:match("^#") and not query:match("^%[.*%]$") then
      paths[#paths + 1] = "/api/search?q=" .. encode(query)
    end
  end
  counter = math.random(#paths)
end

request = function()
  counter = counter % #paths + 1
  return wrk.format("GET", paths[counter])
end

done = function(summary, latency, requests)
  io.write(string.format("summary: requests %d, errors %d, p50 %.2f ms, p99 %.2f ms\n",
    summary.requests, summary.errors.connect + summary.errors.read + summary.errors.write +
    summary.errors.status + summary.errors.timeout, latency:percentile(50) / 1000,
    latency:percentile(99) / 1000))
end
