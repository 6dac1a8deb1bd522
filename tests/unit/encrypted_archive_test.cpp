// Encrypted archives end to end: kexpack encrypts data, headers and the comment,
// the engine decrypts them, asks for the password as the installer does, and a
// wrong password leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "archive_cipher.h"
#include "crypt/key_derivation.h"
#include "crypt_test_support.h"
#include "extract/comment.h"
#include "extract_test_support.h"
#include "kexpack_test_support.h"

using namespace testarc;
using crypttest::fromHex;
using crypttest::toHex;

namespace {

const char kPassword[] = "correct horse";
// 40 characters: with a salt the version 29 derivation rewrites its input.
const char kLongPassword[] = "a pass phrase of forty characters, 40 ch";

// A small tree: incompressible, compressible, tiny, empty and nested files.
void makeSourceTree(const std::string& root) {
  makeDirs(root + "/src/sub");
  std::string random;
  std::mt19937 rng(5);
  for (int i = 0; i < 70001; i++) random += (char)rng();
  writeFile(root + "/src/random.bin", random);
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + "\n";
  writeFile(root + "/src/sub/text.txt", text);
  writeFile(root + "/src/tiny.txt", "hi");
  writeFile(root + "/src/empty.txt", "");
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::vector<std::string> left = Sandbox::listUnder(a), right = Sandbox::listUnder(b);
  if (left != right) return false;
  for (const std::string& name : left) {
    if (name.back() != '/' && readFile(a + "/" + name) != readFile(b + "/" + name)) return false;
  }
  return true;
}

struct RoundTrip {
  const char* name;
  std::vector<std::string> options;
  const char* password;
  bool headers;
};

}  // namespace

class EncryptedArchive : public ::testing::Test {
 protected:
  void SetUp() override { fakeUi.reset(); }
};

// Through the kexpack binary: the right password gives the tree back, a wrong
// one gives 3 and no file with data, and encrypted headers hide the names.
TEST_F(EncryptedArchive, RoundTripsThroughKexpack) {
  const RoundTrip cases[] = {
      {"stored", {"-m", "store"}, kPassword, false},
      {"compressed solid", {"-s"}, kPassword, false},
      {"compressed, headers", {"--encrypt-headers"}, kPassword, true},
      {"stored, headers, version 29", {"-m", "store", "--encrypt-headers", "--crypt-version=29"}, kLongPassword, true},
      {"solid, headers, version 29", {"-s", "--encrypt-headers", "--crypt-version=29"}, kPassword, true},
      {"compressed, version 29, long password", {"--crypt-version=29"}, kLongPassword, false},
      {"solid, headers, long password", {"-s", "--encrypt-headers"}, kLongPassword, true},
  };
  ScratchDir dir;
  makeSourceTree(dir.path);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = dir / "archive.kex";
    std::vector<std::string> add = {"a", std::string("--password=") + c.password};
    add.insert(add.end(), c.options.begin(), c.options.end());
    add.insert(add.end(), {archive, "src"});
    RunResult made = runKexpack(add, dir.path);
    ASSERT_EQ(made.status, 0) << made.err;
    std::string bytes = readFile(archive);
    EXPECT_EQ(bytes.find("text.txt") == std::string::npos, c.headers);

    RunResult listed = runKexpack({"l", "-p", c.password, archive});
    EXPECT_EQ(listed.status, 0) << listed.err;
    size_t line = listed.out.find("random.bin");
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(listed.out.rfind("* ", line), std::string::npos);  // the method marks encrypted data
    EXPECT_EQ(listed.out.find(", encrypted headers") != std::string::npos, c.headers);

    std::filesystem::remove_all(dir / "out");
    RunResult right = runKexpack({"x", "-p", c.password, "-o", dir / "out", archive});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_TRUE(sameFiles(dir / "src", dir / "out/src"));

    std::filesystem::remove_all(dir / "wrong");
    RunResult wrong = runKexpack({"x", "-p", "not it", "-o", dir / "wrong", archive});
    EXPECT_EQ(wrong.status, 3) << wrong.err;
    for (const char* name : {"src/random.bin", "src/tiny.txt", "src/sub/text.txt"})
      EXPECT_FALSE(std::filesystem::exists(dir / ("wrong/" + std::string(name)))) << name;
    EXPECT_EQ(runKexpack({"t", "-p", "not it", archive}).status, 3);
    // Without a terminal nobody can be asked: headers cannot be read, data is skipped.
    RunResult unasked = runKexpack({"t", archive});
    EXPECT_EQ(unasked.status, c.headers ? EXIT_FATAL : EXIT_WARNING);
    EXPECT_NE(unasked.err.find("give it with -p"), std::string::npos) << unasked.err;
  }
}

// Encrypted data split across volumes decrypts as one stream.
TEST_F(EncryptedArchive, DataAcrossVolumes) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  ASSERT_EQ(runKexpack({"a", "--password=pw", "-m", "store", "--volume-size=30k", dir / "set.kex", "src"}, dir.path).status,
            0);
  ASSERT_TRUE(std::filesystem::exists(dir / "set.part3.kex"));
  RunResult right = runKexpack({"x", "-p", "pw", "-o", dir / "out", dir / "set.part1.kex"});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_TRUE(sameFiles(dir / "src", dir / "out/src"));
  EXPECT_EQ(runKexpack({"a", "--password=pw", "--encrypt-headers", "--volume-size=30k", dir / "h.kex", "src"}, dir.path)
                .status,
            2);
}

// Encryption options that cannot work are command-line mistakes: nothing is written.
TEST_F(EncryptedArchive, BadEncryptionOptionsAreRefused) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  const std::vector<std::vector<std::string>> cases = {
      {"--encrypt-headers"},
      {"--password=pw", "--crypt-version=30"},
      {"--crypt-version=29"},
      {"--password=" + std::string(128, 'p')},
      {"--password"},  // to be asked, but stdin is no terminal
  };
  for (const auto& options : cases) {
    std::vector<std::string> args = {"a"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {dir / "bad.kex", "src"});
    RunResult result = runKexpack(args, dir.path);
    EXPECT_EQ(result.status, 2) << options.front();
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.kex")) << options.front();
  }
  // 127 bytes is the longest password the installer takes.
  ASSERT_EQ(runKexpack({"a", "--password=" + std::string(127, 'p'), dir / "long.kex", "src"}, dir.path).status, 0);
  EXPECT_EQ(runKexpack({"t", "-p", std::string(127, 'p'), dir / "long.kex"}).status, 0);
}

// Version 36 writes salts into the file headers and a distinct salt for each.
TEST_F(EncryptedArchive, FileHeadersCarryFreshSalts) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  ASSERT_EQ(runKexpack({"a", "--password=pw", "-m", "store", dir / "a.kex", "src"}, dir.path).status, 0);
  std::vector<std::string> salts;
  for (const RawBlock& b : walkBlocks(readFile(dir / "a.kex"))) {
    if (b.type != BLOCK_FILE || (b.flags & FILE_DIRECTORY) == FILE_DIRECTORY) continue;
    EXPECT_EQ(b.flags & (FILE_ENCRYPTED | FILE_SALT), FILE_ENCRYPTED | FILE_SALT) << b.name;
    EXPECT_EQ(b.version, 36);
    EXPECT_EQ(b.packedSize % 16, 0u);
    EXPECT_GE(b.packedSize, b.unpackedSize);
    EXPECT_TRUE(b.crcMatches);
    salts.push_back(std::string(b.header.begin() + b.afterName, b.header.begin() + b.afterName + 8));
  }
  ASSERT_EQ(salts.size(), 4u);
  std::sort(salts.begin(), salts.end());
  EXPECT_EQ(std::unique(salts.begin(), salts.end()), salts.end());
}

// The engine with the installer's prompts: asked once with reason 1 for data,
// with reason 2 for headers; a refusal for data ends the archive with message 115.
TEST_F(EncryptedArchive, PasswordPrompts) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  ASSERT_EQ(runKexpack({"a", "--password=pw", dir / "data.kex", "src"}, dir.path).status, 0);
  ASSERT_EQ(runKexpack({"a", "--password=pw", "--encrypt-headers", dir / "headers.kex", "src"}, dir.path).status, 0);
  {
    Sandbox box;
    fakeUi.password = "pw";
    EXPECT_EQ(box.runOn(dir / "data.kex"), 0);
    EXPECT_EQ(fakeUi.passwordReasons, std::vector<int>{PASSWORD_FOR_FILE});
    EXPECT_EQ(box.read("src/sub/text.txt"), readFile(dir / "src/sub/text.txt"));
  }
  {
    Sandbox box;
    fakeUi.reset();
    fakeUi.password = "pw";
    EXPECT_EQ(box.runOn(dir / "headers.kex"), 0);
    EXPECT_EQ(fakeUi.passwordReasons, std::vector<int>{PASSWORD_FOR_HEADERS});
    EXPECT_EQ(box.read("src/random.bin"), readFile(dir / "src/random.bin"));
  }
  {
    Sandbox box;
    fakeUi.reset();
    std::string archive = (dir / "data.kex");
    // The folder entry comes first and needs no password; the first file asks.
    EXPECT_EQ(box.runOn(archive), 0);
    EXPECT_EQ(fakeUi.passwordAsks, 1);
    EXPECT_TRUE(wasReported(messageText(MSG_WRONG_PASSWORD, archive.c_str())));
    EXPECT_EQ(fakeUi.errorLines, 2);
    EXPECT_EQ(box.contents(), std::vector<std::string>{"src/"});
  }
}

TEST_F(EncryptedArchive, RefusedHeaderPasswordStopsWith255) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  ASSERT_EQ(runKexpack({"a", "--password=pw", "--encrypt-headers", dir / "h.kex", "src"}, dir.path).status, 0);
  Sandbox box;
  EXPECT_EXIT(box.runOn(dir / "h.kex"), ::testing::ExitedWithCode(255), "");
}

TEST_F(EncryptedArchive, WrongPasswordReports112) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  ASSERT_EQ(runKexpack({"a", "--password=pw", dir / "data.kex", "src"}, dir.path).status, 0);
  ASSERT_EQ(runKexpack({"a", "--password=pw", "--encrypt-headers", dir / "headers.kex", "src"}, dir.path).status, 0);
  {
    Sandbox box;
    EXPECT_EQ(box.runOn(dir / "data.kex", COMMAND_EXTRACT, "*", "wrong"), 3);
    EXPECT_TRUE(
        wasReported(messageText(MSG_ENCRYPTED_CRC, "src\\random.bin")));
    EXPECT_FALSE(box.exists("src/random.bin"));
  }
  {
    Sandbox box;
    std::string archive = dir / "headers.kex";
    EXPECT_EQ(box.runOn(archive, COMMAND_EXTRACT, "*", "wrong"), 3);
    EXPECT_TRUE(wasReported(messageText(MSG_ENCRYPTED_CRC, archive.c_str())));
    EXPECT_TRUE(box.contents().empty());
  }
}

// The comment of an archive with encrypted headers is encrypted too and reads
// with the password; the reader of the installer's start asks for it.
TEST_F(EncryptedArchive, EncryptedCommentReads) {
  ScratchDir dir;
  makeSourceTree(dir.path);
  writeFile(dir / "script.txt", "Title=加密\nSilent=1\n");
  ASSERT_EQ(runKexpack({"a", "--password=pw", "--encrypt-headers", "--script=script.txt", dir / "c.kex", "src"},
                       dir.path)
                .status,
            0);
  for (const char* given : {"pw", ""}) {
    fakeUi.reset();
    fakeUi.password = "pw";
    char password[PASSWORD_SIZE] = {};
    std::strcpy(password, given);
    ArchiveReader reader(password);
    ASSERT_TRUE(reader.openArchive((dir / "c.kex").c_str(), nullptr));
    GrowArray<char> text;
    text.init();
    EXPECT_TRUE(getComment(&reader, &text, nullptr));
    EXPECT_EQ(std::string(text.items, text.count), "Title=加密\nSilent=1\n");
    text.release();
    EXPECT_EQ(fakeUi.passwordAsks, given[0] ? 0 : 1);
  }
}

// An end header whose checksum fails is still taken when it reserves space and
// the 7 bytes in front of the position after it are zero.
TEST_F(EncryptedArchive, EndHeaderWithReservedSpaceIsAccepted) {
  const Salt salt = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[16], iv[16];
  deriveArchiveKey("pw", salt, true, key, iv);
  for (bool zeros : {true, false}) {
    // 20 header bytes: block one encrypted properly, block two chosen as ciphertext.
    std::string first;
    put2(first, 0xBEEF);  // a checksum that does not match
    put1(first, BLOCK_END);
    put2(first, END_RESERVED_SPACE);
    put2(first, 20);
    first.append(9, '\0');
    std::vector<uint8_t> block(first.begin(), first.end());
    AesCbcEncryptor(key, iv).encrypt(block.data(), 16);
    std::string second = "\x11\x22\x33\x44\x55\x66\x77\x88\x99";
    second += zeros ? std::string(7, '\0') : std::string("\0\0\0\x01\0\0\0", 7);
    ArchiveBuilder b;
    b.marker().mainHeader(ARC_ENCRYPTED_HEADERS | ARC_CIPHER_VERSION, std::string(1, '\x24'));
    b.raw(std::string(salt.begin(), salt.end()) + std::string(block.begin(), block.end()) + second);
    Sandbox box;
    fakeUi.reset();
    std::string archive = box.root + "/reserved.kex";
    writeAll(archive, b.bytes);
    errorState = ErrorState{};
    char password[PASSWORD_SIZE] = "pw";
    ArchiveReader reader(password);
    // Opening reads the headers after the main one: the end header is the first.
    SCOPED_TRACE(zeros);
    EXPECT_EQ(reader.openArchive(archive.c_str(), nullptr), zeros);
    EXPECT_EQ(wasReported(messageText(MSG_ENCRYPTED_CRC, archive.c_str())), !zeros);
    EXPECT_EQ(errorState.code, zeros ? EXIT_OK : EXIT_CRC);
    if (!zeros) continue;
    EXPECT_GT(reader.readHeader(), 0);
    EXPECT_EQ(reader.currentBlockType, BLOCK_END);
    EXPECT_EQ(reader.nextBlockPos, (int64_t)(7 + 14 + 8 + 32));
  }
}

// The builder's encryptor against FIPS-197 C.1 and SP 800-38A F.2.1.
TEST(ArchiveCipher, EncryptorMatchesStandardVectors) {
  std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f"), zero(16, 0);
  std::vector<uint8_t> block = fromHex("00112233445566778899aabbccddeeff");
  AesCbcEncryptor(key.data(), zero.data()).encrypt(block.data(), 16);
  EXPECT_EQ(toHex(block.data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
  key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> iv = fromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> data = fromHex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  AesCbcEncryptor encryptor(key.data(), iv.data());
  encryptor.encrypt(data.data(), 16);
  encryptor.encrypt(data.data() + 16, 48);
  EXPECT_EQ(toHex(data.data(), 64),
            "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
}
