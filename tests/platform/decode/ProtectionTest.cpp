// The Windows Media protection test: an ASF header with a content encryption object (classic or
// extended) marks the file protected and refused; a plain one, a file that is not ASF and a header
// whose sizes lie are not protected, and none of them is read past its end.
#include <gtest/gtest.h>

#include "DecodeFixtures.h"
#include "engine/sources/FormatReaders.h"
#include "platform/decode/AsfLayout.h"
#include "platform/decode/ContentProtection.h"
#include "platform/decode/DecodingServices.h"

namespace {

using DecodeFixtures::Files;

uint64_t readLittle(const QByteArray& bytes, int at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | uint8_t(bytes[at + i]);
  return value;
}

void writeLittle(QByteArray& bytes, int at, int size, uint64_t value) {
  for (int i = 0; i < size; ++i)
    bytes[at + i] = char(uint8_t(value >> (8 * i)));
}

// The file with one more header object of the given identifier (24 bytes and 16 of payload),
// the header's size and object count raised to match.
QByteArray withHeaderObject(QByteArray asf, const Velk::Asf::Guid& guid) {
  QByteArray object(Velk::Asf::kObjectHeaderSize + 16, '\0');
  std::copy(guid.begin(), guid.end(), object.begin());
  writeLittle(object, 16, 8, uint64_t(object.size()));
  writeLittle(asf, 16, 8, readLittle(asf, 16, 8) + uint64_t(object.size()));
  writeLittle(asf, Velk::Asf::kChildCountOffset, 4, readLittle(asf, Velk::Asf::kChildCountOffset, 4) + 1);
  asf.insert(Velk::Asf::kHeaderObjectSize, object);
  return asf;
}

TEST(WmaProtection, EncryptionObjectsMarkAFileProtected) {
  Files& files = Files::get();
  ASSERT_TRUE(files.error().isEmpty()) << qPrintable(files.error());
  const QByteArray plain = files.read("song.wma");
  ASSERT_FALSE(plain.isEmpty());
  QByteArray lying = plain;
  writeLittle(lying, Velk::Asf::kHeaderObjectSize + 16, 8, uint64_t(1) << 62);
  files.write("classic.wma", withHeaderObject(plain, Velk::Asf::kContentEncryptionObject));
  files.write("extended.wma", withHeaderObject(plain, Velk::Asf::kExtendedContentEncryptionObject));
  files.write("lying.wma", lying);
  files.write("short.wma", plain.left(40));
  files.write("notasf.wma", files.read("random.mp3"));

  struct Case {
    const char* name;
    bool isProtected;
  };
  const Case cases[] = {{"song.wma", false},  {"classic.wma", true}, {"extended.wma", true},
                        {"lying.wma", false}, {"short.wma", false},  {"notasf.wma", false}};
  Velk::DecodingServices::createInstance();
  for (const Case& c : cases) {
    EXPECT_EQ(Velk::isContentProtected(files.path(c.name).toStdString()), c.isProtected) << c.name;
    EXPECT_EQ(isSupportedAudioFile(files.file(c.name)), !c.isProtected) << c.name;
  }
  Velk::DecodingServices::destroyInstance();
}

}  // namespace
