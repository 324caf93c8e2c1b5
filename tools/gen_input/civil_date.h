// CivilDate: a calendar date as the input files write it (DDMMYYYY).
#pragma once

#include <cstdio>
#include <string>

namespace zefora::gen {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31

  static bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

  static int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
  }

  // The date `index` days after 1 January of `year` (0 is 1 January).
  static CivilDate FromDayOfYear(int year, int index) {
    CivilDate date{year, 1, 1};
    while (index >= DaysInMonth(year, date.month)) {
      index -= DaysInMonth(year, date.month);
      ++date.month;
    }
    date.day = index + 1;
    return date;
  }

  static int DaysInYear(int year) { return IsLeapYear(year) ? 366 : 365; }

  // "DDMMYYYY", the form of every date of the input files.
  std::string Ddmmyyyy() const {
    char text[40];
    std::snprintf(text, sizeof text, "%02d%02d%04d", day, month, year);
    return text;
  }
};

}  // namespace zefora::gen
