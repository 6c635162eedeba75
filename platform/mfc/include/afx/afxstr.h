// CStringT: CString (= CStringW, UTF-16) and CStringA (ANSI, which is UTF-8 here).
//
// The whole class is in this header, so that the members that load strings
// (the string-id constructor, LoadString(id), Format(id, ...)) read the string
// table of the module that calls them. Objects pass %s arguments as
// (LPCTSTR)text or text.GetString(); a CString object itself is not a C string
// and cannot go through "...".
#pragma once

#include <algorithm>
#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

#include "afx/afxver.h"
#include "win/format.h"
#include "win/module.h"
#include "win/text.h"
#include "zrt/text.h"

namespace afx_detail {

// Declared without a body, so CStringT compiles only for the two character types specialised
// below. The traits hold what differs between them: formatting, conversion, case, white space and
// resource loading.
template <class T>
struct StrTraits;

template <>
struct StrTraits<char16_t> {
  using Other = char;
  static std::u16string vformat(const char16_t* format, va_list args) { return zrt::vformat(format, args); }
  static std::u16string from_other(std::string_view text) { return zrt::to_utf16(text); }
  static char16_t upper(char16_t c) { return zrt::to_upper(c); }
  static char16_t lower(char16_t c) { return zrt::to_lower(c); }
  static bool space(char16_t c) { return iswspace(c) != 0; }
  // With a buffer size of 0, LoadStringW copies nothing and instead stores a pointer to the
  // resource text through its buffer argument, hence the cast of &text. That text need not end in
  // a zero, so the returned count sets the length. An empty resource string gives 0 and counts as
  // absent; out is written only on success.
  static bool load(HINSTANCE instance, UINT id, std::u16string& out) {
    const WCHAR* text = nullptr;
    int n = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || !text) return false;
    out.assign(text, static_cast<size_t>(n));
    return true;
  }
};

template <>
struct StrTraits<char> {
  using Other = char16_t;
  static std::string vformat(const char* format, va_list args) { return zrt::vformat(format, args); }
  static std::string from_other(std::u16string_view text) { return zrt::to_utf8(text); }
  // UTF-8 text: only ASCII letters change case.
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  // Space and the run from tab to carriage return. Bytes of multi-byte UTF-8 characters fall
  // outside it whether char is signed or not, so trimming cannot cut into one.
  static bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  // String tables hold UTF-16, so the text is loaded wide and then converted; out stays as it was
  // when the id is absent.
  static bool load(HINSTANCE instance, UINT id, std::string& out) {
    std::u16string wide;
    if (!StrTraits<char16_t>::load(instance, id, wide)) return false;
    out = zrt::to_utf8(wide);
    return true;
  }
};

}  // namespace afx_detail

// Wraps one std::basic_string and gives it int lengths and forgiving arguments: null pointers
// mostly act as empty text, and positions out of range are clamped or give -1. Lengths and indexes
// count code units, so an e with an acute accent is 1 in CStringW and 2 in CStringA.
template <class T>
class CStringT {
  using Traits = afx_detail::StrTraits<T>;

 public:
  using XCHAR = T;
  using YCHAR = typename Traits::Other;
  using PXSTR = T*;
  using PCXSTR = const T*;
  using PCYSTR = const YCHAR*;
  using StringType = std::basic_string<T>;

  CStringT() = default;
  CStringT(const CStringT&) = default;
  CStringT(CStringT&&) noexcept = default;
  CStringT& operator=(const CStringT&) = default;
  CStringT& operator=(CStringT&&) noexcept = default;
  // A MAKEINTRESOURCE value loads that string from the calling module.
  CStringT(PCXSTR text) { assign_text_or_id(text); }
  // Text of the other character type is converted; a string id is loaded instead. Null, or an id
  // without a string, leaves the new object empty.
  CStringT(PCYSTR text) {
    // Null also passes IS_INTRESOURCE, since its high bits are zero, so it has to be ruled out
    // separately.
    if (text && IS_INTRESOURCE(text))
      LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
    else if (text)
      s_ = Traits::from_other(std::basic_string_view<YCHAR>(text));
  }
  // Takes exactly length units, zeros included, without looking for a terminator, so the caller
  // must have that many readable. The pointer is not treated as a string id here.
  CStringT(PCXSTR text, int length) {
    if (text && length > 0) s_.assign(text, static_cast<size_t>(length));
  }
  // length counts units of the source type, so the result can differ in length: two UTF-8 bytes
  // may become one UTF-16 unit.
  CStringT(PCYSTR text, int length) {
    if (text && length > 0) s_ = Traits::from_other(std::basic_string_view<YCHAR>(text, static_cast<size_t>(length)));
  }
  // A repeat of zero or less gives an empty string.
  explicit CStringT(T ch, int repeat = 1) {
    if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
  }
  // From the other character type (CStringA <-> CStringW).
  CStringT(const CStringT<YCHAR>& other) : s_(Traits::from_other(other.view())) {}
  explicit CStringT(std::basic_string_view<T> text) : s_(text) {}

  CStringT& operator=(PCXSTR text) {
    assign_text_or_id(text);
    return *this;
  }
  // Goes through the constructor, so ids and null behave as they do there, and null empties the
  // text.
  CStringT& operator=(PCYSTR text) { return *this = CStringT(text); }
  CStringT& operator=(T ch) {
    s_.assign(1, ch);
    return *this;
  }
  CStringT& operator=(const CStringT<YCHAR>& other) {
    s_ = Traits::from_other(other.view());
    return *this;
  }

  CStringT& operator+=(const CStringT& other) {
    s_ += other.s_;
    return *this;
  }
  // Null adds nothing. Any other value is read as text up to its terminator, not as a string id.
  CStringT& operator+=(PCXSTR text) {
    if (text) s_ += text;
    return *this;
  }
  CStringT& operator+=(PCYSTR text) { return *this += CStringT(text); }
  CStringT& operator+=(T ch) {
    s_ += ch;
    return *this;
  }

  // The pointer belongs to this object and holds only until the text is next changed or the object
  // is destroyed; the same is true of GetString and view.
  operator PCXSTR() const { return s_.c_str(); }
  PCXSTR GetString() const { return s_.c_str(); }
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  std::basic_string_view<T> view() const { return s_; }
  const StringType& str() const { return s_; }

  // An index outside the text reads 0 and writes nothing.
  T GetAt(int index) const { return index >= 0 && index < GetLength() ? s_[static_cast<size_t>(index)] : T(0); }
  // Returns a copy of the character, so it cannot be assigned through; SetAt is the way to change
  // one.
  T operator[](int index) const { return GetAt(index); }
  void SetAt(int index, T ch) {
    if (index >= 0 && index < GetLength()) s_[static_cast<size_t>(index)] = ch;
  }

  CStringT Left(int count) const { return Mid(0, count); }
  // The count is clamped before the start is worked out from it. For "hello" and 9, count becomes
  // 5 and the start 0, where the raw numbers would give a start of -4.
  CStringT Right(int count) const {
    count = clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
  }
  CStringT Mid(int first) const { return Mid(first, GetLength()); }
  // first is clamped before count, whose limit depends on it. "hello" with first 3 and count 10
  // keeps 3, cuts count to 2 and gives "lo". The clamping also keeps substr from throwing on a
  // start past the end.
  CStringT Mid(int first, int count) const {
    first = clamp(first, 0, GetLength());
    count = clamp(count, 0, GetLength() - first);
    return CStringT(std::basic_string_view<T>(s_).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
  }

  int Find(T ch, int start = 0) const {
    if (start < 0) start = 0;
    if (start > GetLength()) return -1;
    return position(s_.find(ch, static_cast<size_t>(start)));
  }
  // A start equal to the length is allowed: an empty sub is then found at that position, and a
  // non-empty one gives -1.
  int Find(PCXSTR sub, int start = 0) const {
    if (!sub) return -1;
    if (start < 0) start = 0;
    if (start > GetLength()) return -1;
    return position(s_.find(sub, static_cast<size_t>(start)));
  }
  int ReverseFind(T ch) const { return position(s_.rfind(ch)); }
  int FindOneOf(PCXSTR set) const { return set ? position(s_.find_first_of(set)) : -1; }

  int Replace(T old_ch, T new_ch) {
    int n = 0;
    for (T& c : s_)
      if (c == old_ch) {
        c = new_ch;
        ++n;
      }
    return n;
  }
  // A null or empty old text replaces nothing; a null new text removes.
  int Replace(PCXSTR old_text, PCXSTR new_text) {
    // An empty search text would match at the same place for ever, since the loop moves on by its
    // length.
    if (!old_text || !*old_text) return 0;
    std::basic_string_view<T> from(old_text);
    std::basic_string_view<T> to = new_text ? std::basic_string_view<T>(new_text) : std::basic_string_view<T>();
    // The result is built apart from s_, so inserted text is not searched again: replacing "a" by
    // "aa" in "aaa" gives six letters and returns 3. It also lets either argument point into this
    // string.
    StringType out;
    int n = 0;
    size_t at = 0;
    // Each round copies the stretch before the hit, then the new text, and continues after the
    // old. In "a-b-c" with "-" to "+", the hits are 1 and 3, and the rest from 4 is added after
    // the loop.
    for (size_t hit; (hit = s_.find(from, at)) != StringType::npos; at = hit + from.size(), ++n) {
      out.append(s_, at, hit - at);
      out.append(to);
    }
    if (n == 0) return 0;
    out.append(s_, at);
    s_ = std::move(out);
    return n;
  }
  int Remove(T ch) {
    size_t before = s_.size();
    std::erase(s_, ch);
    return static_cast<int>(before - s_.size());
  }
  // The temporary string lives until the call returns, so its pointer stays valid throughout the
  // insertion.
  int Insert(int index, T ch) { return Insert(index, CStringT(ch).GetString()); }
  // A negative index inserts at the front and one past the end appends. Returns the new length,
  // also when text is null.
  int Insert(int index, PCXSTR text) {
    index = clamp(index, 0, GetLength());
    if (text) s_.insert(static_cast<size_t>(index), text);
    return GetLength();
  }
  // A negative index counts as 0 without shortening count. Deleting 10 from index 3 of "hello"
  // removes two characters and returns the new length, 3.
  int Delete(int index, int count = 1) {
    if (index < 0) index = 0;
    if (index < GetLength() && count > 0)
      s_.erase(static_cast<size_t>(index), static_cast<size_t>(clamp(count, 0, GetLength() - index)));
    return GetLength();
  }

  // The right end goes first, so that TrimLeft has fewer characters to move down.
  CStringT& Trim() { return TrimRight().TrimLeft(); }
  CStringT& Trim(T ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }
  CStringT& TrimLeft() { return trim_left([](T c) { return Traits::space(c); }); }
  CStringT& TrimLeft(T ch) { return trim_left([ch](T c) { return c == ch; }); }
  // A null set trims nothing and leaves the text as it is; it does not fall back to white space.
  CStringT& TrimLeft(PCXSTR set) { return set ? trim_left(in_set(set)) : *this; }
  CStringT& TrimRight() { return trim_right([](T c) { return Traits::space(c); }); }
  CStringT& TrimRight(T ch) { return trim_right([ch](T c) { return c == ch; }); }
  CStringT& TrimRight(PCXSTR set) { return set ? trim_right(in_set(set)) : *this; }

  // Maps one code unit to one code unit, so the length cannot change.
  CStringT& MakeUpper() {
    for (T& c : s_) c = Traits::upper(c);
    return *this;
  }
  CStringT& MakeLower() {
    for (T& c : s_) c = Traits::lower(c);
    return *this;
  }
  CStringT& MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
  }

  // By code unit, as wcscmp/strcmp; NoCase after lower-casing both.
  int Compare(PCXSTR other) const { return sign(view().compare(other ? std::basic_string_view<T>(other) : empty())); }
  // Compares pairs until one differs after lower-casing; if none does, the shorter text comes
  // first, so "ab" against "ABC" gives -1. Null counts as empty text.
  int CompareNoCase(PCXSTR other) const {
    std::basic_string_view<T> b = other ? std::basic_string_view<T>(other) : empty();
    for (size_t i = 0; i < s_.size() && i < b.size(); ++i) {
      T x = Traits::lower(s_[i]), y = Traits::lower(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return s_.size() == b.size() ? 0 : (s_.size() < b.size() ? -1 : 1);
  }

  void Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
  }
  // The format itself comes from the string table. When the id is absent, format stays empty and
  // so the result is empty as well.
  void Format(UINT format_id, ...) {
    CStringT format;
    format.LoadString(format_id);
    va_list args;
    va_start(args, format_id);
    FormatV(format.GetString(), args);
    va_end(args);
  }
  void AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
  }
  void AppendFormat(UINT format_id, ...) {
    CStringT format;
    format.LoadString(format_id);
    va_list args;
    va_start(args, format_id);
    AppendFormatV(format.GetString(), args);
    va_end(args);
  }
  // The text is cleared before the arguments are read, so none of them may point into this same
  // string. A null format just leaves it empty.
  void FormatV(PCXSTR format, va_list args) {
    s_.clear();
    AppendFormatV(format, args);
  }
  // The whole piece is formatted before it is added, so here, unlike in FormatV, arguments may
  // point into the current text.
  void AppendFormatV(PCXSTR format, va_list args) {
    if (format) s_ += Traits::vformat(format, args);
  }

  // The buffer holds at least `min_length` characters and a terminator; its
  // content is the text. ReleaseBuffer takes the length up to the first zero
  // inside the buffer (never beyond it), or the length given, at most the buffer.
  PXSTR GetBuffer() { return GetBuffer(0); }
  // Never shortens the text. Added places are filled with zeros, which ReleaseBuffer relies on to
  // find the end. "abc" with GetBuffer(10) has length 10 until ReleaseBuffer is called, and 3
  // again after it if nothing was written.
  PXSTR GetBuffer(int min_length) {
    size_t size = std::max(s_.size(), static_cast<size_t>(std::max(min_length, 0)));
    s_.resize(size);
    return s_.data();
  }
  // Sets the length exactly, cutting longer text or padding shorter text with zeros.
  PXSTR GetBufferSetLength(int length) {
    s_.resize(static_cast<size_t>(std::max(length, 0)));
    return s_.data();
  }
  void ReleaseBuffer(int new_length = -1) {
    size_t size = s_.size();
    size_t n = size;
    if (new_length < 0) {
      // The search covers only the size units of the buffer. If a buffer of 4 was filled
      // completely, no zero is found and all 4 are kept.
      const T* zero = std::char_traits<T>::find(s_.data(), size, T(0));
      if (zero) n = static_cast<size_t>(zero - s_.data());
    } else {
      n = std::min(static_cast<size_t>(new_length), size);
    }
    s_.resize(n);
  }
  // A negative length is raised to 0, because ReleaseBuffer would take it as a request to search
  // for the terminator.
  void ReleaseBufferSetLength(int new_length) { ReleaseBuffer(std::max(new_length, 0)); }

  // From the calling module's string table; FALSE (text unchanged) when absent.
  BOOL LoadString(UINT id) { return LoadString(AfxGetResourceHandle(), id); }
  // Loads from a given module. s_ is handed over directly, as Traits::load writes to it only once
  // the string is found.
  BOOL LoadString(HINSTANCE instance, UINT id) { return Traits::load(instance, id, s_) ? TRUE : FALSE; }

  // The left operand is copied and then extended, so neither operand changes.
  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a) += b; }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a) += b; }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT(a) += b; }
  friend CStringT operator+(const CStringT& a, T b) { return CStringT(a) += b; }
  friend CStringT operator+(T a, const CStringT& b) { return CStringT(a) += b; }

  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  // Needed beside the overload for two strings: as a CStringT converts to a pointer and a pointer
  // to a CStringT, a mixed comparison would otherwise be ambiguous. It compares content, and a
  // null pointer equals an empty string.
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) { return !(a == b); }
  // Orders by code unit and is case-sensitive, consistent with operator==, so strings can serve as
  // keys in sorted containers.
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend bool operator>(const CStringT& a, const CStringT& b) { return b.s_ < a.s_; }
  friend bool operator<=(const CStringT& a, const CStringT& b) { return !(b.s_ < a.s_); }
  friend bool operator>=(const CStringT& a, const CStringT& b) { return !(a.s_ < b.s_); }

 private:
  // Expects lo not to exceed hi; the callers here keep to that by passing 0 and a length or what
  // remains of one.
  static int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
  // Turns the library's not-found value into the -1 that the Find members return.
  static int position(size_t at) { return at == StringType::npos ? -1 : static_cast<int>(at); }
  // The library's compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
  static int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }
  static std::basic_string_view<T> empty() { return {}; }
  // The predicate keeps just the pointer, so the set must outlive the trim call. The terminator is
  // outside the searched length, so a zero character is not a member of the set.
  static auto in_set(PCXSTR set) {
    return [set](T c) { return std::char_traits<T>::find(set, std::char_traits<T>::length(set), c) != nullptr; };
  }
  template <class Pred>
  CStringT& trim_left(Pred pred) {
    // Counts first and erases once, so the remaining text is moved a single time.
    size_t i = 0;
    while (i < s_.size() && pred(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
  }
  template <class Pred>
  CStringT& trim_right(Pred pred) {
    size_t n = s_.size();
    while (n > 0 && pred(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }
  void assign_text_or_id(PCXSTR text) {
    if (text && IS_INTRESOURCE(text)) {
      // LoadString leaves the text alone when the id is absent, so the old text is cleared first
      // and a failed load ends as an empty string.
      s_.clear();
      LoadString(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
    } else if (text) {
      s_ = text;
    } else {
      s_.clear();
    }
  }

  // The only state of the object; the members that return pointers or views expose its storage
  // directly.
  StringType s_;
};

typedef CStringT<char16_t> CStringW;
typedef CStringT<char> CStringA;
typedef CStringW CString;

// Lets strings be keys in unordered containers. The hash covers the same code units that
// operator== compares, so equal strings hash alike, and texts that differ only in case are
// separate keys.
template <class T>
struct std::hash<CStringT<T>> {
  size_t operator()(const CStringT<T>& s) const noexcept { return std::hash<std::basic_string_view<T>>()(s.view()); }
};
