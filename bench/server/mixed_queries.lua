-- wrk script: cycles through a mix of search page and JSON API queries (Chinese, English,
-- any-word, paged, unknown words) on the sample site's index.
local paths = {
  "/api/search?q=%E9%BE%99%E4%BA%95",                            -- 龙井
  "/api/search?q=%E5%A4%A7%E7%86%8A%E7%8C%AB%20%E5%8F%8C%E8%83%9E%E8%83%8E", -- 大熊猫 双胞胎
  "/?q=%E6%B9%BF%E5%9C%B0%E5%85%AC%E5%9B%AD",                    -- 湿地公园
  "/api/search?q=lighthouse",
  "/api/search?q=%E8%87%BA%E7%81%A3%E9%AB%98%E9%90%B5",          -- 臺灣高鐵
  "/?q=marathon%20museum&mode=1",
  "/api/search?q=%E7%A4%BE%E5%8C%BA%20news%20tea&mode=1&limit=50", -- 社区 news tea
  "/api/search?q=qqqzzz",
  "/?q=%E5%9B%BE%E4%B9%A6%E9%A6%86&page=2",                      -- 图书馆
  "/api/search?q=recycling%20%E5%9E%83%E5%9C%BE%E5%88%86%E7%B1%BB&mode=1",
}
local counter = 0

request = function()
  counter = counter + 1
  return wrk.format("GET", paths[(counter % #paths) + 1])
end

done = function(summary, latency, requests)
  io.write(string.format(
    "summary: requests %d, errors connect %d read %d write %d status %d timeout %d, " ..
    "p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
    summary.requests, summary.errors.connect, summary.errors.read, summary.errors.write,
    summary.errors.status, summary.errors.timeout, latency:percentile(50) / 1000,
    latency:percentile(90) / 1000, latency:percentile(99) / 1000, latency.max / 1000))
end
