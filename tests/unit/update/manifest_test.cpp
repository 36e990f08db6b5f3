/*
 * Feeds literal texts to the manifest reader and checks which it accepts, what it stores and what
 * a refusal leaves behind. The accepted shape is narrow: fixed keys in a fixed order, with freedom
 * only in whitespace and in the commas between keys. The last test sends manifests through the
 * writer and back, so both sides must agree on how quotes and backslashes are escaped.
 */
#include <gtest/gtest.h>

#include <string>

#include "update/manifest.h"

namespace {

using qlm::Manifest;
using qlm::ParseManifest;

const std::string kHash = std::string(64, 'a');

TEST(ManifestReader, AcceptsTheStrictShapeWithAnyWhitespaceAndOptionalCommas) {
  // Reading ends at the bracket that closes the file list, so the last text passes without a
  // closing brace.
  const std::string texts[] = {
      R"({"version":"1.0","baseUrl":"","files":[]})",
      "{ \"version\" : \"1.0\" \"baseUrl\" : \"\" \"files\" : [ ] }",
      "\r\n{\t\"version\":\"1.0\",\n\"baseUrl\":\"\",\"files\":[]} trailing garbage is not read",
      R"({"version":"1.0","baseUrl":"","files":[]] ,,, )",
  };
  for (const std::string& text : texts) {
    Manifest m;
    EXPECT_TRUE(ParseManifest(text, m)) << text;
    EXPECT_EQ(m.version, "1.0");
    EXPECT_TRUE(m.files.empty());
  }
  Manifest m;
  // The first entry has the largest size that fits 64 bits; the second leaves out the commas
  // between its keys and has a one-character hash, which the reader takes as it stands.
  ASSERT_TRUE(ParseManifest(R"({"version":"v\"2\"\\x\n","baseUrl":"http://h/b/","files":[)"
                            R"({"path":"Main.exe","size":18446744073709551615,"sha256":")" +
                                kHash + R"("},)" + R"( { "path" : "data/a b.bmd" "size" : 0 "sha256" : "x" } ])",
                            m));
  EXPECT_EQ(m.version, "v\"2\"\\xn");  // only the byte after a backslash is kept; no escape translated
  EXPECT_EQ(m.baseUrl, "http://h/b/");
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].path, "Main.exe");
  EXPECT_EQ(m.files[0].size, UINT64_MAX);
  EXPECT_EQ(m.files[0].sha256, kHash);
  EXPECT_EQ(m.files[1].path, "data/a b.bmd");
  EXPECT_EQ(m.files[1].size, 0u);
}

TEST(ManifestReader, RejectsEveryOtherShape) {
  const std::string entry = R"({"path":"a","size":1,"sha256":"h"})";
  // Ends inside the open file list, so each text built on it fails because of what follows. A
  // missing final brace would not be enough, as the reader accepts that.
  const std::string head = R"({"version":"1","baseUrl":"","files":[)";
  const std::string texts[] = {
      "",
      "[]",
      R"({"baseUrl":"","version":"1","files":[]})",  // keys in another order
      R"({"version":"1","files":[]})",  // a key missing
      R"({"version":"1","baseUrl":"","extra":1,"files":[]})",  // an extra key
      R"({"version":1,"baseUrl":"","files":[]})",
      R"({"version":"1","baseUrl":"","files":{}})",
      R"({"vers\ion":"1","baseUrl":"","files":[]})",  // keys are raw text
      R"({"version":"1","baseUrl":"","files":[)",
      R"({"version":"1","baseUrl":"","files":)",
      R"({"version":"1)",
      head + R"({"path":"a","size":"1","sha256":"h"}])",  // quoted size
      head + R"({"path":"a","size":-1,"sha256":"h"}])",  // negative size
      head + R"({"path":"a","size":+1,"sha256":"h"}])",
      head + R"({"path":"a","size":1.5,"sha256":"h"}])",
      head + R"({"path":"a","size":1e3,"sha256":"h"}])",
      head + R"({"path":"a","size":18446744073709551616,"sha256":"h"}])",  // more than 64 bits
      head + R"({"path":"a","size":,"sha256":"h"}])",
      head + R"({"size":1,"path":"a","sha256":"h"}])",
      head + R"({"path":"a","size":1,"sha256":"h","x":1}])",
      head + R"({"path":"a","size":1,"sha256":"h",}])",
      head + R"({"path":"a","size":1}])",
      head + entry + "," + "]",  // a comma must lead to another element
      head + entry + ",," + entry + "]",
      head + entry + " " + entry + "]",
      head + entry,
      head + entry + ",",
      head + "1]",
      head + R"({"path":"a\)",
  };
  for (const std::string& text : texts) {
    Manifest m;
    // A refused text must also clear what the manifest held before, so a caller never sees old
    // values after a failure.
    m.version = "stale";
    EXPECT_FALSE(ParseManifest(text, m)) << text;
    EXPECT_TRUE(m.version.empty() && m.files.empty()) << text;
  }
}

TEST(ManifestReader, WriterProducesWhatTheReaderAccepts) {
  Manifest m;
  // Quotes and backslashes are the characters the writer has to escape for the reader to get the
  // same text back.
  m.version = "2026.12 \"q\" \\";
  m.baseUrl = "http://127.0.0.1:9/files";
  m.files = {{"Main.exe", 10, kHash}, {"data/we\"ird\\name", 0, std::string(64, 'b')}};
  Manifest back;
  ASSERT_TRUE(ParseManifest(qlm::FormatManifest(m), back)) << qlm::FormatManifest(m);
  EXPECT_EQ(back.version, m.version);
  EXPECT_EQ(back.baseUrl, m.baseUrl);
  ASSERT_EQ(back.files.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.files[i].path, m.files[i].path);
    EXPECT_EQ(back.files[i].size, m.files[i].size);
    EXPECT_EQ(back.files[i].sha256, m.files[i].sha256);
  }
  // The target still holds two files from the first parse, so an empty list here shows that
  // parsing replaces old entries and does not append to them.
  m.files.clear();
  ASSERT_TRUE(ParseManifest(qlm::FormatManifest(m), back));
  EXPECT_TRUE(back.files.empty());
}

}  // namespace
