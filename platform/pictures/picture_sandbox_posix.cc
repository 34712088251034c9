// The walls of picture_sandbox.h: no_new_privs, Landlock, namespaces and a libseccomp filter.
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pictures/picture_sandbox.h"

namespace {

// Landlock's interface, as the kernel defines it (the system's headers may be older than the
// kernel, so the numbers are written out here).
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif
constexpr uint32_t LandlockCreateRulesetVersion = 1u << 0;
struct LandlockRulesetAttr {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;  // ABI 4 and later.
  uint64_t scoped = 0;            // ABI 6 and later.
};
// The size of the ruleset's attributes an ABI reads: the file rights alone before ABI 4, the
// network rights from 4, the scopes from 6.
size_t landlockAttrSize(long abi) {
  if (abi >= 6) return sizeof(LandlockRulesetAttr);
  if (abi >= 4) return offsetof(LandlockRulesetAttr, scoped);
  return sizeof(uint64_t);
}

// The rights of one kind (`field` of the attributes) that the kernel knows: each of the 64 bits
// tried alone, as the only right of a ruleset. The kernel refuses a bit it does not know, so
// the result is every right it offers (ABI 11, for example: file rights 0x1ffff with device
// ioctls and pathname Unix sockets, network 0xf with UDP, scopes 0x3) and no bit it would
// refuse.
uint64_t knownLandlockRights(uint64_t LandlockRulesetAttr::*field, long abi) {
  uint64_t known = 0;
  for (int bit = 0; bit < 64; ++bit) {
    LandlockRulesetAttr attr;
    attr.*field = uint64_t{1} << bit;
    const long ruleset = syscall(__NR_landlock_create_ruleset, &attr, landlockAttrSize(abi), 0);
    if (ruleset >= 0) {
      known |= attr.*field;
      close(static_cast<int>(ruleset));
    }
  }
  return known;
}

// Landlock with every right the kernel knows handled and none granted: from here on the thread
// opens no file by path (for reading, writing or executing), reaches no pathname Unix socket
// (ABI 9), binds and connects no TCP (ABI 4) or UDP socket, reaches no abstract socket and
// signals no process outside (ABI 6). Fills walls->landlock*; the ABI in use, 0 where there is
// none.
int restrictWithLandlock(SandboxWalls* walls) {
  const long abi = syscall(__NR_landlock_create_ruleset, nullptr, 0, LandlockCreateRulesetVersion);
  if (abi < 1) return 0;
  LandlockRulesetAttr attr;
  attr.handledAccessFs = knownLandlockRights(&LandlockRulesetAttr::handledAccessFs, abi);
  if (abi >= 4) {
    attr.handledAccessNet = knownLandlockRights(&LandlockRulesetAttr::handledAccessNet, abi);
  }
  if (abi >= 6) attr.scoped = knownLandlockRights(&LandlockRulesetAttr::scoped, abi);
  const long ruleset = syscall(__NR_landlock_create_ruleset, &attr, landlockAttrSize(abi), 0);
  if (ruleset < 0) return 0;
  const long restricted = syscall(__NR_landlock_restrict_self, ruleset, 0);
  close(static_cast<int>(ruleset));
  if (restricted != 0) return 0;
  walls->landlockFileRights = attr.handledAccessFs;
  walls->landlockNetworkRights = attr.handledAccessNet;
  walls->landlockScopes = attr.scoped;
  return static_cast<int>(abi);
}

// Drops every capability of the calling thread: the bounding set (where it may: with
// CAP_SETPCAP, which a new user namespace gives), the ambient set, and the permitted,
// effective and inheritable sets, so that even a helper started by root holds none. Fails when
// the last three cannot be emptied.
Status dropCapabilities() {
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
    prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  }
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) {
    return Status::unsupported(std::string("capset: ") + std::strerror(errno));
  }
  return Status::ok();
}

// A new user namespace (no capabilities left outside it) and a new network namespace (no
// interface but a loopback that is down), each where the kernel lets this process have it.
void enterNamespaces(SandboxWalls* walls) {
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
    walls->userNamespace = walls->networkNamespace = true;
    return;
  }
  // A privileged process may be refused a user namespace (a restricting security module) yet
  // have a network namespace; an unprivileged one the other way round.
  walls->networkNamespace = unshare(CLONE_NEWNET) == 0;
  walls->userNamespace = unshare(CLONE_NEWUSER) == 0;
}

// The flags with which glibc starts a thread; clone with any other flags (a new process, a new
// namespace) is refused.
constexpr uint64_t ThreadCloneFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND |
                                      CLONE_THREAD | CLONE_SYSVSEM | CLONE_SETTLS |
                                      CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;

// Frees the filter context when it goes out of scope.
class FilterContext {
 public:
  explicit FilterContext(uint32_t defaultAction) : ctx_(seccomp_init(defaultAction)) {}
  ~FilterContext() {
    if (ctx_ != nullptr) seccomp_release(ctx_);
  }
  FilterContext(const FilterContext&) = delete;
  FilterContext& operator=(const FilterContext&) = delete;
  scmp_filter_ctx get() const { return ctx_; }

 private:
  scmp_filter_ctx ctx_;
};

// The allowlist. Everything the decoders, the metafile player, the result in shared memory and
// the threads of the parallel decoders need, and what the C library and the sanitizers do on
// those paths; every call that names a path, makes a descriptor, reaches another process or
// changes privileges is absent.
//
// Calls allowed whatever their arguments: memory, waiting, the thread's own bookkeeping, signal
// handlers and masks, the clock of the metafile player's bound, the end.
const int PlainCalls[] = {
    SCMP_SYS(brk),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(futex),
    SCMP_SYS(sched_yield),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_getaffinity),  // By the sanitizers' thread start.
    SCMP_SYS(sigaltstack),        // By the sanitizers' thread start.
    SCMP_SYS(gettid),             // With getpid and tgkill: abort.
    SCMP_SYS(getpid),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};
// Calls allowed with one argument checked: memory that is never executable (no code can be
// brought in), advice on memory of a few kinds, threads and nothing else clone makes, signals to
// this process only (abort raises SIGABRT on itself).
constexpr int DiagnosticsArgument = -2;  // A stand-in for the descriptor.
struct ConditionalCall {
  int call;
  scmp_compare compare;
  scmp_datum_t mask;  // For SCMP_CMP_MASKED_EQ.
  int64_t value;      // Or one of the stand-ins above.
  unsigned argument;
};
const ConditionalCall ConditionalCalls[] = {
    {SCMP_SYS(mmap), SCMP_CMP_MASKED_EQ, PROT_EXEC, 0, 2},
    // The advice the C library, the sanitizers and the result's pages take: giving memory
    // back, huge pages, core dumps, getting pages early. Not poisoning or offlining pages,
    // merging them with other processes' or the like.
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_DONTNEED, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_FREE, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_HUGEPAGE, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_NOHUGEPAGE, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_DONTDUMP, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_DODUMP, 2},
    {SCMP_SYS(madvise), SCMP_CMP_EQ, 0, MADV_POPULATE_WRITE, 2},
    {SCMP_SYS(mprotect), SCMP_CMP_MASKED_EQ, PROT_EXEC, 0, 2},
    {SCMP_SYS(clone), SCMP_CMP_EQ, 0, static_cast<int64_t>(ThreadCloneFlags), 0},
    {SCMP_SYS(tgkill), SCMP_CMP_EQ, 0, 0, 0},  // The value: this process's id.
    {SCMP_SYS(write), SCMP_CMP_EQ, 0, DiagnosticsArgument, 0},
};

// Adds the allowlist to the filter. A rule that cannot be added fails the whole filter.
Status addAllowlist(scmp_filter_ctx ctx, const SandboxDescriptors& descriptors) {
  for (const int call : PlainCalls) {
    if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, call, 0) != 0) {
      return Status::unsupported(std::string("seccomp rule for ") + systemCallName(call));
    }
  }
  for (const ConditionalCall& c : ConditionalCalls) {
    int64_t value = c.call == SCMP_SYS(tgkill) ? getpid() : c.value;
    if (value == DiagnosticsArgument) value = descriptors.diagnostics;
    if (value < 0) continue;  // No such descriptor: the call stays forbidden.
    const scmp_arg_cmp condition{
        c.argument, c.compare,
        c.compare == SCMP_CMP_MASKED_EQ ? c.mask : static_cast<scmp_datum_t>(value),
        static_cast<scmp_datum_t>(value)};
    if (seccomp_rule_add(ctx, SCMP_ACT_ALLOW, c.call, 1, condition) != 0) {
      return Status::unsupported(std::string("seccomp rule for ") + systemCallName(c.call));
    }
  }
  // The result's size: on its one descriptor, and no larger than the largest result. Shared
  // memory is not counted in the address-space limit, so this bounds what the helper can hold
  // there.
  if (descriptors.resizable >= 0 && descriptors.resizableLimit > 0 &&
      seccomp_rule_add(
          ctx, SCMP_ACT_ALLOW, SCMP_SYS(ftruncate), 2,
          SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(descriptors.resizable)),
          SCMP_A1(SCMP_CMP_LE, static_cast<scmp_datum_t>(descriptors.resizableLimit))) != 0) {
    return Status::unsupported("seccomp rule for ftruncate");
  }
  // glibc starts threads with clone3 when it can, whose flags a filter cannot see: "not
  // implemented" sends it to clone, where they are checked.
  if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) != 0) {
    return Status::unsupported("seccomp rule for clone3");
  }
  return Status::ok();
}

Status installFilter(SandboxScope scope, SandboxBreach breach,
                     const SandboxDescriptors& descriptors) {
  const uint32_t refuse =
      breach == SandboxBreach::EndProcess ? SCMP_ACT_KILL_PROCESS : SCMP_ACT_TRAP;
  FilterContext filter(refuse);
  if (filter.get() == nullptr) return Status::unsupported("seccomp_init");
  // Calls of another ABI of this machine (32-bit calls on a 64-bit kernel) are refused too.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, refuse) != 0 ||
      seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 1) != 0 ||
      (scope == SandboxScope::Process &&
       seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)) {
    return Status::unsupported("seccomp attributes");
  }
  if (Status added = addAllowlist(filter.get(), descriptors); !added.isOk()) return added;
  const int loaded = seccomp_load(filter.get());
  if (loaded != 0) {
    return Status::unsupported(std::string("seccomp_load: ") + std::strerror(-loaded));
  }
  return Status::ok();
}

}  // namespace

Status enterPictureSandbox(SandboxScope scope, SandboxBreach breach,
                           const SandboxDescriptors& descriptors, SandboxWalls* walls) {
  SandboxWalls standing;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return Status::unsupported(std::string("no_new_privs: ") + std::strerror(errno));
  }
  if (scope == SandboxScope::Process) enterNamespaces(&standing);
  if (Status dropped = dropCapabilities(); !dropped.isOk()) {
    if (walls != nullptr) *walls = standing;
    return dropped;
  }
  standing.landlockAbi = restrictWithLandlock(&standing);
  Status filtered = installFilter(scope, breach, descriptors);
  standing.systemCallFilter = filtered.isOk();
  if (walls != nullptr) *walls = standing;
  return filtered;
}

const char* systemCallName(int number) {
  char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, number);
  if (name == nullptr) return "";
  // Valid until the next call on this thread.
  static thread_local std::string last;
  last = name;
  std::free(name);
  return last.c_str();
}

std::vector<int> pictureSandboxCalls() {
  std::vector<int> calls(std::begin(PlainCalls), std::end(PlainCalls));
  for (const ConditionalCall& c : ConditionalCalls) calls.push_back(c.call);
  calls.push_back(SCMP_SYS(ftruncate));
  calls.push_back(SCMP_SYS(clone3));
  return calls;
}
