/*
 * Checks how a user-visible name becomes a POSIX object name: a prefix with the user id and the
 * kind of object, then the name with special bytes percent-escaped, cut and hashed when too long.
 */
#include "platform/ipc/PosixName.h"

#include <gtest/gtest.h>

#include <unistd.h>

using Velk::posixIpcName;

namespace {

// For user id 1000 and kind "lock" this gives "/velk-1000-lock-".
QByteArray prefix(const char* kind) {
  return "/velk-" + QByteArray::number(uint(getuid())) + '-' + kind + '-';
}

}  // namespace

TEST(PosixName, EscapesEverythingButPlainCharacters) {
  struct Case {
    const char* name;
    const char* escaped;
  };
  // '%' is escaped too, otherwise "a/b" and "a%2Fb" would end up as the same object. Escaping
  // works on UTF-8 bytes, so one ü becomes two escapes, and an empty name leaves the bare prefix.
  const Case cases[] = {
      {"/vh000000000042hs", "%2Fvh000000000042hs"},
      {"plain_Name-1.2", "plain_Name-1.2"},
      {"a/b", "a%2Fb"},
      {"a%2Fb", "a%252Fb"},
      {"Z\xC3\xBCrich", "Z%C3%BCrich"},
      {"two words", "two%20words"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(posixIpcName(Velk::kLockKind, QString::fromUtf8(c.name)), prefix("lock") + c.escaped) << c.name;
}

TEST(PosixName, KindsKeepObjectsOfOneNameApart) {
  const QString name = QStringLiteral("/vh000000000042");
  EXPECT_EQ(posixIpcName(Velk::kLockKind, name), prefix("lock") + "%2Fvh000000000042");
  EXPECT_EQ(posixIpcName(Velk::kSemaphoreKind, name), prefix("sem") + "%2Fvh000000000042");
  EXPECT_EQ(posixIpcName(Velk::kMappingKind, name), prefix("map") + "%2Fvh000000000042");
}

TEST(PosixName, LongNamesAreCutAndKeepAHashOfTheWhole) {
  const QString longName(300, QLatin1Char('x'));
  // Differs from longName only in its 300th character, which lies beyond the cut, so only the hash
  // can tell the two apart.
  const QString otherLongName = QString(299, QLatin1Char('x')) + QLatin1Char('y');
  const QByteArray result = posixIpcName(Velk::kMappingKind, longName);
  EXPECT_EQ(result.size(), 240);
  EXPECT_TRUE(result.startsWith(prefix("map") + "xxxx"));
  // The '~' sits at index 223 and is followed by the 16 characters of the hash.
  EXPECT_EQ(result.at(240 - 17), '~');
  EXPECT_NE(result, posixIpcName(Velk::kMappingKind, otherLongName));
  EXPECT_EQ(result, posixIpcName(Velk::kMappingKind, longName));
  EXPECT_EQ(result.count('/'), 1);
}
