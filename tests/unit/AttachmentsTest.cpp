// Upload and download of attachments against the fake service, and the names files get.
#include "core/remote/DownloadName.h"
#include "core/remote/MurvelAPI.h"
#include "support/FakeService.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>

namespace murvel {
namespace {

using testing::FakeService;
using testing::readFile;
using testing::Reply;
using testing::TempDir;
using testing::writeFile;

// Sorted because directory_iterator gives the names in no particular order.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Repeats a whole string, since the count constructor of std::string repeats a single char and «я»
// takes two bytes in UTF-8.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The size is 3 whatever the service sends; a test that checks progress totals sets its own.
RemoteAttachment attachment(const std::string& id, const std::string& name) {
  return RemoteAttachment{id, name, 3, "application/octet-stream", std::nullopt, "2025-03-01T09:30:00Z"};
}

class AttachmentsTest : public ::testing::Test {
 protected:
  // Must come before the client, whose initializer asks this member for its URL; members are built
  // in the order they are declared.
  FakeService service;
  MurvelAPI api{service.url(), "tok"};
  TempDir dir;
};

// The type depends on the last extension, in any letter case. A leading dot as in ".pdf", a
// trailing dot and a dot in a directory name do not make an extension.
TEST(Attachments, MimeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/x/report.PDF", "application/pdf"},
      {"notes.md", "text/plain; charset=utf-8"},
      {"a.TxT", "text/plain; charset=utf-8"},
      {"photo.jpeg", "image/jpeg"},
      {"photo.Jpg", "image/jpeg"},
      {"t.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"archive.tar.gz", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {".pdf", "application/octet-stream"},
      {"dir.pdf/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(MurvelAPI::mime(c.path), c.type) << c.path;
}

// The safe name is what follows the last slash, without control characters and line separators,
// and with U+FFFD for each invalid byte. If nothing usable is left, as with "dir/" or "a/..", it
// becomes "file".
TEST(Attachments, SavedNamesTable) {
  // The long names are cut to 255 bytes. With ".pdf" 251 letters remain, and 247 once " (2)" takes
  // four more. Each «я» is two bytes, so 125 of them and ".txt" make 254, and the spare byte
  // cannot hold half a letter. An extension too long to keep whole gets the number at its end: 2 +
  // 249 + 4 = 255.
  struct Case {
    std::string server;
    std::string safe;
    std::string second;  // numberedFileName(safe, 2)
  } cases[] = {
      {"report.pdf", "report.pdf", "report (2).pdf"},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar (2).gz"},
      {"README", "README", "README (2)"},
      {".bashrc", ".bashrc", ".bashrc (2)"},
      {"../../x.txt", "x.txt", "x (2).txt"},
      {"/etc/passwd", "passwd", "passwd (2)"},
      {"dir/", "file", "file (2)"},
      {"", "file", "file (2)"},
      {".", "file", "file (2)"},
      {"a/..", "file", "file (2)"},
      {std::string("evil\0name.txt", 13), "evilname.txt", "evilname (2).txt"},
      {"two\nlines\r.txt", "twolines.txt", "twolines (2).txt"},
      {".\n.", "file", "file (2)"},
      {"отчёт 1.docx", "отчёт 1.docx", "отчёт 1 (2).docx"},
      {"nel\u0085ls\u2028ps\u2029\u009b.txt", "nellsps.txt", "nellsps (2).txt"},
      {"bad \xff\xc0.txt", "bad \uFFFD\uFFFD.txt", "bad \uFFFD\uFFFD (2).txt"},
      // Longer than a file name may be: the base gives way, the number and the extension stay.
      {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf", std::string(247, 'a') + " (2).pdf"},
      {repeat("я", 200) + ".txt", repeat("я", 125) + ".txt", repeat("я", 123) + " (2).txt"},
      {"x." + std::string(300, 'y'), "x." + std::string(253, 'y'), "x." + std::string(249, 'y') + " (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(safeFileName(c.server), c.safe);
    EXPECT_EQ(numberedFileName(c.safe, 2), c.second);
  }
  // Number 1 stands for the plain name, so a first attempt needs no special case.
  EXPECT_EQ(numberedFileName("report.pdf", 1), "report.pdf");
  EXPECT_EQ(numberedFileName("report.pdf", 12), "report (12).pdf");
}

// The slash in the task id must be sent as %2F, or it would split the path into another segment.
// In the file name, characters with a meaning in a query, such as & + = # and %, are escaped,
// while the punctuation of the third case stays as it is.
TEST_F(AttachmentsTest, UploadSendsTheRawBytes) {
  struct Case {
    std::string fileName;
    std::string target;
    std::string type;
  } cases[] = {
      {"отчёт 1.txt", "/api/tasks/t%2F1/attachments?name=%D0%BE%D1%82%D1%87%D1%91%D1%82%201.txt",
       "text/plain; charset=utf-8"},
      {"a&b+c=d?e#f%g.PDF", "/api/tasks/t%2F1/attachments?name=a%26b%2Bc%3Dd%3Fe%23f%25g.PDF", "application/pdf"},
      {"keep-._~!$'()*,;:@.bin", "/api/tasks/t%2F1/attachments?name=keep-._~!$'()*,;:@.bin",
       "application/octet-stream"},
  };
  // The explicit length carries the text past the embedded zero, where a plain C string would end.
  // The 18 bytes are the 17 written ones and the literal's closing zero.
  const std::string bytes("line 1\r\n\0\xff binary", 18);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    writeFile(dir / c.fileName, bytes);
    // Registered without the query, although the request carries one. The reply is not JSON, so
    // upload has to succeed without parsing it.
    service.on("POST", "/api/tasks/t%2F1/attachments", Reply::text("ignored"));
    api.upload("t/1", dir / c.fileName);
    const auto r = service.lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(r.header("Accept"));
    EXPECT_FALSE(r.header("Expect"));
  }
}

// Device files have no size to check beforehand, so the limit has to be applied while reading.
TEST_F(AttachmentsTest, UploadReadsWhatIsNotARegularFileUpToTheLimit) {
  service.on("POST", "/api/tasks/t1/attachments", Reply::empty(204));
  api.upload("t1", "/dev/null");
  EXPECT_EQ(service.lastRequest().target, "/api/tasks/t1/attachments?name=null");
  EXPECT_EQ(service.lastRequest().header("Content-Length"), "0");
  try {
    api.upload("t1", "/dev/zero");  // endless: must stop reading past the limit
    ADD_FAILURE() << "uploaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 413);
  }
  // The one request is that of /dev/null: the endless file was refused before anything was sent.
  EXPECT_EQ(service.requestCount(), 1U);
}

TEST_F(AttachmentsTest, UploadFailures) {
  // One byte over the limit: refused before any request; the file is sparse, so it costs no disk.
  const auto big = dir / "big.bin";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 100 MB here means 100 * 1024 * 1024 = 104857600 bytes, and this is one more.
    ASSERT_EQ(::ftruncate(fd, 104857601), 0);
    ::close(fd);
  }
  try {
    api.upload("t1", big);
    ADD_FAILURE() << "uploaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 413);
    EXPECT_EQ(e.message(), "Файл больше 100 МБ");
  }
  EXPECT_EQ(service.requestCount(), 0U);

  // Exactly the limit passes the size check: with an unusable server the next thing to fail is the address.
  ASSERT_EQ(::truncate(big.c_str(), 104857600), 0);
  try {
    MurvelAPI("not a url", "tok").upload("t1", big);
    ADD_FAILURE() << "uploaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.message(), "Неверный адрес сервера: not a url");
  }

  // A file that cannot be read is the system's failure, with its reason in Russian.
  const std::pair<std::filesystem::path, std::string> unreadable[] = {
      {dir / "missing.txt", "cannot open " + (dir / "missing.txt").string() + ": нет такого файла или папки"},
      {dir.path(), "cannot read " + dir.path().string() + ": это папка, а не файл"},
  };
  // These arrive as std::system_error, not RemoteError, so a caller can tell a local file problem
  // from a refusal by the service.
  for (const auto& [path, message] : unreadable) {
    try {
      api.upload("t1", path);
      ADD_FAILURE() << "uploaded " << path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_EQ(service.requestCount(), 0U);

  writeFile(dir / "a.txt", "abc");
  // For an upload the service's own "error" text becomes the message, next to its status.
  service.on("POST", "/api/tasks/t1/attachments", Reply::json(json::object{{"error", "задача закрыта"}}, 409));
  try {
    api.upload("t1", dir / "a.txt");
    ADD_FAILURE() << "uploaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.message(), "задача закрыта");
  }
}

// A taken name gets the next free number, starting at 2, and the target folder is created along
// with its missing parents.
TEST_F(AttachmentsTest, DownloadNeverReplacesAFile) {
  const auto folder = dir / "a" / "b";  // does not exist yet
  service.on("GET", "/api/attachments/f%201", Reply::text("PDF", 200, "application/pdf"));
  service.on("GET", "/api/attachments/f2", Reply::text("tgz"));
  service.on("GET", "/api/attachments/f3", Reply::text("me"));

  EXPECT_EQ(api.download(attachment("f 1", "report.pdf"), folder), folder / "report.pdf");
  // Occupies number 2 with a foreign file, so the next download has to move on to 3 and leave this
  // one intact.
  writeFile(folder / "report (2).pdf", "other");
  EXPECT_EQ(api.download(attachment("f 1", "report.pdf"), folder), folder / "report (3).pdf");
  EXPECT_EQ(api.download(attachment("f2", "archive.tar.gz"), folder), folder / "archive.tar.gz");
  EXPECT_EQ(api.download(attachment("f2", "archive.tar.gz"), folder), folder / "archive.tar (2).gz");
  EXPECT_EQ(api.download(attachment("f3", "README"), folder), folder / "README");
  std::filesystem::create_directory(folder / "README (2)");  // a folder takes a name too
  EXPECT_EQ(api.download(attachment("f3", "README"), folder), folder / "README (3)");

  // The order is by bytes: capitals come before small letters, and a space before a dot, so
  // "report (2).pdf" precedes "report.pdf".
  EXPECT_EQ(entries(folder),
            (std::vector<std::string>{"README", "README (2)", "README (3)", "archive.tar (2).gz", "archive.tar.gz",
                                      "report (2).pdf", "report (3).pdf", "report.pdf"}));
  EXPECT_EQ(readFile(folder / "report (2).pdf"), "other");
  EXPECT_EQ(readFile(folder / "report (3).pdf"), "PDF");
  const auto r = service.lastRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok");
  EXPECT_FALSE(r.header("Accept"));
  EXPECT_FALSE(r.header("Content-Type"));
}

TEST_F(AttachmentsTest, DownloadStaysInTheTargetFolder) {
  const auto folder = dir / "in";
  service.on("GET", "/api/attachments/a1", Reply::text("x"));
  EXPECT_EQ(api.download(attachment("a1", "../../x.txt"), folder), folder / "x.txt");
  EXPECT_EQ(api.download(attachment("a1", ".."), folder), folder / "file");
  // Both names point upwards, so a file that escaped would show up here beside "in".
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"in"});
  EXPECT_EQ(entries(folder), (std::vector<std::string>{"file", "x.txt"}));
}

// Covers parent steps, absolute paths, embedded zeros, lookalike characters and overlong names.
// Only a real slash separates; lookalikes, backslashes and percent escapes stay in the name as
// ordinary text.
TEST_F(AttachmentsTest, HostileNamesNeverLeaveTheTargetFolder) {
  struct Case {
    std::string name;
    std::string saved;
  } cases[] = {
      {"../x", "x"},
      {"/etc/passwd", "passwd"},
      {"a/../../b", "b"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {"./", "file"},
      {"....//x", "x"},
      {"~/.ssh/authorized_keys", "authorized_keys"},
      {std::string("evil\0/../../x", 13), "x"},
      {std::string("\0", 1), "file"},
      {".\n.", "file"},
      {"\u2028", "file"},
      {"line\nbreak\r.txt", "linebreak.txt"},
      {"..\\..\\windows.txt", "..\\..\\windows.txt"},  // a backslash is an ordinary character here
      {"C:\\evil.txt", "C:\\evil.txt"},
      {"%2e%2e%2fx", "%2e%2e%2fx"},  // nothing is decoded
      {"\u2024\u2024/x", "x"},  // one dot leaders, then a real slash
      {"\u2024\u2024", "\u2024\u2024"},
      {"..\uFF0Fx", "..\uFF0Fx"},  // a fullwidth solidus is no separator
      {"..\u2215x", "..\u2215x"},  // nor is the division slash
      {"\u202Etxt.exe", "\u202Etxt.exe"},
      {"$HOME", "$HOME"},
      {"-rf", "-rf"},
      {std::string(300, 'n'), std::string(255, 'n')},
      {repeat("я", 300) + ".txt", repeat("я", 125) + ".txt"},
  };
  const auto root = dir / "root";
  std::set<std::filesystem::path> saved;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // PrintToString escapes zeros and control characters, which would garble the trace if printed
    // raw.
    SCOPED_TRACE(::testing::PrintToString(c.name));
    // Each case has its own id and serves it as the body, so reading the file back proves that it
    // belongs to this case.
    const std::string id = "a" + std::to_string(i);
    service.on("GET", "/api/attachments/" + id, Reply::text(id));
    // Every target lies three levels below the temporary directory, so a name climbing one or two
    // levels would still land inside the tree searched below.
    const auto folder = root / std::to_string(i) / "in";
    const auto path = api.download(attachment(id, c.name), folder);
    EXPECT_EQ(path, folder / c.saved);
    EXPECT_LE(path.filename().string().size(), maxFileNameBytes);
    EXPECT_EQ(readFile(path), id);
    saved.insert(path);
  }
  // The whole tree holds the saved files, each in its own target folder, and nothing else.
  std::set<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    // Directories are skipped because the downloads create the target folders themselves.
    if (!entry.is_directory()) found.insert(entry.path());
  }
  // Comparing the sets catches both a file in a wrong place and one that was overwritten or lost.
  EXPECT_EQ(found, saved);
}

TEST_F(AttachmentsTest, DownloadStreamsALargeBody) {
  // The 7 extra bytes make the size no multiple of the piece length: 48 pieces of 65536 bytes and
  // a last one of 7.
  std::string body(3 * 1024 * 1024 + 7, '\0');
  // The pattern repeats every 251 bytes, which does not divide 65536, so pieces that are dropped,
  // doubled or swapped change the content.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 % 251);
  Reply reply = Reply::text("", 200, "application/octet-stream");
  for (std::size_t at = 0; at < body.size(); at += 65536) reply.chunks.push_back(body.substr(at, 65536));
  service.on("GET", "/api/attachments/big", reply);
  const auto saved = api.download(attachment("big", "big.bin"), dir.path());
  EXPECT_EQ(readFile(saved), body);
}

TEST_F(AttachmentsTest, TransfersReportTheirProgressAndTheirEnd) {
  std::vector<MurvelAPI::TransferProgress> reports;
  api.onTransferProgress([&](const MurvelAPI::TransferProgress& p) { reports.push_back(p); });
  // Checks the reports of one transfer: the name, direction and total are the same in each, and
  // done does not exceed the total.
  const auto check = [&](const char* what, bool upload, std::int64_t size, bool succeeded) {
    SCOPED_TRACE(what);
    // Stops this check early when there are no reports, since back() below needs at least one.
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].name, "r.bin");
      EXPECT_EQ(reports[i].upload, upload);
      EXPECT_EQ(reports[i].total, size);
      EXPECT_LE(reports[i].done, size);
      EXPECT_EQ(reports[i].finished, i + 1 == reports.size());  // exactly one end, the last report
    }
    // A failed transfer still has to report its end, but how far it got is left open.
    if (succeeded) {
      EXPECT_EQ(reports.back().done, size);
    }
    // Emptied so that the next transfer is judged by its own reports.
    reports.clear();
  };

  const std::string body(200'000, 'x');
  writeFile(dir / "r.bin", body);
  service.on("POST", "/api/tasks/t1/attachments", Reply::empty(204));
  api.upload("t1", dir / "r.bin");
  check("upload", true, 200'000, true);

  // Sent in pieces, so the size comes from the attachment record.
  Reply chunked = Reply::text("", 200, "application/octet-stream");
  // Four pieces of 50,000 bytes add up to the 200,000 in the record.
  chunked.chunks.assign(4, body.substr(0, 50'000));
  service.on("GET", "/api/attachments/a1", chunked);
  RemoteAttachment wanted = attachment("a1", "r.bin");
  // Replaces the helper's size of 3, which would otherwise be the expected total.
  wanted.size = 200'000;
  api.download(wanted, dir / "in");
  check("download", false, 200'000, true);

  service.on("GET", "/api/attachments/a1", Reply::json(json::object{{"error", "нет"}}, 404));
  EXPECT_THROW(api.download(wanted, dir / "in"), RemoteError);
  // The total is still the size from the record, not the length of the error reply.
  check("refused download", false, 200'000, false);
}

TEST_F(AttachmentsTest, FailedDownloadLeavesNothing) {
  const auto folder = dir / "out";
  std::filesystem::create_directory(folder);
  service.on("GET", "/api/attachments/gone", Reply::json(json::object{{"error", "нет файла"}}, 404));
  service.on("GET", "/api/attachments/empty", Reply::empty(204));
  // Some bytes arrive and are on disk, then the connection breaks.
  Reply broken = Reply::text("", 200, "application/octet-stream");
  broken.chunks = {"partial bytes"};
  // Ends the connection in mid-body, so the download fails after a successful status has already
  // arrived.
  broken.cutOff = true;
  service.on("GET", "/api/attachments/broken", broken);
  try {
    api.download(attachment("gone", "a.txt"), folder);
    ADD_FAILURE() << "downloaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 404);
    // Unlike an upload, a download words the refusal itself and does not pass on the service's
    // «нет файла».
    EXPECT_EQ(e.message(), "Файл недоступен (404)");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // A 2xx reply with no body is an empty file.
  EXPECT_EQ(readFile(api.download(attachment("empty", "e.txt"), folder)), "");

  try {
    api.download(attachment("broken", "b.txt"), folder);
    ADD_FAILURE() << "downloaded";
  } catch (const RemoteError& e) {
    // Status 0 marks a transfer failure, even though this reply began with 200.
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.message().starts_with("Не удалось скачать: ")) << e.message();
  }

  std::string url;
  {
    // Lives just long enough to give a URL; after the block nothing of this service answers there.
    FakeService gone;
    url = gone.url();
  }
  try {
    MurvelAPI(url, "tok").download(attachment("x", "x.txt"), folder);
    ADD_FAILURE() << "downloaded";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.message().starts_with("Не удалось скачать: ")) << e.message();
  }
  // Only the deliberately empty file remains: neither partial bytes nor a temporary file from the
  // failed downloads.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"e.txt"});
}

}  // namespace
}  // namespace murvel
