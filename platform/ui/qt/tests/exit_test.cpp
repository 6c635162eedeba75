// A program that does not link Qt (Qt comes late, with the front end) shows a
// dialog offscreen, takes screenshots from two threads and exits: no thread
// that ran Qt is left when the leak checker reads the threads (its reading of
// the TLS of Qt loaded late fails), and under the sanitizer it exits cleanly
// with no leak options of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "child_process.h"
#include "zrt/testing/temp_root.h"

namespace {

class ExitTest : public zrt::testing::TempRootTest {};

TEST_F(ExitTest, AProgramThatShowedTheFrontEndEndsItsQtThreadsAndExitsCleanly) {
  ::setenv("ZRT_UI", "qt-offscreen", 1);
  ::unsetenv("LSAN_OPTIONS");
  int code = -1;
  std::string out = zrt_test::run_capture(zrt_test::sibling("ui_qt_exit_probe"), {root().string()}, &code);
  EXPECT_EQ(code, 0) << out;  // a leak report or a failed leak check exits otherwise
  EXPECT_NE(out.find("screenshots taken"), std::string::npos) << out;
  std::istringstream lines(out);
  int threads = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("thread ", 0) != 0) continue;
    ++threads;
    EXPECT_NE(line, "thread zrtui-qt") << "the front end's GUI thread outlives it";
    EXPECT_NE(line, "thread Thread (pooled)") << "Qt's painting threads outlive the front end";
  }
  EXPECT_GT(threads, 0) << out;
}

}  // namespace
