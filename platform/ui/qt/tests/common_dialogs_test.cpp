// The toolkit's common dialogs as the front end reads them (their marker and
// controls), and the user's answer given to them as a user's input, without a
// display: the calls' results show what the toolkit took.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "toolkit_dialogs.h"
#include "win/msgbox.h"

namespace {

using namespace toolkit_dialogs;
using zrt::ui::qt::CommonDialog;

TEST_F(ToolkitDialogsTest, EachCommonDialogIsKnownWithWhatItShows) {
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char16_t* caption;
    CommonDialog::Kind kind;
    QString title, folder, name_field;
    QStringList filters;
    QColor colour;
  } cases[] = {
      {"open", [] { return file_call(false, u"card.txt"); }, u"Open", CommonDialog::Kind::open, "Open", "C:\\data",
       "card.txt", {"Text files (*.txt)", "Pictures (*.png *.bmp)"}, {}},
      {"save", [] { return file_call(true); }, u"Save As", CommonDialog::Kind::save, "Save As", "C:\\data", "",
       {"Text files (*.txt)", "Pictures (*.png *.bmp)"}, {}},
      {"colour", [] { return colour_call(RGB(10, 20, 200)); }, u"Color", CommonDialog::Kind::colour, "Color", "", "", {},
       QColor(10, 20, 200)},
      // The folder dialog's prompt is the Qt dialog's title.
      {"folder", [] { return folder_call(u"C:\\other"); }, u"Browse For Folder", CommonDialog::Kind::folder,
       "Where the cards are kept", "C:\\other", "", {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Running run(c.call, c.caption);
    auto d = read_dialog(run.dialog);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->hwnd, run.dialog);
    EXPECT_EQ(d->title, c.title);
    EXPECT_EQ(d->folder, c.folder);
    EXPECT_EQ(d->name, c.name_field);
    EXPECT_EQ(d->filters, c.filters);
    EXPECT_EQ(d->filter, c.filters.isEmpty() ? -1 : 0);
    if (c.colour.isValid()) {
      EXPECT_EQ(d->colour, c.colour);
      EXPECT_TRUE(d->red && d->green && d->blue);
    }
  }
}

TEST_F(ToolkitDialogsTest, OtherDialogsAreNotCommonDialogs) {
  Running box([] { return std::to_string(MessageBoxW(nullptr, u"Replace it?", u"Question", MB_YESNO)); }, u"Question");
  ASSERT_NE(box.dialog, nullptr);
  EXPECT_FALSE(read_dialog(box.dialog).has_value());
  // Nor is a window whose dump merely looks like one: a visible static with the marker's text.
  auto tree = nlohmann::json::parse(automation::dump(box.dialog));
  tree["children"].push_back({{"class", "Static"}, {"style", WS_CHILD | WS_VISIBLE}, {"text", "{\"common_dialog\":\"open\"}"}});
  EXPECT_FALSE(zrt::ui::qt::common_dialog(tree).has_value());
  ASSERT_TRUE(automation::answer(box.dialog, IDNO));
  EXPECT_EQ(box.result(), std::to_string(IDNO));
}

TEST(CommonDialogFilters, ToolkitFiltersBecomeQtNameFilters) {
  struct Case {
    QString description, patterns, qt;
  } cases[] = {
      {"Card files (*.crd)", "*.crd", "Card files (*.crd) (*.crd)"},  // Qt's hidden details leave the description
      {"Pictures", "*.png;*.bmp", "Pictures (*.png *.bmp)"},
      {"Pictures", " *.png ; *.bmp;", "Pictures (*.png *.bmp)"},
      {"Everything", "", "Everything (*)"},
  };
  for (auto& c : cases) EXPECT_EQ(zrt::ui::qt::name_filter(c.description, c.patterns), c.qt) << c.patterns.toStdString();
  // What Qt reports as chosen, with or without its details, is the toolkit's filter.
  CommonDialog d;
  d.descriptions = {"Card files (*.crd)", "All files (*.*)"};
  d.filters = {"Card files (*.crd) (*.crd)", "All files (*.*) (*.*)"};
  EXPECT_EQ(zrt::ui::qt::filter_index(d, "All files (*.*) (*.*)"), 1);
  EXPECT_EQ(zrt::ui::qt::filter_index(d, "All files (*.*)"), 1);
  EXPECT_EQ(zrt::ui::qt::filter_index(d, "Card files (*.crd)"), 0);
  EXPECT_EQ(zrt::ui::qt::filter_index(d, "Other (*.x)"), -1);
}

TEST_F(ToolkitDialogsTest, PathsAreShownOnTheHostAndAnsweredInWindowsForm) {
  QString host = QString::fromStdString((root() / "drives" / "c" / "data" / "card.txt").string());
  EXPECT_EQ(zrt::ui::qt::host_path("C:\\data\\card.txt"), host);
  EXPECT_EQ(zrt::ui::qt::host_path("c:\\DATA\\Card.TXT"), host);  // the existing entries' case
  EXPECT_EQ(zrt::ui::qt::windows_path(host), "C:\\data\\card.txt");
  EXPECT_EQ(zrt::ui::qt::windows_path(zrt::ui::qt::host_path("C:\\other\\sub")), "C:\\other\\sub");
  EXPECT_EQ(zrt::ui::qt::host_path(""), "");
}

// Each answer as the front end gives it on its input worker (this thread is
// not the dialog's): what the call returns shows what the dialog took.
TEST_F(ToolkitDialogsTest, AnswersGoIntoTheToolkitDialogAsAUsersInput) {
  using namespace zrt::ui::qt;
  struct Case {
    const char* name;
    std::function<std::string()> call;
    const char16_t* caption;
    std::function<bool(const CommonDialog&)> answer;
    std::string result;
  } cases[] = {
      // The name the field held is replaced; another filter is chosen in the list.
      {"open", [] { return file_call(false, u"card.txt"); }, u"Open",
       [](auto& d) { return answer_file(d, "C:\\data\\photo.png", 1), true; }, "open C:\\data\\photo.png 2"},
      {"save", [] { return file_call(true); }, u"Save As", [](auto& d) { return answer_file(d, "C:\\data\\new", 0), true; },
       "save C:\\data\\new.txt 1"},
      {"cancel", [] { return file_call(false); }, u"Open", [](auto& d) { return answer_cancel(d), true; },
       "open cancelled 0"},
      // Three digits in each field replaced by fewer.
      {"colour", [] { return colour_call(RGB(200, 100, 255)); }, u"Color",
       [](auto& d) { return answer_colour(d, QColor(1, 2, 3)), true; }, "colour #010203"},
      // Up two folders, down one, the folder picked in its parent.
      {"folder elsewhere", [] { return folder_call(u"C:\\data\\deep\\er"); }, u"Browse For Folder",
       [](auto& d) { return answer_folder(d, "C:\\other\\sub"); }, "folder C:\\other\\sub"},
      {"folder in another case", [] { return folder_call(u"C:\\data"); }, u"Browse For Folder",
       [](auto& d) { return answer_folder(d, "c:\\DATA\\deep\\"); }, "folder C:\\data\\deep"},
      {"a drive's root", [] { return folder_call(u"C:\\data"); }, u"Browse For Folder",
       [](auto& d) { return answer_folder(d, "C:\\"); }, "folder C:\\"},
      {"the folder shown", [] { return folder_call(u"C:\\other\\sub"); }, u"Browse For Folder",
       [](auto& d) { return answer_folder(d, "C:\\other\\sub"); }, "folder C:\\other\\sub"},
      // Another drive is not in the list: the dialog stays as it is (then cancelled here).
      {"another drive", [] { return folder_call(u"C:\\data"); }, u"Browse For Folder",
       [](auto& d) { return answer_folder(d, "D:\\cards"); }, "folder cancelled"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Running run(c.call, c.caption);
    auto d = read_dialog(run.dialog);
    ASSERT_TRUE(d.has_value());
    if (!c.answer(*d)) {
      EXPECT_TRUE(IsWindowVisible(run.dialog));
      answer_cancel(*d);
    }
    EXPECT_EQ(run.result(), c.result);
  }
}

}  // namespace
