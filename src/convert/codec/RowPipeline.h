#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace morvellan {

// The rows of a picture, made by one function (a decoder) and handed in order to another (a
// resampler and an encoder), either both on the calling thread or the making on a second
// thread while the calling thread takes: the two halves of a picture's work then overlap on
// two CPUs. The rows pass through a ring of a few dozen, so the picture is never held whole.
// make fills a row of rowBytes and returns false to stop (a decoder error); take must not
// keep the pointer. True when every row was made and taken. An exception from either side
// stops both and comes out of PipeRows on the calling thread.
bool PipeRows(int rows, std::size_t rowBytes, bool twoThreads, const std::function<bool(std::uint8_t*)>& make,
              const std::function<void(const std::uint8_t*)>& take);

} // namespace morvellan
