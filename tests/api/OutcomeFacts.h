#pragma once

// An outcome's every field, and its log, in one text that a test compares
// and prints.

#include "varnolt/varnolt.h"

#include <cstdio>
#include <string>

// A double's every bit, as hexadecimal floating point.
inline std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// Every field the outcome carries, in one comparable text.
inline std::string Facts(const varnolt::Outcome &o) {
  std::string s = std::string(varnolt::KindName(o.kind)) + " " + o.variant + " " + Exact(o.overtime) + " " +
                  Exact(o.idle_time) + " " + std::to_string(o.scheduled) + " " + std::to_string(o.cancelled) + " " +
                  Exact(o.planned_time) + " " + Exact(o.cancelled_time) + " reason=" + o.reason + " |";
  for (const auto &OR : o.ors) {
    s += " " + std::to_string(OR.or_) + ":" + Exact(OR.planned_time) + "/" + Exact(OR.overtime) + "/" +
         Exact(OR.idle_time) + "[";
    for (int32_t n : OR.surgeries)
      s += std::to_string(n) + ",";
    s += "]";
  }
  for (const auto *list : {&o.cancelled_surgeries, &o.unknown_surgeries, &o.over_capacity}) {
    s += " |";
    for (int32_t n : *list)
      s += " " + std::to_string(n);
  }
  for (const auto &d : o.surgeries) {
    s += " dup" + std::to_string(d.surgery) + " in";
    for (int32_t r : d.ors)
      s += " " + std::to_string(r);
  }
  for (const auto &u : o.unreadable)
    s += " unreadable" + std::to_string(u.instance_line) + ":" + u.text;
  for (const std::string &line : o.Log())
    s += " log:" + line;
  return s;
}
