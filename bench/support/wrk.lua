-- The script behind support/wrk.hpp.
--   wrk ... -- EXPECTED POSTED
-- EXPECTED is a file with the body of every answer, POSTED one with the body of every request; "" for none.

local threads = {}

local function read(path)
  local file = assert(io.open(path, "rb"))
  local content = file:read("*a")
  file:close()
  return content
end

function setup(thread) table.insert(threads, thread) end

function init(args)
  wrong = 0
  if args[1] ~= "" then
    local expected = read(args[1])
    function response(status, headers, body)
      if status ~= 200 or body ~= expected then wrong = wrong + 1 end
    end
  end
  if args[2] ~= "" then
    wrk.method = "POST"
    wrk.headers["Content-Type"] = "application/octet-stream"
    wrk.body = read(args[2])
  end
end

function done(summary)
  local errors = summary.errors
  local faults = errors.connect + errors.read + errors.write + errors.status + errors.timeout
  for _, thread in ipairs(threads) do faults = faults + thread:get("wrong") end
  io.write(string.format("totals %d %d %d %d\n", summary.requests, summary.bytes, summary.duration, faults))
end
