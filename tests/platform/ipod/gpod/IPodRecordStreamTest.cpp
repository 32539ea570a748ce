// The record stream between the iPod database reader and the library: what the writer sends reads
// back whole, and every kind of malformed stream is refused with a text that says where.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/ipod/gpod/IPodRecordStream.h"

using namespace Velk::Gpod;

namespace {

// Four bytes, lowest first: 180000 is 0x0002BF20 and becomes 20 BF 02 00. These helpers build the
// bytes by hand, without RecordWriter, so the tests can also make streams that the writer would
// not send.
std::string number(std::uint32_t value) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(char((value >> shift) & 0xFF));
  return out;
}

// The length counts bytes and no terminator follows: "Album" becomes 05 00 00 00 and its five
// letters.
std::string text(const std::string& value) {
  return number(std::uint32_t(value.size())) + value;
}

// A header of 5 bytes, the kind and the payload's length, then the payload: frame('Z', "abc") is 8
// bytes long.
std::string frame(char kind, const std::string& payload) {
  return std::string(1, kind) + number(std::uint32_t(payload.size())) + payload;
}

// Four numbers, then six texts, with nothing in the stream to name them: the order alone tells the
// reader which is which.
std::string trackPayload(const std::string& title) {
  return number(7) + number(180000) + number(2001) + number(192) + text(title) + text("Album") + text("Artist") +
         text("House") + text("MPEG audio file") + text("/m/POD/iPod_Control/Music/F00/A.mp3");
}

// The count written and the number of IDs that follow are separate arguments, so that a payload
// can claim more or fewer IDs than it holds. The master flag is a raw byte, which lets a case send
// a value other than 0 and 1.
std::string playlistPayload(char master, std::uint32_t count, int ids) {
  std::string payload = std::string(1, master) + text("Party") + number(count);
  for (int index = 0; index < ids; ++index)
    payload += number(std::uint32_t(index));
  return payload;
}

const std::string kMagic = "VGP1";

/// What the writer put into a file, read back.
std::string written(const std::function<void(RecordWriter&)>& write) {
  // A temporary file that the system deletes once it is closed, so nothing has to be cleaned up.
  std::FILE* file = std::tmpfile();
  RecordWriter writer(file);
  write(writer);
  EXPECT_TRUE(writer.ok());
  // The writer started at the beginning of the file, so the position is now the number of bytes it
  // wrote.
  std::string bytes(size_t(std::ftell(file)), '\0');
  // C requires a reposition between writing and reading the same stream; this also flushes what is
  // still buffered.
  std::rewind(file);
  EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

}  // namespace

TEST(IPodRecordStream, WhatTheWriterSendsReadsBackWhole) {
  TrackRecord track;
  track.id = 42;
  track.lengthMs = 3725000;
  track.year = 1999;
  track.bitrate = 320;
  // Characters of several bytes show that text lengths are counted in bytes; counting characters
  // would cut the title short.
  track.title = "Ünïcödé — ♫";
  // An empty text is a length of 0 with no bytes after it, and must not shift the texts that
  // follow.
  track.artist = std::string();
  track.album = "Album";
  track.genre = "House";
  track.fileKind = "AAC audio file";
  track.path = "/m/POD/iPod_Control/Music/F01/B.m4a";
  PlaylistRecord master{true, "Pod", {42}};
  // Neither a name nor tracks: the smallest playlist a stream can carry.
  PlaylistRecord empty{false, std::string(), {}};
  const std::string stream = written([&](RecordWriter& writer) {
    writer.track(track);
    writer.playlist(master);
    writer.playlist(empty);
    // The end frame carries the numbers of tracks and playlists. None are passed here, so the
    // writer has to count what it sent.
    writer.end();
  });

  DatabaseRecords records;
  std::string error;
  // Fatal, because the checks below index into the records.
  ASSERT_TRUE(readRecords(stream, records, error)) << error;
  EXPECT_FALSE(records.failed);
  ASSERT_EQ(records.tracks.size(), 1u);
  const TrackRecord& read = records.tracks[0];
  EXPECT_EQ(read.id, 42u);
  EXPECT_EQ(read.lengthMs, 3725000u);
  EXPECT_EQ(read.year, 1999u);
  EXPECT_EQ(read.bitrate, 320u);
  EXPECT_EQ(read.title, track.title);
  EXPECT_EQ(read.artist, "");
  EXPECT_EQ(read.fileKind, "AAC audio file");
  EXPECT_EQ(read.path, track.path);
  ASSERT_EQ(records.playlists.size(), 2u);
  EXPECT_TRUE(records.playlists[0].master);
  EXPECT_EQ(records.playlists[0].trackIds, std::vector<std::uint32_t>{42});
  EXPECT_FALSE(records.playlists[1].master);
  EXPECT_TRUE(records.playlists[1].trackIds.empty());

  // A failure is read as such.
  DatabaseRecords failed;
  // True means that the stream was well formed, not that a database was read: a reported failure
  // is a valid stream too, even without an end frame. Callers have to look at failed as well.
  ASSERT_TRUE(readRecords(written([](RecordWriter& writer) { writer.failure("Not a database"); }), failed, error));
  EXPECT_TRUE(failed.failed);
  EXPECT_EQ(failed.failure, "Not a database");
}

TEST(IPodRecordStream, MalformedStreamsAreRefusedWithWhereTheyBreak) {
  const std::string track = frame(kTrackFrame, trackPayload("Title"));
  // One track and no playlists, matching the stream below; the case that counts 2 differs from it
  // only in that number.
  const std::string end = frame(kEndFrame, number(1) + number(0));
  const std::string whole = kMagic + track + end;
  // Most cases change one thing in a valid stream, and says is the part of the error that
  // identifies the break. In "cut in a payload" 30 bytes remain after the magic: 5 of header, 16
  // of numbers and 9 of title, so the cut falls exactly between two texts. The huge frames must be
  // refused for their announced size rather than reported as cut, and the huge playlist counts
  // must not be believed without the bytes to back them.
  const struct {
    const char* name;
    std::string stream;
    const char* says;
  } cases[] = {
      {"empty", std::string(), "magic"},
      {"another magic", "VGP2" + track + end, "magic"},
      {"cut in a frame header", kMagic + track + "E" + number(8).substr(0, 2), "cut in its header"},
      {"cut in a payload", whole.substr(0, kMagic.size() + 30), "is cut"},
      {"a frame of 4 GB", kMagic + "T" + number(0xFFFFFFFFu), "more than a frame may be"},
      {"a frame of 0x7FFFFFFF bytes", kMagic + "P" + number(0x7FFFFFFFu) + "xyz", "more than a frame may be"},
      {"an unknown kind", kMagic + frame('Z', "abc") + end, "unknown kind"},
      {"a text past its payload",
       kMagic + frame(kTrackFrame, number(1) + number(2) + number(3) + number(4) + number(0x7FFFFFFFu) + "x"),
       "not a well-formed track"},
      {"a track with bytes left over", kMagic + frame(kTrackFrame, trackPayload("T") + "!") + end,
       "not a well-formed track"},
      {"a track with texts missing", kMagic + frame(kTrackFrame, number(1) + number(2) + number(3) + number(4)) + end,
       "not a well-formed track"},
      {"a playlist counting more ids than it holds", kMagic + frame(kPlaylistFrame, playlistPayload(0, 1000000, 2)),
       "not a well-formed playlist"},
      {"a playlist counting fewer ids than it holds", kMagic + frame(kPlaylistFrame, playlistPayload(0, 1, 2)),
       "not a well-formed playlist"},
      {"a playlist of 0xFFFFFFFF ids", kMagic + frame(kPlaylistFrame, playlistPayload(0, 0xFFFFFFFFu, 0)),
       "not a well-formed playlist"},
      {"a master byte of 2", kMagic + frame(kPlaylistFrame, playlistPayload(2, 0, 0)), "not a well-formed playlist"},
      {"an end counting other tracks", kMagic + track + frame(kEndFrame, number(2) + number(0)), "the end counts 2"},
      {"an end cut short", kMagic + track + frame(kEndFrame, number(1)), "not a well-formed end"},
      {"bytes after the end", whole + "x", "follow the end"},
      {"a frame after the end", whole + track, "follow the end"},
      {"no end", kMagic + track, "without its end frame"},
      {"a failure followed by a frame", kMagic + frame(kFailureFrame, text("bad")) + end, "not a well-formed last"},
  };
  for (const auto& malformed : cases) {
    SCOPED_TRACE(malformed.name);
    // Fresh for each case, so that an error text left by an earlier one cannot satisfy the check.
    DatabaseRecords records;
    std::string error;
    EXPECT_FALSE(readRecords(malformed.stream, records, error));
    // Only a part of the text is compared, so the wording around it may change.
    EXPECT_NE(error.find(malformed.says), std::string::npos) << error;
  }
  // The well-formed stream the cases break.
  DatabaseRecords records;
  std::string error;
  // If this stream were itself malformed, the cases above could be refused for the wrong reason.
  EXPECT_TRUE(readRecords(whole, records, error)) << error;
}
