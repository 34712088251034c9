#pragma once
// Work shared out among threads by the picture decoders: how many threads a piece of work is
// worth, and running its shares on them. Used where a picture is decoded or reduced whole, in
// the decoder helper, which has its processor time bounded over all its threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

// The processors this process may run on, found once for the life of the process: finding it
// reads a file, which the sandboxed helper does before its walls go up (picture_sandbox.h).
inline unsigned processorCount() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

// The threads for `amount` units of work, at least `perThread` for each: at most one a core and
// at most `maximum`; 0 or 1 when the work is not worth a second thread.
inline unsigned workThreads(uint64_t amount, uint64_t perThread, unsigned maximum) {
  const unsigned cores = processorCount();
  return static_cast<unsigned>(
      std::min<uint64_t>(std::min(cores, maximum), amount / std::max<uint64_t>(perThread, 1)));
}

// Runs work(i) for i in [0, count): share 0 on the calling thread, the others on threads of
// their own, and returns true when all are done. The shares start together once every thread
// exists, so that shares that wait for each other (a barrier) can rely on all of them running.
// When the threads cannot all be had (the process's limits), no share runs and the result is
// false; the caller then does the work another way. `work` must not throw.
template <typename Work>
bool runOnThreads(unsigned count, const Work& work) {
  std::atomic<int> gate{0};  // 0: wait; 1: run; -1: give up.
  std::vector<std::thread> threads;
  bool started = true;
  try {
    threads.reserve(count);
    for (unsigned i = 1; i < count; ++i) {
      threads.emplace_back([&work, &gate, i] {
        gate.wait(0);
        if (gate.load() == 1) work(i);
      });
    }
  } catch (const std::system_error&) {
    started = false;
  }
  gate.store(started ? 1 : -1);
  gate.notify_all();
  if (started) work(0u);
  for (std::thread& t : threads) t.join();
  return started;
}
