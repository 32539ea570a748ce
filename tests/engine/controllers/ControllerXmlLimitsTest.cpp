// The bounded reader with the controller files' limits: each limit is refused with a reason just
// past it and accepted at it, and a state file still reads with the state files' own limits.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <functional>

#include "common/state/files/StateXmlDocument.h"
#include "common/state/files/StateXmlFormat.h"
#include "engine/controllers/ControllerXmlFormat.h"

namespace {

// The root counts as a level: nested(2) gives <a><a></a></a>. With 64 the deepest element sits
// exactly at the limit.
QByteArray nested(int levels) {
  return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
}

// The count includes the root, hence the count - 1: elements(3) gives a root with two children. It
// needs a count of at least 1.
QByteArray elements(int count) {
  return "<r>" + QByteArray("<e/>").repeated(count - 1) + "</r>";
}

// The names are numbered because XML forbids repeating an attribute in one element, and a repeat
// would be refused for that reason instead of for the limit.
QByteArray attributes(int count) {
  QByteArray element = "<e";
  for (int i = 0; i < count; ++i)
    element += " a" + QByteArray::number(i) + "=\"1\"";
  return element + "/>";
}

// The filler makes up what the 6 bytes of head and 3 of tail leave, so the whole file has exactly
// the given size: 4194304 bytes hold 4194295 times x. Sizes below 9 do not work.
QByteArray largeFile(long long size) {
  QByteArray head = "<r v=\"";
  QByteArray tail = "\"/>";
  return head + QByteArray(int(size) - head.size() - tail.size(), 'x') + tail;
}

std::unique_ptr<StateXmlElement> parse(const QByteArray& bytes, QString* error) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  return parseStateXml(&buffer, ControllerXml::kLimits, error);
}

// The inputs are functions, so the big ones are built only when their case runs. A null accepted
// means that no form of this input is allowed.
struct LimitCase {
  const char* name;
  QByteArray (*refused)();
  QByteArray (*accepted)();
  const char* reason;
};

class ControllerLimits : public ::testing::TestWithParam<LimitCase> {};

}  // namespace

TEST_P(ControllerLimits, JustPastALimitIsRefusedWithAReason) {
  const LimitCase& c = GetParam();
  QString error;
  EXPECT_FALSE(parse(c.refused(), &error));
  // Checking the reason makes sure that the input failed at the limit meant and not at some other
  // flaw.
  EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
  if (c.accepted) {
    // Emptied so that a message printed below can only come from the second parse.
    error.clear();
    EXPECT_TRUE(parse(c.accepted(), &error)) << error.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ControllerLimits,
    ::testing::Values(LimitCase{"Size", [] { return largeFile(5LL * 1024 * 1024); },
                                [] { return largeFile(ControllerXml::kMaxFileSize); }, "larger than 4194304 bytes"},
                      LimitCase{
                          "DocumentType",
                          [] {
                            // Fully expanded, the value is just 36 characters (4, then 12, then
                            // 36), far below the size limit. The declaration itself is what gets
                            // refused.
                            return QByteArray(
                                "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">"
                                "<!ENTITY c \"&b;&b;&b;\">]><r v=\"&c;\"/>");
                          },
                          nullptr, "document type declaration"},
                      LimitCase{"Depth", [] { return nested(65); }, [] { return nested(64); }, "nest too deep"},
                      LimitCase{"Elements", [] { return elements(100001); }, [] { return elements(100000); },
                                "more than 100000 elements"},
                      LimitCase{"Attributes", [] { return attributes(65); }, [] { return attributes(64); },
                                "more than 64 attributes"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ControllerXmlText, TextIsKeptAsUtf8) {
  QString error;
  auto root = parse(QString("<r>Grüße</r>").toUtf8(), &error);
  ASSERT_TRUE(root) << error.toStdString();
  // Compared as bytes: the five letters take seven, because ü and ß need two each.
  EXPECT_EQ(root->text, QString("Grüße").toUtf8());
}

TEST(ControllerXmlText, AStateFileStillReadsWithItsOwnLimits) {
  QFile file(VELK_STATEFILES_DATA "/EngineState.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString error;
  // Calls the reader directly, since the helper above always passes the controller limits.
  auto root = parseStateXml(&file, StateXml::kLimits, &error);
  ASSERT_TRUE(root) << error.toStdString();
  EXPECT_EQ(root->tag, StateXml::kRootTag);
  EXPECT_FALSE(root->children.empty());
}
