// CFileDialog over the common dialogs, answered from the root's answer file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "afx/afxdlgs.h"
#include "zrt/paths.h"
#include "zrt/testing/temp_root.h"

namespace fs = std::filesystem;

namespace {

// Drives CFileDialog without a user. A test writes the reply it wants into a one-line answer file,
// calls DoModal, then checks the result code, the dialog's name accessors and the last JSON line
// logged for the call. The answer has to be in place before DoModal, and the log is read only
// after it. SetUp makes the one real file, psk.key, that the must-exist cases can find.
class FileDialogTest : public zrt::testing::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    fs::create_directories(zrt::paths::to_host(u"C:\\data"));
    std::ofstream(zrt::paths::to_host(u"C:\\data\\psk.key")) << "x";
  }
  void answer(const std::string& line) {
    fs::create_directories(root() / "etc");
    // Opening the stream truncates the file, so a new answer replaces the one before it.
    std::ofstream(root() / "etc" / "file-dialog-answers") << line << "\n";
  }
  nlohmann::json last_record() {
    // The log grows by the table's cases, so only its last line belongs to the latest call. With
    // no line at all the result is a null JSON value, and the comparisons fail instead of the
    // parser throwing.
    std::ifstream in(root() / "log" / "common-dialogs.jsonl");
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last.empty() ? nlohmann::json() : nlohmann::json::parse(last);
  }
};

TEST_F(FileDialogTest, OpenAndSaveWithFiltersDefaultExtensionsAndInitialNames) {
  struct Case {
    const char* name;
    BOOL open;
    const char16_t* def_ext;
    const char16_t* initial;
    DWORD flags;
    const char16_t* filter;
    std::string answer;
    INT_PTR result;
    const char16_t* path;
    const char16_t* file;
    const char16_t* title;
    const char16_t* ext;
    // The filter without its closing bars: "KEY(*.key)|*.key||" is logged as "KEY(*.key)|*.key",
    // while "All|*.*" stays as it is.
    const char* logged_filter;
  } cases[] = {
      {"a key file", TRUE, u"KEY", u"*.key", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST, u"KEY(*.key)|*.key||",
       "C:\\data\\psk.key", IDOK, u"C:\\data\\psk.key", u"psk.key", u"psk", u"key", "KEY(*.key)|*.key"},
      {"a key file that is not there", TRUE, u"KEY", u"*.key", OFN_FILEMUSTEXIST, u"KEY(*.key)|*.key||",
       "C:\\data\\gone.key", IDCANCEL, u"*.key", u"*.key", u"*", u"key", "KEY(*.key)|*.key"},
      {"two filters, the extension added", FALSE, u"LUT", u"", OFN_OVERWRITEPROMPT,
       u"LUT FILE(*.lut)|*.lut|TEXT FILE (*.txt)|*.txt||", "C:\\data\\curve", IDOK, u"C:\\data\\curve.LUT",
       u"curve.LUT", u"curve", u"LUT", "LUT FILE(*.lut)|*.lut|TEXT FILE (*.txt)|*.txt"},
      {"a filter without its end", TRUE, nullptr, nullptr, 0, u"All|*.*", "cancel", IDCANCEL, u"", u"", u"", u"",
       "All|*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    CFileDialog dlg(c.open, c.def_ext, c.initial, c.flags, c.filter);
    dlg.m_ofn.lpstrTitle = u"Select Preshared Key file";
    EXPECT_EQ(dlg.DoModal(), c.result);
    // After a cancel the names still come from the initial name: "*.key" gives the title "*" and
    // the extension "key".
    EXPECT_EQ(dlg.GetPathName(), c.path);
    EXPECT_EQ(dlg.GetFileName(), c.file);
    EXPECT_EQ(dlg.GetFileTitle(), c.title);
    EXPECT_EQ(dlg.GetFileExt(), c.ext);
    nlohmann::json record = last_record();
    EXPECT_EQ(record["call"], c.open ? "GetOpenFileNameW" : "GetSaveFileNameW");
    EXPECT_EQ(record["filter"], c.logged_filter);
    EXPECT_EQ(record["def_ext"], zrt::to_utf8(c.def_ext ? c.def_ext : u""));
    EXPECT_EQ(record["initial_file"], zrt::to_utf8(c.initial ? c.initial : u""));
    EXPECT_EQ(record["title"], "Select Preshared Key file");
    // Masked, so flags beyond those asked for do not fail the test.
    EXPECT_EQ(record["flags"].get<int64_t>() & c.flags, c.flags);
  }
}

TEST_F(FileDialogTest, AnInitialNameLongerThanTheBufferIsCut) {
  std::u16string long_name(400, u'a');
  CFileDialog dlg(TRUE, nullptr, long_name.c_str());
  // 400 characters meet a buffer of MAX_PATH (260) units: 259 are kept and the last unit is the
  // terminator.
  EXPECT_EQ(dlg.GetPathName().GetLength(), MAX_PATH - 1);
  // A caller's larger buffer is used as given.
  std::vector<char16_t> big(1024, 0);
  dlg.m_ofn.lpstrFile = big.data();
  // The size counts UTF-16 units, not bytes.
  dlg.m_ofn.nMaxFile = static_cast<DWORD>(big.size());
  answer("C:\\data\\psk.key");
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(std::u16string(big.data()), u"C:\\data\\psk.key");
}

}  // namespace
