// Downloads: who may save files, the names they get, and the files in the
// downloads folder as the shell leaves them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "memory_backend.h"
#include "shell/download_names.h"
#include "shell/downloads.h"
#include "zorvo/build_settings.h"

namespace zorvo::shell {
namespace {

namespace fs = std::filesystem;
using testing::MemoryBackend;

// The web origin as a std::string, used to build requester addresses.
const std::string web_origin(build::web_origin);
// The dereference assumes the origin plus "/" parses. Every may_download check and every start
// compares the requester against this address.
const url::Url home = *url::Url::parse(web_origin + "/");

TEST(DownloadNames, MakeOnePlainFileNameOutOfWhateverIsSuggested) {
  // At 300 bytes the stem is longer than the limit, so the name is cut in its stem and keeps
  // ".pdf". The result is file_name_limit - 4 letters followed by ".pdf".
  const std::string long_stem(300, 'a');
  // 150 copies of a two-byte é make 300 bytes, far over the limit. The expected result, a plain
  // byte prefix of file_name_limit, requires the cut to land between whole characters.
  const std::string long_accents = [] {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\xC3\xA9";  // é, two bytes each
    return text;
  }();
  // Each row pairs a suggested name with the expected result. The result loses paths, leading
  // dots, trailing spaces and dots, controls, reserved punctuation and reordering marks, and gains
  // a "_" before device names such as CON, aux, COM¹ or CONIN$. Names only resembling a device
  // name are left as they are.
  struct Case {
    std::string suggested, expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},
      {"Résumé 2024.pdf", "Résumé 2024.pdf"},
      {"../../.bashrc", "bashrc"},
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"/etc/passwd", "passwd"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"", "download"},
      {"  spaced  ", "spaced"},
      {"trailing. . .", "trailing"},
      {"tab\there\nnewline\x7f.txt", "tab_here_newline_.txt"},
      {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Lpt9.tar.gz", "_Lpt9.tar.gz"},
      {"COM\xC2\xB9.log", "_COM\xC2\xB9.log"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {long_stem + ".pdf", std::string(file_name_limit - 4, 'a') + ".pdf"},
      {long_accents, long_accents.substr(0, file_name_limit)},
      {std::string(199, 'a') + "\xC3\xA9", std::string(199, 'a')},
      {"CONIN$", "_CONIN$"},
      {"conout$.txt", "_conout$.txt"},
      {"CONIN$x", "CONIN$x"},
      // The device prefix counts towards the limit.
      {"CON" + std::string(300, ' ') + "x.txt", "_CON" + std::string(file_name_limit - 8, ' ') + ".txt"},
      {"aux." + long_stem, "_aux." + std::string(file_name_limit - 5, 'a')},
      // Reordering controls go, so no name shows an ending it does not have.
      {"\xE2\x80\xAE" "gnp.exe", "gnp.exe"},
      {"invoice\xE2\x80\xAAx\xE2\x80\xABx\xE2\x80\xACx\xE2\x80\xADx.exe", "invoicexxxx.exe"},
      {"a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9" "e", "abcde"},
      {"\xE2\x80\x8F" "right\xE2\x80\x8E\xD8\x9C.txt", "right.txt"},
      {"\xE2\x80\xAE.bashrc", "bashrc"},
      {"\xE2\x80\xAE", "download"},
      {"\xE2\x80\xAE" "CON", "_CON"},
      // Bytes left on either side of a removed control make up no new one.
      {"r\xE2\xE2\x81\xA9\x80\xAEx", "rx"},
      {"r\xD8\xE2\x80\x8E\x9Cx", "rx"},
      {"keep \xE2\x80\x94 dash \xE2\x81\xA5.txt", "keep \xE2\x80\x94 dash \xE2\x81\xA5.txt"},
  };
  // Each row also checks the byte bound on its own. A wrong name that still fits passes that
  // check, and an over-long but otherwise expected name fails it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(safe_file_name(c.suggested), c.expected);
    EXPECT_LE(safe_file_name(c.suggested).size(), file_name_limit);
  }
}

TEST(DownloadNames, NumberTheStemAndKeepTheExtension) {
  EXPECT_EQ(numbered_file_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_file_name("README", 3), "README (3)");
}

// A blob: address counts as the web app's only when the origin inside it is the web origin.
// Another port, plain http, data:, the shell's own page and an empty requester are all refused.
TEST(DownloadNames, OnlyTheWebAppsOwnDocumentsMayDownload) {
  struct Case {
    const char* what;
    std::string requester;
    bool allowed;
  } cases[] = {
      {"a page of the web app", web_origin + "/reports", true},
      {"a blob the web app made", "blob:" + web_origin + "/3f1c-9a", true},
      {"a foreign frame", "https://ads.example/frame", false},
      {"a blob a foreign frame made", "blob:https://ads.example/3f1c-9a", false},
      {"the web app's host on another port", "https://" + std::string(build::web_hostname) + ":1/", false},
      {"plain http on the web app's host", "http://" + std::string(build::web_host) + "/", false},
      {"a data: address", "data:text/plain,hello", false},
      {"the shell's own page", "zorvo-shell://localhost/cannot-reach.html", false},
      {"nothing known", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The requester fills both of the request's first two fields. The file name plays no part in
    // the decision.
    EXPECT_EQ(may_download({c.requester, c.requester, "x.txt"}, home), c.allowed);
  }
}

// Each test gets a real folder under the system temp directory, named after this fixture's
// address. Downloads writes its files into that folder, and the backend log records the
// notifications and folder openings it asks for.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zorvo-downloads-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Removing the folder first clears anything left there by an earlier run whose fixture had the
    // same address.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The backend reports this folder as the Downloads folder, which is where downloads_ writes
    // its partial and finished files.
    backend_.downloads = folder_.string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Returns the path of the partial file the caller is to write, or "" when the download is
  // refused or has nowhere to go. The requester fills both address fields, as in may_download.
  std::string start(std::string name, std::string requester = web_origin + "/") {
    return downloads_.start({requester, requester, std::move(name)}, &home);
  }
  // Creates or truncates the file and writes the text without a newline.
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Directory order is unspecified, so the names are sorted to compare against a fixed list.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> notifications() const {
    std::vector<std::string> shown;
    // Log lines read "show_notification <id> <title> | <body>". Searching from offset 18, just
    // past "show_notification ", finds the space after the id, which leaves "title | body".
    for (const auto& line : backend_.log)
      if (line.starts_with("show_notification ")) shown.push_back(line.substr(line.find(' ', 18) + 1));
    return shown;
  }

  // Members are built in declaration order. That places folder_, backend_ and book_ before
  // downloads_, which is constructed from backend_ and book_.
  fs::path folder_;
  MemoryBackend backend_;
  NotificationBook book_;
  Downloads downloads_{backend_, book_};
};

TEST_F(DownloadsTest, AWholeFileGetsItsNameOnlyAtTheEndAndNeverOneThatExists) {
  write((folder_ / "report.pdf").string(), "the user's own");
  // The first partial name ignores the user's existing report.pdf, while the second is numbered
  // because report.pdf.part is taken. The final names are chosen only when each download finishes.
  const std::string first = start("report.pdf"), second = start("report.pdf");
  EXPECT_EQ(fs::path(first).filename(), "report.pdf.part");
  EXPECT_EQ(fs::path(second).filename(), "report (1).pdf.part");
  write(first, "first");
  write(second, "second");
  EXPECT_EQ(files(), (std::vector<std::string>{"report (1).pdf.part", "report.pdf", "report.pdf.part"}));

  // The second ends first; the user meanwhile saves a file under the next
  // free name, which the first then leaves alone too.
  downloads_.finished(second, Status::success());
  // The file written here takes "report (2).pdf" before the first download finishes. The first
  // download then skips report.pdf, (1) and (2) and becomes "report (3).pdf", leaving the user's
  // files with their contents intact.
  write((folder_ / "report (2).pdf").string(), "saved meanwhile");
  downloads_.finished(first, Status::success());
  EXPECT_EQ(files(), (std::vector<std::string>{"report (1).pdf", "report (2).pdf", "report (3).pdf", "report.pdf"}));
  EXPECT_EQ(read(folder_ / "report.pdf"), "the user's own");
  EXPECT_EQ(read(folder_ / "report (1).pdf"), "second");
  EXPECT_EQ(read(folder_ / "report (2).pdf"), "saved meanwhile");
  EXPECT_EQ(read(folder_ / "report (3).pdf"), "first");
  // The notifications come in finishing order and name each file by its final name, not the name
  // it started with.
  EXPECT_EQ(notifications(), (std::vector<std::string>{
                                 "Download complete | report (1).pdf is in your Downloads folder.",
                                 "Download complete | report (3).pdf is in your Downloads folder.",
                             }));
  // Told once: a late word on the same file does nothing.
  downloads_.finished(first, Status::success());
  // A second success for a path that has already been finished adds no notification.
  EXPECT_EQ(notifications().size(), 2u);
}

// The notification ids follow show order: 1 for the completed file and 2 for the failure.
TEST_F(DownloadsTest, AClickOnACompleteDownloadsNotificationShowsTheFileOnce) {
  const std::string file = start("report.pdf");
  downloads_.finished(file, Status::success());
  const std::string failed = start("notes.txt");
  downloads_.finished(failed, Error{"network"});
  const auto shown = [&] {
    std::vector<std::string> lines;
    for (const auto& line : backend_.log)
      if (line.starts_with("show_in_folder ")) lines.push_back(line.substr(15));
    return lines;
  };
  // Clicking the failure's notification or an unknown id opens no folder.
  downloads_.on_notification(2, platform::NotificationEvent::clicked);  // the failure's
  downloads_.on_notification(99, platform::NotificationEvent::clicked);
  EXPECT_EQ(shown(), std::vector<std::string>{});
  // Two clicks on the same notification open the folder once, showing the finished file's path.
  downloads_.on_notification(1, platform::NotificationEvent::clicked);
  downloads_.on_notification(1, platform::NotificationEvent::clicked);
  EXPECT_EQ(shown(), std::vector<std::string>{(folder_ / "report.pdf").string()});
}

// The partial file is deleted on failure. The message uses the cleaned name, so "../notes.txt"
// appears as notes.txt.
TEST_F(DownloadsTest, AFailedDownloadLeavesNothingAndSaysSo) {
  const std::string file = start("../notes.txt");
  write(file, "half");
  downloads_.finished(file, Error{"network"});
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_EQ(notifications(), (std::vector<std::string>{"Download failed | notes.txt could not be downloaded."}));
}

// A refused requester gets "" back, and no file or notification follows.
TEST_F(DownloadsTest, ARefusedDownloadWritesNothingAnywhere) {
  EXPECT_EQ(start("ad.exe", "https://ads.example/frame"), "");
  EXPECT_EQ(start("ad.exe", "data:text/plain,x"), "");
  EXPECT_EQ(files(), std::vector<std::string>{});
  EXPECT_EQ(notifications(), std::vector<std::string>{});
}

// With no downloads folder, start writes nothing and returns "". Unlike a refusal, this case tells
// the user.
TEST_F(DownloadsTest, WithoutADownloadsFolderNothingIsWrittenAndTheUserIsTold) {
  backend_.downloads.clear();
  EXPECT_EQ(start("report.pdf"), "");
  EXPECT_EQ(notifications(),
            (std::vector<std::string>{"Download failed | There is no Downloads folder to save to."}));
}

}  // namespace
}  // namespace zorvo::shell
