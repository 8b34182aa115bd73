#include "platform/win32/desktop/verbatim_path.h"

#include <gtest/gtest.h>

namespace {

using zorvo::win32::max_path;
using zorvo::win32::without_verbatim_prefix;

TEST(ProgramPath, DropsTheVerbatimPrefixWhenThePathMeansTheSame) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"\\\\?\\C:\\Program Files\\Zorvo\\zorvo-desktop.exe", L"C:\\Program Files\\Zorvo\\zorvo-desktop.exe"},
      {L"\\\\?\\d:\\z.exe", L"d:\\z.exe"},
      {L"\\\\?\\UNC\\server\\share\\Zorvo\\z.exe", L"\\\\server\\share\\Zorvo\\z.exe"},
      {L"\\\\?\\C:\\Users\\Zoë\\日本\\z.exe", L"C:\\Users\\Zoë\\日本\\z.exe"},
      // Paths without the prefix stay as they are, whatever their length.
      {L"C:\\Zorvo\\z.exe", L"C:\\Zorvo\\z.exe"},
      {L"C:\\" + std::wstring(300, L'a') + L"\\z.exe", L"C:\\" + std::wstring(300, L'a') + L"\\z.exe"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(without_verbatim_prefix(in), out);
}

// Each of these paths must come back unchanged, prefix included.
TEST(ProgramPath, KeepsThePrefixWhereTheShortFormWouldMeanSomethingElse) {
  const std::wstring kept[] = {
      L"\\\\?\\C:\\" + std::wstring(max_path, L'a') + L"\\z.exe",  // longer than MAX_PATH
      L"\\\\?\\C:\\Zorvo.\\z.exe",                                 // trailing dot is stripped by Win32 parsing
      L"\\\\?\\C:\\Zorvo \\z.exe",                                 // so is a trailing space
      L"\\\\?\\C:\\Zorvo\\..\\z.exe",
      L"\\\\?\\C:\\Zorvo\\.\\z.exe",
      L"\\\\?\\C:\\Zorvo\\\\z.exe",
      L"\\\\?\\C:\\Zorvo\\nul\\z.exe",                             // device names, any case and extension
      L"\\\\?\\C:\\Zorvo\\CON.txt\\z.exe",
      L"\\\\?\\C:\\Zorvo\\com1.exe",
      L"\\\\?\\C:\\Zorvo\\LPT\u00B9",
      L"\\\\?\\C:\\Zor/vo\\z.exe",                                 // "/" would become a separator
      L"\\\\?\\C:\\Zor*vo\\z.exe",
      L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\z.exe",
      L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\z.exe",
      L"\\\\?\\UNC\\server",                                       // no share
      L"\\\\?\\C:",
  };
  for (const std::wstring& path : kept) EXPECT_EQ(without_verbatim_prefix(path), path);
}

TEST(ProgramPath, ShortFormJustUnderMaxPathIsUsed) {
  // The length is 3 for "C:\", plus max_path - 10, plus 6 for "\z.exe", which makes max_path - 1
  // units.
  const std::wstring inner = L"C:\\" + std::wstring(max_path - 10, L'a') + L"\\z.exe";  // 259 units
  ASSERT_EQ(inner.size(), max_path - 1);
  EXPECT_EQ(without_verbatim_prefix(L"\\\\?\\" + inner), inner);
  // One more unit makes the length max_path, and the prefix is kept, so the short form must be
  // strictly shorter than max_path.
  const std::wstring too_long = inner + L"e";
  EXPECT_EQ(without_verbatim_prefix(L"\\\\?\\" + too_long), L"\\\\?\\" + too_long);
}

}  // namespace
