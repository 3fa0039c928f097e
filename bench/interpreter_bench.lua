-- The per-pixel workload of interpreter_bench.cpp in Lua: one function call
-- per pixel of a 512 x 512 image. Prints the seconds per pixel of the
-- fastest of a few passes over the image.
local sin, fmod = math.sin, math.fmod

local function pixel(x, y)
  local r = x * y + 0.5 * sin(x * 10)
  local g = y * y - x
  if g < 0 then g = 0 elseif g > 1 then g = 1 end
  local b = fmod(x * 7 + y * 3, 1)
  return r, g, b
end

local side = 512
local image = {}
for i = 1, 3 * side * side do image[i] = 0 end

local best = math.huge
for _ = 1, 3 do
  local start = os.clock()
  local k = 1
  for j = 0, side - 1 do
    local y = j / side
    for i = 0, side - 1 do
      local r, g, b = pixel(i / side, y)
      image[k], image[k + 1], image[k + 2] = r, g, b
      k = k + 3
    end
  end
  local seconds = os.clock() - start
  if seconds < best then best = seconds end
end
print(string.format("%.12f", best / (side * side)))
