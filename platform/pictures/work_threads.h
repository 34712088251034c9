#pragma once
// Work shared out among threads by the picture decoders: how many threads a piece of work is
// worth, and running its shares on them. Used where a picture is decoded or reduced whole, in
// the decoder helper, which has its processor time bounded over all its threads.
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// The threads for `amount` units of work, at least `perThread` for each: at most one a core and
// at most `maximum`; 0 or 1 when the work is not worth a second thread.
inline unsigned workThreads(uint64_t amount, uint64_t perThread, unsigned maximum) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(
      std::min<uint64_t>(std::min(cores, maximum), amount / std::max<uint64_t>(perThread, 1)));
}

// Runs work(i) for i in [0, count): share 0 on the calling thread, the others on threads of
// their own, and returns when all are done. `work` must not throw.
template <typename Work>
void runOnThreads(unsigned count, const Work& work) {
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
  work(0u);
  for (std::thread& t : threads) t.join();
}
