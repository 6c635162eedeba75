// CString and CStringA: formatting, conversions, buffers, search and edit members,
// strings from the program's string table.
#include <gtest/gtest.h>

#include <functional>

#include "afx/afx.h"
#include "afx/afxcoll.h"
#include "zrt/module.h"

namespace {

// Checks the string classes and the collections built on them against fixed expected values,
// mostly through tables of cases run in one loop. A row holds the input, as a literal or a lambda,
// and the text it must give; str() turns a CString into a std::u16string for the comparison. The
// string-table test reads the entries defined here, while the other tests build their own objects
// and share nothing. The collection test uses throws() to check that bad indexes and positions are
// refused.
const zrt::modules::StringEntry kStrings[] = {
    {200, u"Card %d of %d"},
    {201, u"Gr\u00fc\u00dfe"},
};
// The tests load ids 200 and 201. Id 999 must stay out of the table, since one test needs a load
// that fails.
ZRT_MODULE_STRINGS(kStrings)

std::u16string str(const CString& s) { return std::u16string(s.GetString()); }

// Whether `f` throws an E (which is deleted).
template <class E, class F>
bool throws(F f) {
  // The exception travels as a pointer that the handler owns, so leaving out Delete() would leak
  // it. An exception of an unrelated type is not caught and goes on to the test framework.
  try {
    f();
  } catch (E* e) {
    e->Delete();
    return true;
  }
  return false;
}

// The format stands apart from the call, so the loop hands it to run. That fixes the type of f in
// the generic lambdas, while the arguments after it differ by row.
struct FormatCase {
  const char16_t* format;
  std::function<CString(const char16_t*)> run;
  const char16_t* expected;
};

TEST(CStringFormat, FormatsThroughThePlatformPrintfFamily) {
  // In a wide format %s takes wide text and %S narrow text. 3.14159 under %08.3f rounds to 3.142
  // and is zero-filled to eight places. -1 shifted by 40 bits needs the 64-bit %I64d, and
  // 4000000000 is right only if read as unsigned.
  const FormatCase cases[] = {
      {u"%d/%5d/%-4d|", [](auto f) { CString s; s.Format(f, -3, 42, 7); return s; }, u"-3/   42/7   |"},
      {u"%s and %S", [](auto f) { CString s; s.Format(f, u"wide", "narrow"); return s; }, u"wide and narrow"},
      {u"%08.3f %x %X %#x", [](auto f) { CString s; s.Format(f, 3.14159, 255u, 255u, 16u); return s; },
       u"0003.142 ff FF 0x10"},
      {u"%I64d %lu %c%%", [](auto f) { CString s; s.Format(f, INT64{-1} << 40, DWORD{4000000000u}, u'Z'); return s; },
       u"-1099511627776 4000000000 Z%"},
      {u"(%s)", [](auto f) { CString s; s.Format(f, static_cast<const char16_t*>(nullptr)); return s; }, u"((null))"},
      {u"%d", [](auto f) { CString s(u"keep: "); s.AppendFormat(f, 12); s.AppendFormat(u"/%s", u"x"); return s; },
       u"keep: 12/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.run(c.format)), c.expected) << std::string(c.format, c.format + 4);
}

TEST(CStringFormat, LongOutputIsNotCut) {
  CString s;
  // One letter, the bar and a field 2000 wide make 2002 characters. The last two, a fill space and
  // the 5, show that the end of the field survived.
  s.Format(u"%s|%2000d", u"x", 5);
  EXPECT_EQ(s.GetLength(), 2002);
  EXPECT_EQ(s.Right(2), u" 5");
}

TEST(CStringFormat, FormatStringsComeFromTheCallersStringTable) {
  CString s;
  // An unsigned first argument is taken as the id of the format in the string table, not as a
  // format itself.
  s.Format(200u, 2, 5);
  EXPECT_EQ(s, u"Card 2 of 5");
  // Here the pointer carries the number 201. The constructor has to recognise it as an id instead
  // of reading from that address.
  CString loaded(reinterpret_cast<LPCTSTR>(MAKEINTRESOURCEW(201)));
  EXPECT_EQ(loaded, u"Gr\u00fc\u00dfe");
  CStringA narrow;
  ASSERT_TRUE(narrow.LoadString(201));
  // The narrow string receives UTF-8, two bytes for each of the two non-ASCII letters. The literal
  // is split before the e because a hex escape would swallow it as another digit.
  EXPECT_STREQ(narrow.GetString(), "Gr\xc3\xbc\xc3\x9f" "e");
  CString unknown(u"unchanged");
  EXPECT_FALSE(unknown.LoadString(999));
  EXPECT_EQ(unknown, u"unchanged");
}

TEST(CStringConvert, AnsiIsUtf8BothWays) {
  // Both directions are checked, so narrow must be the exact UTF-8 of wide. The last row takes
  // four bytes in UTF-8 and a surrogate pair in UTF-16.
  struct Case {
    const char* narrow;
    const char16_t* wide;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9"},
      {"\xf0\x9f\x82\xa1 card", u"\U0001F0A1 card"},
  };
  for (const auto& c : cases) {
    CStringW w(c.narrow);
    EXPECT_EQ(str(w), c.wide) << c.narrow;
    CStringA a(c.wide);
    EXPECT_STREQ(a.GetString(), c.narrow);
    EXPECT_EQ(str(CStringW(a)), c.wide);
    CStringA back;
    back = w;
    EXPECT_STREQ(back.GetString(), c.narrow);
  }
  // The bytes c3 a9 form one letter, so a single code unit results; counting characters would have
  // taken the t too.
  EXPECT_EQ(str(CStringW("\xc3\xa9tat", 2)), u"\u00e9");  // a length counts the narrow bytes
}

TEST(CStringBuffer, NeverReachesPastTheBufferItGave) {
  CString s(u"abc");
  // Ten characters and the terminator make the 11 given to wcscpy_s. ReleaseBuffer without an
  // argument takes the new length from that terminator.
  LPTSTR p = s.GetBuffer(10);
  wcscpy_s(p, 11, u"0123456789");
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"0123456789");

  // No terminator written: the length stops at the buffer's size.
  p = s.GetBuffer(4);
  ASSERT_GE(s.GetLength(), 4);
  // Asking for 4 did not shorten the ten characters already held; setting the length is what cuts
  // them to 0123.
  s.ReleaseBufferSetLength(4);
  EXPECT_EQ(s, u"0123");
  p = s.GetBufferSetLength(6);
  // Exactly six characters are written and no terminator, so ReleaseBuffer has to stop at the
  // length set before.
  for (int i = 0; i < 6; ++i) p[i] = u'x';
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"xxxxxx");

  // An early terminator decides the length: with a zero at index 2, six x become two, whatever
  // size was asked for.
  p = s.GetBuffer(8);
  p[2] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s, u"xx");
  s.GetBuffer(3);
  s.ReleaseBuffer(100);  // a length beyond the buffer is cut to it
  EXPECT_EQ(s.GetLength(), 3);

  CStringA a;
  char* q = a.GetBuffer(5);
  // The result -1 reports that the text did not fit. ReleaseBuffer then finds no terminator in the
  // five characters and must stop after them.
  EXPECT_EQ(_snprintf(q, 5, "%s", "abcdefgh"), -1);  // five characters, no terminator
  a.ReleaseBuffer();
  EXPECT_STREQ(a.GetString(), "abcde");
}

// Positions and counts outside the text are clipped, not refused: Left(9) of ab is ab, and Insert
// at 99 appends. Delete(1, 2) makes adef of abcdef, and Delete(3, 10) then removes just the f.
TEST(CStringEdit, SearchAndEditMembers) {
  // All rows return text, so an index is written as a digit: u'0' + 4 gives 4. Rows that find
  // nothing add 1 first, which turns -1 into 0. An index stays a digit only up to 9.
  struct Case {
    const char* what;
    std::function<std::u16string()> run;
    std::u16string expected;
  } cases[] = {
      {"Left", [] { return str(CString(u"printer").Left(5)); }, u"print"},
      {"Left past end", [] { return str(CString(u"ab").Left(9)); }, u"ab"},
      {"Left negative", [] { return str(CString(u"ab").Left(-1)); }, u""},
      {"Mid", [] { return str(CString(u"printer").Mid(2, 3)); }, u"int"},
      {"Mid rest", [] { return str(CString(u"printer").Mid(5)); }, u"er"},
      {"Mid past end", [] { return str(CString(u"ab").Mid(5, 2)); }, u""},
      {"Right", [] { return str(CString(u"printer").Right(3)); }, u"ter"},
      {"Find char", [] { return std::u16string(1, u'0' + CString(u"a.b.c").Find(u'.')); }, u"1"},
      {"Find from", [] { return std::u16string(1, u'0' + CString(u"a.b.c").Find(u'.', 2)); }, u"3"},
      {"Find text", [] { return std::u16string(1, u'0' + CString(u"USB No.1").Find(u"No")); }, u"4"},
      {"Find missing", [] { return std::u16string(1, u'0' + 1 + CString(u"abc").Find(u"x")); }, u"0"},
      {"Find past end", [] { return std::u16string(1, u'0' + 1 + CString(u"abc").Find(u'a', 9)); }, u"0"},
      {"ReverseFind", [] { return std::u16string(1, u'0' + CString(u"C:\\a\\b.ini").ReverseFind(u'\\')); }, u"4"},
      {"FindOneOf", [] { return std::u16string(1, u'0' + CString(u"name=value;").FindOneOf(u";=")); }, u"4"},
      {"Replace text",
       [] {
         CString s(u"a--b--c");
         // Replace returns how many places it changed, here 2, which is appended after the slash.
         int n = s.Replace(u"--", u"+");
         return str(s) + u"/" + char16_t(u'0' + n);
       },
       u"a+b+c/2"},
      {"Replace grows",
       [] {
         CString s(u"xx");
         // The new text contains the searched one, so inserted text must not be searched again;
         // each x becomes xyx once.
         s.Replace(u"x", u"xyx");
         return str(s);
       },
       u"xyxxyx"},
      {"Replace removes",
       [] {
         CString s(u"a b c");
         // A null replacement deletes each match.
         s.Replace(u" ", nullptr);
         return str(s);
       },
       u"abc"},
      {"Replace char",
       [] {
         CString s(u"a/b/c");
         s.Replace(u'/', u'\\');
         return str(s);
       },
       u"a\\b\\c"},
      {"Remove", [] { CString s(u"1,234,567"); s.Remove(u','); return str(s); }, u"1234567"},
      {"Insert", [] { CString s(u"ac"); s.Insert(1, u"b"); s.Insert(99, u'd'); return str(s); }, u"abcd"},
      {"Delete", [] { CString s(u"abcdef"); s.Delete(1, 2); s.Delete(3, 10); return str(s); }, u"ade"},
      {"Trim", [] { return str(CString(u" \t card \r\n").Trim()); }, u"card"},
      {"TrimLeft set", [] { return str(CString(u"0012300").TrimLeft(u"0")); }, u"12300"},
      {"TrimRight char", [] { return str(CString(u"path\\\\").TrimRight(u'\\')); }, u"path"},
      {"Trim all", [] { return str(CString(u"   ").Trim()); }, u""},
      {"MakeUpper", [] { return str(CString(u"abc\u00e9\u0451").MakeUpper()); }, u"ABC\u00c9\u0401"},
      {"MakeLower", [] { return str(CString(u"ABC\u00c9").MakeLower()); }, u"abc\u00e9"},
      {"GetAt/SetAt",
       [] {
         CString s(u"cat");
         s.SetAt(0, u'b');
         s.SetAt(9, u'x');  // outside: nothing
         // GetAt(2) adds a t, and GetAt(9), outside the text, returns 0 and so adds the digit 0:
         // bat, t, 0.
         return str(s) + s.GetAt(2) + char16_t(u'0' + s.GetAt(9));
       },
       u"batt0"},
      {"operator+", [] { return str(CString(u"a") + u"b" + CString(u"c") + u'd'); }, u"abcd"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

TEST(CStringEdit, Compare) {
  CString s(u"Printer");
  EXPECT_EQ(s.Compare(u"Printer"), 0);
  EXPECT_LT(s.Compare(u"printer"), 0);  // by code unit
  EXPECT_EQ(s.CompareNoCase(u"PRINTER"), 0);
  EXPECT_GT(s.CompareNoCase(u"print"), 0);
  // By code unit a (0x61) comes after B (0x42); it comes first only when case is ignored.
  EXPECT_LT(CString(u"a").CompareNoCase(u"B"), 0);
  EXPECT_TRUE(s == u"Printer");
  EXPECT_TRUE(s != CString(u"Print"));
  EXPECT_TRUE(CString(u"a") < CString(u"b"));
  EXPECT_EQ(CStringA("abc").CompareNoCase("ABD"), -1);
}

TEST(Collections, ArraysAndMaps) {
  CStringArray names;
  names.Add(u"usb");
  names.Add(CString(u"net"));
  names.InsertAt(0, u"first");
  ASSERT_EQ(names.GetSize(), 3);
  EXPECT_EQ(names[0], u"first");
  // The array holds first, usb, net; removing index 1 moves net down to it.
  names.RemoveAt(1);
  EXPECT_EQ(names.GetAt(1), u"net");
  EXPECT_TRUE(throws<CInvalidArgException>([&] { names.GetAt(2); }));
  // Five elements from index 1 go past the end. The call must throw without removing part of them,
  // so the size stays 2.
  EXPECT_TRUE(throws<CInvalidArgException>([&] { names.RemoveAt(1, 5); }));
  EXPECT_EQ(names.GetSize(), 2);

  CArray<int> numbers;
  // Setting index 3 of an empty array grows it to 4 elements.
  numbers.SetAtGrow(3, 9);
  EXPECT_EQ(numbers.GetSize(), 4);
  EXPECT_EQ(numbers[3], 9);
  // The argument refers to an element that moves when the array grows, so its value must be taken
  // before that; otherwise the copies could be wrong.
  numbers.InsertAt(0, numbers[3], 2);  // an element of the array itself
  EXPECT_EQ(numbers[1], 9);
  CPtrArray pointers;
  pointers.Add(&numbers);
  EXPECT_EQ(pointers[0], &numbers);

  CMap<CString, LPCTSTR, int, int> ports;
  ports[u"USB001"] = 1;
  ports.SetAt(u"NET002", 2);
  ports.SetAt(u"USB001", 3);
  int value = 0;
  EXPECT_TRUE(ports.Lookup(u"USB001", value));
  EXPECT_EQ(value, 3);
  EXPECT_FALSE(ports.Lookup(u"none", value));
  std::vector<std::u16string> seen;
  // GetNextAssoc moves pos on and makes it null after the last pair. USB001 is expected first, as
  // it was added first, and overwriting its value does not move it.
  for (POSITION pos = ports.GetStartPosition(); pos;) {
    CString key;
    ports.GetNextAssoc(pos, key, value);
    seen.push_back(str(key));
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"USB001", u"NET002"}));
  // This position stands for USB001, which is removed before the position is used; the lookup must
  // throw rather than return a removed entry.
  POSITION stale = ports.GetStartPosition();
  EXPECT_TRUE(ports.RemoveKey(u"USB001"));
  CString key;
  EXPECT_TRUE(throws<CInvalidArgException>([&] { ports.GetNextAssoc(stale, key, value); }));
  EXPECT_EQ(ports.GetCount(), 1);
}

}  // namespace
