/*
 * Loads small test modules through the Windows module calls and checks names, reference counts,
 * entry notifications, exports, resources and strings. The modules report on themselves through
 * exports such as GreetEvents, which proc looks up and events_of copies out. Once a module is
 * unloaded its exports can't be called, so the tests then rely on a callback, a marker file or
 * mapped, which asks the dynamic loader. Loaded modules are shared by the whole process, so a test
 * has to give back each reference it took, or a later test would find the module already attached.
 */
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "win/errors.h"
#include "win/lasterror.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/thread.h"
#include "zrt/module.h"
#include "zrt/module_hooks.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"
#include "zrt/text.h"

namespace {

const zrt::modules::StringEntry kProgramStrings[] = {{100, u"from the program"}};

}  // namespace

// Gives the test program a string table of its own, which the last test reads through a null
// module handle.
ZRT_MODULE_STRINGS(kProgramStrings)

namespace {

using EventsFn = int (*)(DWORD*, int);
using WatchFn = void (*)(void (*)(DWORD, LPVOID));
using TextFn = const char* (*)();

// The name may also be an ordinal cast to a string pointer. A missing export comes back as null,
// so call the result directly only where the export is known to exist.
template <class Fn>
Fn proc(HMODULE module, const char* name) {
  // Through void*: FARPROC is not the generic function type the warning accepts.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::vector<DWORD> events_of(HMODULE module) {
  auto fn = proc<EventsFn>(module, "GreetEvents");
  if (!fn) return {};
  DWORD out[64];
  int n = fn(out, 64);
  // The count returned may be larger than the array, so it is capped at the 64 entries that out
  // can hold.
  return std::vector<DWORD>(out, out + std::min(n, 64));
}

// True while a file of that name is mapped into the process.
bool mapped(const std::string& file) {
  // Carries the wanted name into the C callback and the answer back out, as a lambda with captures
  // could not be passed there.
  struct Search {
    std::string file;
    bool found = false;
  } search{file};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* p) {
        auto* s = static_cast<Search*>(p);
        // Only the last path component is compared, and case matters: this is the host's .so name,
        // not the Windows name.
        if (info->dlpi_name && std::filesystem::path(info->dlpi_name).filename() == s->file) s->found = true;
        // Zero tells the loader to go on to the next object.
        return 0;
      },
      &search);
  return search.found;
}

// Uses the returned length, so a failed call, which returns 0, gives an empty string.
std::u16string file_name_of(HMODULE module) {
  WCHAR buffer[1024];
  DWORD n = GetModuleFileNameW(module, buffer, 1024);
  return std::u16string(buffer, n);
}

class ModuleTest : public zrt::testing::TempRootTest {
 protected:
  std::filesystem::path built(const char* file) { return zrt::paths::module_dir() / file; }
};

TEST_F(ModuleTest, MixedCaseDllNameFindsTheModuleAndRunsItsEntry) {
  HMODULE h = LoadLibraryW(u"ModTest_Greet.DLL");
  ASSERT_NE(h, nullptr) << GetLastError();
  EXPECT_EQ(events_of(h), std::vector<DWORD>{DLL_PROCESS_ATTACH});
  EXPECT_EQ(GetModuleHandleW(u"MODTEST_GREET.dll"), h);
  EXPECT_EQ(GetModuleHandleW(u"modtest_greet"), h);
  // The string table was there before the entry ran.
  EXPECT_EQ(proc<int (*)()>(h, "GreetAttachStringLength")(), 26);
  // The module folder by its Windows name is an installed folder.
  EXPECT_EQ(LoadLibraryW(u"C:\\Program Files\\ZRT6200\\modtest_greet.dll"), h);
  // GetModuleHandleW takes no reference, but each successful load does. The count goes 1, 2 and
  // back to 1 here, and the narrow load below repeats that, so the module stays attached
  // throughout.
  ASSERT_TRUE(FreeLibrary(h));
  EXPECT_EQ(LoadLibraryA("MODTEST_GREET.DLL"), h);
  ASSERT_TRUE(FreeLibrary(h));

  // A second load is the same module with one more reference, not a second attach.
  EXPECT_EQ(LoadLibraryW(u"modtest_greet.dll"), h);
  EXPECT_EQ(events_of(h).size(), 1u);

  // The hooks are called directly on this thread, so the notifications arrive without a thread
  // being created.
  zrt::modules::on_thread_start();
  zrt::modules::on_thread_end();
  EXPECT_EQ(events_of(h), (std::vector<DWORD>{DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}));
  ASSERT_TRUE(DisableThreadLibraryCalls(h));
  zrt::modules::on_thread_start();
  EXPECT_EQ(events_of(h).size(), 3u);

  // Static, because the callback is a plain function pointer and its lambda can't capture.
  // Clearing it keeps a repeated run in the same process from seeing old entries.
  static std::vector<std::pair<DWORD, LPVOID>> detached;
  detached.clear();
  proc<WatchFn>(h, "GreetWatch")([](DWORD reason, LPVOID reserved) { detached.emplace_back(reason, reserved); });
  // Two references are held at this point, the first load and the one just above. This free must
  // therefore leave the module attached, and only the next one runs the detach.
  ASSERT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(detached.empty());
  EXPECT_EQ(GetModuleHandleW(u"modtest_greet.dll"), h);
  ASSERT_TRUE(FreeLibrary(h));
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].first, DLL_PROCESS_DETACH);
  EXPECT_EQ(detached[0].second, nullptr);  // unloaded by FreeLibrary, not by process end
  EXPECT_EQ(GetModuleHandleW(u"modtest_greet.dll"), nullptr);
  EXPECT_FALSE(mapped("modtest_greet.so"));
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A process that ends with the module still loaded detaches it with a
// non-null reserved pointer, as Windows does at process end.
TEST_F(ModuleTest, AModuleStartsAThreadWhileItLoadsAndStopsItWhenFreed) {
  HMODULE m = LoadLibraryW(u"modtest_starter.dll");
  ASSERT_NE(m, nullptr) << "CreateThread in the module's attach returned";
  auto ran = reinterpret_cast<int (*)()>(GetProcAddress(m, "StarterRan"));
  ASSERT_NE(ran, nullptr);
  EXPECT_EQ(ran(), 1) << "the thread ran once the load was done";
  auto doomed = reinterpret_cast<DWORD (*)()>(GetProcAddress(m, "StarterDoomed"));
  ASSERT_NE(doomed, nullptr);
  EXPECT_EQ(doomed(), 77u) << "a thread terminated before it started never runs its start routine";
  // The handle has to be fetched before the free, because the export is gone with the module. The
  // handle itself outlives the module and is used below to wait for the worker and read its exit
  // code.
  auto worker = reinterpret_cast<HANDLE (*)()>(GetProcAddress(m, "StarterWorker"))();
  ASSERT_NE(worker, nullptr);
  // The detach returns while the worker is still in the module's code: the
  // code must stay until the worker has left it.
  EXPECT_TRUE(FreeLibrary(m));
  // Already unmapped when FreeLibrary returns, so the wait for the worker to leave the code
  // happens inside that call.
  EXPECT_FALSE(mapped("modtest_starter.so"));
  ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(worker, &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(worker);
}

TEST_F(ModuleTest, ProcessEndDetachesLoadedModules) {
  // Static so that the lambda without captures can reach it, and set before the fork so that the
  // child has the path too.
  static std::filesystem::path marker;
  marker = root() / "detached-at-exit";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HMODULE h = LoadLibraryW(u"modtest_greet.dll");
    // Ends the child at once, so that it does not go on running the parent's tests; status 3 tells
    // the parent that the load failed.
    if (!h) _exit(3);
    proc<WatchFn>(h, "GreetWatch")([](DWORD reason, LPVOID reserved) {
      // The temporary stream closes at the end of the statement, so the text is in the file before
      // the process goes away.
      if (reason == DLL_PROCESS_DETACH) std::ofstream(marker) << (reserved ? "end" : "free");
    });
    // exit rather than _exit, because the detach under test belongs to normal process end and
    // _exit would skip the exit handlers.
    exit(0);
  }
  int status = 0;
  // Waiting first makes sure the marker is complete when it is read. If no detach ran, text stays
  // empty and the comparison fails.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(marker);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "end");
}

TEST_F(ModuleTest, ThreadNotificationsFromAnotherThread) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  std::thread t([] {
    zrt::modules::on_thread_start();
    zrt::modules::on_thread_end();
  });
  t.join();
  // Exactly one attach and one detach for the thread: both come from the two hook calls, and
  // starting a bare std::thread adds none of its own.
  EXPECT_EQ(events_of(h), (std::vector<DWORD>{DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}));
  FreeLibrary(h);
}

TEST_F(ModuleTest, FreeLibraryAndExitThreadDropsTheThreadsReference) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  bool returned = false;
  std::thread t([&] {
    HMODULE mine = LoadLibraryW(u"modtest_greet.dll");
    FreeLibraryAndExitThread(mine, 0);
    returned = true;  // never reached
  });
  t.join();
  EXPECT_FALSE(returned);
  // The thread raised the count to 2 and its exit lowered it to 1, so this free is the last one.
  // Had the thread's reference stayed, the lookup below would still find the module.
  ASSERT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"modtest_greet.dll"), nullptr);
}

TEST_F(ModuleTest, ConcurrentLoadsShareOneModuleAndOneAttach) {
  constexpr int kThreads = 8;
  HMODULE got[kThreads] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the slots are read after the joins, so the array
  // needs no lock.
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&got, i] { got[i] = LoadLibraryW(u"modtest_greet.dll"); });
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (HMODULE h : got) EXPECT_EQ(h, got[0]);
  EXPECT_EQ(events_of(got[0]), std::vector<DWORD>{DLL_PROCESS_ATTACH});
  // Eight loads took eight references, so it takes eight frees before the name is no longer found.
  for (HMODULE h : got) EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleW(u"modtest_greet.dll"), nullptr);
}

TEST_F(ModuleTest, ProcAddressByNameAndOrdinal) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  auto hello = proc<TextFn>(h, "GreetHello");
  ASSERT_NE(hello, nullptr);
  EXPECT_STREQ(hello(), "hello");
  // A small integer in place of the name pointer asks for an ordinal; 7 must lead to the same
  // function as the name.
  EXPECT_EQ(proc<TextFn>(h, reinterpret_cast<LPCSTR>(7)), hello);

  struct Case {
    LPCSTR name;
    DWORD error;
  } cases[] = {
      {reinterpret_cast<LPCSTR>(8), ERROR_PROC_NOT_FOUND},  // no such ordinal
      {"NoSuchExport", ERROR_PROC_NOT_FOUND},
      {"GreetMain", ERROR_PROC_NOT_FOUND},  // hidden: not an export
      {"LoadLibraryW", ERROR_PROC_NOT_FOUND},  // the platform's, not the module's
  };
  for (const auto& c : cases) {
    // Reset on each pass, so that the error of the previous case can't make this one succeed.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  FreeLibrary(h);
}

TEST_F(ModuleTest, CompiledInResourcesByTypeAndId) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  auto data = zrt::modules::find_resource(h, RT_DIALOG, 101);
  // sizeof counts the terminator, so the resource is 11 bytes long and can be compared as a C
  // string.
  ASSERT_EQ(data.size(), sizeof "dialog 101");
  EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "dialog 101");
  EXPECT_TRUE(zrt::modules::find_resource(h, RT_DIALOG, 102).empty());
  EXPECT_TRUE(zrt::modules::find_resource(h, RT_STRING, 101).empty());
  EXPECT_TRUE(zrt::modules::find_resource(nullptr, RT_DIALOG, 101).empty());  // not the program's
  EXPECT_EQ(zrt::modules::host_path(h), zrt::paths::module_dir() / "modtest_greet.so");
  FreeLibrary(h);
}

TEST_F(ModuleTest, FileNamesInWindowsFormWithTruncation) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  const std::u16string expected = u"C:\\Program Files\\ZRT6200\\modtest_greet.dll";
  EXPECT_EQ(file_name_of(h), expected);
  EXPECT_TRUE(file_name_of(nullptr).ends_with(u"\\base_tests.exe"));
  EXPECT_EQ(file_name_of(GetModuleHandleW(nullptr)), file_name_of(nullptr));
  EXPECT_EQ(GetModuleHandleW(u"base_tests.exe"), GetModuleHandleW(nullptr));

  const DWORD len = static_cast<DWORD>(expected.size());
  struct Case {
    DWORD size;
    DWORD result;
    // With size equal to len the terminator doesn't fit: len - 1 characters are copied, yet the
    // result is the full size. So only the error tells this case from the first one, where the
    // result is len as well.
    DWORD error;
  } cases[] = {{len + 1, len, ERROR_SUCCESS}, {len, len, ERROR_INSUFFICIENT_BUFFER}, {5, 5, ERROR_INSUFFICIENT_BUFFER}};
  for (const auto& c : cases) {
    std::vector<WCHAR> buffer(c.size + 1, u'#');
    // An odd starting value shows that a successful call also writes the last error, setting it to
    // ERROR_SUCCESS.
    SetLastError(12345);
    EXPECT_EQ(GetModuleFileNameW(h, buffer.data(), c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // One place is kept for the terminator: size 5 leaves 4 characters, "C:\P".
    size_t copied = std::min<size_t>(len, c.size - 1);
    EXPECT_EQ(std::u16string(buffer.data()), expected.substr(0, copied));
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
  }
  char narrow[8];
  EXPECT_EQ(GetModuleFileNameA(h, narrow, sizeof narrow), 8u);
  EXPECT_STREQ(narrow, "C:\\Prog");
  FreeLibrary(h);
}

TEST_F(ModuleTest, RefusedAttachFailsTheLoadAndUnloads) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(u"modtest_failinit.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(GetModuleHandleW(u"modtest_failinit.dll"), nullptr);
  EXPECT_FALSE(mapped("modtest_failinit.so"));
  // FailMain writes this file on DLL_PROCESS_DETACH, so a module that refused its attach is still
  // told to detach before it is unmapped.
  EXPECT_TRUE(std::filesystem::exists(root() / "failinit.detached"));
}

TEST_F(ModuleTest, NeverLoadsFromTheCurrentFolder) {
  auto cwd = zrt::testing::make_temp_dir("zrt-cwd-");
  std::filesystem::copy_file(built("modtest_greet.so"), cwd / "modtest_cwdonly.so");
  // A namesake of the installed module, so that the load further down would show it if the current
  // folder were searched first.
  std::filesystem::copy_file(built("modtest_greet.so"), cwd / "modtest_greet.so");
  std::filesystem::create_directories(root() / "drives/c/Windows/System32/sub");
  std::filesystem::copy_file(built("modtest_greet.so"), root() / "drives/c/Windows/System32/sub/modtest_deep.so");
  auto saved = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  std::u16string full = zrt::paths::to_windows(cwd / "modtest_cwdonly.so");
  // Bare names with and without extension, relative paths, a full path into the current folder,
  // and a module one level below the system folder by path and by name. The files exist, so a
  // refusal comes from the folder rule and not from a missing file.
  const std::u16string refused[] = {
      u"modtest_cwdonly.dll", u"MODTEST_CWDONLY", u".\\modtest_cwdonly.dll", u"./modtest_cwdonly.so",
      full,                   u"C:\\Windows\\System32\\sub\\modtest_deep.dll", u"modtest_deep.dll",
  };
  for (const auto& name : refused) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr) << zrt::to_utf8(name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  // The installed module wins over a namesake in the current folder.
  HMODULE greet = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(greet, nullptr);
  EXPECT_EQ(file_name_of(greet), u"C:\\Program Files\\ZRT6200\\modtest_greet.dll");
  FreeLibrary(greet);

  // Once the folder is an installed module folder, a full path into it loads.
  zrt::modules::add_module_folder(cwd);
  HMODULE h = LoadLibraryW(full.c_str());
  EXPECT_NE(h, nullptr);
  if (h) FreeLibrary(h);
  // The current folder belongs to the whole process, so it is put back before the temporary one is
  // deleted.
  std::filesystem::current_path(saved);
  std::filesystem::remove_all(cwd);
}

TEST_F(ModuleTest, SystemFolderUnderTheRoot) {
  auto system = root() / "drives/c/Windows/System32";
  std::filesystem::create_directories(system);
  std::filesystem::copy_file(built("modtest_greet.so"), system / "ModTest_Sys.so");
  HMODULE h = LoadLibraryW(u"modtest_sys.DLL");
  ASSERT_NE(h, nullptr) << GetLastError();
  // The name keeps the spelling found on disk, not the one asked for, and .so is shown as .dll.
  EXPECT_EQ(file_name_of(h), u"C:\\Windows\\System32\\ModTest_Sys.dll");
  EXPECT_EQ(LoadLibraryW(u"c:\\windows\\SYSTEM32\\modtest_sys.dll"), h);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Windows\\System32\\MODTEST_SYS.DLL"), h);
  // One free for each of the two loads; the handle lookup between them took no reference.
  FreeLibrary(h);
  FreeLibrary(h);
  EXPECT_EQ(GetModuleHandleW(u"modtest_sys.dll"), nullptr);
}

TEST_F(ModuleTest, SameExportNameEachUserReachesItsOwnDependency) {
  HMODULE a = LoadLibraryW(u"modtest_user_a.dll");
  HMODULE b = LoadLibraryW(u"modtest_user_b.dll");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both dependencies export WhoAmI. If the name were resolved across the whole process, both
  // users would get the same answer.
  EXPECT_STREQ(proc<TextFn>(a, "Ask")(), "dep_a");
  EXPECT_STREQ(proc<TextFn>(b, "Ask")(), "dep_b");
  // The dependency's export is not the user's.
  EXPECT_EQ(GetProcAddress(a, "WhoAmI"), nullptr);

  // The dependencies were linked at load time, and their entries ran all the same.
  HMODULE dep_a = GetModuleHandleW(u"modtest_dep_a.dll");
  ASSERT_NE(dep_a, nullptr);
  EXPECT_STREQ(proc<TextFn>(dep_a, "WhoAmI")(), "dep_a");
  // The entry in dep.cpp counts its attaches, so 1 means it ran once although the test never
  // loaded this module by name.
  EXPECT_EQ(proc<int (*)()>(dep_a, "DepAttaches")(), 1);

  // Dropping the first user takes its dependency along, while the other dependency stays because
  // its user is still loaded.
  FreeLibrary(a);
  EXPECT_EQ(GetModuleHandleW(u"modtest_dep_a.dll"), nullptr);
  EXPECT_NE(GetModuleHandleW(u"modtest_dep_b.dll"), nullptr);
  EXPECT_STREQ(proc<TextFn>(b, "Ask")(), "dep_b");
  FreeLibrary(b);
}

TEST_F(ModuleTest, LoadStringCopiesTruncatesAndLends) {
  HMODULE h = LoadLibraryW(u"modtest_greet.dll");
  ASSERT_NE(h, nullptr);
  const std::u16string text = u"ZK Printer Port for TCP/IP";
  struct Case {
    UINT id;
    int size;
    int result;
    std::u16string copied;
  } cases[] = {
      {1, 64, static_cast<int>(text.size()), text},
      {1, static_cast<int>(text.size()) + 1, static_cast<int>(text.size()), text},
      {1, 5, 4, u"ZK P"},
      {1, 1, 0, u""},
      {3, 64, 0, u""},  // no such string
      {4, 64, 0, u""},  // an empty string reads as absent
  };
  for (const auto& c : cases) {
    // The extra element is a guard past the size that the call is told. The '#' fill also shows
    // that a missing string still writes a terminator, as the buffer must then read as empty.
    std::vector<WCHAR> buffer(c.size + 1, u'#');
    EXPECT_EQ(LoadStringW(h, c.id, buffer.data(), c.size), c.result) << c.id << "/" << c.size;
    EXPECT_EQ(std::u16string(buffer.data()), c.copied);
    EXPECT_EQ(buffer[c.size], u'#');
  }
  const WCHAR* lent = nullptr;
  // With size 0 the buffer argument is taken as the address of a pointer, which is set to the
  // string inside the module. The comparison goes by length and does not count on a terminator,
  // and it has to come before the module is freed.
  EXPECT_EQ(LoadStringW(h, 1, reinterpret_cast<LPWSTR>(&lent), 0), static_cast<int>(text.size()));
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(std::u16string_view(lent, text.size()), text);

  // The narrow form never splits a character.
  char narrow[4];
  // Four bytes leave three for text. "Gr" takes two and the next character needs two more, so the
  // copy stops there instead of writing half of it.
  EXPECT_EQ(LoadStringA(h, 2, narrow, sizeof narrow), 2);
  EXPECT_STREQ(narrow, "Gr");
  char wide_enough[16];
  EXPECT_EQ(LoadStringA(h, 2, wide_enough, sizeof wide_enough), 7);
  // The literal is split because a hex escape would otherwise swallow the 'e' that follows it.
  EXPECT_STREQ(wide_enough, "Gr\xc3\xbc\xc3\x9f" "e");

  WCHAR buffer[32];
  EXPECT_EQ(LoadStringW(nullptr, 100, buffer, 32), 16);
  EXPECT_EQ(std::u16string(buffer), u"from the program");
  EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 100, buffer, 32), 16);
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 32), 0);  // the module's table is its own
  FreeLibrary(h);
}

}  // namespace
