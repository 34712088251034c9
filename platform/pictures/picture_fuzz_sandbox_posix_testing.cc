// The walled thread of the fuzz targets: one thread behind the helper's walls, with calls outside
// the allowlist signalled instead of ending the process, takes work from the fuzzer's thread.
// Raw futexes hand the work over: they are among the calls the walls allow and may be used from
// the SIGSYS handler.
//
// A refused call is noted and fails with EPERM, and the work goes on. While the fuzzer's thread
// waits it serves, on the walled thread's behalf, the file calls of a fixed list: a sanitizer
// that reports a fault on the walled thread reads the process's maps, and the fuzzer then writes
// the input to a file, and both must work for the fault to be reproducible. Such calls are noted
// as refused all the same, so that a decoder that makes one is reported.
#include <errno.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/pictures/picture_fuzz_sandbox.h"
#include "platform/pictures/picture_sandbox.h"
#include "platform/pictures/work_threads.h"

namespace {

// The si_code of a SIGSYS that a seccomp filter raised (the kernel's SYS_SECCOMP).
constexpr int SeccompSignalCode = 1;

enum State : uint32_t { Starting, Idle, Working, Request, Reply, Done, Unwalled };

// A call the fuzzer's thread makes for the walled one.
struct Call {
  long number = 0;
  long arguments[6] = {};
  long result = 0;
};

struct WalledThread {
  std::atomic<uint32_t> state{Starting};
  std::atomic<int> refusedCall{-1};  // The first of the current work.
  std::atomic<bool> callSlotTaken{false};
  Call call;
  const std::function<void()>* work = nullptr;
};

// The walled thread; its threads share it (the walls pass to the threads it starts).
std::atomic<WalledThread*> walled{nullptr};

void futexWait(std::atomic<uint32_t>& state, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state), FUTEX_WAIT_PRIVATE, value, nullptr,
          nullptr, 0);
}
void waitUntil(std::atomic<uint32_t>& state, uint32_t wanted) {
  for (uint32_t now = state.load(); now != wanted; now = state.load()) futexWait(state, now);
}
void set(std::atomic<uint32_t>& state, uint32_t value) {
  state.store(value);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

// The file calls served for the walled thread: reading and writing through descriptors,
// opening and closing them, looking at files, asking whether a descriptor is a terminal.
// Nothing that deletes, renames or starts anything.
bool served(long number, long secondArgument) {
  switch (number) {
    case SYS_ioctl:
      return secondArgument == TCGETS;
    case SYS_openat:
    case SYS_close:
    case SYS_read:
    case SYS_pread64:
    case SYS_write:
    case SYS_lseek:
    case SYS_fstat:
    case SYS_newfstatat:
    case SYS_statx:
    case SYS_readlinkat:
    case SYS_getdents64:
#ifdef SYS_open
    case SYS_open:
    case SYS_stat:
    case SYS_readlink:
#endif
      return true;
    default:
      return false;
  }
}

// The refused call's arguments and its result, in the registers of the interrupted thread.
#if defined(__x86_64__)
long* argumentRegister(ucontext_t* context, int i) {
  static constexpr int Registers[6] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
  return reinterpret_cast<long*>(&context->uc_mcontext.gregs[Registers[i]]);
}
long* resultRegister(ucontext_t* context) {
  return reinterpret_cast<long*>(&context->uc_mcontext.gregs[REG_RAX]);
}
#elif defined(__aarch64__)
long* argumentRegister(ucontext_t* context, int i) {
  return reinterpret_cast<long*>(&context->uc_mcontext.regs[i]);
}
long* resultRegister(ucontext_t* context) {
  return reinterpret_cast<long*>(&context->uc_mcontext.regs[0]);
}
#else
#error "the fuzz targets' walls know the registers of x86-64 and AArch64 only"
#endif

void onRefusedCall(int, siginfo_t* info, void* raw) {
  WalledThread* w = walled.load();
  if (w == nullptr || info->si_code != SeccompSignalCode) {
    // Not from behind the walls: SIGSYS as it would have been.
    signal(SIGSYS, SIG_DFL);
    raise(SIGSYS);
    return;
  }
  auto* context = static_cast<ucontext_t*>(raw);
  int none = -1;
  w->refusedCall.compare_exchange_strong(none, info->si_syscall);
  long result = -EPERM;
  if (served(info->si_syscall, *argumentRegister(context, 1))) {
    // One call at a time: the walled thread's own threads may be refused together.
    while (w->callSlotTaken.exchange(true)) sched_yield();
    w->call.number = info->si_syscall;
    for (int i = 0; i < 6; ++i) w->call.arguments[i] = *argumentRegister(context, i);
    set(w->state, Request);
    waitUntil(w->state, Reply);
    result = w->call.result;
    set(w->state, Working);
    w->callSlotTaken.store(false);
  }
  *resultRegister(context) = result;
}

void runWalled(WalledThread* w) {
  // The fuzzer's timers and signals go to its own threads; faults stay with this one.
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int synchronous : {SIGSYS, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) {
    sigdelset(&blocked, synchronous);
  }
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  if (!enterPictureSandbox(SandboxScope::Thread, SandboxBreach::Signal, {.diagnostics = STDERR_FILENO})
           .isOk()) {
    set(w->state, Unwalled);
    return;
  }
  set(w->state, Idle);
  for (;;) {
    waitUntil(w->state, Working);
    (*w->work)();
    set(w->state, Done);
  }
}

WalledThread* walledThread() {
  if (WalledThread* w = walled.load()) return w;
  struct sigaction action {};
  action.sa_sigaction = onRefusedCall;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  const bool handled = sigaction(SIGSYS, &action, nullptr) == 0;
  // Learnt before the walls, as the helper does.
  processorCount();
  auto* w = new WalledThread;  // Lives as long as its thread: to the end of the process.
  walled.store(w);
  std::thread(runWalled, w).detach();
  for (uint32_t s = w->state.load(); s == Starting; s = w->state.load()) futexWait(w->state, s);
  if (!handled || w->state.load() == Unwalled) {
    std::fprintf(stderr, "the picture helper's walls could not be raised on the fuzzing thread\n");
    std::abort();
  }
  return w;
}

}  // namespace

std::optional<int> runBehindPictureWalls(const std::function<void()>& work) {
  WalledThread* w = walledThread();
  w->work = &work;
  w->refusedCall.store(-1);
  set(w->state, Working);
  for (uint32_t s = w->state.load(); s != Done; s = w->state.load()) {
    if (s != Request) {
      futexWait(w->state, s);
      continue;
    }
    Call& c = w->call;
    c.result = syscall(c.number, c.arguments[0], c.arguments[1], c.arguments[2], c.arguments[3],
                       c.arguments[4], c.arguments[5]);
    if (c.result == -1) c.result = -errno;
    set(w->state, Reply);
  }
  w->state.store(Idle);
  const int refused = w->refusedCall.load();
  if (refused < 0) return std::nullopt;
  return refused;
}

void fuzzBehindPictureWalls(const std::function<void()>& work) {
  if (const std::optional<int> call = runBehindPictureWalls(work)) {
    std::fprintf(stderr,
                 "the decoder tried system call %d (%s), which the picture helper's walls "
                 "forbid\n",
                 *call, systemCallName(*call));
    std::abort();
  }
}
