/*
 * Checks picture preparation in a separate worker process, from the bytes exchanged with it up to
 * a whole conversion job. The program started is a fake worker, and the source bytes, such as
 * "CRASH" or "HANG", select how it misbehaves, so ordinary files can trigger each failure. The
 * tests then climb in level: encode and decode round trips, one PictureWorker that must recover
 * after each failure, a Preparer sharing out threads, and ConvertPICsWholeTree with its log,
 * outcomes and posted messages. The helpers at the top fix the time limit, memory cap and bounding
 * box that the expected texts and sizes depend on.
 */
#include "convert/jobs/PictureWorker.h"
#include "convert/jobs/Preparer.h"
#include "convert/jobs/VaveDov.h"
#include "convert/vocabulary/WorkerProtocol.h"
#include "support/RecordingReceiver.h"
#include "support/SavedPicture.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;
using test::TempFolder;

// The pixels are left as allocated, because the tests here look only at dimensions and outcomes,
// not at picture content.
std::string PngBytes(int width, int height)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    return test::SavedAndUnloaded(dib, FIF_PNG, 0);
}

// Both limits reappear in the expected reasons ("longer than 2 s", "more than 768 MiB"), so
// changing one here means changing those texts too. The shift by 20 turns MiB into bytes: 768
// becomes 805306368.
WorkerSettings FakeWorker()
{
    WorkerSettings settings;
    settings.program = MORVELLAN_FAKE_WORKER;
    settings.timeLimitSeconds = 2;
    settings.memoryCap = std::int64_t{768} << 20;
    return settings;
}

// The 16 x 16 box makes the copies small and their sizes predictable: a 40 x 30 source must come
// out as 16 x 12.
PictureRequest RequestFor(const std::string& name)
{
    PictureRequest request;
    request.source = name;
    request.maxWidth = 16;
    request.maxHeight = 16;
    return request;
}

TEST(WorkerProtocol, CarriesRequestsAndResultsWhole)
{
    PictureRequest request = RequestFor("/a/b.jpg");
    // The non-ASCII letter checks that text crosses as plain bytes.
    request.copyrightText = "(c) Jürgen";
    request.textPosition = 3;
    request.carryMetadata = true;
    request.output = {OutputFormat::Avif, 62, true, true};
    // Starts at a value other than the encoded 12345, so the check below passes only if
    // DecodeRequest really fills it in.
    std::uint64_t fileSize = 0;
    const auto decoded = DecodeRequest(EncodeRequest(request, 12345), fileSize);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->source, request.source);
    EXPECT_EQ(decoded->output, request.output);
    EXPECT_EQ(decoded->copyrightText, request.copyrightText);
    EXPECT_EQ(decoded->maxPicturePixels, request.maxPicturePixels);
    EXPECT_TRUE(decoded->carryMetadata);
    EXPECT_EQ(fileSize, 12345u);

    const WorkerHello hello{"(c)", 3, std::int64_t{1} << 30, {OutputFormat::Webp, 0, false, true}};
    const auto helloBack = DecodeHello(EncodeHello(hello));
    ASSERT_TRUE(helloBack);
    EXPECT_EQ(helloBack->output.format, OutputFormat::Webp);
    EXPECT_TRUE(helloBack->output.srgb);

    PreparedPicture picture;
    picture.status = PrepareStatus::TooLarge;
    // 70000 is above 65535, so a size squeezed into 16 bits on the way would come back changed.
    picture.refusedSize = {70000, 70000};
    picture.bytes = "jpeg";
    const std::string body = EncodeResult(picture);
    const auto back = DecodeResult(body);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, PrepareStatus::TooLarge);
    EXPECT_EQ(back->refusedSize, picture.refusedSize);
    EXPECT_EQ(back->bytes, "jpeg");
    // A cut or padded answer is refused, not half read.
    for (std::size_t cut : {std::size_t{0}, std::size_t{8}, body.size() - 1})
        EXPECT_FALSE(DecodeResult(body.substr(0, cut))) << cut;
    EXPECT_FALSE(DecodeResult(body + "x"));
}

// A process of the test's that the workers' decoders try to reach.
class Bystander {
public:
    Bystander()
    {
        // The child does nothing but wait for a signal. Should pause() return, _exit ends it
        // without running the test program's exit handlers or flushing its copied buffers a second
        // time.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // The kill alone would leave a zombie; waitpid collects the child and blocks until it is
    // really gone.
    ~Bystander()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // With WNOHANG, waitpid returns 0 while the child exists and has not ended. It returns the pid
    // once the child has died, so a successful kill from a worker shows up here as false.
    bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// One file of each kind of misbehaviour, each costing only itself: the worker is replaced
// and the next picture is prepared as if nothing had happened. Inside the sandbox a file
// cannot be opened (the call fails), and whatever reaches beyond the worker ends it.
TEST(PictureWorker, ACrashAHangAMemoryCapAndTheSandboxEachCostOnlyTheirPicture)
{
    Bystander bystander;
    const std::string other = std::to_string(bystander.pid());
    // One worker object serves all cases, so each case also tests that the previous failure left
    // it usable.
    PictureWorker worker(FakeWorker(), WorkerHello{});
    const std::string good = PngBytes(40, 30);
    // SIGSYS is the signal Linux sends for a system call that a seccomp filter forbids. Expecting
    // exactly this signal tells a sandbox stop from an ordinary crash, which reports SIGSEGV.
    const std::string stopped = "the decoder stopped (signal " + std::to_string(SIGSYS) + ")";
    struct Case {
        std::string bytes;
        PrepareStatus status;
        std::string reason;
    } cases[] = {
        {"CRASH", PrepareStatus::DecoderStopped, "the decoder stopped (signal " + std::to_string(SIGSEGV) + ")"},
        {"HANG", PrepareStatus::DecoderStopped, "the decoder took longer than 2 s"},
        {"ALLOC", PrepareStatus::DecoderStopped, "the decoder ran out of memory (more than 768 MiB)"},
        {"OPEN", PrepareStatus::Unreadable, "no file: Permission denied"},
        {"THREADOPEN", PrepareStatus::Unreadable, "no file: Permission denied"},
        {"FORK", PrepareStatus::DecoderStopped, stopped},
        {"KILL " + other, PrepareStatus::DecoderStopped, stopped},
        {"TGKILL " + other, PrepareStatus::DecoderStopped, stopped},
        {"PRLIMIT " + other, PrepareStatus::DecoderStopped, stopped},
        {"RAISECAP", PrepareStatus::DecoderStopped, stopped},
        {"SOCKET", PrepareStatus::DecoderStopped, stopped},
    };
    for (const Case& c : cases) {
        const PreparedPicture bad = worker.prepare(RequestFor("x.jpg"), c.bytes);
        EXPECT_EQ(bad.status, c.status) << c.bytes;
        EXPECT_EQ(bad.reason, c.reason) << c.bytes;
        // The good picture goes through the same worker straight after the bad one. Its 40 x 30
        // pixels are scaled by 16/40 = 0.4, which gives the 16 x 12 expected below.
        const PreparedPicture next = worker.prepare(RequestFor("y.png"), good);
        EXPECT_EQ(next.status, PrepareStatus::Ready) << "after " << c.bytes;
        EXPECT_EQ(next.resultWidth, 16);
        EXPECT_EQ(next.resultHeight, 12);
    }
    // Checked after all cases, so it covers each call aimed at the bystander's pid: KILL, TGKILL
    // and PRLIMIT.
    EXPECT_TRUE(bystander.alive());
}

// The constructor accepts the bad path; the failure surfaces as the result of prepare(), with the
// system's error text inside the reason. The text is searched for rather than compared whole,
// since more surrounds it.
TEST(PictureWorker, AMissingWorkerProgramIsReportedForThePicture)
{
    WorkerSettings settings;
    settings.program = "/nonexistent/morvellan-worker";
    PictureWorker worker(settings, WorkerHello{});
    const PreparedPicture picture = worker.prepare(RequestFor("x.png"), PngBytes(4, 4));
    EXPECT_EQ(picture.status, PrepareStatus::DecoderStopped);
    EXPECT_NE(picture.reason.find("could not be started: No such file or directory"), std::string::npos)
        << picture.reason;
}

// A picture gets a second thread only when the job has CPUs for it: fewer pictures than half
// its threads. Entries that are no picture do not count, nor the further sizes of one picture.
TEST(Preparer, GivesEachPictureTwoThreadsOnlyWhenTheJobHasTheCpusForIt)
{
    TempFolder temp;
    // Two threads are expected when twice the number of pictures fits into the job's threads: 2
    // pictures on 4 threads get two each, 2 on 3 threads get one. The second row adds three
    // entries that are no pictures, and the last gives one picture three sizes; neither changes
    // the answer.
    const struct {
        int pictures, others, threads, expected, sizes = 1;
    } cases[] = {
        {1, 0, 2, 2}, {1, 3, 2, 2}, {2, 0, 4, 2}, {2, 0, 3, 1}, {3, 0, 4, 1}, {1, 0, 1, 1}, {1, 0, 2, 2, 3},
    };
    for (const auto& c : cases) {
        std::vector<JobEntry> entries;
        for (int i = 0; i < c.pictures + c.others; ++i) {
            const fs::path source = temp.path() / ("p" + std::to_string(i) + ".jpg");
            WriteFile(source, "THREADS");
            // The sizes of one picture are neighbouring entries with the same source and different
            // destination folders. Entries that are no picture get a single one.
            for (int size = 0; size < (i < c.pictures ? c.sizes : 1); ++size)
                entries.push_back({.source = source.string(),
                                   .destination = (temp.path() / ("size" + std::to_string(size)) / source.filename()).string(),
                                   .picture = i < c.pictures, .note = {}});
        }
        WorkerSet workers(FakeWorker(), WorkerHello{}, nullptr, c.threads);
        const std::atomic<bool> cancel{false};
        // Declared after the entries, the workers and the cancel flag, so it is destroyed before
        // them; the request callback refers to the entries by reference.
        Preparer preparer(
            entries, [&](std::size_t i) { return RequestFor(entries[i].source); }, true, cancel, c.threads, workers);
        // For a "THREADS" file the thread count comes back in the reason, which makes the
        // Preparer's decision visible here.
        const std::string expected = "threads " + std::to_string(c.expected);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].picture) {
                EXPECT_EQ(preparer.take(i).reason, expected) << c.pictures << " pictures, " << c.threads << " threads";
            }
        }
    }
}

// The same through a whole job, on one thread and on several: the misbehaving files are
// logged by name, the others are written and posted in list order as usual.
class JobWithMisbehavingDecoders : public ::testing::TestWithParam<int> {};

TEST_P(JobWithMisbehavingDecoders, WritesEveryOtherPictureAndLogsEachFailureOnce)
{
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.png", PngBytes(40, 30));
    WriteFile(src / "b_crash.jpg", "CRASH");
    WriteFile(src / "c.png", PngBytes(30, 40));
    WriteFile(src / "d_hang.jpg", "HANG");
    WriteFile(src / "e_alloc.jpg", "ALLOC");
    WriteFile(src / "f_open.jpg", "OPEN");
    WriteFile(src / "g.png", PngBytes(50, 50));

    RecordingReceiver receiver;
    ScriptedDialogs dialogs;
    std::atomic<bool> cancel{false};
    LogLines log;
    ResizeJobOptions options;
    options.workerThreads = GetParam();
    options.worker = FakeWorker();
    std::map<std::string, Outcome> outcomes;
    // Keyed by bare file name, so the expected map needs no temporary path. A second outcome for a
    // file would overwrite the first; that failures are reported once is checked through the log's
    // length.
    options.onOutcome = [&](const std::string& path, Outcome outcome) {
        outcomes[fs::path(path).filename().string()] = outcome;
    };
    // The trailing slash matters to the expectations below, which append file names directly to
    // these strings.
    const std::string source = src.string() + "/";
    const std::string destination = (temp.path() / "dst").string() + "/";
    ASSERT_EQ(ConvertPICsWholeTree(receiver, dialogs, cancel, source, destination, 20, 20, "", 3, WM_PROGRESS,
                                   WM_FILENAME, false, true, log, options),
              0);

    const std::map<std::string, Outcome> expected = {
        {"a.png", Outcome::Written},          {"b_crash.jpg", Outcome::DecoderStopped},
        {"c.png", Outcome::Written},          {"d_hang.jpg", Outcome::DecoderStopped},
        {"e_alloc.jpg", Outcome::DecoderStopped}, {"f_open.jpg", Outcome::Unreadable},
        {"g.png", Outcome::Written}};
    EXPECT_EQ(outcomes, expected);
    // One opening line plus one for each of the four failures. They must appear in list order even
    // with two threads.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1], "File " + source + "b_crash.jpg could not be read: the decoder stopped (signal 11)\r\n");
    EXPECT_EQ(log[2], "File " + source + "d_hang.jpg could not be read: the decoder took longer than 2 s\r\n");
    EXPECT_EQ(log[3], "File " + source + "e_alloc.jpg could not be read: the decoder ran out of memory (more than 768 MiB)\r\n");
    EXPECT_EQ(log[4], "File " + source + "f_open.jpg could not be read: no file: Permission denied\r\n");
    // The first number counts copies written, not list positions: c.png is third in the list but
    // posts 2 of 7, because b_crash.jpg before it posts nothing. The last message carries the full
    // 7 once the list is done.
    const std::vector<Message> messages = {
        {WM_FILENAME, 0, 0, destination + "a.jpg"}, {WM_PROGRESS, 1, 7, {}},
        {WM_FILENAME, 0, 0, destination + "c.jpg"}, {WM_PROGRESS, 2, 7, {}},
        {WM_FILENAME, 0, 0, destination + "g.jpg"}, {WM_PROGRESS, 3, 7, {}},
        {WM_PROGRESS, 7, 0, {}}};
    EXPECT_EQ(receiver.messages(), messages);
    EXPECT_TRUE(dialogs.messages().empty());
}

// A cancel does not wait for a decoder that hangs: its picture is abandoned, unlogged.
TEST_P(JobWithMisbehavingDecoders, ACancelEndsTheJobWithoutWaitingForAHangingDecoder)
{
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    WriteFile(src / "a.png", PngBytes(40, 30));
    WriteFile(src / "b_hang.jpg", "HANG");
    WriteFile(src / "c.png", PngBytes(40, 30));

    class CancellingReceiver : public MessageReceiver {
    public:
        explicit CancellingReceiver(std::atomic<bool>& cancel) : cancel_(cancel) {}
        // The wait runs on its own thread so that post() returns at once and the job can go on
        // into the hanging decode. Sleeping here would hold up the caller, and the cancel would
        // come before the decoder was busy.
        void post(const Message& message) override
        {
            // The status text of the hanging file: cancel while its decoder is busy.
            if (message.number == WM_STATUSTEXT && message.text == "b_hang.jpg")
                std::thread([this] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    cancel_ = true;
                }).detach();
        }

    private:
        std::atomic<bool>& cancel_;
    };
    static std::atomic<bool> cancel{false}; // outlives the detached thread
    // The flag is static and still true after an earlier run of this test in the same process,
    // which would cancel the next one from the start.
    cancel = false;
    CancellingReceiver receiver(cancel);
    ScriptedDialogs dialogs;
    LogLines log;
    ResizeJobOptions options;
    options.workerThreads = GetParam();
    options.worker = FakeWorker();
    // Far above the 60 s allowed below, so a job that ends in time was ended by the cancel and not
    // by the decoder's time limit.
    options.worker.timeLimitSeconds = 120;
    const auto start = std::chrono::steady_clock::now();
    ConvertPICsWholeTree(receiver, dialogs, cancel, src.string() + "/", (temp.path() / "dst").string() + "/", 20,
                         20, "", 3, WM_PROGRESS, WM_FILENAME, false, false, log, options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    // Only the opening line; neither the abandoned picture nor the ones after it add one.
    EXPECT_EQ(log.size(), 1u) << log.back();
    // Holds with two threads as well, where c.png can be prepared while b_hang.jpg is still
    // hanging: a copy behind the cancelled one is not written.
    EXPECT_FALSE(fs::exists(temp.path() / "dst" / "c.jpg"));
}

// The parameter is the job's workerThreads, so each test above runs once with 1 and once with 2.
INSTANTIATE_TEST_SUITE_P(SerialAndParallel, JobWithMisbehavingDecoders, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Serial" : "Parallel"; });

} // namespace
} // namespace morvellan
