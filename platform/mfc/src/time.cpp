// CTime over the process clock and the host's time zone.
#include "afx/afx.h"
#include "zrt/clock.h"

namespace {

// Converts between time_t, broken-down local or UTC time, and text. Constructors check the fields
// and let mktime apply the host's time zone, while the getters go back through localtime_r. Format
// and FormatGmt differ just in that conversion: both hand the result to format_tm, which walks the
// format string and has format_code append one code at a time. Compound codes call format_code
// again for their parts. The name tables are indexed directly by tm_wday and tm_mon, so their
// order must stay Sunday first and January first.
const char16_t* const kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                   u"July",    u"August",   u"September", u"October", u"November", u"December"};

// Width counts digits without the sign, so -5 with width 2 gives "-05"; trim drops the padding and
// gives "-5".
void number(std::u16string& out, long value, int width, bool trim) {
  std::u16string digits;
  bool negative = value < 0;
  // Negating as unsigned keeps the lowest long value from overflowing.
  unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // Runs at least once, so 0 yields the digit "0" and not an empty string.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  if (!trim)
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), u'0');
  if (negative) out += u'-';
  out += digits;
}

int week_of_year(const tm& t, int first_day) {
  int weekday = (t.tm_wday - first_day + 7) % 7;
  // Days before the first first_day of the year fall in week 0. With first_day 0, Wednesday 10
  // January has tm_yday 9 and weekday 3: (9 + 7 - 3) / 7 = 1. The Saturday before has 5 and 6: (5
  // + 7 - 6) / 7 = 0.
  return (t.tm_yday + 7 - weekday) / 7;
}

// One strftime code (with the '#' flag: alternate form); false for an unknown one.
bool format_code(std::u16string& out, char16_t code, bool alt, const tm& t) {
  // Takes three characters, "Tuesday" to "Tue"; the shortest name in the tables, "May", has just
  // that many.
  auto abbreviation = [](const char16_t* name) { return std::u16string(name, 3); };
  switch (code) {
    case u'a': out += abbreviation(kDays[t.tm_wday]); return true;
    case u'A': out += kDays[t.tm_wday]; return true;
    case u'b':
    case u'h': out += abbreviation(kMonths[t.tm_mon]); return true;
    case u'B': out += kMonths[t.tm_mon]; return true;
    case u'c':
      // Plain form: "03/14/95 09:05:00". Alternate form: "Tuesday, March 14, 1995, 09:05:00".
      format_code(out, u'x', alt, t);
      if (alt) out += u',';
      out += u' ';
      return format_code(out, u'X', false, t);
    case u'C': number(out, (t.tm_year + 1900) / 100, 2, alt); return true;
    case u'd': number(out, t.tm_mday, 2, alt); return true;
    case u'D': return format_code(out, u'm', false, t) && (out += u'/', format_code(out, u'd', false, t)) &&
                      (out += u'/', format_code(out, u'y', false, t));
    case u'e': {
      // Pads with a space where %d pads with a zero; the '#' flag drops the space.
      if (t.tm_mday < 10 && !alt) out += u' ';
      number(out, t.tm_mday, 1, true);
      return true;
    }
    case u'F': return format_code(out, u'Y', false, t) && (out += u'-', format_code(out, u'm', false, t)) &&
                      (out += u'-', format_code(out, u'd', false, t));
    case u'H': number(out, t.tm_hour, 2, alt); return true;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    case u'I': number(out, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2, alt); return true;
    case u'j': number(out, t.tm_yday + 1, 3, alt); return true;
    case u'm': number(out, t.tm_mon + 1, 2, alt); return true;
    case u'M': number(out, t.tm_min, 2, alt); return true;
    case u'n': out += u'\n'; return true;
    case u'p': out += t.tm_hour < 12 ? u"AM" : u"PM"; return true;
    case u'R': return format_code(out, u'H', false, t) && (out += u':', format_code(out, u'M', false, t));
    case u'S': number(out, t.tm_sec, 2, alt); return true;
    case u't': out += u'\t'; return true;
    case u'T':
    case u'X': return format_code(out, u'H', false, t) && (out += u':', format_code(out, u'M', false, t)) &&
                      (out += u':', format_code(out, u'S', false, t));
    // Numbers the week from Monday as 1, so Sunday, 0 in tm_wday, becomes 7; %w keeps the 0.
    case u'u': number(out, t.tm_wday == 0 ? 7 : t.tm_wday, 1, alt); return true;
    case u'U': number(out, week_of_year(t, 0), 2, alt); return true;
    case u'w': number(out, t.tm_wday, 1, alt); return true;
    case u'W': number(out, week_of_year(t, 1), 2, alt); return true;
    case u'x':
      if (alt) {  // "Tuesday, March 14, 1995"
        out += kDays[t.tm_wday];
        out += u", ";
        out += kMonths[t.tm_mon];
        out += u' ';
        number(out, t.tm_mday, 1, true);
        out += u", ";
        number(out, t.tm_year + 1900, 4, false);
        return true;
      }
      return format_code(out, u'D', false, t);
    case u'y': number(out, (t.tm_year + 1900) % 100, 2, alt); return true;
    case u'Y': number(out, t.tm_year + 1900, 4, alt); return true;
    case u'z': {
      // Seconds east of UTC become minutes, then hours and minutes side by side: 19800 gives 330,
      // then 5 * 100 + 30 = 530, written "+0530". The sign is written first so that the padding
      // applies to the magnitude.
      long offset = t.tm_gmtoff / 60;
      out += offset < 0 ? u'-' : u'+';
      if (offset < 0) offset = -offset;
      number(out, offset / 60 * 100 + offset % 60, 4, false);
      return true;
    }
    case u'Z': out += zrt::to_utf16(t.tm_zone ? t.tm_zone : ""); return true;
    case u'%': out += u'%'; return true;
    default: return false;
  }
}

CString format_tm(LPCTSTR format, const tm* t) {
  // A null t means that the time could not be converted, and the text is then empty.
  if (!format || !t) return CString();
  std::u16string out;
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    bool alt = p[1] == u'#';
    if (alt) ++p;
    // An unknown code or a '%' at the end of the format discards the whole text, not just that
    // code.
    if (!p[1] || !format_code(out, p[1], alt, *t)) return CString();
    // Moves onto the code letter; the loop's own step then passes it.
    ++p;
  }
  return CString(std::u16string_view(out));
}

}  // namespace

CTime WINAPI CTime::GetCurrentTime() {
  int64_t ms = zrt::clock::unix_now_ms();
  // Rounds down on both sides of 1970: 1500 ms gives 1, and -1 ms gives -((1 + 999) / 1000) = -1,
  // where plain division would give 0.
  return CTime(static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)));
}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
  // Out-of-range fields mark the time as -1 instead of throwing. The day is not checked against
  // the month: mktime carries 31 April over to 1 May.
  if (nYear < 1900 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 || nHour > 23 || nMin < 0 ||
      nMin > 59 || nSec < 0 || nSec > 59) {
    m_time = -1;
    return;
  }
  tm t{};
  t.tm_year = nYear - 1900;
  t.tm_mon = nMonth - 1;
  t.tm_mday = nDay;
  t.tm_hour = nHour;
  t.tm_min = nMin;
  t.tm_sec = nSec;
  // Reduced to the three cases mktime knows: a negative value lets it decide whether daylight
  // saving applies.
  t.tm_isdst = nDST < 0 ? -1 : (nDST > 0 ? 1 : 0);
  m_time = mktime(&t);
}

// The milliseconds and the day of the week in st are not used.
CTime::CTime(const SYSTEMTIME& st, int nDST)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST) {}

struct tm* CTime::GetLocalTm(struct tm* ptm) const { return ptm ? localtime_r(&m_time, ptm) : nullptr; }
struct tm* CTime::GetGmtTm(struct tm* ptm) const { return ptm ? gmtime_r(&m_time, ptm) : nullptr; }

namespace {
// Nothing is cached, so each getter below converts again; for several fields at once, GetLocalTm
// needs one conversion.
tm local_parts(time_t time) {
  tm t{};
  localtime_r(&time, &t);
  return t;
}
}  // namespace

int CTime::GetYear() const { return local_parts(m_time).tm_year + 1900; }
int CTime::GetMonth() const { return local_parts(m_time).tm_mon + 1; }
int CTime::GetDay() const { return local_parts(m_time).tm_mday; }
int CTime::GetHour() const { return local_parts(m_time).tm_hour; }
int CTime::GetMinute() const { return local_parts(m_time).tm_min; }
int CTime::GetSecond() const { return local_parts(m_time).tm_sec; }
// Counts from Sunday as 1, one more than tm_wday.
int CTime::GetDayOfWeek() const { return local_parts(m_time).tm_wday + 1; }

BOOL CTime::GetAsSystemTime(SYSTEMTIME& st) const {
  // Widened to 64 bits before scaling to milliseconds, so the product cannot overflow a 32-bit
  // time_t.
  zrt::clock::to_systemtime(static_cast<int64_t>(m_time) * 1000, true, &st);
  return TRUE;
}

CString CTime::Format(LPCTSTR pszFormat) const {
  tm t{};
  return format_tm(pszFormat, localtime_r(&m_time, &t));
}

CString CTime::FormatGmt(LPCTSTR pszFormat) const {
  tm t{};
  return format_tm(pszFormat, gmtime_r(&m_time, &t));
}
