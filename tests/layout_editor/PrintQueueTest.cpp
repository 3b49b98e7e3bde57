// Printing through a real print queue: a scheduler of its own in a temporary folder, with a queue
// whose backend keeps the document it is sent, so the file the printer got can be read back.
#include "LayoutViewFixture.h"

#include "foundation/Files.h"
#include "export_ui/PDFExporter.h"
#include "export_ui/PrintBackend.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "pdf_import/SorPDFDocument.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a private cupsd in a folder of the test, prints one layout through the program's own print
// backend, and checks what the queue wrote. start() has to succeed before anything is printed,
// since it also points the print library at the private socket. The job passes through the
// choosing backend, which keeps a copy of the bytes, then through the scheduler to a shell script
// that writes the output file. That file is compared with the kept bytes, parsed, and rendered
// beside a direct export. A second test needs no scheduler and covers printing to a file.
extern char** environ;

using namespace layout_view_fixture;

namespace print_queue_test {

namespace fs = std::filesystem;

constexpr const char* kScheduler = "/usr/sbin/cupsd";
constexpr const char* kAdmin = "/usr/sbin/lpadmin";

// A scheduler listening on a socket in its own folder, with one queue "keeper" whose backend writes
// each document to `output`.
class PrintScheduler {
public:
    explicit PrintScheduler(const fs::path& root) : root_(root), socket_(root / "cups.sock"), output(root / "printed.pdf") {}
    ~PrintScheduler() {
        // Without this guard a pid of -1 would make kill() signal every process the user may
        // signal. The wait reaps the child, so the scheduler has ended before the destructor
        // returns.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    // Empty when it runs; else why not.
    std::string start() {
        // bin/backend is a real folder here, while the other helper folders under bin become links
        // to the system's, so the script below is the one backend this scheduler has.
        for (const char* dir : {"spool", "tmp", "cache", "state", "log", "bin/backend"}) fs::create_directories(root_ / dir);
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        fs::permissions(root_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
        for (const char* dir : {"filter", "daemon", "notifier", "cgi-bin", "monitor"})
            if (fs::exists(fs::path("/usr/lib/cups") / dir)) fs::create_directory_symlink(fs::path("/usr/lib/cups") / dir, root_ / "bin" / dir);
        const fs::path backend = root_ / "bin/backend/keep";
        // CUPS runs a backend with no arguments to list devices, otherwise with five, or six when
        // the document is a file and not standard input. The name after "keep:" in the device URI
        // is the output path. Writing to ".part" and renaming means the output file exists only
        // once it is complete, which the test's wait for its existence relies on.
        kestrilo::testing::writeFileText(backend, "#!/bin/sh\n"
                           "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Keeps the document\"'; exit 0; }\n"
                           "out=${DEVICE_URI#keep:}\n"
                           "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi && mv \"$out.part\" \"$out\"\n");
        fs::permissions(backend, fs::perms::owner_all);  // run as the scheduler's own user
        kestrilo::testing::writeFileText(root_ / "cupsd.conf", "Listen " + socket_.string() +
                                            "\nLogLevel warn\nDefaultAuthType None\n"
                                            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string r = root_.string();
        kestrilo::testing::writeFileText(root_ / "cups-files.conf", "ServerRoot " + r + "\nRequestRoot " + r + "/spool\nTempDir " + r + "/tmp\nCacheDir " + r +
                                                 "/cache\nStateDir " + r + "/state\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                                                 "/log/access_log\nPageLog " + r + "/log/page_log\nServerBin " + r +
                                                 "/bin\nDataDir /usr/share/cups\n");
        // Named strings, because argv keeps their c_str() pointers until the spawn.
        const std::string conf = (root_ / "cupsd.conf").string(), files = (root_ / "cups-files.conf").string();
        // -f keeps the scheduler in the foreground, so the spawned pid stays the one to stop.
        const char* argv[] = {kScheduler, "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
        // posix_spawn returns an error number and may leave pid_ unspecified on failure, hence the
        // reset that keeps the destructor from signalling.
        if (::posix_spawn(&pid_, kScheduler, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
            return "the scheduler did not start";
        }
        // Up to 100 waits of 50 ms, about 5 seconds, with the event loop running.
        for (int i = 0; i < 100 && !fs::exists(socket_); ++i) QTest::qWait(50);
        if (!fs::exists(socket_)) return "the scheduler made no socket";
        ::setenv("CUPS_SERVER", socket_.c_str(), 1);  // read by the print library at its first call
        // lpadmin inherits CUPS_SERVER, so the queue is made in this scheduler and not the
        // system's. -E must follow -p to enable the queue; placed first it would ask for
        // encryption. The raw model passes documents on unfiltered, which lets the test expect
        // identical bytes.
        const std::string add = std::string(kAdmin) + " -p keeper -E -v keep:" + output.string() + " -m raw >/dev/null 2>&1";
        if (std::system(add.c_str()) != 0) return "the queue could not be made";
        return {};
    }

private:
    fs::path root_, socket_;
    pid_t pid_ = -1;

public:
    const fs::path output;
};

// The print dialog's part is taken by the test (the queue is chosen); the job goes to the scheduler
// through the program's own backend.
class QueueChoosingBackend final : public sorvane::PrintBackend {
public:
    bool choose(sorvane::PrintJob& job, QWidget*) override {
        job.printer = "keeper";
        return true;
    }
    bool submit(const sorvane::PrintJob& job, std::string& error) override {
        // Recorded before the real submit, so the bytes are kept even when that call fails.
        sent.push_back(job.bytes);
        return real->submit(job, error);
    }
    std::shared_ptr<sorvane::PrintBackend> real = sorvane::makeCupsPrintBackend();
    std::vector<std::vector<uint8_t>> sent;
};

TEST_F(LayoutViewTest, APrintReachesTheQueueAsThePreparedPDF) {
    if (::access(kScheduler, X_OK) != 0 || ::access(kAdmin, X_OK) != 0)
        GTEST_SKIP() << "no print scheduler here (" << kScheduler << ", " << kAdmin << ": the cups package)";
    PrintScheduler scheduler(dir.path() / "queue");
    // A machine where the scheduler can't run skips the test instead of failing it.
    if (const std::string why = scheduler.start(); !why.empty()) GTEST_SKIP() << "no print queue: " << why;

    addAnnots({rect("box", 100, 120, 200, 150)});
    view->refreshFromModel();
    // Built after start(), so CUPS_SERVER is already set when the real backend is made.
    auto backend = std::make_shared<QueueChoosingBackend>();
    std::shared_ptr<sorvane::PrintBackend> saved = sorvane::LayoutView::printBackend();
    sorvane::LayoutView::printBackend() = backend;
    view->printCurrentLayout();
    ASSERT_TRUE(waitFor([&] { return backend->sent.size() == 1; }, 30000));
    // Kept in a bool, not asserted at once, so the earlier backend is put back before a failed
    // wait ends the test.
    const bool printed = waitFor([&] { return fs::exists(scheduler.output); }, 20000);
    sorvane::LayoutView::printBackend() = saved;
    ASSERT_TRUE(printed) << "the queue wrote nothing";

    const std::vector<uint8_t> got = kestrilo::readFile(scheduler.output, 64 << 20);
    EXPECT_EQ(got, backend->sent[0]) << "the printer got other bytes than the prepared PDF";
    std::unique_ptr<kestrilo::SorPDFDocument> document =
        kestrilo::SorPDFDocument::open(kestrilo::ByteView{std::span<const uint8_t>(got.data(), got.size())});
    ASSERT_TRUE(document);
    ASSERT_EQ(document->pageCount(), 1);
    const kestrilo::PDFPageBox box = document->doc().pageBox(document->pages().front());
    // The paper is 794 by 1123 layout pixels at 96 per inch, and 794 * 72 / 96 = 595.5 points,
    // 1123 * 72 / 96 = 842.25.
    EXPECT_NEAR(std::abs(box.rect.width), 595.5, 1.0);  // A4, unscaled
    EXPECT_NEAR(std::abs(box.rect.height), 842.25, 1.0);

    // The printed page looks as the exported one does (both rendered by poppler, where it is here).
    if (::access("/usr/bin/pdftoppm", X_OK) != 0) GTEST_SKIP() << "pdftoppm is not here: the pages are not compared";
    const std::vector<kestrilo::Layout> layouts{doc().active()};
    const std::optional<std::vector<uint8_t>> exported = kestrilo::PDFPackageBuilder::build(
        layouts, sorvane::PDFExporter::makeHost(sorvane::PDFExporter::takeInputs(*view, layouts), false,
                                                      std::nullopt, nullptr));
    ASSERT_TRUE(exported);
    // -singlefile leaves the page number out of the name, so the image is exactly `out` plus
    // ".png". An unreadable result gives a null QImage.
    const auto render = [&](const std::vector<uint8_t>& pdf, const std::string& name) {
        const fs::path in = dir.path() / (name + ".pdf"), out = dir.path() / name;
        kestrilo::writeFileAtomically(in, std::span<const uint8_t>(pdf.data(), pdf.size()));
        const std::string command = "/usr/bin/pdftoppm -r 40 -png -singlefile '" + in.string() + "' '" + out.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return QImage(QString::fromStdString(out.string() + ".png"));
    };
    const QImage printedPage = render(got, "printed"), exportedPage = render(*exported, "exported");
    ASSERT_FALSE(printedPage.isNull());
    ASSERT_EQ(printedPage.size(), exportedPage.size());
    int64_t differing = 0, inked = 0;
    for (int y = 0; y < printedPage.height(); ++y)
        for (int x = 0; x < printedPage.width(); ++x) {
            const QRgb a = printedPage.pixel(x, y), b = exportedPage.pixel(x, y);
            // Counted on the exported page so that two blank pages can't pass as equal.
            if (qGray(b) < 200) ++inked;
            if (std::abs(qGray(a) - qGray(b)) > 48) ++differing;
        }
    EXPECT_GT(inked, 50) << "the exported page shows nothing of its rectangle";
    // Half a percent of the pixels may differ by more than 48 grey levels: at 40 dpi the page is
    // about 331 by 468, so 154908 / 200 = 774.
    EXPECT_LE(differing, printedPage.width() * printedPage.height() / 200);
}

// "Print to file" replaces the file whole, and a file it cannot write is said.
TEST_F(LayoutViewTest, APrintToFileReplacesTheFileWhole) {
    const fs::path target = dir.path() / "figure.pdf";
    // These 19 bytes are longer than the 9 printed below, so writing over them without truncating
    // would leave a tail and fail the comparison.
    kestrilo::testing::writeFileText(target, "the previous figure");
    sorvane::PrintJob job;
    job.outputFile = target.string();
    job.bytes = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'};
    std::string error;
    EXPECT_TRUE(sorvane::makeCupsPrintBackend()->submit(job, error)) << error;
    EXPECT_EQ(kestrilo::readFile(target, 1 << 20), job.bytes);
    // The parent folder doesn't exist, so submit must return false and give a reason.
    job.outputFile = (dir.path() / "no-such-folder" / "figure.pdf").string();
    EXPECT_FALSE(sorvane::makeCupsPrintBackend()->submit(job, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace print_queue_test
