/*
 * Tests the fixed-size records of the channel. Each record opens with a header: a length byte, a
 * tag field of up to 100 Windows-1251 bytes, and a direction byte at offset 101. After the header
 * come the kind's fields at fixed offsets, with texts stored as a length byte plus up to 255
 * bytes. Encoders produce exactly RecordSize bytes for their kind. Decoders must map tags back to
 * kinds, refuse lengths that do not fit their fields, and throw on a buffer shorter than the
 * record instead of reading past it.
 */
#include "channel/ChannelRecords.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/KDError.h"

namespace kd {
namespace {

// Windows-1251 to UTF-8 for the bytes the tags use: ASCII and the Cyrillic letters C0h..FFh.
std::string FromWindows1251(std::string_view bytes) {
  // Maps the Cyrillic block C0h..FFh linearly onto U+0410..U+044F and writes each as two UTF-8
  // bytes. For example C0h gives U+0410, encoded as D0h 90h. Bytes 80h..BFh become '?', so a tag
  // using one would fail to match its phrase.
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xC0) {
      const unsigned code = 0x410 + (c - 0xC0);
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += '?';
    }
  }
  return out;
}

// Length is the tag's byte count, one byte per character in Windows-1251; Size is the whole
// record.
struct TagCase {
  TRecordKind Kind;
  std::string_view Phrase;
  size_t Length;
  size_t Size;
};

// For every kind the tag decodes to its phrase, its length matches, the tag maps back to the kind,
// and the record has its fixed size.
TEST(ChannelRecords, TagsAreTheirPhrasesInWindows1251) {
  const TagCase cases[] = {
      {TRecordKind::rkOpenDeviceRequest, "Отдай дескриптор этого устройства.", 34, 364},
      {TRecordKind::rkOpenDeviceReply, "Вот твой дескриптор, получи и распишись.", 40, 108},
      {TRecordKind::rkIniReadRequest, "Прочитай из ini-файла строку.", 29, 1126},
      {TRecordKind::rkIniReadReply, "Вот строка из твоего ini-файла.", 31, 1126},
      {TRecordKind::rkIniWriteRequest, "Запиши эту строку в этот ini-файл.", 34, 1126},
      {TRecordKind::rkIniWriteReply, "Запись ini-файла прошла успешно.", 32, 102},
      {TRecordKind::rkErrorReply, "Что-то я ошибку словил...", 25, 358},
      {TRecordKind::rkCommandRequest, "Выполни эту команду на этом устройстве.", 39, 908},
      {TRecordKind::rkCommandReply, "Команда выполнена, вот что вернул диск.", 39, 656},
  };
  for (const auto& c : cases) {
    const std::string_view tag = RecordTag(c.Kind);
    SCOPED_TRACE(std::string(c.Phrase));
    EXPECT_EQ(FromWindows1251(tag), c.Phrase);
    EXPECT_EQ(tag.size(), c.Length);
    EXPECT_EQ(RecordKindOfTag(tag), c.Kind);
    EXPECT_EQ(RecordSize(c.Kind), c.Size);
  }
}

// This reply has no fields, so its 102 bytes are the header alone: length byte at 0, tag from 1,
// direction at 101.
TEST(ChannelRecords, HeaderCarriesLengthTagAndDirection) {
  const auto record = EncodeIniWriteReply();
  ASSERT_EQ(record.size(), 102u);
  EXPECT_EQ(record[0], 32);
  EXPECT_EQ(record[33], 0);  // zero after the tag
  EXPECT_EQ(record[101], cdReply);
  const auto header = DecodeChannelHeader(record);
  EXPECT_EQ(header.Tag, kIniWriteReplyTag);
  EXPECT_EQ(header.Direction, cdReply);

  // The length byte is part of the tag: the same characters with another length are no tag.
  auto shorter = EncodeOpenDeviceRequest({});
  // A length byte of 33 keeps only the first 33 of the tag's 34 characters, which matches no kind.
  shorter[0] = 33;
  EXPECT_EQ(RecordKindOfTag(DecodeChannelHeader(shorter).Tag), TRecordKind::rkUnknown);
  // A length beyond the field reads only the field.
  shorter[0] = 255;
  // A length byte of 255 is capped to the 100-byte field that ends before the direction byte.
  EXPECT_EQ(DecodeChannelHeader(shorter).Tag.size(), 100u);
}

// ProcessId is stored little-endian at 104..107, so 0x01020304 puts 04h at 104 and 01h at 107. The
// device name follows as a length byte at 108 with its text from 109, giving 109 + 255 = 364
// bytes.
TEST(ChannelRecords, OpenRecordsPlaceTheirFields) {
  const auto request = EncodeOpenDeviceRequest({0x01020304, "/dev/sdb"});
  ASSERT_EQ(request.size(), 364u);
  EXPECT_EQ(request[101], cdRequest);
  EXPECT_EQ(request[102], 0);
  EXPECT_EQ(request[103], 0);
  EXPECT_EQ(request[104], 0x04);  // little-endian
  EXPECT_EQ(request[107], 0x01);
  EXPECT_EQ(request[108], 8);
  EXPECT_EQ(std::string(request.begin() + 109, request.begin() + 117), "/dev/sdb");
  const auto decoded = DecodeOpenDeviceRequest(request);
  EXPECT_EQ(decoded.ProcessId, 0x01020304u);
  EXPECT_EQ(decoded.DeviceName, "/dev/sdb");

  // -1 is stored as four FFh bytes, and the 104 + 4 bytes make up the whole reply.
  const auto none = EncodeOpenDeviceReply({-1});
  ASSERT_EQ(none.size(), 108u);
  EXPECT_EQ(none[104], 0xFF);
  EXPECT_EQ(none[107], 0xFF);
  EXPECT_EQ(DecodeOpenDeviceReply(none).Handle, -1);
  EXPECT_EQ(DecodeOpenDeviceReply(EncodeOpenDeviceReply({7})).Handle, 7);
}

// The four texts are 256-byte fields at 102, 358, 614 and 870, which ends the record at 1126. The
// Write flag picks the tag; a default request decodes as a read.
TEST(ChannelRecords, IniRecordsPlaceTheirFields) {
  const TIniStringRequest in{true, "/opt/keldor/Keldor.ini", "SKIN SETTINGS", "CURRENT SKIN",
                             "Classic"};
  const auto record = EncodeIniStringRequest(in);
  ASSERT_EQ(record.size(), 1126u);
  EXPECT_EQ(DecodeChannelHeader(record).Tag, kIniWriteRequestTag);
  const std::pair<size_t, std::string> fields[] = {
      {102, in.FileName}, {358, in.Section}, {614, in.Ident}, {870, in.Value}};
  for (const auto& [offset, text] : fields) {
    EXPECT_EQ(record[offset], text.size());
    EXPECT_EQ(std::string(record.begin() + offset + 1, record.begin() + offset + 1 + text.size()),
              text);
  }
  const auto out = DecodeIniStringRequest(record);
  EXPECT_TRUE(out.Write);
  EXPECT_EQ(out.FileName, in.FileName);
  EXPECT_EQ(out.Section, in.Section);
  EXPECT_EQ(out.Ident, in.Ident);
  EXPECT_EQ(out.Value, in.Value);
  EXPECT_FALSE(DecodeIniStringRequest(EncodeIniStringRequest({})).Write);

  // The message is a 256-byte field at 102 (102 + 256 = 358), holding 21 here.
  const auto error = EncodeErrorReply({"Unable to write to /x"});
  ASSERT_EQ(error.size(), 358u);
  EXPECT_EQ(error[102], 21);
  EXPECT_EQ(DecodeErrorReply(error).ErrorMessage, "Unable to write to /x");
}

// Text is cut to the last whole UTF-8 character within 255 bytes. 254 'a' plus a 2-byte é would
// need 256 bytes, so é is dropped and 254 remain. 253 'a' plus é fits at 255, and the following
// "b" is dropped. A 3-byte character after 253 bytes is dropped whole.
TEST(ChannelRecords, TextsAreCutToTheirFields) {
  // Short strings hold 255 bytes; a character is never split.
  const std::string twoByte = "\xC3\xA9";  // é
  struct Case {
    std::string In;
    size_t Expected;
  } cases[] = {
      {std::string(255, 'a'), 255},
      {std::string(300, 'a'), 255},
      {std::string(254, 'a') + twoByte, 254},
      {std::string(253, 'a') + twoByte + "b", 255},
      {std::string(253, 'a') + "\xE2\x82\xAC", 253},  // a 3-byte character across the end
  };
  for (const auto& c : cases) {
    const auto record = EncodeErrorReply({c.In});
    const auto text = DecodeErrorReply(record).ErrorMessage;
    EXPECT_EQ(text.size(), c.Expected);
    EXPECT_EQ(text, c.In.substr(0, c.Expected));
  }

  // The read reply's value holds 1024 bytes with no length byte: a full field has no zero,
  // a shorter one ends at the first zero.
  const auto full = EncodeIniReadReply({std::string(1500, 'v')});
  ASSERT_EQ(full.size(), 1126u);
  EXPECT_EQ(DecodeIniReadReply(full).Value, std::string(1024, 'v'));
  auto shortValue = EncodeIniReadReply({"60"});
  EXPECT_EQ(shortValue[104], 0);
  EXPECT_EQ(DecodeIniReadReply(shortValue).Value, "60");
}

// The layout is: access type at 364, CDB length at 367, registers from 368, CDB from 376, and data
// length little-endian at 392..393 (00h, 02h gives 512). A from-device request decodes with no
// data even with DataLength 512; only the to-device copy carries its bytes back.
TEST(ChannelRecords, CommandRecordsRoundTrip) {
  TCommandRequest in;
  in.ProcessId = 4242;
  in.DeviceName = "/dev/sdc";
  in.AccessType = atJMicronSAT;
  in.Direction = ddFromDevice;
  in.Drive = 1;
  in.Registers = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0};
  in.Cdb = {0xDF, 0x10, 0x00, 0x02, 0x00, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0xA0, 0xB0};
  in.DataLength = 512;
  const auto record = EncodeCommandRequest(in);
  ASSERT_EQ(record.size(), 908u);
  EXPECT_EQ(record[364], atJMicronSAT);
  EXPECT_EQ(record[367], 12);
  EXPECT_EQ(record[368], 0xD0);
  EXPECT_EQ(record[376], 0xDF);
  EXPECT_EQ(record[392], 0x00);
  EXPECT_EQ(record[393], 0x02);
  const auto out = DecodeCommandRequest(record);
  EXPECT_EQ(out.ProcessId, in.ProcessId);
  EXPECT_EQ(out.DeviceName, in.DeviceName);
  EXPECT_EQ(out.AccessType, in.AccessType);
  EXPECT_EQ(out.Direction, in.Direction);
  EXPECT_EQ(out.Drive, in.Drive);
  EXPECT_EQ(out.Registers, in.Registers);
  EXPECT_EQ(out.Cdb, in.Cdb);
  EXPECT_EQ(out.DataLength, 512);
  EXPECT_TRUE(out.Data.empty());

  TCommandRequest write = in;
  write.Direction = ddToDevice;
  write.DataLength = 3;
  write.Data = {1, 2, 3};
  EXPECT_EQ(DecodeCommandRequest(EncodeCommandRequest(write)).Data, write.Data);

  TCommandReply reply;
  reply.Status = 2;
  reply.SenseLength = 18;
  reply.Sense[2] = 0x05;
  reply.Transferred = 512;
  reply.Data.assign(512, 0xAB);
  const auto replyRecord = EncodeCommandReply(reply);
  ASSERT_EQ(replyRecord.size(), 656u);
  // Status sits at 104, and the sense bytes start at 112, so Sense[2] lands at 114.
  EXPECT_EQ(replyRecord[104], 2);
  EXPECT_EQ(replyRecord[114], 0x05);
  const auto back = DecodeCommandReply(replyRecord);
  EXPECT_EQ(back.Status, 2);
  EXPECT_EQ(back.SenseLength, 18);
  EXPECT_EQ(back.Sense, reply.Sense);
  EXPECT_EQ(back.Transferred, 512u);
  EXPECT_EQ(back.Data, reply.Data);
}

// A CDB length of 17 overflows its 16-byte field, and a data length of 0201h (513) exceeds 512.
// Setting the reply's 16-bit field at 106..107 to 65535 makes decoding throw. The encoder refuses
// a 17-byte CDB as well.
TEST(ChannelRecords, HostileLengthsAreRefused) {
  auto request = EncodeCommandRequest({});
  request[367] = 17;  // CDB longer than its field
  EXPECT_THROW(DecodeCommandRequest(request), EKDError);
  request[367] = 0;
  request[392] = 0x01;  // 513 data bytes
  request[393] = 0x02;
  EXPECT_THROW(DecodeCommandRequest(request), EKDError);

  auto reply = EncodeCommandReply({});
  reply[106] = 0xFF;
  reply[107] = 0xFF;
  EXPECT_THROW(DecodeCommandReply(reply), EKDError);

  TCommandRequest tooLong;
  tooLong.Cdb.assign(17, 0);
  EXPECT_THROW(EncodeCommandRequest(tooLong), EKDError);
}

TEST(ChannelRecords, DecodersReadOnlyWhatTheyAreGiven) {
  const std::vector<std::pair<size_t, std::function<void(std::span<const uint8_t>)>>> decoders = {
      {102, [](auto b) { DecodeChannelHeader(b); }},
      {364, [](auto b) { DecodeOpenDeviceRequest(b); }},
      {108, [](auto b) { DecodeOpenDeviceReply(b); }},
      {1126, [](auto b) { DecodeIniStringRequest(b); }},
      {1126, [](auto b) { DecodeIniReadReply(b); }},
      {358, [](auto b) { DecodeErrorReply(b); }},
      {908, [](auto b) { DecodeCommandRequest(b); }},
      {656, [](auto b) { DecodeCommandReply(b); }},
  };
  // An all-zero buffer of the record's exact size must decode. One byte fewer, filled with FFh,
  // must throw rather than read beyond the buffer.
  for (const auto& [size, decode] : decoders) {
    // Exactly sized buffers on the heap, so that a read beyond them is caught by the sanitizer.
    std::vector<uint8_t> exact(size, 0);
    EXPECT_NO_THROW(decode(exact)) << size;
    std::vector<uint8_t> shortOne(size - 1, 0xFF);
    EXPECT_THROW(decode(shortOne), EKDError) << size;
  }
}

}  // namespace
}  // namespace kd
