/*
 * Names each outcome kind as the structured formats spell it, and tells message kinds from the
 * line's figures and the failure; the two functions share no state.
 */
#include "check/LineOutcome.h"

QStringView OutcomeKindName(OutcomeKind kind) {
  switch (kind) {
  case OutcomeKind::Result:
    return u"result";
  case OutcomeKind::Invalid:
    return u"invalid";
  case OutcomeKind::Duplicate:
    return u"duplicate";
  case OutcomeKind::MissingInstance:
    return u"missing-instance";
  case OutcomeKind::UnreadableLine:
    return u"unreadable-line";
  case OutcomeKind::MissingSolutionFile:
    return u"missing-solution-file";
  case OutcomeKind::TooManyErrors:
    return u"too-many-errors";
  case OutcomeKind::Failure:
    return u"failure";
  }
  // Reached only for a value no case names, such as one cast from an integer.
  return u"";
}

bool IsMessageKind(OutcomeKind kind) {
  return kind != OutcomeKind::Result && kind != OutcomeKind::Invalid && kind != OutcomeKind::Failure;
}
