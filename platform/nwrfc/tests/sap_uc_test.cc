/*
 * Tests the conversions between UTF-8 and SAP_UC text, and the UTF-16 printf. ToU16 and ToUtf8 run
 * one conversion into a buffer filled with '#', with room beyond the stated capacity. So each call
 * also checks that the target is terminated and that nothing lands past it. Each test then
 * compares the return code, the text, the reported size and the result length. CaptureStdout runs
 * output code in a forked child whose stdout is a pipe, so printfU16 can be checked byte for byte,
 * including how it interleaves with stdio.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/nwrfc/nwrfc.h"

namespace {

struct Utf8Result {
  RFC_RC rc;
  std::u16string text;  // up to the terminator
  unsigned size;        // *sapucSize after the call
  unsigned result_length;
};

Utf8Result ToU16(std::string_view in, unsigned capacity, RFC_ERROR_INFO* info = nullptr) {
  // Two units beyond the capacity: index `capacity` is a sentinel the converter must never touch,
  // because it is only told about `capacity` units.
  std::u16string buf(capacity + 2, u'#');
  unsigned size = capacity;
  unsigned result_length = 999;
  RFC_RC rc =
      RfcUTF8ToSAPUC(reinterpret_cast<const RFC_BYTE*>(in.data()), static_cast<unsigned>(in.size()),
                     buf.data(), &size, &result_length, info);
  // With zero capacity there is no room even for the terminator, so only the sentinel is checked
  // and the text is returned empty.
  if (capacity > 0) {
    EXPECT_EQ(buf[result_length], u'\0') << "target not terminated";
  }
  EXPECT_EQ(buf[capacity], u'#') << "wrote past the target";
  // c_str() reads up to the terminator the converter wrote at result_length, so `text` is exactly
  // the converted part, even when a failure keeps only a prefix.
  return {rc, capacity > 0 ? std::u16string(buf.c_str()) : std::u16string(), size, result_length};
}

struct U16Result {
  RFC_RC rc;
  std::string text;
  unsigned size;
  unsigned result_length;
};

U16Result ToUtf8(std::u16string_view in, unsigned capacity, RFC_ERROR_INFO* info = nullptr) {
  std::string buf(capacity + 2, '#');
  unsigned size = capacity;
  unsigned result_length = 999;
  RFC_RC rc = RfcSAPUCToUTF8(in.data(), static_cast<unsigned>(in.size()),
                             reinterpret_cast<RFC_BYTE*>(buf.data()), &size, &result_length, info);
  if (capacity > 0) {
    EXPECT_EQ(buf[result_length], '\0') << "target not terminated";
  }
  EXPECT_EQ(buf[capacity], '#') << "wrote past the target";
  return {rc, capacity > 0 ? std::string(buf.c_str()) : std::string(), size, result_length};
}

TEST(SapUcConversion, RoundTripsOneToFourByteCharacters) {
  constexpr struct {
    const char* utf8;
    const char16_t* utf16;
  } kCases[] = {
      {"", u""},
      {"EDI_DC40", u"EDI_DC40"},
      {"caf\xC3\xA9", u"caf\u00E9"},                          // 2-byte
      {"\xE2\x82\xAC 5", u"\u20AC 5"},                        // 3-byte
      {"\xF0\x9D\x84\x9E!", u"\U0001D11E!"},                  // 4-byte: a surrogate pair
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},  // the edges of the ranges
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    const std::u16string expected(c.utf16);
    Utf8Result forward = ToU16(c.utf8, 64);
    ASSERT_EQ(forward.rc, RFC_OK);
    EXPECT_EQ(forward.text, expected);
    // result_length counts UTF-16 units without the terminator: "\U0001D11E!" gives 3, a surrogate
    // pair plus '!'.
    EXPECT_EQ(forward.result_length, expected.size());
    U16Result back = ToUtf8(forward.text, 64);
    ASSERT_EQ(back.rc, RFC_OK);
    EXPECT_EQ(back.text, c.utf8);
    // Going back, result_length counts bytes: the same case gives 4 + 1 = 5.
    EXPECT_EQ(back.result_length, std::string(c.utf8).size());
  }
}

TEST(SapUcConversion, RefusesMalformedUtf8AndKeepsThePrefix) {
  constexpr struct {
    const char* what;
    const char* bytes;
  } kCases[] = {
      {"overlong slash", "ab\xC0\xAF"},   {"overlong 3-byte", "ab\xE0\x80\xAF"},
      {"surrogate", "ab\xED\xA0\x80"},    {"above U+10FFFF", "ab\xF4\x90\x80\x80"},
      {"truncated at end", "ab\xE2\x82"}, {"stray continuation", "ab\x80"},
      {"bad continuation", "ab\xC3\x28"}, {"invalid byte", "ab\xFF"},
  };
  // Every case puts its bad sequence right after "ab", so the message must report byte 2 and the
  // target must still hold the terminated "ab".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RFC_ERROR_INFO info;
    Utf8Result r = ToU16(c.bytes, 16, &info);
    EXPECT_EQ(r.rc, RFC_CONVERSION_FAILURE);
    EXPECT_EQ(info.code, RFC_CONVERSION_FAILURE);
    EXPECT_EQ(nwrfc::U16ToUtf8Lossy(info.message), "Invalid UTF-8 sequence at byte 2");
    EXPECT_EQ(r.text, u"ab");
  }
}

TEST(SapUcConversion, RefusesLoneSurrogates) {
  // The three cases are a high surrogate at the end, a low surrogate with no high one before it,
  // and a high surrogate followed by a plain letter. Each sits at index 1.
  const std::u16string kCases[] = {std::u16string(u"a") + char16_t{0xD800},
                                   std::u16string(u"a") + char16_t{0xDC00} + u"b",
                                   std::u16string(u"a") + char16_t{0xD800} + u"b"};
  for (const auto& c : kCases) {
    RFC_ERROR_INFO info;
    U16Result r = ToUtf8(c, 16, &info);
    EXPECT_EQ(r.rc, RFC_CONVERSION_FAILURE);
    EXPECT_EQ(r.text, "a");
    EXPECT_EQ(nwrfc::U16ToUtf8Lossy(info.message), "Lone UTF-16 surrogate at character 1");
  }
}

TEST(SapUcConversion, TargetOfExactSizeFitsAndOneLessFails) {
  // "a", a euro sign and a G clef: 1 + 1 + 2 units, 1 + 3 + 4 bytes.
  const std::string utf8 = "a\xE2\x82\xAC\xF0\x9D\x84\x9E";
  const std::u16string utf16 = u"a\u20AC\U0001D11E";

  // UTF-16 needs 1 + 1 + 2 = 4 units plus the terminator, so 5 is exact.
  Utf8Result fits = ToU16(utf8, 5);
  EXPECT_EQ(fits.rc, RFC_OK);
  EXPECT_EQ(fits.text, utf16);
  EXPECT_EQ(fits.size, 5u);
  // With 4 units, the pair would fill units 2 and 3 and leave no room for the terminator, so the
  // whole pair is dropped.
  Utf8Result tight = ToU16(utf8, 4);
  EXPECT_EQ(tight.rc, RFC_BUFFER_TOO_SMALL);
  EXPECT_EQ(tight.text, u"a\u20AC") << "only whole characters are kept";
  EXPECT_EQ(tight.size, 5u) << "reports what the whole text needs";

  // UTF-8 needs 1 + 3 + 4 = 8 bytes plus the terminator, so 9 is exact.
  U16Result fits8 = ToUtf8(utf16, 9);
  EXPECT_EQ(fits8.rc, RFC_OK);
  EXPECT_EQ(fits8.text, utf8);
  U16Result tight8 = ToUtf8(utf16, 8);
  EXPECT_EQ(tight8.rc, RFC_BUFFER_TOO_SMALL);
  EXPECT_EQ(tight8.text, "a\xE2\x82\xAC");
  EXPECT_EQ(tight8.size, 9u);

  EXPECT_EQ(ToU16("x", 0).rc, RFC_BUFFER_TOO_SMALL) << "no room even for the terminator";
}

TEST(SapUcConversion, ErrorRecordIsResetOnEntry) {
  RFC_ERROR_INFO info;
  // The first call fills the record with a failure. The second must clear it on entry, or the
  // stale code and message would remain.
  ASSERT_EQ(ToU16("\xFF", 4, &info).rc, RFC_CONVERSION_FAILURE);
  ASSERT_EQ(ToU16("ok", 4, &info).rc, RFC_OK);
  EXPECT_EQ(info.code, RFC_OK);
  EXPECT_EQ(info.message[0], u'\0');
  EXPECT_EQ(std::u16string(RfcGetRcAsString(RFC_EXTERNAL_FAILURE)), u"RFC_EXTERNAL_FAILURE");
  // A code outside the known set maps to a fixed name instead of failing.
  EXPECT_EQ(std::u16string(RfcGetRcAsString(static_cast<RFC_RC>(99))), u"RFC_UNKNOWN_ERROR");
}

// Runs `body` in a child whose stdout is a pipe (so stdio buffers it fully, as when the output
// is redirected) and returns what it wrote.
std::string CaptureStdout(const std::function<void()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Flushed before fork, so output the parent buffered is not written a second time by the child.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    body();
    std::fflush(stdout);
    // The fflush above is needed because _exit does not flush stdio. _exit also keeps the child
    // from running the test framework's exit handlers.
    _exit(0);
  }
  // The parent closes its write end, so read() returns 0 once the child has exited and closed its
  // own end.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

TEST(PrintfU16, FormatsUtf16StringsAndIntegers) {
  std::string out = CaptureStdout([] {
    printfU16(u"Error during logon: %s\n", u"Name or password is incorrect");
    printfU16(u"CONTROL RECORD contains %d lines)\n", 3);
    // %.2s counts characters, not bytes: it keeps the e-acute and the euro sign, 2 + 3 bytes, and
    // drops 'z'. %08d puts the sign before the zero padding.
    printfU16(u"[%5s|%-4s|%.2s|%u|%08d|%x|%%|%c]\n", u"ab", u"c", u"\u00E9\u20ACz", 7u, -42, 255,
              u'Q');
    // The surrogate pair becomes one 4-byte UTF-8 sequence, and a null string prints as "(null)".
    printfU16(u"%s and %s\n", u"\U0001D11E", static_cast<const SAP_UC*>(nullptr));
    printfU16(u"%ld %lu %lld\n", -5L, 6UL, 1234567890123LL);
  });
  EXPECT_EQ(out,
            "Error during logon: Name or password is incorrect\n"
            "CONTROL RECORD contains 3 lines)\n"
            "[   ab|c   |\xC3\xA9\xE2\x82\xAC|7|-0000042|ff|%|Q]\n"
            "\xF0\x9D\x84\x9E and (null)\n"
            "-5 6 1234567890123\n");
}

TEST(PrintfU16, KeepsOrderWithPrintfOnAPipe) {
  // stdout is fully buffered on the pipe, so the test expects printfU16 output to keep its place
  // between printf and fputs output over 200 rounds.
  std::string out = CaptureStdout([] {
    for (int i = 0; i < 200; ++i) {
      std::printf("a%d ", i);
      printfU16(u"b%d ", i);
      std::fputs("c\n", stdout);
    }
  });
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    expected += "a" + std::to_string(i) + " b" + std::to_string(i) + " c\n";
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
