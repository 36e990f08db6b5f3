// The unit tests' main. On Windows, GoogleTest's per-thread values start a watcher thread for
// the first thread that uses them (here the main thread, at the first test), and that thread
// lives until the process ends. A process that ends while such a thread is still starting can
// die with SIGSEGV under 32-bit wine, after every test has passed; a short test ends quickly
// enough for that to happen now and then on a loaded machine. So the watcher is started before
// the first test, and the tests wait until it is running.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>

namespace {

// The threads that have begun running: each new thread passes the loader's thread attach,
// which calls this program's TLS callbacks, once it is set up.
constexpr unsigned kMaxStarted = 256;
std::atomic<DWORD> gStarted[kMaxStarted];
std::atomic<unsigned> gStartedCount{0};

void NTAPI NoteThreadStart(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH) return;
  const unsigned i = gStartedCount.fetch_add(1);
  if (i < kMaxStarted) gStarted[i].store(GetCurrentThreadId());
}

bool HasStarted(DWORD id) {
  const unsigned n = gStartedCount.load();
  for (unsigned i = 0; i < n && i < kMaxStarted; ++i)
    if (gStarted[i].load() == id) return true;
  return n > kMaxStarted;  // too many to tell: assume so, as before
}

bool HasEnded(DWORD id) {
  const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
  if (!thread) return true;
  const bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// Waits until every other thread of this process has begun running (or ended). Bounded, so
// that a thread that never passes the attach cannot hold the tests back for good.
void AwaitStartingThreads() {
  const DWORD self = GetCurrentThreadId(), process = GetCurrentProcessId();
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    for (int waited = 0; waited < 10000 && !HasStarted(entry.th32ThreadID) && !HasEnded(entry.th32ThreadID);
         ++waited)
      Sleep(1);
  }
  CloseHandle(snapshot);
}

}  // namespace

// Registers NoteThreadStart among the TLS callbacks the C runtime's TLS directory lists.
extern "C" __attribute__((section(".CRT$XLY"), used)) const PIMAGE_TLS_CALLBACK qlm_note_thread_start =
    NoteThreadStart;

#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef _WIN32
  {
    // Using the main thread's result reporter once makes GoogleTest start its watcher now.
    testing::TestPartResultArray ignored;
    const testing::ScopedFakeTestPartResultReporter touch(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
  }
  AwaitStartingThreads();
#endif
  return RUN_ALL_TESTS();
}
