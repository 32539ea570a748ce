#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "StateFilesTestSupport.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/files/TextStateFile.h"
#include "fakes/LoopbackPipe.h"

namespace {

class TextStateFiles : public ::testing::Test {
protected:
  QString constantsFile(const QByteArray& lines) {
    const QString path = QDir(folder.path()).filePath("Constants.txt");
    writeAll(path, lines);
    return path;
  }
  QTemporaryDir folder;
  LoopbackPipe pipe;
  MapWithFactory map{&pipe};
};

TEST_F(TextStateFiles, LinesBecomeTextProperties) {
  map->getProperty("/Constants/Number")->setStateRaw(IntegerTranslator::createInitialState(3));
  const QString file = constantsFile(
      "# Velk constants\n"
      "#/Constants/Commented 1\n"
      " #Hash  with a leading blank\n"
      "/Constants/NumFX 6\n"
      "\n"
      "   \t \n"
      "/Constants/Alone\n"
      "/Constants/Spaced     two words \n"
      "\t/Constants/Tabbed\tvalue\twith tabs\r\n"
      "/Constants/Dup first\n"
      "/Constants/Number 12.5\n"
      "/Constants/Dup second\n"
      "/Constants/Name Überlänge\n");
  ASSERT_TRUE(loadTextStateFile(file, map.map.get(), ""));

  const struct {
    const char* path;
    const char* value;
  } expected[] = {
      {"#Hash", "with a leading blank"},
      {"/Constants/NumFX", "6"},
      {"/Constants/Alone", ""},
      {"/Constants/Spaced", "two words"},
      {"/Constants/Tabbed", "value\twith tabs"},
      {"/Constants/Dup", "second"},
      {"/Constants/Number", "12.5"},
      {"/Constants/Name", "Überlänge"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(map->hasProperty(e.path));
    EXPECT_EQ(map->getProperty(e.path)->state().type(), StateType::String);
    EXPECT_EQ(textOf(map->getProperty(e.path)), QString::fromUtf8(e.value));
  }
  EXPECT_FALSE(map->hasProperty("#/Constants/Commented"));
  EXPECT_EQ(map->paths().size(), std::size(expected));
}

TEST_F(TextStateFiles, APrefixIsPutBeforeEveryKey) {
  ASSERT_TRUE(loadTextStateFile(constantsFile("NumFX 6\nUseRMSMeters true\n"), map.map.get(), "/Constants/"));
  EXPECT_EQ(textOf(map->getProperty("/Constants/NumFX")), "6");
  EXPECT_EQ(textOf(map->getProperty("/Constants/UseRMSMeters")), "true");
}

TEST_F(TextStateFiles, AMissingFileChangesNothing) {
  EXPECT_FALSE(loadTextStateFile(QDir(folder.path()).filePath("missing.txt"), map.map.get(), ""));
  EXPECT_TRUE(map->paths().empty());
}

TEST_F(TextStateFiles, SettingTheSameTextAgainSendsNothing) {
  setStringState(map.map.get(), "/Constants/NumFX", "6");
  const int frames = pipe.frames.size();
  setStringState(map.map.get(), "/Constants/NumFX", "6");
  EXPECT_EQ(pipe.frames.size(), frames);
  setStringState(map.map.get(), "/Constants/NumFX", "7");
  EXPECT_GT(pipe.frames.size(), frames);
}

TEST_F(TextStateFiles, ConstantsAreReadAsNumbers) {
  ASSERT_TRUE(loadTextStateFile(constantsFile("# numbers\n\n/Constants/NumFX 2\n/Constants/NumFX 6\n"
                                              "/Constants/WheelRampUpTime 12.5\n"),
                                map.map.get(), ""));
  ConstantsReader reader(map.map.get(), "/Constants/");
  EXPECT_EQ(reader.readInt("NumFX", 4), 6);
  EXPECT_FLOAT_EQ(reader.readFloat("WheelRampUpTime", 60.0f), 12.5f);

  const struct {
    const char* text;
    int asInt;
    float asFloat;
  } cases[] = {
      {"6", 6, 6.0f},     {"6.9", 6, 6.9f},  {"-6.9", -6, -6.9f}, {"abc", 4, 60.0f},  {"", 4, 60.0f},
      {"1e20", 4, 1e20f}, {"nan", 4, 60.0f}, {"inf", 4, 60.0f},   {"0.5f", 4, 60.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setStringState(map.map.get(), "/Constants/Value", c.text);
    EXPECT_EQ(reader.readInt("Value", 4), c.asInt);
    EXPECT_FLOAT_EQ(reader.readFloat("Value", 60.0f), c.asFloat);
  }

  map->getProperty("/Constants/Integer")->setStateRaw(IntegerTranslator::createInitialState(9));
  EXPECT_EQ(reader.readInt("Integer", 4), 4);  // not a text
  EXPECT_FLOAT_EQ(reader.readFloat("Integer", 60.0f), 60.0f);
  EXPECT_EQ(reader.readInt("Absent", 4), 4);
  EXPECT_FLOAT_EQ(reader.readFloat("AbsentToo", 60.0f), 60.0f);
  // Reading an absent constant leaves an empty property behind, as every reader of the tree does.
  ASSERT_TRUE(map->hasProperty("/Constants/Absent"));
  EXPECT_TRUE(map->getProperty("/Constants/Absent")->state().isNone());
}

}  // namespace
